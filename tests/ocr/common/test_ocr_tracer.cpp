/*
 * Exercises the OCR tracer through what it leaves on disk: text lines in a log and PNG images in a
 * folder. The tests point a tracer at a temporary folder, switch it on, feed it lines or images,
 * then read the files back with the line helpers. Time reaches the tracer as a function given to
 * its constructor, so tests about exact times pass a fixed or hand-moved clock and the others pass
 * nullptr. Tracing has to be enabled before anything is written, which is why set_enabled(true)
 * comes before the lines and images that are expected to appear.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <thread>

#include "core/paths.h"
#include "ocr/common/ocr_tracer.h"
#include "support/environment.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;

std::vector<std::string> lines_of(const fs::path& path) {
    std::vector<std::string> lines;
    std::istringstream in(read_file(path));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Counts matching lines, not matches: the comparison adds 0 or 1, so a line holding the text twice
// still counts once.
std::size_t count_lines_with(const fs::path& path, const std::string& text) {
    std::size_t n = 0;
    for (const auto& line : lines_of(path)) n += line.find(text) != std::string::npos;
    return n;
}

// A wall clock the test moves by hand, starting at the real time.
struct ManualClock {
    // Shared and atomic, so copies of this struct and the functions made by clock() all read one
    // counter. Starting at the real time keeps it in step with the modification times the file
    // system gives to new images.
    std::shared_ptr<std::atomic<std::int64_t>> now_ms = std::make_shared<std::atomic<std::int64_t>>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    // Captures the pointer by value: the function stays valid after this object is gone and still
    // sees later calls to advance_ms.
    OcrTracer::Clock clock() const {
        return [now = now_ms] { return now->load(); };
    }
    void advance_ms(std::int64_t ms) const { *now_ms += ms; }
};

TEST(OcrTracer, EnablingAndDisablingWriteOneLineEachOnlyOnChange) {
    TempDir dir;
    OcrTracer tracer(dir.path() / "ocr_trace", nullptr);
    EXPECT_FALSE(fs::exists(dir.path() / "ocr_trace")) << "nothing is created before enabling";
    // A dropped line must not create the folder as a side effect either.
    tracer.log("SKILL", "while disabled");
    EXPECT_FALSE(fs::exists(dir.path() / "ocr_trace"));

    // Five switch calls follow but only three change the state (on, off, on), so the log must hold
    // exactly three lines; the repeated calls and the line logged while off add none.
    tracer.set_enabled(true);
    tracer.set_enabled(true);
    EXPECT_TRUE(fs::is_directory(tracer.images_dir()));
    tracer.set_enabled(false);
    tracer.set_enabled(false);
    tracer.log("SKILL", "while disabled");
    tracer.set_enabled(true);

    const auto lines = lines_of(tracer.log_path());
    ASSERT_EQ(lines.size(), 3u) << read_file(tracer.log_path());
    EXPECT_NE(lines[0].find("[TRACE] OCR trace enabled"), std::string::npos);
    EXPECT_NE(lines[1].find("[TRACE] OCR trace disabled"), std::string::npos);
    EXPECT_NE(lines[2].find("[TRACE] OCR trace enabled"), std::string::npos);
}

TEST(OcrTracer, LineIsLocalTimeWithMillisecondsStepAndMessage) {
    TempDir dir;
    // 2026-01-02 03:04:05.123 local time.
    std::tm local{};
    // tm_year counts from 1900 and tm_mon from 0, so 126 and 0 mean January 2026.
    local.tm_year = 126, local.tm_mon = 0, local.tm_mday = 2, local.tm_hour = 3, local.tm_min = 4, local.tm_sec = 5;
    // Lets mktime work out daylight saving for that date; a fixed value could shift the hour in
    // some time zones.
    local.tm_isdst = -1;
    // mktime reads the fields as local time, so the expected 03:04:05 holds in whatever zone the
    // test runs. It returns whole seconds, hence the factor 1000 and the added 123.
    const std::int64_t ms = static_cast<std::int64_t>(std::mktime(&local)) * 1000 + 123;
    OcrTracer tracer(dir.path(), [ms] { return ms; });
    tracer.set_enabled(true);
    tracer.log("SKILL", "Anatomy matched 0.93");
    const auto lines = lines_of(tracer.log_path());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "03:04:05.123 [SKILL] Anatomy matched 0.93");
}

TEST(OcrTracer, TwoEnabledTracersWriteEachLineOnceAndTheLogStaysOpenForTheLast) {
    TempDir dir;
    OcrTracer scanner(dir.path(), nullptr);
    OcrTracer market(dir.path(), nullptr);
    scanner.set_enabled(true);
    market.set_enabled(true);
    scanner.log("ROW", "row from the scanner");
    market.log("MARKET", "cell from the market reader");
    // Both tracers share one log file. Switching this one off must not close it under the other,
    // whose next line still has to arrive.
    scanner.set_enabled(false);
    market.log("MARKET", "after the scanner stopped");
    market.set_enabled(false);
    scanner.log("ROW", "after both stopped");

    EXPECT_EQ(count_lines_with(scanner.log_path(), "row from the scanner"), 1u);
    EXPECT_EQ(count_lines_with(scanner.log_path(), "cell from the market reader"), 1u);
    EXPECT_EQ(count_lines_with(scanner.log_path(), "after the scanner stopped"), 1u);
    EXPECT_EQ(count_lines_with(scanner.log_path(), "after both stopped"), 0u);
}

TEST(OcrTracer, LinesOfManyThreadsStayWhole) {
    TempDir dir;
    OcrTracer a(dir.path(), nullptr);
    OcrTracer b(dir.path(), nullptr);
    a.set_enabled(true);
    b.set_enabled(true);
    const std::string payload(200, 'x');
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Odd t uses a and even t uses b, so two threads write through each tracer. t is copied
        // because the loop goes on changing it while the threads run.
        threads.emplace_back([&, t] {
            OcrTracer& tracer = t % 2 ? a : b;
            for (int i = 0; i < 250; ++i) tracer.log("ROW", "t" + std::to_string(t) + " " + payload);
        });
    }
    // Join before disabling: a line logged after the switch-off would be dropped and the count
    // would fall short.
    for (auto& thread : threads) thread.join();
    a.set_enabled(false);
    b.set_enabled(false);
    // regex_match must cover the whole line and the payload length is exact, so a torn, merged or
    // interleaved line fails.
    const std::regex whole(R"(\d\d:\d\d:\d\d\.\d{3} \[ROW\] t[0-3] x{200})");
    std::size_t rows = 0;
    for (const auto& line : lines_of(a.log_path())) {
        // Skips the lines written by switching on and off, leaving 4 threads x 250 lines = 1000
        // rows.
        if (line.find("[TRACE]") != std::string::npos) continue;
        EXPECT_TRUE(std::regex_match(line, whole)) << line.substr(0, 60);
        ++rows;
    }
    EXPECT_EQ(rows, 1000u);
}

TEST(OcrTracer, TraceLinesNeverReachTheProgramLog) {
    TempDir dir;
    // Set up before the tracer is enabled, so that the enabling message would be caught too.
    testing::LogCapture capture;
    OcrTracer tracer(dir.path(), nullptr);
    tracer.set_enabled(true);
    tracer.log("SKILL", "private trace text");
    tracer.set_enabled(false);
    EXPECT_FALSE(capture.contains("OCR trace enabled"));
    EXPECT_FALSE(capture.contains("private trace text"));
}

TEST(OcrTracer, DefaultFolderIsUnderTheUsersHome) {
    TempDir home;
    const char* old = std::getenv(quillane::testing::HOME_VARIABLE);
    // Copied before the variable changes, since getenv's pointer may not survive that. Afterwards
    // old serves only to tell an unset variable from an empty one.
    const std::string saved = old ? old : "";
    // Has to precede the tracer below, which is given no folder and so derives it from the home
    // folder.
    quillane::testing::set_env(quillane::testing::HOME_VARIABLE, home.path().string());
    {
        OcrTracer tracer;
        tracer.set_enabled(true);
        tracer.log("PAGE", "page 1");
    }
    if (old) quillane::testing::set_env(quillane::testing::HOME_VARIABLE, saved.c_str());
    else quillane::testing::set_env(quillane::testing::HOME_VARIABLE, std::nullopt);
    const fs::path log = home.path() / ".quillane" / "ocr_trace" / "trace.log";
    EXPECT_EQ(count_lines_with(log, "[PAGE] page 1"), 1u);
    EXPECT_TRUE(fs::is_directory(home.path() / ".quillane" / "ocr_trace" / "images"));
}

TEST(OcrTracer, LogRotatesAtItsLimitKeepingOneBackup) {
    TempDir dir;
    OcrTracer tracer(dir.path(), nullptr);
    tracer.set_enabled(true);
    // A line is this message plus about 20 bytes: a 12-character time, the bracketed step, two
    // spaces and the line end. The loop adds the same 20 when it estimates what has been written.
    const std::string message(1000, 'r');
    // Three times the limit: the log rolls over more than once.
    for (std::uintmax_t written = 0; written < 3 * OcrTracer::LOG_MAX_BYTES; written += message.size() + 20)
        tracer.log("ROW", message);
    tracer.set_enabled(false);
    EXPECT_TRUE(fs::exists(dir.path() / "trace.log.1"));
    EXPECT_FALSE(fs::exists(dir.path() / "trace.log.2"));
    EXPECT_LT(fs::file_size(tracer.log_path()), OcrTracer::LOG_MAX_BYTES);
    EXPECT_LT(fs::file_size(dir.path() / "trace.log.1"), OcrTracer::LOG_MAX_BYTES);
    // Lines are about 1020 bytes, so a log rolled over just before it would pass the limit ends
    // less than 2000 bytes short of it. A much smaller backup would mean rolling over too early.
    EXPECT_GT(fs::file_size(dir.path() / "trace.log.1"), OcrTracer::LOG_MAX_BYTES - 2000);
}

TEST(OcrTracer, ImageNamesCarryTimeStepAndSanitisedSuffix) {
    struct Case {
        const char* step;
        const char* suffix;
        const char* name;
    };
    // An empty suffix adds no trailing underscore; a space, slash or backslash in a suffix becomes
    // an underscore.
    const std::vector<Case> cases{{"row", "", "1700000000123_row.png"},
                                  {"skill_miss", "Anatomy Skill", "1700000000123_skill_miss_Anatomy_Skill.png"},
                                  {"page", "a/b\\c d", "1700000000123_page_a_b_c_d.png"}};
    for (const auto& c : cases) EXPECT_EQ(trace_image_name(1700000000123, c.step, c.suffix), c.name);

    TempDir dir;
    ManualClock clock;
    OcrTracer tracer(dir.path(), clock.clock());
    const cv::Mat image(4, 6, CV_8UC3, cv::Scalar(10, 200, 30));
    tracer.save_image("row", image, "while disabled");
    tracer.set_enabled(true);
    tracer.save_image("skill_miss", image, "Anatomy Skill/1");
    // An empty image is skipped. With the disabled call above, that leaves one file from three
    // calls.
    tracer.save_image("row", cv::Mat());
    const fs::path saved =
        tracer.images_dir() / trace_image_name(clock.now_ms->load(), "skill_miss", "Anatomy_Skill_1");
    EXPECT_TRUE(fs::exists(saved));
    EXPECT_EQ(std::distance(fs::directory_iterator(tracer.images_dir()), fs::directory_iterator()), 1);
}

TEST(OcrTracer, OldImagesAreDeletedAtMostOnceASecond) {
    TempDir dir;
    ManualClock clock;
    OcrTracer tracer(dir.path(), clock.clock());
    tracer.set_enabled(true);
    const cv::Mat image(2, 2, CV_8UC1, cv::Scalar(255));
    // Writes a placeholder whose modification time lies age_s seconds before the manual clock. The
    // content is no real PNG, so clean-up has to go by name and age.
    const auto aged = [&](const std::string& name, int age_s) {
        const fs::path path = tracer.images_dir() / name;
        testing::write_file(path, "png");
        const auto when = std::chrono::system_clock::time_point(std::chrono::milliseconds(clock.now_ms->load())) -
                          std::chrono::seconds(age_s);
        // file_clock may use another epoch than system_clock, so the time is converted rather than
        // copied.
        fs::last_write_time(path, std::chrono::file_clock::from_sys(when));
        return path;
    };
    const fs::path old_image = aged("old.png", 181);
    const fs::path young_image = aged("young.png", 170);
    const fs::path old_text = aged("old.txt", 500);
    // Saving is what triggers the clean-up, and the first save runs one straight away. The ages
    // 181 and 170 lie on either side of the age limit.
    tracer.save_image("row", image);
    EXPECT_FALSE(fs::exists(old_image)) << "181 s old";
    EXPECT_TRUE(fs::exists(young_image));
    EXPECT_TRUE(fs::exists(old_text)) << "only PNG files are cleaned up";

    const fs::path second = aged("second.png", 300);
    // 999 ms after the first clean-up the file stays, although it is 300 s old; one more
    // millisecond makes exactly 1000, which is enough.
    clock.advance_ms(999);
    tracer.save_image("row", image);
    EXPECT_TRUE(fs::exists(second)) << "no second clean-up within a second";
    clock.advance_ms(1);
    tracer.save_image("row", image);
    EXPECT_FALSE(fs::exists(second)) << "a clean-up once the second has passed";
}

}  // namespace
}  // namespace quillane
