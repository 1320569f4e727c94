// The stream overlay's chat panel against a fake chat server and a fake service standing in for
// the emote services, Helix and the recent-chat history, all on 127.0.0.1.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "auth/memory_credential_store.h"
#include "core/config.h"
#include "streaming/emote_manager.h"
#include "streaming/fake_chat_server.h"
#include "streaming/streaming_fixtures.h"
#include "streaming/twitch_auth.h"
#include "support/fake_service.h"
#include "support/free_port.h"
#include "support/held_reply.h"
#include "support/temp_dir.h"
#include "support/ui_wait.h"
#include "ui/streams/chat_render.h"
#include "ui/streams/stream_badges.h"
#include "ui/streams/stream_chat_panel.h"
#include "ui/streams/stream_chat_view.h"

namespace quillane {
namespace {

using testing::run_events_until;

// A square of one colour, encoded as PNG in memory. The buffer writes straight into bytes, so
// bytes is declared first and outlives it.
std::string png(int size, QColor color) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// The parameters are ordered by how often tests need them, not as the fields of StreamChatMessage,
// which take name, colour, badges, emotes and text.
StreamChatMessage said(const std::string& name, const std::string& text, std::vector<EmotePosition> emotes = {},
                       std::string color = "#1E90FF", std::vector<std::string> badges = {}) {
    return {name, std::move(color), std::move(badges), std::move(emotes), text};
}

// The first line of every paragraph of the view.
std::vector<std::string> paragraphs(StreamChatView& view) {
    // A picture counts as one character, U+FFFC, in a block's text. An empty document still has
    // one block, so the result holds at least one entry.
    std::vector<std::string> lines;
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next())
        lines.push_back(block.text().toStdString());
    return lines;
}

// Tests set up options, the store and the fake replies first and then call make_panel, which hands
// the options over. Member order matters: the panel is declared last and the folder, servers and
// transport it works with come before it, so they outlive it.
class ChatPanelTest : public ::testing::Test {
protected:
    ChatPanelTest() : config(AppConfig{}, dir.file("config.json")) {
        // Every HTTP host leads to the one fake service, so tests tell the services apart by
        // request path alone. Chat has its own server, set below.
        for (std::string* host : {&options.hosts.twitch_identity, &options.hosts.twitch_helix,
                                  &options.hosts.twitch_emotes, &options.hosts.recent_messages, &options.hosts.bttv_api,
                                  &options.hosts.bttv_images, &options.hosts.ffz_api, &options.hosts.ffz_images,
                                  &options.hosts.seventv_api, &options.hosts.seventv_images})
            *host = service.base_url();
        options.hosts.twitch_chat = chat.url();
        options.chat.pause = std::chrono::milliseconds(0);
        // The panel shares this store with the test, which can fill it beforehand and read back
        // what the panel saved.
        options.credentials = store;
        options.transport = &transport;
        options.emote_cache = dir.path() / "emote_cache";
        // Links are recorded instead of opened, so a test can check exactly which ones got
        // through.
        options.open_link = [this](const std::string& url) { opened.push_back(url); };
    }
    // Waits for the workers while the transport and servers still exist, and only then drops the
    // panel. It is an EXPECT because gtest's ASSERT macros cannot be used in a destructor.
    ~ChatPanelTest() override {
        if (panel) {
            // Their threads post nothing at their end: poll.
            EXPECT_TRUE(testing::spin_until([&] { return panel->workers_running() == 0; }));
        }
        panel.reset();
    }
    // The reference holds until the next call or the end of the test; a second call builds the new
    // panel before the old one is destroyed.
    StreamChatPanel& make_panel() {
        panel = std::make_unique<StreamChatPanel>(config, options);
        return *panel;
    }

    testing::TempDir dir;
    testing::FakeService service;
    testing::FakeChatServer chat;
    HttpTransport transport;  // after the service: closes its connections first
    SharedConfig config;
    std::shared_ptr<MemoryCredentialStore> store = std::make_shared<MemoryCredentialStore>();
    StreamChatOptions options;
    std::vector<std::string> opened;
    std::unique_ptr<StreamChatPanel> panel;
};

TEST_F(ChatPanelTest, ABurstDrawsItsNewestAndTheViewKeepsTwoHundred) {
    auto& view = make_panel();
    view.start_chat("chan");
    // The client's three lines show that the connection is up before the burst goes out.
    ASSERT_TRUE(run_events_until([&] { return chat.connections() == 1 && chat.lines(0).size() == 3; }));
    // With the timer stopped, only the explicit flush calls draw, so all 120 messages can pile up
    // in the buffer first.
    view.flush_timer().stop();
    std::string burst;
    for (int i = 1; i <= 120; ++i)
        burst += "@display-name=u" + std::to_string(i) + " :u!u@u PRIVMSG #chan :message " + std::to_string(i) + "\r\n";
    chat.send(burst);
    ASSERT_TRUE(run_events_until([&] { return view.buffered() == 120; }));
    view.flush();
    // One flush draws the newest 50 of the 120 waiting: 120 - 50 + 1 = 71, so u1 to u70 are
    // dropped undrawn.
    EXPECT_EQ(view.rendered().size(), 50u);
    EXPECT_EQ(view.rendered().front().display_name, "u71");
    auto lines = paragraphs(*view.view());
    ASSERT_EQ(lines.size(), 50u);
    EXPECT_EQ(lines.front(), "u71: message 71");
    EXPECT_EQ(lines.back(), "u120: message 120");

    // Rounds of 50 stay within what one flush draws, so none of these 250 is skipped. With the 50
    // already there that makes 300, and keeping 200 removes u71 to u120 and n0 to n49, which
    // leaves n50 first.
    for (int round = 0; round < 5; ++round) {
        for (int i = 0; i < 50; ++i) view.intake(said("n" + std::to_string(round * 50 + i), "text"));
        view.flush();
    }
    EXPECT_EQ(view.rendered().size(), 200u);
    lines = paragraphs(*view.view());
    ASSERT_EQ(lines.size(), 200u);
    EXPECT_EQ(lines.front(), "n50: text");
    EXPECT_EQ(lines.back(), "n249: text");
}

TEST_F(ChatPanelTest, NamesColoursAndWordsNeverBecomeMarkup) {
    using Kind = ChatPiece::Kind;
    const auto pieces = chat_message_pieces(
        said("<b>bold</b>", "see https://example.com/a?b=1&c=2 and seehttps://x.org <i>", {}, "red;background:url(x)"),
        nullptr, dir.path() / "badges");
    // The name keeps its angle brackets as plain characters, and the colour with extra CSS is
    // replaced by the default grey. The second address stays text because it is glued to the word
    // before it.
    EXPECT_EQ(pieces, (std::vector<ChatPiece>{{Kind::Name, "<b>bold</b>", "#aaaaaa"},
                                              {Kind::Separator, ": ", ""},
                                              {Kind::Text, "see ", ""},
                                              {Kind::Link, "https://example.com/a?b=1&c=2", ""},
                                              {Kind::Text, " and seehttps://x.org <i>", ""}}));
    EXPECT_EQ(chat_message_pieces(said("v", "x", {}, "#12ab9F"), nullptr, {}).front().color, "#12ab9F");
    // Five hex digits are one short, so the default is used; the six digits above pass with their
    // mixed case unchanged.
    EXPECT_EQ(chat_message_pieces(said("v", "x", {}, "#12ab9"), nullptr, {}).front().color, "#aaaaaa");
    // The second argument is the fallback for a colour that does not pass the check, here an empty
    // one.
    EXPECT_EQ(checked_chat_color("", CHAT_VIEWER_COLOR), "#00ccff");

    auto& view = make_panel();
    view.intake(said("<b>bold</b>", "see https://example.com/a and <i>", {}, "red;background:url(x)"));
    view.flush();
    EXPECT_EQ(paragraphs(*view.view()).back(), "<b>bold</b>: see https://example.com/a and <i>");
    QTextCursor at(view.view()->document()->lastBlock());
    // charFormat describes the character before the cursor. Two steps from the block's start lie
    // inside the name; 16 more reach 18, just past the link's first character, since the name
    // (11), the separator (2) and "see " (4) fill 0 to 16.
    at.movePosition(QTextCursor::NextCharacter, QTextCursor::MoveAnchor, 2);
    EXPECT_EQ(at.charFormat().foreground().color(), QColor("#aaaaaa"));
    at.movePosition(QTextCursor::NextCharacter, QTextCursor::MoveAnchor, 16);
    EXPECT_EQ(at.charFormat().anchorHref(), "https://example.com/a");
    // The signal is emitted by hand to stand for a click. Of the three schemes only the https
    // address may reach open_link.
    emit view.view()->anchorClicked(QUrl("https://example.com/a"));
    emit view.view()->anchorClicked(QUrl("file:///etc/passwd"));
    emit view.view()->anchorClicked(QUrl("javascript:alert(1)"));
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.com/a"});
    // Pictures come only from the emote cache folder.
    testing::write_file(dir.path() / "outside.png", png(4, Qt::red));
    std::filesystem::create_directories(dir.path() / "emote_cache" / "bttv");
    testing::write_file(dir.path() / "emote_cache" / "bttv" / "in.png", png(4, Qt::red));
    const auto load = [&](const std::filesystem::path& path) {
        return view.view()->loadResource(QTextDocument::ImageResource,
                                         QUrl::fromLocalFile(QString::fromStdString(path.string())));
    };
    EXPECT_FALSE(load(dir.path() / "outside.png").isValid());
    // The path begins with the cache folder but leads out of it through "..", so comparing the
    // unresolved prefix would not be enough.
    EXPECT_FALSE(load(dir.path() / "emote_cache" / ".." / "outside.png").isValid());
    EXPECT_TRUE(load(dir.path() / "emote_cache" / "bttv" / "in.png").isValid());
}

TEST_F(ChatPanelTest, OverlappingOrUnorderedEmoteRangesDrawEachCharacterOnce) {
    auto emotes = EmoteManager::create(dir.path() / "emote_cache", {.hosts = options.hosts, .transport = &transport});
    const auto picture = dir.path() / "emote_cache" / "twitch" / "25.png";
    // With the file already in the cache folder, the manager has a picture for emote 25 without a
    // download.
    std::filesystem::create_directories(picture.parent_path());
    testing::write_file(picture, png(22, Qt::red));
    // The text after the name, a picture written as "[emote]".
    const auto drawn = [&](std::vector<EmotePosition> positions, const EmoteManager* manager) {
        std::string out;
        const auto pieces = chat_message_pieces(said("v", "Kappa hello world", std::move(positions)), manager, {});
        // Pieces 0 and 1 are the name and the separator.
        for (std::size_t i = 2; i < pieces.size(); ++i)
            out += pieces[i].kind == ChatPiece::Kind::Picture ? "[emote]" : pieces[i].text;
        return out;
    };
    // Ranges include both ends: 0 to 4 is "Kappa", 6 to 10 "hello", 12 to 16 "world". They are
    // taken in the order given, and one that starts before the end of the last drawn is skipped.
    // So with 0-4 and 2-6 the text resumes at 5, and with 6-10 before 0-4 "Kappa" stays a word.
    const struct {
        const char* what;
        std::vector<EmotePosition> positions;
        bool pictures;
        const char* shown;
    } cases[] = {
        {"overlapping, as text", {{"25", 0, 4}, {"25", 2, 6}}, false, "Kappa hello world"},
        {"overlapping, as pictures", {{"25", 0, 4}, {"25", 2, 6}}, true, "[emote] hello world"},
        {"the same range twice", {{"25", 0, 4}, {"25", 0, 4}}, true, "[emote] hello world"},
        {"one inside another", {{"25", 0, 10}, {"25", 6, 10}}, true, "[emote] world"},
        {"out of order", {{"25", 6, 10}, {"25", 0, 4}}, true, "Kappa [emote] world"},
        {"apart, in order", {{"25", 0, 4}, {"25", 12, 16}}, true, "[emote] hello [emote]"},
    };
    for (const auto& c : cases) EXPECT_EQ(drawn(c.positions, c.pictures ? emotes.get() : nullptr), c.shown) << c.what;
}

TEST_F(ChatPanelTest, APendingEmoteIsDrawnAsItsPictureAtTheNextFlush) {
    // Held until the first flush is done, so that the emote is sure to be pending there.
    testing::HeldReply picture;
    service.on("GET", "/emoticons/v2/25/default/dark/2.0", picture.handler(png(56, Qt::red), png(56, Qt::red)));
    auto& view = make_panel();
    view.start_chat("chan");
    view.flush_timer().stop();
    view.intake(said("Alpha", "Kappa hi", {{"25", 0, 4}}, "#FF0000", {"broadcaster", "vip"}));
    view.flush();
    // The broadcaster's badge stands first, as a picture; "vip" has none.
    EXPECT_EQ(paragraphs(*view.view()).back(), "\xEF\xBF\xBC Alpha: Kappa hi");
    EXPECT_TRUE(view.pending_emotes().contains("25"));
    // The name is learned from the message itself: characters 0 to 4 of its text, paired with the
    // id of the range.
    EXPECT_EQ(view.known_emote_names().at("Kappa"), "25");
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "emote_cache" / "badges" / "broadcaster_14.png"));
    EXPECT_TRUE(get_badge_pixmap("vip").isNull());
    EXPECT_EQ(get_badge_file(dir.path() / "emote_cache" / "badges", "vip"), std::nullopt);
    EXPECT_EQ(get_badge_pixmap("moderator").size(), QSize(14, 14));
    picture.release();
    // The picture is written by the manager's own thread: nothing wakes the event loop for it.
    ASSERT_TRUE(testing::spin_until([&] { return view.emotes()->get_twitch_emote_path("25").has_value(); }));
    // Nothing new is buffered, yet this flush must redraw the message that was waiting for its
    // emote. It replaces the old drawing: the rendered count stays at 1 and the word is gone.
    view.flush();
    EXPECT_TRUE(view.pending_emotes().empty());
    EXPECT_TRUE(view.view()->toHtml().contains("twitch/25.png"));
    EXPECT_EQ(view.rendered().size(), 1u);
    EXPECT_EQ(paragraphs(*view.view()).back().find("Kappa"), std::string::npos);
}

TEST_F(ChatPanelTest, TheOwnCopyShowsKnownEmotes) {
    // Stored before the panel is made, because the input and the button already show the signed-in
    // state right after construction.
    save_twitch_token(store, "tok");
    save_twitch_login(store, "viewer");
    save_twitch_display_name(store, "Viewer");
    save_twitch_chat_color(store, "#123456");
    auto& view = make_panel();
    EXPECT_FALSE(view.input()->isHidden());
    EXPECT_EQ(view.sign_in_button()->toolTip(), "Connected to Twitch");
    view.start_chat("chan");
    ASSERT_TRUE(run_events_until([&] { return chat.received(0, "JOIN #chan"); }));
    EXPECT_TRUE(chat.received(0, "NICK viewer"));
    view.flush_timer().stop();
    // This message teaches the panel that "Kappa" is emote 25; the typed text below carries no
    // ranges of its own.
    view.intake(said("Other", "Kappa", {{"25", 0, 4}}));
    view.input()->setText("  Kappa hello ");
    view.send_input();
    EXPECT_EQ(view.input()->text(), "");
    // The spaces around the typed text are trimmed before it is sent, which also makes the emote's
    // range start at 0 in the own copy.
    ASSERT_TRUE(run_events_until([&] { return chat.received(0, "PRIVMSG #chan :Kappa hello"); }));
    view.flush();
    // Twitch does not send a client its own messages back, so the panel adds this copy itself,
    // with the name and colour from the store and the range found by looking up known emote names.
    const StreamChatMessage& own = view.rendered().back();
    EXPECT_EQ(own.display_name, "Viewer");
    EXPECT_EQ(own.color, "#123456");
    EXPECT_EQ(own.emotes, (std::vector<EmotePosition>{{"25", 0, 4}}));
}

TEST_F(ChatPanelTest, SigningInWhilePlayingReconnectsAndDisconnectingForgets) {
    service.reply("GET", "/helix/users", 200, R"({"data":[{"id":"42","login":"viewer","display_name":"Viewer"}]})");
    service.reply("GET", "/helix/chat/color", 200, R"({"data":[{"color":"#8A2BE2"}]})");
    service.reply("POST", "/oauth2/revoke", 200);
    // Stands in for the whole browser sign-in and must be set before make_panel passes the options
    // on.
    options.login = [](const std::string&) { return std::optional<std::string>("fresh-token"); };
    auto& view = make_panel();
    EXPECT_TRUE(view.input()->isHidden());
    EXPECT_EQ(view.sign_in_button()->toolTip(), "Connect Twitch account");
    view.start_chat("chan");
    // A justinfan name is Twitch chat's convention for reading without an account. The first
    // argument of received is the connection's index, so 0 is the first one.
    ASSERT_TRUE(run_events_until([&] { return chat.received(0, "NICK justinfan12345"); }));
    view.sign_in_button()->click();
    // Index 1 is a second connection: the name is given when connecting, so signing in needs a new
    // one.
    ASSERT_TRUE(run_events_until([&] { return chat.received(1, "NICK viewer"); }));
    EXPECT_TRUE(chat.received(1, "PASS oauth:fresh-token"));
    EXPECT_EQ(view.token(), "fresh-token");
    EXPECT_EQ(view.viewer_name(), "Viewer");
    EXPECT_FALSE(view.input()->isHidden());
    EXPECT_EQ(load_twitch_token(store), "fresh-token");
    EXPECT_EQ(load_twitch_chat_color(store), "#8A2BE2");

    view.sign_out();
    EXPECT_TRUE(view.input()->isHidden());
    // The input hides at once, but the store and the revoke request are checked only after the
    // workers have ended, so a late request cannot be missed or counted too early.
    ASSERT_TRUE(run_events_until([&] { return view.workers_running() == 0; }));
    EXPECT_EQ(load_twitch_token(store), "");
    EXPECT_EQ(load_twitch_login(store), "");
    EXPECT_EQ(service.count("POST", "/oauth2/revoke"), 1u);
    // Signing out while a channel plays opens a third connection, anonymous again.
    ASSERT_TRUE(run_events_until([&] { return chat.received(2, "NICK justinfan12345"); }));
}

TEST_F(ChatPanelTest, WithoutALoginNameChatReadsAnonymouslyAndOffersNoInput) {
    // The users call answers without a login: the token is kept, but Twitch's chat would take
    // nothing written under it.
    service.reply("GET", "/helix/users", 200, R"({"data":[{"id":"42","display_name":"Viewer"}]})");
    options.login = [](const std::string&) { return std::optional<std::string>("fresh-token"); };
    auto& view = make_panel();
    view.start_chat("chan");
    ASSERT_TRUE(run_events_until([&] { return chat.received(0, "NICK justinfan12345"); }));
    view.sign_in_button()->click();
    // The sign-in still causes a reconnect, but without a login the second connection is anonymous
    // as well.
    ASSERT_TRUE(run_events_until([&] { return chat.received(1, "NICK justinfan12345"); }));
    EXPECT_EQ(view.token(), "fresh-token");
    EXPECT_EQ(view.viewer_name(), "Viewer");
    // The button follows the token while the input follows the login, so here the two disagree on
    // purpose.
    EXPECT_EQ(view.sign_in_button()->toolTip(), "Connected to Twitch");
    EXPECT_TRUE(view.input()->isHidden());
}

TEST_F(ChatPanelTest, ALoginNameLearnedLaterJoinsAsTheViewerAndShowsTheInput) {
    // Only the token is stored, so the panel has to ask the users call for the login by itself.
    save_twitch_token(store, "tok");
    testing::HeldReply users;
    service.on("GET", "/helix/users",
               users.handler(R"({"data":[{"id":"42","login":"viewer","display_name":"Viewer"}]})", "{}"));
    auto& view = make_panel();
    // The request has arrived and its reply is held, so the chat below is sure to start before the
    // login is known.
    ASSERT_TRUE(users.wait_for_arrivals(1));
    view.start_chat("chan");
    ASSERT_TRUE(run_events_until([&] { return chat.received(0, "NICK justinfan12345"); }));
    EXPECT_TRUE(view.input()->isHidden());
    users.release();
    // The late login replaces the anonymous connection with a second one that uses the stored
    // token, and it is saved for later.
    ASSERT_TRUE(run_events_until([&] { return chat.received(1, "NICK viewer"); }));
    EXPECT_TRUE(chat.received(1, "PASS oauth:tok"));
    EXPECT_FALSE(view.input()->isHidden());
    EXPECT_EQ(load_twitch_login(store), "viewer");
}

TEST_F(ChatPanelTest, AChatThatGivesUpSaysSoOnce) {
    // Nothing listens on this port, so connecting fails. It must be set before the panel is made.
    options.hosts.twitch_chat = "ws://127.0.0.1:" + std::to_string(testing::free_loopback_port());
    auto& view = make_panel();
    view.start_chat("chan");
    ASSERT_TRUE(run_events_until([&] { return view.view()->toPlainText().contains("Chat disconnected"); }));
    EXPECT_EQ(view.view()->toPlainText().count("Chat disconnected"), 1);
}

}  // namespace
}  // namespace quillane
