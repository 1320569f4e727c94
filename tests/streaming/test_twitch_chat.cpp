// The chat client against a WebSocket server on 127.0.0.1 standing in for Twitch chat, and the
// recent-history reader against a fake service.
#include <gtest/gtest.h>

#include <atomic>

#include "core/json.h"
#include "fake_chat_server.h"
#include "streaming/twitch_chat_client.h"
#include "streaming_fixtures.h"
#include "support/fake_service.h"
#include "support/log_capture.h"

namespace quillane {
namespace {

using testing::FakeChatServer;
using testing::spin_until;

// What the client said, received on the test's thread (the context object makes each delivery
// a queued one: the client emits on its own thread).
struct Seen {
    // Queued slots run when the test's thread handles its events, so the fields are touched by
    // that thread alone and need no lock. The lambdas hold this, so a Seen must not be moved.
    explicit Seen(TwitchChatClient& client) {
        QObject::connect(&client, &TwitchChatClient::message_received, &context,
                         [this](const StreamChatMessage& message) { messages.push_back(message); });
        QObject::connect(&client, &TwitchChatClient::room_id_received, &context,
                         [this](const QString& id) { room_ids.push_back(id.toStdString()); });
        QObject::connect(&client, &TwitchChatClient::connected, &context, [this] { ++connected; });
        QObject::connect(&client, &TwitchChatClient::disconnected, &context,
                         [this](const QString& reason) { reasons.push_back(reason.toStdString()); });
    }
    // Its destruction cuts the connections and drops deliveries still queued for it.
    QObject context;
    // Looks at the last reason only. "connection closed" is reported for a lost connection and may
    // be followed by another try, while the two reasons named here are final.
    bool ended() const {
        return !reasons.empty() && (reasons.back() == "stopped" || reasons.back() == "max retries exceeded");
    }
    std::vector<StreamChatMessage> messages;
    std::vector<std::string> room_ids;
    std::vector<std::string> reasons;
    int connected = 0;
};

// The default pause of zero lets the retry tests run without waiting. Options not named here keep
// their defaults.
ChatClientOptions on(const FakeChatServer& server, std::chrono::milliseconds pause = std::chrono::milliseconds(0)) {
    return {.endpoint = server.url(), .pause = pause};
}

TEST(TwitchChat, JoinsAnonymouslyOrSignedIn) {
    struct Case {
        std::string token;
        std::string login;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        {"", "", {"CAP REQ :twitch.tv/tags twitch.tv/commands", "NICK justinfan12345", "JOIN #some_chan"}},
        // A token without a known login name reads anonymously: NICK is never a piece of the token.
        {"secrettoken", "", {"CAP REQ :twitch.tv/tags twitch.tv/commands", "NICK justinfan12345", "JOIN #some_chan"}},
        {"secrettoken",
         "viewer",
         {"CAP REQ :twitch.tv/tags twitch.tv/commands", "PASS oauth:secrettoken", "NICK viewer", "JOIN #some_chan"}},
    };
    for (const auto& c : cases) {
        FakeChatServer server;
        // The channel is given with a '#' and capitals, while the expected JOIN has one '#' and
        // lower case, so the client has to normalise the name.
        TwitchChatClient client("#Some_Chan", c.token, c.login, on(server));
        Seen seen(client);
        client.start();
        // The connection count is tested first, so lines(0) is not read before there is a first
        // connection. The lines may arrive one by one, hence the wait for their full number.
        ASSERT_TRUE(
            spin_until([&] { return server.connections() == 1 && server.lines(0).size() == c.expected.size(); }));
        EXPECT_EQ(server.lines(0), c.expected);
        // The server having all the lines does not mean that the queued signal has been delivered,
        // so it gets its own wait.
        ASSERT_TRUE(spin_until([&] { return seen.connected == 1; }));
        client.stop();
        ASSERT_TRUE(spin_until([&] { return seen.ended(); }));
        EXPECT_EQ(seen.reasons.back(), "stopped");
    }
}

TEST(TwitchChat, AnswersPingsAndDeliversMessagesAndRoomIds) {
    FakeChatServer server;
    TwitchChatClient client("chan", "tok", "viewer", on(server));
    Seen seen(client);
    client.start();
    ASSERT_TRUE(spin_until([&] { return seen.connected == 1; }));
    server.send("PING :tmi.twitch.tv\r\n");
    ASSERT_TRUE(spin_until([&] { return server.received(0, "PONG :tmi.twitch.tv"); }));
    // Three lines in one send, so the client has to split them at the line ends. The last one, a
    // numeric reply, gives neither a message nor a room id.
    server.send(
        "@room-id=777;emote-only=0 :tmi.twitch.tv ROOMSTATE #chan\r\n"
        "@color=#00FF00;display-name=Gamma;emotes=25:2-6 :g!g@g PRIVMSG #chan :\xF0\x9F\x98\x80 Kappa\r\n"
        ":tmi.twitch.tv 366 viewer #chan :End of /NAMES list\r\n");
    // Queued deliveries keep their order and ROOMSTATE came first, so once the message is here the
    // room id is too.
    ASSERT_TRUE(spin_until([&] { return !seen.messages.empty(); }));
    EXPECT_EQ(seen.room_ids, std::vector<std::string>{"777"});
    EXPECT_EQ(seen.messages[0].display_name, "Gamma");
    // Positions count code points, with both ends included. The emoji is 0, the space 1 and
    // "Kappa" 2 to 6, although in UTF-8 the emoji takes four bytes and "Kappa" starts at byte 5.
    EXPECT_EQ(seen.messages[0].emotes, (std::vector<EmotePosition>{{"25", 2, 6}}));
    // The slice's end is exclusive, so the emote's 2 to 6 becomes 2, 7.
    EXPECT_EQ(code_point_slice(seen.messages[0].message, 2, 7), "Kappa");

    EXPECT_TRUE(client.send_message("hello there"));
    // A line end inside the text would start a second command on the server, here a JOIN, so the
    // whole message is refused rather than cut.
    EXPECT_FALSE(client.send_message("hi\r\nJOIN #other"));
    // The explicit length keeps the NUL in the string. Built from the literal alone, it would end
    // after "a".
    EXPECT_FALSE(client.send_message(std::string("a\0b", 3)));
    EXPECT_FALSE(client.send_message(""));
    ASSERT_TRUE(spin_until([&] { return server.received(0, "PRIVMSG #chan :hello there"); }));
    client.stop();
    ASSERT_TRUE(spin_until([&] { return seen.ended(); }));
    for (const auto& line : server.lines(0)) EXPECT_EQ(line.find("JOIN #other"), std::string::npos);
}

TEST(TwitchChat, ThreeClosesInARowEndTheClient) {
    FakeChatServer server;
    TwitchChatClient client("chan", "", "", on(server));
    Seen seen(client);
    client.start();
    // Each round waits for the new connection before closing it, so no close can hit the one
    // before.
    for (std::size_t i = 1; i <= 3; ++i) {
        ASSERT_TRUE(spin_until([&] { return seen.connected == static_cast<int>(i); }));
        server.close_latest();
        ASSERT_TRUE(spin_until([&] { return seen.reasons.size() >= i; }));
    }
    ASSERT_TRUE(spin_until([&] { return seen.ended(); }));
    // The third close is still reported as such, and the final reason follows it.
    EXPECT_EQ(seen.reasons, (std::vector<std::string>{"connection closed", "connection closed", "connection closed",
                                                      "max retries exceeded"}));
    // The final reason is delivered separately from the thread's end, so the end is waited for by
    // itself.
    ASSERT_TRUE(spin_until([&] { return client.is_finished(); }));
    // The first connection counts as one of the three tries.
    EXPECT_EQ(server.connections(), 3u);
}

TEST(TwitchChat, ALastingConnectionResetsTheCount) {
    FakeChatServer server;
    // The test's clock: each connection has lasted a minute by the time the server closes it.
    auto now = std::make_shared<std::atomic<std::int64_t>>(0);
    ChatClientOptions options = on(server);
    // The lambda shares ownership of the counter, so it stays valid for as long as the client
    // keeps the clock. It is atomic because the test moves it while the client may read it.
    options.clock = [now] { return std::chrono::steady_clock::time_point(std::chrono::seconds(now->load())); };
    TwitchChatClient client("chan", "", "", options);
    Seen seen(client);
    client.start();
    // Four closes, one more than would end a client whose connections were short. The clock stands
    // at 61, 122, 183 and 244 s when they come, and is moved before each close so that the client
    // finds the connection old enough.
    for (int i = 1; i <= 4; ++i) {
        ASSERT_TRUE(spin_until([&] { return seen.connected == i; }));
        *now += 61;
        server.close_latest();
    }
    ASSERT_TRUE(spin_until([&] { return seen.connected == 5; }));
    client.stop();
    ASSERT_TRUE(spin_until([&] { return seen.ended(); }));
    EXPECT_EQ(seen.reasons.back(), "stopped");
}

TEST(TwitchChat, AStopInThePauseEndsIt) {
    FakeChatServer server;
    // A pause the test would never see the end of: only the stop can end it.
    TwitchChatClient client("chan", "", "", on(server, std::chrono::hours(1)));
    Seen seen(client);
    client.start();
    ASSERT_TRUE(spin_until([&] { return seen.connected == 1; }));
    server.close_latest();
    // The close has been reported and an hour's pause lies ahead, so the stop below meets a client
    // with no connection.
    ASSERT_TRUE(spin_until([&] { return seen.reasons.size() == 1; }));
    client.stop();
    ASSERT_TRUE(spin_until([&] { return seen.ended(); }));
    EXPECT_EQ(seen.reasons, (std::vector<std::string>{"connection closed", "stopped"}));
}

TEST(TwitchChat, ReconnectIsAtOnce) {
    FakeChatServer server;
    // With a pause of an hour, a second connection can come in time only if RECONNECT skips the
    // pause.
    TwitchChatClient client("chan", "", "", on(server, std::chrono::hours(1)));
    Seen seen(client);
    client.start();
    ASSERT_TRUE(spin_until([&] { return seen.connected == 1; }));
    server.send(":tmi.twitch.tv RECONNECT\r\n");
    ASSERT_TRUE(spin_until([&] { return seen.connected == 2; }));
    EXPECT_EQ(server.connections(), 2u);
    client.stop();
    ASSERT_TRUE(spin_until([&] { return seen.ended(); }));
}

TEST(TwitchChat, AFailedConnectCountsAsAnAttempt) {
    std::string closed_port;
    {
        // Lends its address and is destroyed at the end of the block, so nothing listens there
        // when the client connects.
        FakeChatServer gone;
        closed_port = gone.url();
    }
    TwitchChatClient client("chan", "", "", {.endpoint = closed_port, .pause = std::chrono::milliseconds(0)});
    Seen seen(client);
    client.start();
    ASSERT_TRUE(spin_until([&] { return seen.ended(); }));
    // Tries that never connected are not reported one by one; only the final reason arrives.
    EXPECT_EQ(seen.reasons, std::vector<std::string>{"max retries exceeded"});
    EXPECT_EQ(seen.connected, 0);
}

TEST(RecentMessages, ReadsThePrivateMessagesInOrder) {
    testing::FakeService service;
    service.reply("GET", "/api/v2/recent-messages/chan", 200,
                  Json{{"messages",
                        {"@display-name=One :one!one@one PRIVMSG #chan :first", ":tmi.twitch.tv ROOMSTATE #chan",
                         ":two!two@two PRIVMSG #chan :second"}}}
                      .dump());
    // A reply without "messages" is an empty history.
    service.reply("GET", "/api/v2/recent-messages/empty", 200, R"({"error":null})");
    service.reply("GET", "/api/v2/recent-messages/broken", 500, "{}");
    HttpTransport transport;
    const auto messages = fetch_recent_messages("chan", service.base_url(), transport);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].display_name, "One");
    EXPECT_EQ(messages[0].message, "first");
    EXPECT_EQ(messages[1].message, "second");
    EXPECT_TRUE(fetch_recent_messages("empty", service.base_url(), transport).empty());
    EXPECT_TRUE(fetch_recent_messages("broken", service.base_url(), transport).empty());
    EXPECT_TRUE(fetch_recent_messages("../etc", service.base_url(), transport).empty());
    // Three requests for four names: "../etc" is refused before anything is sent.
    EXPECT_EQ(service.requests().size(), 3u);
}

}  // namespace
TEST(RecentMessages, BadRepliesGiveNoMessagesAndOneShortLine) {
    constexpr std::size_t CAP = 2 * 1024 * 1024;  // above the 1 MB error text
    // Nesting this deep can exhaust the stack of a parser that recurses at each level, so the
    // reader has to refuse it by its depth.
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    std::string deep_object;
    // Each level adds 12 bytes, about 1.3 MB in all with the closing braces. That is below CAP, so
    // this case fails for its depth and not its size.
    for (int i = 0; i < 100'000; ++i) deep_object += R"({"messages":)";
    deep_object += "1" + std::string(100'000, '}');
    // CAP letters and 18 bytes of JSON around them, so the reply is valid but just too long.
    const std::string past_cap = R"({"messages": [")" + std::string(CAP, 'm') + R"("]})";
    struct Case {
        const char* name;
        int status;
        std::string body;
        std::size_t lines;  // an error status gives no messages without a line
    };
    const Case cases[] = {
        {"100,000-deep array", 200, deep, 1},
        {"deep object", 200, deep_object, 1},
        {"deep messages", 200, R"({"messages": )" + deep + "}", 1},
        {"deep error value", 400, R"({"error": )" + deep + "}", 0},
        {"1 MB error text", 400, R"({"error": ")" + std::string(1'000'000, 'e') + R"("})", 0},
        {"1 MB of no JSON", 200, std::string(1'000'000, 'x'), 1},
        {"past the cap", 200, past_cap, 1},
    };
    testing::FakeService service;
    HttpTransport transport(TransportOptions{.max_reply_bytes = CAP});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.reply("GET", "/api/v2/recent-messages/chan", c.status, c.body);
        // A new capture for each case, so the count below covers this case's lines alone.
        testing::LogCapture log;
        EXPECT_TRUE(fetch_recent_messages("chan", service.base_url(), transport).empty());
        const auto lines = log.messages();
        ASSERT_EQ(lines.size(), c.lines) << (lines.empty() ? "" : lines.front().substr(0, 300));
        // The bound keeps a reply of a megabyte from being copied into the log.
        for (const auto& line : lines) EXPECT_LE(line.size(), 1000u) << line.substr(0, 200);
    }
}

}  // namespace quillane
