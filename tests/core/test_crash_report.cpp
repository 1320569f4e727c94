/*
 * Checks in one process how an error becomes report text and where that text goes. An exception is
 * turned into a CrashInfo, which is formatted together with a CrashEnvironment into one string;
 * tokens and the home folder are masked on the way. CrashHandler tests then pass ready-made
 * strings to a handler, which writes them to a stream and offers the first to a dialog or saves it
 * to a file. Fixed environment values make the output the same on each machine.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "core/crash_handler.h"
#include "core/crash_report.h"
#include "core/log_scrub.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

using testing::read_file;
using testing::TempDir;

CrashEnvironment fixed_environment() {
    CrashEnvironment environment;
    environment.version = "1.4.2";
    environment.qt_version = "6.4.2";
    environment.platform = "Linux 6.1.0 #1 SMP";
    // The threads stand in the opposite order to the expected report, which lists MainThread
    // first. The first flag marks a daemon thread.
    environment.threads = {{"db-prune", true, true, {}}, {"MainThread", false, true, {}}};
    environment.home = "/home/ann";
    // 1,767,225,600 seconds after the epoch is 2026-01-01T00:00:00Z, and the remaining 42
    // microseconds appear as .000042, padded to six digits.
    environment.now = std::chrono::system_clock::time_point(std::chrono::microseconds(1'767'225'600'000'042));
    return environment;
}

TEST(CrashReport, HasTheFixedLayout) {
    CrashInfo info = describe_exception(std::make_exception_ptr(std::runtime_error("disk full")), "db-prune");
    // The trailing spaces and line end must be trimmed while the two leading spaces stay, as the
    // expected text shows.
    info.trace = "  at prune (/home/ann/src/db_prune.cpp:40)   \n";
    auto environment = fixed_environment();
    environment.recent_logs = {"[Quillane.App] Loaded /home/ann/config.json"};

    EXPECT_EQ(format_crash_report(info, environment),
              "Quillane Crash Report\n"
              "========================================\n"
              "Version:   1.4.2\n"
              "Timestamp: 2026-01-01T00:00:00.000042Z\n"
              "Qt:        6.4.2\n"
              "Platform:  Linux 6.1.0 #1 SMP\n"
              "Thread:    db-prune\n"
              "\n"
              "Exception\n"
              "----------------------------------------\n"
              "Type:    std::runtime_error\n"
              "Message: disk full\n"
              "\n"
              "  at prune (.../src/db_prune.cpp:40)\n"
              "\n"
              "Active Threads\n"
              "----------------------------------------\n"
              "  - MainThread (alive)\n"
              "  - db-prune (alive, daemon)\n"
              "\n"
              "Recent Log Messages\n"
              "----------------------------------------\n"
              "  [Quillane.App] Loaded .../config.json");
}

TEST(CrashReport, MainThreadErrorWithoutTraceOrLogsAndAnErrorOfUnknownKind) {
    // An int has no what(), so the message stays empty and only the type is known. Without a
    // thread name, the report has no Thread line.
    CrashInfo info = describe_exception(std::make_exception_ptr(42));
    EXPECT_EQ(info.type_name, "int");
    EXPECT_EQ(describe_exception(nullptr).type_name, "Unknown");
    std::string report = format_crash_report(info, fixed_environment());
    EXPECT_EQ(report.find("Thread:"), std::string::npos);
    // Three line ends, not four: an empty trace is left out together with its own line end, so
    // only the two blank lines around it remain.
    EXPECT_NE(report.find("Message: \n\n\nActive Threads"), std::string::npos) << report;
    EXPECT_TRUE(report.ends_with("----------------------------------------\n  (no log messages captured)"));
}

TEST(CrashReport, ScrubsTokensAddressesAndCodesFromMessageAndLogLines) {
    CrashInfo info = describe_exception(std::make_exception_ptr(
        std::runtime_error("refresh failed for ann@example.com: {\"refresh_token\": \"rt-9\"}")));
    auto environment = fixed_environment();
    environment.recent_logs = {"[Quillane.OAuth] redirect /callback?code=c0de&state=st4te",
                               "[Quillane.Api] sent Authorization: Bearer tok3n"};
    std::string report = format_crash_report(info, environment);
    // The secrets cover an address, a JSON value, two query parameters and a bearer header; the
    // check after the loop makes sure the text around them survives.
    for (const char* secret : {"ann@example.com", "rt-9", "c0de", "st4te", "tok3n"})
        EXPECT_EQ(report.find(secret), std::string::npos) << secret << " in\n" << report;
    EXPECT_NE(report.find("Message: refresh failed for ***: {\"refresh_token\": \"***\"}"), std::string::npos);
}

TEST(CrashReport, ALongMessageOrLogLineIsCutWithItsSecretMasked) {
    // 1,048,576 equal letters. Three in a row do not occur in the rest of the report, so "ttt"
    // finds any leftover piece of the token.
    const std::string token(std::size_t{1} << 20, 't');
    CrashInfo info =
        describe_exception(std::make_exception_ptr(std::runtime_error("reply {\"access_token\": \"" + token + "\"}")));
    auto environment = fixed_environment();
    environment.recent_logs = {"[Quillane.Api] code=" + token};
    const std::string report = format_crash_report(info, environment);
    EXPECT_LT(report.size(), 3 * MAX_LOGGED_TEXT_BYTES);
    EXPECT_EQ(report.find("ttt"), std::string::npos);
    // The cut removes the closing quote and brace, so the mask must hold for a value without an
    // end. The three escaped bytes are an ellipsis in UTF-8.
    EXPECT_NE(report.find("Message: reply {\"access_token\": \"*** [\xE2\x80\xA6]\n"), std::string::npos);
    EXPECT_NE(report.find("  [Quillane.Api] code=*** [\xE2\x80\xA6]"), std::string::npos);
}

TEST(CrashReport, HidesTheHomeFolderInBothSlashForms) {
    // The home folder is given with backslashes only, yet the form with forward slashes must match
    // too.
    EXPECT_EQ(hide_home_folder("C:\\Users\\ann\\x and C:/Users/ann/y", "C:\\Users\\ann"), "...\\x and .../y");
    // An empty home must leave the text alone, since an empty search string would match at every
    // position.
    EXPECT_EQ(hide_home_folder("/home/ann/z", ""), "/home/ann/z");
}

// Gives each test its own folder and an unnamed temporary file in place of standard error. The
// fixture closes that file, so a handler must not write to it after the test body ends.
class CrashHandling : public ::testing::Test {
protected:
    TempDir dir;
    std::FILE* err = std::tmpfile();
    ~CrashHandling() override { std::fclose(err); }
    std::string err_text() {
        // Buffered output must be flushed and the position reset before reading. Reading leaves
        // the position at the end, so call this after the last handle call.
        std::fflush(err);
        std::rewind(err);
        std::string text;
        // The int keeps EOF distinct from a byte of value 0xFF.
        for (int c; (c = std::fgetc(err)) != EOF;) text.push_back(static_cast<char>(c));
        return text;
    }
    std::vector<std::filesystem::path> crash_files() {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) files.push_back(entry.path());
        return files;
    }
};

TEST_F(CrashHandling, OnlyTheFirstReportGetsTheDialogEveryReportGoesToStandardError) {
    CrashHandler handler(dir.path(), err);
    std::vector<std::string> shown;
    handler.set_presenter([&](const std::string& report) {
        shown.push_back(report);
        // Returning true tells the handler that the report was shown, so no file is written.
        return true;
    });
    handler.handle("first report");
    handler.handle("second report");
    EXPECT_EQ(shown, std::vector<std::string>{"first report"});
    EXPECT_EQ(err_text(), "first report\nsecond report\n");
    EXPECT_TRUE(crash_files().empty());
}

TEST_F(CrashHandling, WithoutADialogTheFirstReportIsSavedAndNamedOnStandardError) {
    CrashHandler handler(dir.path(), err);
    handler.handle("the report");
    handler.handle("a later report");
    auto files = crash_files();
    ASSERT_EQ(files.size(), 1u);
    std::string name = files[0].filename().string();
    // "quillane-crash-YYYYMMDD-HHMMSS.txt"
    ASSERT_EQ(name.size(), 34u) << name;
    // The prefix takes 15 characters and the date 8, which puts the dash at index 23; 6 digits of
    // time and 4 of ".txt" make up the 34.
    EXPECT_TRUE(name.starts_with("quillane-crash-") && name.ends_with(".txt") && name[23] == '-') << name;
    EXPECT_EQ(read_file(files[0]), "the report");
    // The saved line directly follows the first report, and the later one gets neither a file nor
    // such a line.
    EXPECT_EQ(err_text(), "the report\nCrash report saved to: " + files[0].string() + "\na later report\n");
}

TEST_F(CrashHandling, ADialogThatCannotBeShownFallsBackToTheFileAndAnUnwritableFolderIsSkipped) {
    CrashHandler handler(dir.path(), err);
    // A throwing dialog counts as not shown. The return type must be spelled out, because a body
    // that only throws would deduce void.
    handler.set_presenter([](const std::string&) -> bool { throw std::runtime_error("no display"); });
    handler.handle("report");
    EXPECT_EQ(crash_files().size(), 1u);

    // A new handler is needed, as the one above has already used up its first report. Its folder
    // does not exist, so saving fails and no saved line may appear.
    CrashHandler nowhere(dir.path() / "missing", err);
    nowhere.handle("report two");  // must not throw
    EXPECT_EQ(err_text().find("saved to: " + (dir.path() / "missing").string()), std::string::npos);
}

}  // namespace
}  // namespace quillane
