/*
 * Checks the conversions between broken-down times and seconds since 1970, the strict reading of
 * "YYYY-MM-DD HH:MM:SS" stamps, and a few file helpers. Expected seconds are written out as
 * numbers, so the UTC direction is tested without the C library; the local direction is checked by
 * going back through mktime. The file helpers work in a temporary folder and report failure by an
 * empty result or a null pointer.
 */
#include "core/civil_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "core/file_system.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

// Takes calendar numbers and shifts them to what std::tm holds: years since 1900 and months from
// 0. Nothing is normalised, so month 13 becomes tm_mon 12 and reaches the tested function out of
// range.
std::tm parts_of(int year, int month, int day, int hour, int minute, int second) {
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    return parts;
}

TEST(CivilTime, UtcSecondsCountFrom1970AndCarryFieldsOutOfRangeAsTimegmDoes) {
    struct Case {
        std::tm parts;
        std::int64_t seconds;
    };
    const std::vector<Case> cases = {
        {parts_of(1970, 1, 1, 0, 0, 0), 0},
        {parts_of(1969, 12, 31, 23, 59, 59), -1},
        {parts_of(2024, 2, 29, 12, 0, 0), 1709208000},
        {parts_of(2000, 3, 1, 0, 0, 0), 951868800},
        // Past 2038: the 32-bit limit of an old time_t.
        {parts_of(2038, 1, 19, 3, 14, 8), 2147483648},
        // Minute 61 is the next hour's first; month 13 is the next January; month 0 is the
        // December before; day 30 of February is the 1st of March.
        {parts_of(2024, 1, 1, 10, 61, 0), 1704106860},
        {parts_of(2024, 13, 15, 0, 0, 0), 1736899200},
        {parts_of(2025, 0, 15, 0, 0, 0), 1734220800},
        {parts_of(2024, 2, 30, 24, 0, 0), 1709251200 + 86400},
    };
    // The last row carries twice: day 30 of February 2024 is 1 March, and hour 24 adds another
    // day, hence the 86400.
    for (const auto& c : cases) {
        EXPECT_EQ(utc_seconds(c.parts), c.seconds) << c.parts.tm_year + 1900 << "-" << c.parts.tm_mon + 1;
    }
}

TEST(CivilTime, UtcAndLocalPartsGoBackToTheSameMoment) {
    for (std::time_t when :
         {std::time_t{0}, std::time_t{951868799}, std::time_t{1709208000}, std::time_t{2147483648}}) {
        const std::tm utc = utc_parts(when);
        EXPECT_EQ(utc_seconds(utc), when);
        // Not const, because mktime may rewrite the fields it is given.
        std::tm local = local_parts(when);
        EXPECT_EQ(std::mktime(&local), when);
    }
    const std::tm leap = utc_parts(1709208000);
    EXPECT_EQ(leap.tm_year + 1900, 2024);
    EXPECT_EQ(leap.tm_mon + 1, 2);
    EXPECT_EQ(leap.tm_mday, 29);
    EXPECT_EQ(leap.tm_hour, 12);
}

// Second 60 is accepted for leap seconds, while minute 60 and hour 24 are refused. Unlike
// utc_seconds, nothing is carried over: 31 February is an error here, not a day in March.
TEST(CivilTime, AStampIsReadOnlyWhenItHasTheExactShapeAndACalendarDate) {
    struct Case {
        const char* text;
        bool read;
    };
    const std::vector<Case> cases = {
        {"2026-01-31 12:34:56", true},
        {"2024-02-29 00:00:00", true},
        {"2026-12-31 23:59:60", true},
        {"2023-02-29 00:00:00", false},
        {"2026-02-31 12:00:00", false},
        {"2026-04-31 12:00:00", false},
        {"2026-13-01 12:00:00", false},
        {"2026-00-10 12:00:00", false},
        {"2026-01-00 12:00:00", false},
        {"2026-01-01 24:00:00", false},
        {"2026-01-01 12:60:00", false},
        {"2026-1-01 12:00:00", false},
        {"2026-01-01T12:00:00", false},
        {"2026-01-01 12:00:00 ", false},
        {" 2026-01-01 12:00:00", false},
        {"2026-01-01 12:00", false},
        {"", false},
        {"2026-01-01 1a:00:00", false},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_stamp(c.text).has_value(), c.read) << c.text;
    const auto parts = parse_stamp("2026-01-31 12:34:56");
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->tm_year, 126);
    EXPECT_EQ(parts->tm_mon, 0);
    EXPECT_EQ(parts->tm_mday, 31);
    EXPECT_EQ(parts->tm_hour, 12);
    EXPECT_EQ(parts->tm_min, 34);
    EXPECT_EQ(parts->tm_sec, 56);
    // A negative value leaves it to mktime to find out whether daylight saving time applies; 0
    // would claim that it does not.
    EXPECT_EQ(parts->tm_isdst, -1);
    // The same fields can be read as UTC too; the conversion gives the right moment although
    // tm_isdst is -1.
    EXPECT_EQ(utc_seconds(*parts), 1769862896);
}

TEST(FileSystem, UniqueFoldersAreNewAndFilesOpenByAnyName) {
    testing::TempDir dir;
    std::set<std::filesystem::path> made;
    for (int i = 0; i < 20; ++i) {
        const auto folder = make_unique_folder(dir.path(), "segments_");
        ASSERT_TRUE(folder);
        EXPECT_TRUE(std::filesystem::is_directory(*folder));
        EXPECT_EQ(folder->filename().string().rfind("segments_", 0), 0u);
        EXPECT_TRUE(std::filesystem::is_empty(*folder));
        // The set refuses a path it already holds, so a repeated name fails here.
        EXPECT_TRUE(made.insert(*folder).second);
    }
    // A missing parent folder is not created; the result is empty.
    EXPECT_FALSE(make_unique_folder(dir.path() / "missing", "x"));

    // A name outside any ANSI code page (Greek, Japanese) still opens on Windows.
    const auto path = dir.path() / std::filesystem::path(u8"\u03b1\u65e5.txt");
    std::FILE* file = open_file(path, "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("text", file);
    std::fclose(file);
    EXPECT_EQ(testing::read_file(path), "text");
    // Failure to open gives a null pointer and no exception.
    EXPECT_EQ(open_file(dir.path() / "missing" / "file", "rb"), nullptr);

    const auto modified = modification_seconds(path);
    ASSERT_TRUE(modified);
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    // The result is in seconds since 1970 on the system clock. The wide margin allows for slow
    // runs and coarse file times.
    EXPECT_NEAR(*modified, now, 120.0);
    EXPECT_FALSE(modification_seconds(dir.path() / "missing"));
}

}  // namespace
}  // namespace quillane
