// Capture file names: cleaning target names from the chat log, the name rule, and claiming a name
// so that captures of the same second never replace one another.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

#include "capture/capture_paths.h"
#include "chat_parser/chat_time.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The result is dereferenced without a check, so pass only dates and times that exist.
CaptureTime at(int year, int month, int day, int hour, int minute, int second) {
    return *make_chat_time(year, month, day, hour, minute, second);
}

// Counts the bytes that do not have the form 10xxxxxx, since those only continue a character. The
// two bytes C3 A5 therefore count as 1.
std::size_t utf8_characters(const std::string& text) {
    std::size_t n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

TEST(CapturePaths, SanitizeTable) {
    struct Case {
        std::string name;
        std::string expected;
    };
    // A forbidden character inside a name turns into a hyphen, while blanks, dots and hyphens at
    // either end are dropped. That is why a name made of forbidden characters alone comes out
    // empty, and why the dot inside "Feffoid. (M)" survives.
    const std::vector<Case> cases{
        {"a/b:c", "a-b-c"},
        {"  .x.  ", "x"},
        {"Sample Target", "Sample Target"},
        {"<>:\"/\\|?*", ""},
        {"Tab\there\x01", "Tab-here"},
        {"-.Feffoid. (M)-", "Feffoid. (M)"},
        {"Atrox Young", "Atrox Young"},
        {"Mårten Ødegård", "Mårten Ødegård"},
    };
    for (const auto& c : cases) EXPECT_EQ(sanitize_filename(c.name), c.expected) << c.name;
}

TEST(CapturePaths, LongNamesAreCutAtAWholeCharacter) {
    const std::string ascii(300, 'a');
    EXPECT_EQ(sanitize_filename(ascii), std::string(100, 'a'));

    // 99 ASCII letters, then two-byte characters: the cut falls after the first of them, never
    // between its two bytes.
    std::string mixed(99, 'b');
    // The name is now 199 characters in 299 bytes. A limit of 100 bytes would end on a lone C3,
    // whereas the limit of 100 characters keeps 101 bytes.
    for (int i = 0; i < 100; ++i) mixed += "\xC3\xA5";  // å
    const std::string cut = sanitize_filename(mixed);
    EXPECT_EQ(utf8_characters(cut), 100u);
    EXPECT_EQ(cut, std::string(99, 'b') + "\xC3\xA5");

    // A blank at the cut is stripped like one at the end.
    EXPECT_EQ(sanitize_filename(std::string(99, 'c') + " tail" + std::string(200, 'd')), std::string(99, 'c'));
}

// The name is built from day, time, cleaned target and amount, joined by underscores. A part that
// has nothing to say is left out together with its underscore.
TEST(CapturePaths, NameRule) {
    const fs::path base = "/shots";
    struct Case {
        const char* what;
        bool daily;
        std::string target;
        double amount;
        fs::path expected;
    };
    // The amount is written with two decimals, so 3.333 becomes 3.33 and 1 becomes 1.00, and an
    // amount of 0 is omitted. A target is judged after cleaning: " ... " counts as no target at
    // all.
    const std::vector<Case> cases{
        {"global", true, "Sample Target", 125.5, "/shots/2025-03-07/2025-03-07_18-04-59_Sample Target_125.50.png"},
        {"no folder per day", false, "Sample Target", 125.5, "/shots/2025-03-07_18-04-59_Sample Target_125.50.png"},
        {"amount 0", true, "Sample Target", 0, "/shots/2025-03-07/2025-03-07_18-04-59_Sample Target.png"},
        {"empty target", true, "", 3.333, "/shots/2025-03-07/2025-03-07_18-04-59_3.33.png"},
        {"target that cleans to nothing", true, " ... ", 0, "/shots/2025-03-07/2025-03-07_18-04-59.png"},
        {"cleaned target", true, "a/b:c", 1, "/shots/2025-03-07/2025-03-07_18-04-59_a-b-c_1.00.png"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(build_screenshot_path(base, c.daily, c.target, c.amount, at(2025, 3, 7, 18, 4, 59)), c.expected)
            << c.what;

    // In the last second of a day, a folder taken from the clock at saving time could already be
    // the next day's. The folder must come from the time passed in.
    EXPECT_EQ(build_screenshot_path(base, true, "Boss", 10, at(2025, 3, 7, 23, 59, 59)).parent_path(),
              "/shots/2025-03-07")
        << "filed under the global's own day";
    EXPECT_EQ(build_capture_path("", "/clips", false, "", 0, at(2025, 1, 2, 3, 4, 5), ".mp4"),
              "/clips/2025-01-02_03-04-05.mp4");
    // Without a time argument the name depends on the clock, so only the folder and the length of
    // the name can be compared.
    const fs::path now = build_screenshot_path("", false);
    EXPECT_EQ(now.parent_path().filename(), "Quillane Screenshots") << "an empty folder setting is the default";
    EXPECT_EQ(now.filename().string().size(), std::string("2025-03-07_18-04-59.png").size());
}

TEST(CapturePaths, ReservationGivesEveryCaptureItsOwnName) {
    TempDir dir;
    const fs::path wanted = dir.path() / "2025-03-07" / "2025-03-07_18-04-59.png";
    std::vector<fs::path> got;
    // value() throws when no name could be reserved, which ends the test before the paths are
    // compared. The claims are kept between the rounds, and this is what pushes the second and
    // third capture to _1 and _2.
    for (int i = 0; i < 3; ++i) got.push_back(reserve_capture_path(wanted).value());
    EXPECT_EQ(got[0], wanted) << "the folder is made on the way";
    EXPECT_EQ(got[1], dir.path() / "2025-03-07" / "2025-03-07_18-04-59_1.png");
    EXPECT_EQ(got[2], dir.path() / "2025-03-07" / "2025-03-07_18-04-59_2.png");
    // Until the writer moves its file there, nothing is under the final name: a program that
    // dies mid-save leaves no empty capture, only the hidden claim beside it.
    for (const auto& path : got) {
        EXPECT_FALSE(fs::exists(path)) << path;
        // file_size throws for a missing file, so this line also proves that the claim exists.
        EXPECT_EQ(fs::file_size(capture_claim_path(path)), 0u) << path;
        EXPECT_EQ(capture_claim_path(path).filename().string().front(), '.') << path;
    }
    release_capture_claim(got[1]);
    EXPECT_FALSE(fs::exists(capture_claim_path(got[1])));
    // The plain name and _2 are still claimed by got[0] and got[2], so the lowest free name is the
    // _1 just released.
    EXPECT_EQ(reserve_capture_path(wanted), got[1]) << "a name given back unused is free again";

    // A file of the name from before is never reused, claimed or not.
    testing::write_file(dir.path() / "older.png", "an earlier capture");
    EXPECT_EQ(reserve_capture_path(dir.path() / "older.png"), dir.path() / "older_1.png");
    // Trying a name that turns out to be taken must not leave a claim beside the older file.
    EXPECT_FALSE(fs::exists(capture_claim_path(dir.path() / "older.png")));

    testing::write_file(dir.path() / "blocker", "a file, not a folder");
    // The parent is a file, so the folder cannot be made. The failure comes back as an empty
    // optional, not as an exception.
    EXPECT_EQ(reserve_capture_path(dir.path() / "blocker" / "x.png"), std::nullopt);
}

TEST(CapturePaths, ReservationIsExclusiveAcrossThreads) {
    TempDir dir;
    const fs::path wanted = dir.path() / "same.png";
    // Each thread writes to its own slot, so the slots need no lock. The vector has its full size
    // from the start, because growing it would invalidate the references the threads hold.
    std::vector<std::optional<fs::path>> got(8);
    {
        // A jthread joins when it is destroyed, so the end of this block waits for all eight
        // threads and the slots can be read after it.
        std::vector<std::jthread> threads;
        for (auto& slot : got) threads.emplace_back([&slot, &wanted] { slot = reserve_capture_path(wanted); });
    }
    std::set<fs::path> distinct;
    for (const auto& path : got) {
        ASSERT_TRUE(path);
        distinct.insert(*path);
    }
    // The set drops duplicates, so two threads given the same name would leave fewer than 8
    // entries.
    EXPECT_EQ(distinct.size(), got.size());
}

// The dot goes in front and the tag goes before the extension. The file stays in the folder of the
// final name, and the extension stays last for writers that choose their format by it.
TEST(CapturePaths, HiddenTemporaryName) {
    EXPECT_EQ(hidden_temp_path("/s/2025-03-07_18-04-59.png", ".saving"), "/s/.2025-03-07_18-04-59.saving.png");
    EXPECT_EQ(capture_claim_path("/s/2025-03-07_18-04-59.mp4"), "/s/.2025-03-07_18-04-59.claim.mp4");
}

}  // namespace
}  // namespace quillane
