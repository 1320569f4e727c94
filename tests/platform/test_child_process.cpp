// The long-lived child: pipes both ways, a working folder, exit codes, kill-and-reap, a broken
// pipe that fails the write instead of killing us, and the stderr tails quoted in logs.
#include "platform/child_process.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "support/temp_dir.h"

namespace quillane {
namespace {

// Runs small real programs to check the child process class: its pipes, its exit code, its ending
// by force and its failure to start. The helper collects output until a read returns zero or less,
// so it comes back only once the child's output has ended or a read fails. A test that feeds a
// child must therefore close the input when the child waits for its end. The last tests cover the
// one-call runner and the trimming of long output to its tail.
std::string read_all_output(ChildProcess& child) {
    std::string text;
    char buffer[256];
    for (std::ptrdiff_t n; (n = child.read_output(buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

TEST(ChildProcess, InputIsEchoedUntilItIsClosedAndTheExitCodeIsKept) {
    auto child = ChildProcess::start({{"cat"}});
    ASSERT_TRUE(child);
    const std::string text(200'000, 'q');  // more than a pipe holds: a reader must run alongside
    std::string echoed;
    // The reader starts before the write. Otherwise cat would fill its output pipe, stop reading,
    // and leave the write below waiting on it.
    std::thread reader([&] { echoed = read_all_output(*child); });
    EXPECT_TRUE(child->write_input(text.data(), text.size()));
    // cat ends only when its input does; without this the reader would never see the end of the
    // output and the join would hang.
    child->close_input();
    reader.join();
    EXPECT_EQ(echoed, text);
    EXPECT_EQ(child->wait_for(std::chrono::seconds(30)), 0);
    EXPECT_EQ(child->exit_code_now(), 0);
}

TEST(ChildProcess, ArgumentsReachTheProgramUnchangedAndTheWorkingFolderIsUsed) {
    testing::TempDir dir;
    ChildOptions options;
    // After sh -c and its script, the next words become $0 and $1. The script prints them with a
    // bar after each, so a split at the space or a shell run on $(id) would show in the output.
    options.argv = {"sh", "-c", "pwd; printf '%s|' \"$0\" \"$1\"; echo oops >&2; exit 3", "a b", "$(id);x"};
    options.working_dir = dir.path();
    auto child = ChildProcess::start(options);
    ASSERT_TRUE(child);
    child->close_input();
    // Output is read to its end before the error pipe is touched. That cannot stall, because the
    // child writes only the five bytes of "oops" and a newline there, which fit in the pipe.
    std::string output = read_all_output(*child);
    char buffer[64];
    auto n = child->read_error(buffer, sizeof buffer);
    // A failed read may give a negative count; it is raised to zero so that the cast does not turn
    // it into a huge length.
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(std::max<std::ptrdiff_t>(n, 0))), "oops\n");
    // The temporary folder may lie behind a symbolic link, so its path is resolved before it is
    // compared with what pwd prints.
    EXPECT_EQ(output, std::filesystem::canonical(dir.path()).string() + "\na b|$(id);x|");
    EXPECT_EQ(child->wait_for(std::chrono::seconds(30)), 3);
}

TEST(ChildProcess, WritingToAChildThatIsGoneFailsWithoutASignal) {
    auto child = ChildProcess::start({{"true"}});
    ASSERT_TRUE(child);
    // Waiting first makes sure the child is gone, and with it the reading end of the pipe, before
    // anything is written. By default, such a write raises SIGPIPE, which would end the test
    // program itself.
    ASSERT_EQ(child->wait_for(std::chrono::seconds(30)), 0);
    const std::string frame(300'000, 'x');
    EXPECT_FALSE(child->write_input(frame.data(), frame.size()));
    EXPECT_FALSE(child->write_input(frame.data(), frame.size()));  // and again: we are still alive
}

TEST(ChildProcess, TwoThreadsWaitingForOneExitBothLearnIt) {
    // One of them reaps the child; the other must not keep waiting for a process that is gone.
    for (int round = 0; round < 20; ++round) {
        auto child = ChildProcess::start({{"sh", "-c", "exit 4"}});
        ASSERT_TRUE(child);
        std::optional<int> first, second;
        std::thread other([&] { first = child->wait_for(std::chrono::seconds(60)); });
        second = child->wait_for(std::chrono::seconds(60));
        other.join();
        EXPECT_EQ(first, 4);
        EXPECT_EQ(second, 4);
    }
}

TEST(ChildProcess, AHangingChildIsKilledAndReaped) {
    auto child = ChildProcess::start({{"sleep", "1000"}});
    ASSERT_TRUE(child);
    EXPECT_FALSE(child->exited());
    // A wait of zero only polls: no value means the child is still running.
    EXPECT_FALSE(child->wait_for(std::chrono::milliseconds(0)).has_value());
    EXPECT_TRUE(child->kill_and_reap(std::chrono::seconds(30)));
    EXPECT_EQ(child->exit_code_now(), -1);  // ended by a signal
}

TEST(ChildProcess, AMissingProgramDoesNotStart) {
    std::string error;
    // A failed start gives back no child and puts the reason, with the program's path in it, into
    // the text passed in. An empty argument list is refused as well.
    EXPECT_FALSE(ChildProcess::start({{"/no/such/program-here"}}, &error));
    EXPECT_NE(error.find("/no/such/program-here"), std::string::npos);
    EXPECT_FALSE(ChildProcess::start({{}}, &error));
}

TEST(RunChild, StandardErrorIsCapturedWhenAskedFor) {
    auto result = run_child({"sh", "-c", "echo out; echo err >&2; exit 2"}, std::chrono::seconds(30), true);
    EXPECT_TRUE(result.started);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.output, "out\n");
    EXPECT_EQ(result.error_output, "err\n");
    // Without the third argument the error text stays empty although the child wrote some, and the
    // run still counts as ok.
    auto quiet = run_child({"sh", "-c", "echo err >&2"}, std::chrono::seconds(30));
    EXPECT_TRUE(quiet.ok());
    EXPECT_EQ(quiet.error_output, "");
}

TEST(TextTail, KeepsTheLastCharactersOfUtf8AndReplacesBrokenBytes) {
    struct Case {
        std::string bytes;
        std::size_t chars;
        std::string tail;
    };
    // The count is in characters, not bytes: two é take four bytes, and a broken byte counts as
    // one character, so a tail of two from "ok" plus 0xFF is "k" and the replacement mark.
    const std::vector<Case> cases = {
        {"abcdef", 3, "def"},
        {"ab", 500, "ab"},
        {"x\xc3\xa9\xc3\xa9", 2, "\xc3\xa9\xc3\xa9"},  // two é, not four bytes
        {"ok\xff", 2, "k\xef\xbf\xbd"},                // an undecodable byte becomes U+FFFD
        {"", 10, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(text_tail(c.bytes, c.chars), c.tail) << c.bytes;

    // Ten bytes go in one at a time. The buffer may keep more than the four it was made for, so
    // text_tail makes the final cut and the store itself is only held to eight bytes.
    TailBuffer buffer(4);
    for (char c : std::string("0123456789")) buffer.append(std::string(1, c));
    EXPECT_EQ(text_tail(buffer.bytes(), 4), "6789");
    EXPECT_LE(buffer.bytes().size(), 8u);
}

}  // namespace
}  // namespace quillane
