/*
 * Tests a log file that rolls over into a single backup, and the pruning of old lines from such a
 * file. RotatingLogFile takes a path and is opened before it is written to; each write adds a line
 * feed and first moves the file to its .1 backup if the record would bring it to the limit.
 * prune_log_file works on a path alone and judges lines by their time stamps against a time the
 * caller passes. The tests read the files back from a temporary folder to see the result.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "core/rotating_log_file.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(RotatingLogFile, ReachingTheLimitMakesTheFileItsBackupAndReplacesAnOlderBackup) {
    TempDir dir;
    auto path = dir.path() / "client.log";
    auto backup = dir.path() / "client.log.1";
    write_file(backup, "an older backup\n");

    RotatingLogFile file(path);
    ASSERT_TRUE(file.open());
    const std::string record(99, 'x');  // 100 bytes with its line feed
    for (int i = 0; i < 2621; ++i) file.write(record);
    // The file is still open here, so the size is right only if each write reaches the file
    // without waiting for a close. The 2,621 records of 100 bytes leave 44 bytes to the limit of
    // 262,144.
    EXPECT_EQ(std::filesystem::file_size(path), 262'100u);
    EXPECT_EQ(read_file(backup), "an older backup\n") << "no roll-over below the limit";

    file.write(std::string(42, 'y'));  // 262,143 bytes: still below the limit
    EXPECT_EQ(read_file(backup), "an older backup\n");

    // 262,143 + 2 reaches 262,144: the file moves to the backup before the record is written.
    file.write("z");
    EXPECT_EQ(std::filesystem::file_size(backup), 262'143u);
    EXPECT_EQ(read_file(path), "z\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "client.log.2")) << "one backup only";
}

TEST(RotatingLogFile, AppendsToAnExistingFile) {
    TempDir dir;
    auto path = dir.path() / "client.log";
    write_file(path, "earlier line\n");
    // The second argument is the limit in bytes. Counting only this object's own writes would give
    // 19 and no roll-over, so the size found on opening has to be included.
    RotatingLogFile file(path, 20);
    ASSERT_TRUE(file.open());
    file.write("line one\ncontinued");
    EXPECT_EQ(read_file(path), "line one\ncontinued\n") << "13 + 19 bytes reach 20: the old content rolled over";
    EXPECT_EQ(read_file(path.string() + ".1"), "earlier line\n");
}

TEST(RotatingLogFile, AFolderThatDoesNotExistMeansNoFile) {
    TempDir dir;
    // The missing parent folder is not created by open(), which reports failure instead.
    RotatingLogFile file(dir.path() / "missing" / "client.log");
    EXPECT_FALSE(file.open());
    file.write("goes nowhere");  // must not crash
}

class PruneLogFile : public ::testing::Test {
protected:
    // Read once and used for both the stamps and the pruning; with a second clock reading, the
    // line exactly an hour old could slip past the edge.
    std::time_t now = std::time(nullptr);
    std::string at(std::int64_t seconds_ago) { return format_local_time(now - seconds_ago); }
    // Must stay declared before path, which is built from it.
    TempDir dir;
    std::filesystem::path path = dir.path() / "client.log";
};

TEST_F(PruneLogFile, DropsDatedLinesOlderThanAnHourWithTheTracebackBelowThem) {
    const std::string old_line = at(7200) +
                                 " [Quillane.App] ERROR Failed\nTraceback (most recent call last):\n"
                                 "  at main (main.cpp:3)\n";
    // 3,600 seconds is the edge itself and the line stays; only what is older goes, such as the
    // line of 5,400 seconds below.
    const std::string edge_line = at(3600) + " [Quillane.App] INFO Exactly an hour ago\n";
    const std::string recent = at(60) + " [Quillane.Watcher] WARNING Slow\n  at watch (watcher.cpp:9)\n";
    const std::string newest = at(0) + " [Quillane.App] INFO Now\n";
    write_file(path, old_line + at(5400) + " [Quillane.App] INFO Also old\n" + edge_line + recent + newest);

    prune_log_file(path, now);
    EXPECT_EQ(read_file(path), edge_line + recent + newest);
}

TEST_F(PruneLogFile, LinesBeforeTheFirstStampStayAndMalformedStampsFollowTheLineAbove) {
    // The third line has the shape of a stamp but names no real time, so it counts as part of the
    // two-hour-old line and goes with it.
    const std::string text = "a line without a stamp\n" + at(7200) +
                             " [Quillane.App] INFO gone\n"
                             "2026-13-45 99:99:99 not a time, part of the line above\n" +
                             at(10) + " kept\n";
    write_file(path, text);
    prune_log_file(path, now);
    EXPECT_EQ(read_file(path), "a line without a stamp\n" + at(10) + " kept\n");
}

TEST_F(PruneLogFile, ReplacesUndecodableBytesAndLeavesAMissingFileAlone) {
    write_file(path, at(5) + " bad \xff byte\n");
    prune_log_file(path, now);
    // The byte ff cannot occur in UTF-8 and becomes the three bytes of U+FFFD, the replacement
    // character. The line is recent, so the file is rewritten even though no line is dropped.
    EXPECT_EQ(read_file(path), at(5) + " bad \xef\xbf\xbd byte\n");

    prune_log_file(dir.path() / "none.log", now);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "none.log"));
}

}  // namespace
}  // namespace quillane
