// streamlink's answers as the resolver reads them, through stub programs in its place.
#include <gtest/gtest.h>

#include "streaming/stream_resolver.h"
#include "streaming_fixtures.h"

namespace quillane {
namespace {

using testing::TempDir;

// Each test points a StreamlinkResolver at a small script that takes streamlink's place in a
// temporary directory, so the script's output and exit status decide the answer. The table-driven
// test compares the addresses read, or looks for a piece of the thrown error's text. A second
// script records its arguments, to show how the channel page reaches the program. The last test
// checks which channel names is_valid_channel_name accepts, without running a program.
struct ResolverCase {
    const char* name;
    const char* script;  // the stub's body
    StreamAddresses expected;
    const char* error;  // a part of the error's text, when it fails
};

TEST(StreamResolver, ReadsStreamlinkAnswers) {
    // A name of digits, "p" and digits also gives its quality without the frame rate: "720p60"
    // yields both "720p60" and "720p" with one address. "p60" and "1080p60x" do not have that form
    // and keep only their own names.
    const std::vector<ResolverCase> cases{
        {"720p",
         R"(echo '{"plugin":"twitch","streams":{"720p":{"type":"hls","url":"https://v/720"},"best":{"url":"https://v/b"}}}')",
         {{"720p", "https://v/720"}, {"best", "https://v/b"}},
         nullptr},
        {"best only", R"(echo '{"streams":{"best":{"url":"https://v/b"}}}')", {{"best", "https://v/b"}}, nullptr},
        {"frame rate",
         R"(echo '{"streams":{"720p60":{"url":"https://v/60"},"best":{"url":"https://v/b"}}}')",
         {{"720p", "https://v/60"}, {"720p60", "https://v/60"}, {"best", "https://v/b"}},
         nullptr},
        {"only web addresses, the scheme in any case",
         R"(echo '{"streams":{"720p60":{"url":"file:///etc/passwd"},"480p":{"url":"HTTPS://v/4"},"x":{"url":"av://v4l2:/dev/video0"},"y":{"url":"http://"},"best":{"url":"Http://v/b"}}}')",
         {{"480p", "HTTPS://v/4"}, {"best", "Http://v/b"}},
         nullptr},
        {"frame rates only after a quality",
         R"(echo '{"streams":{"p60":{"url":"https://v/1"},"720p":{"url":"https://v/2"},"1080p60x":{"url":"https://v/3"},"480pp":{"url":"https://v/4"},"360p5":{"url":"https://v/5"}}}')",
         {{"p60", "https://v/1"},
          {"720p", "https://v/2"},
          {"1080p60x", "https://v/3"},
          {"480pp", "https://v/4"},
          {"360p5", "https://v/5"},
          {"360p", "https://v/5"}},
         nullptr},
        {"offline",
         R"(echo '{"error":"No playable streams found on this URL: https://www.twitch.tv/x"}'; exit 1)",
         {},
         nullptr},
        {"other error", R"(echo '{"error":"Unable to open URL"}'; exit 1)", {}, "Unable to open URL"},
        {"failing exit", "echo boom >&2; exit 3", {}, "exit code 3"},
        {"not JSON", "echo hello", {}, "unreadable"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto program = dir.path() / "streamlink";
        // The directory is shared, so each case puts its script at the same path before its
        // resolver runs.
        testing::write_script(program, c.script);
        StreamlinkResolver resolver(program);
        if (c.error) {
            try {
                resolver.resolve("https://www.twitch.tv/x");
                // Reached only when resolve returns. An exception of another type passes the catch
                // below and fails the test as well.
                ADD_FAILURE() << "no error";
            } catch (const StreamResolveError& error) {
                EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos) << error.what();
            }
        } else {
            EXPECT_EQ(resolver.resolve("https://www.twitch.tv/x"), c.expected);
        }
    }
}

TEST(StreamResolver, HandsTheChannelPageAsOneArgument) {
    TempDir dir;
    const auto program = dir.path() / "streamlink";
    const auto seen = dir.path() / "args";
    // One line per argument, so an address split by a shell would show as extra lines. The final
    // '{}' is valid JSON without streams, which resolve accepts without throwing.
    testing::write_script(program, "for a in \"$@\"; do echo \"$a\" >> '" + seen.string() + "'; done\necho '{}'");
    StreamlinkResolver(program).resolve(channel_page_url("some_channel"));
    EXPECT_EQ(testing::read_file(seen), "--json\nhttps://www.twitch.tv/some_channel\n");
}

TEST(StreamResolver, ChannelNames) {
    for (const char* good : {"a", "foo_bar", "x0123456789012345678901234"}) {
        // The last name is "x" and 25 digits, 26 characters in all, so false is expected for it
        // and true for the other two.
        EXPECT_EQ(is_valid_channel_name(good), std::string(good).size() <= 25) << good;
    }
    for (const char* bad : {"", "Foo", "foo bar", "../x", "a;b", "ä", "foo\n", "#foo"}) {
        EXPECT_FALSE(is_valid_channel_name(bad)) << bad;
    }
}

}  // namespace
}  // namespace quillane
