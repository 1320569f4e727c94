// The emote cache against one fake service on 127.0.0.1 standing in for every provider, with
// pictures made at test time.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <future>

#include "core/json.h"
#include "streaming/emote_manager.h"
#include "streaming_fixtures.h"
#include "support/fake_service.h"
#include "support/held_reply.h"
#include "support/picture_bomb.h"

namespace quillane {
namespace {

using testing::FakeService;
using testing::TempDir;

// The picture is encoded in memory. A buffer has no file suffix to suggest a format, so it is
// passed explicitly.
std::string picture(int width, int height, QColor color, const char* format = "PNG") {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes.toStdString();
}

// Gives each test an empty cache folder and its own fake service, with an EmoteManager wired to
// both.
class EmoteManagerTest : public ::testing::Test {
protected:
    EmoteManagerTest() {
        StreamingHosts hosts;
        // The eight hosts point at one address, so providers are told apart by request path alone
        // and the scripted paths must not collide.
        for (std::string* host : {&hosts.twitch_helix, &hosts.twitch_emotes, &hosts.bttv_api, &hosts.bttv_images,
                                  &hosts.ffz_api, &hosts.ffz_images, &hosts.seventv_api, &hosts.seventv_images})
            *host = service.base_url();
        manager = EmoteManager::create(dir.path() / "emote_cache", {.hosts = hosts, .transport = &transport});
    }
    void serve(const std::string& path, const std::string& body) {
        // The neutral content type says nothing of a picture, so the manager has to judge the
        // bytes themselves.
        service.script("GET", path, {FakeService::Reply{200, body, "application/octet-stream"}});
    }
    // A missing or undecodable file gives a null QImage, which callers check with isNull(). The
    // name ends in .png whatever format was served.
    QImage stored(const char* provider, const std::string& id) const {
        return QImage(QString::fromStdString((dir.path() / "emote_cache" / provider / (id + ".png")).string()));
    }

    // Members are destroyed from the bottom up: the manager is released first, while the
    // transport, service and folder it uses still exist.
    TempDir dir;
    FakeService service;
    HttpTransport transport;  // after the service: closes its connections first
    std::shared_ptr<EmoteManager> manager;
};

TEST_F(EmoteManagerTest, StoresPicturesAtTheChatHeight) {
    struct Case {
        const char* id;
        std::string bytes;
        QSize size;
    };
    testing::TempDir gif_dir;
    const auto gif = gif_dir.path() / "two.gif";
    // A red frame, then a blue one.
    ASSERT_TRUE(
        run_child(
            {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-filter_complex",
             "color=c=red:s=30x44:r=2:d=0.5[a];color=c=blue:s=30x44:r=2:d=0.5[b];[a][b]concat=n=2:v=1,format=rgb8",
             gif.string()},
            std::chrono::seconds(60))
            .ok());
    // Taller pictures shrink to a height of 22 and keep their proportions: 100 x 44 becomes 50 x
    // 22. For 1 x 56 the width would round to 0 and is held at 1. A picture already below 22, such
    // as 30 x 18, is not enlarged.
    std::vector<Case> cases{
        {"wide", picture(100, 44, Qt::red), {50, 22}},
        {"thin", picture(1, 56, Qt::green), {1, 22}},
        {"small", picture(30, 18, Qt::blue), {30, 18}},
        {"animated", testing::read_file(gif), {15, 22}},
    };
    // WebP support is an optional Qt plugin, so this case runs just where it is installed.
    if (QImageReader::supportedImageFormats().contains("webp"))
        cases.push_back({"webp", picture(88, 88, Qt::yellow, "WEBP"), {22, 22}});
    Json list = Json::array();
    for (const auto& c : cases) {
        list.push_back({{"id", c.id}, {"code", std::string("E") + c.id}});
        serve(std::string("/emote/") + c.id + "/2x.png", c.bytes);
    }
    list.push_back({{"id", "raw"}, {"code", "Eraw"}});
    serve("/emote/raw/2x.png", "not a picture");
    // A small picture declaring 16,000 x 16,000 is decoded nowhere and kept nowhere.
    list.push_back({{"id", "bomb"}, {"code", "Ebomb"}});
    const QByteArray bomb = testing::png_bomb();
    serve("/emote/bomb/2x.png", bomb.toStdString());
    serve("/3/cached/emotes/global", list.dump());
    // The files are read straight after this call, so it must return after the downloads have been
    // stored.
    const auto global = manager->load_global_emotes();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const QImage image = stored("bttv", c.id);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), c.size);
        // The result is keyed by the code typed in chat, not by the provider's id.
        EXPECT_EQ(global.count(std::string("E") + c.id), 1u);
    }
    // Red here means that the first frame was kept; the last would be blue. The limits are loose
    // because the 8-bit palette and the scaling may shift the colour.
    const QColor first(stored("bttv", "animated").pixel(5, 10));
    EXPECT_GT(first.red(), 200);
    EXPECT_LT(first.blue(), 60);
    // Bytes that do not decode as a picture are stored unchanged, whereas the oversized picture
    // leaves no file at all.
    EXPECT_EQ(testing::read_file(dir.path() / "emote_cache" / "bttv" / "raw.png"), "not a picture");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "emote_cache" / "bttv" / "bomb.png"));
    // Nothing but whole pictures in the folder.
    for (const auto& file : std::filesystem::directory_iterator(dir.path() / "emote_cache" / "bttv"))
        EXPECT_EQ(file.path().extension(), ".png") << file.path();
}

TEST_F(EmoteManagerTest, ChannelBeforeGlobalAndTheLaterProviderWins) {
    // One picture serves for each id because the checks compare paths, not pixels.
    const std::string png = picture(28, 28, Qt::red);
    // The same ids are served with both endings, since BTTV is asked for .png and 7TV for .webp.
    for (const char* id : {"b1", "b2", "b3", "s1", "s2", "s3", "c1", "c2", "c3", "c4"}) {
        serve(std::string("/emote/") + id + "/2x.png", png);
        serve(std::string("/emote/") + id + "/2x.webp", png);
    }
    // FFZ addresses have no ending, and its ids are numbers.
    for (const char* id : {"101", "102"}) serve(std::string("/emote/") + id + "/2", png);
    serve("/3/cached/emotes/global", R"([{"id":"b1","code":"Both"},{"id":"b2","code":"Global"},
                                        {"id":"../../x","code":"Sneaky"},{"id":"","code":"Empty"}])");
    serve("/v3/emote-sets/global", R"({"emotes":[{"id":"s1","name":"Both"}]})");
    // "Mine" is listed twice by one provider; the shared entry c3 replaces the channel's own c2.
    serve("/3/cached/users/twitch/42", R"({"channelEmotes":[{"id":"c1","code":"Global"},{"id":"c2","code":"Mine"}],
                                           "sharedEmotes":[{"id":"c3","code":"Mine"},{"id":"b3","code":"Shared"}]})");
    // The id "1a" is not a number, so "Bad" is dropped while its neighbour in the same set is
    // kept.
    serve("/v1/room/chan", R"({"sets":{"7":{"emoticons":[{"id":101,"name":"Shared"},{"id":"1a","name":"Bad"}]},
                                      "9":{"emoticons":[{"id":102,"name":"Ffz"}]}}})");
    serve("/v3/users/twitch/42", R"({"emote_set":{"emotes":[{"id":"c4","name":"Ffz"}]}})");
    manager->load_global_emotes();
    manager->load_channel_emotes("chan", "42");
    const auto path = [this](const char* provider, const char* id) {
        return std::optional<std::string>(
            (dir.path() / "emote_cache" / provider / (std::string(id) + ".png")).string());
    };
    // "Both" is global at BTTV and 7TV, and the later 7TV wins. "Global" exists in both scopes,
    // and the channel's c1 hides the global b2. "Shared" goes from BTTV to FFZ, and "Ffz" from FFZ
    // to 7TV.
    EXPECT_EQ(manager->resolve_third_party("Both"), path("7tv", "s1"));
    EXPECT_EQ(manager->resolve_third_party("Global"), path("bttv", "c1"));
    EXPECT_EQ(manager->resolve_third_party("Mine"), path("bttv", "c3"));
    EXPECT_EQ(manager->resolve_third_party("Shared"), path("ffz", "101"));
    EXPECT_EQ(manager->resolve_third_party("Ffz"), path("7tv", "c4"));
    // Names match whole and by case, so "both" and "Mine!" find nothing.
    for (const char* none : {"both", "Sneaky", "Empty", "Bad", "Mine!"})
        EXPECT_EQ(manager->resolve_third_party(none), std::nullopt) << none;
    // From emote_cache/bttv, the id "../../x" would lead to exactly this file.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "x.png"));

    manager->clear_channel_emotes();
    // The global b2 shows again once the channel's c1 is gone, so the two scopes are kept apart
    // and not merged on loading.
    EXPECT_EQ(manager->resolve_third_party("Global"), path("bttv", "b2"));
    EXPECT_EQ(manager->resolve_third_party("Mine"), std::nullopt);
}

TEST_F(EmoteManagerTest, TheGlobalSetsAreFetchedOnce) {
    // One provider answers with an error and the other with text that is no JSON; neither may
    // throw out of the load.
    service.reply("GET", "/3/cached/emotes/global", 500, "{}");
    service.reply("GET", "/v3/emote-sets/global", 200, "not json");
    EXPECT_TRUE(manager->load_global_emotes().empty());
    const auto before = service.requests().size();
    EXPECT_TRUE(manager->load_global_emotes().empty());
    // The request count stands still, so a failed load also counts as done and is not tried again.
    EXPECT_EQ(service.requests().size(), before);
}

TEST_F(EmoteManagerTest, AChannelLeftWhileItLoadsBringsNothingBack) {
    testing::HeldReply held;
    service.on("GET", "/v3/users/twitch/42",
               held.handler(R"({"emote_set":{"emotes":[{"id":"c1","name":"Late"}]}})", "{}"));
    serve("/emote/c1/2x.webp", picture(22, 22, Qt::red));
    // The load blocks until the held reply is released, so it needs a thread of its own.
    auto load = std::async(std::launch::async, [this] { return manager->load_channel_emotes("chan", "42"); });
    // Clearing before the request has arrived could come ahead of the load itself and prove
    // nothing.
    ASSERT_TRUE(held.wait_for_arrivals(1));
    manager->clear_channel_emotes();
    held.release();
    // The caller still gets the emote it loaded, but the cleared channel does not take it back.
    EXPECT_EQ(load.get().size(), 1u);
    EXPECT_EQ(manager->resolve_third_party("Late"), std::nullopt);
    EXPECT_EQ(manager->channel_emote_count(), 0u);
}

TEST_F(EmoteManagerTest, TwitchEmotesByIdAndTheirNames) {
    serve("/emoticons/v2/25/default/dark/2.0", picture(56, 56, Qt::red));
    EXPECT_EQ(manager->get_twitch_emote_path("25"), std::nullopt);
    // The repeated id and the one shaped like a path must not disturb the valid one.
    manager->queue_twitch_emotes({"25", "../etc", "25"});
    // Queueing returns before the picture is there, so the event loop runs until the path appears.
    ASSERT_TRUE(testing::spin_until([&] { return manager->get_twitch_emote_path("25").has_value(); }));
    EXPECT_EQ(QImage(QString::fromStdString(*manager->get_twitch_emote_path("25"))).size(), QSize(22, 22));

    // Entries with an empty id or an empty name are left out of the map, which leaves Kappa.
    service.reply("GET", "/helix/chat/emotes/global", 200,
                  R"({"data":[{"id":"25","name":"Kappa"},{"id":"","name":"NoId"},{"id":"1","name":""}]})");
    const auto names = manager->load_twitch_global_emote_names("tok", "cid");
    EXPECT_EQ(names, (std::unordered_map<std::string, std::string>{{"Kappa", "25"}}));
    const auto request = service.requests().back();
    EXPECT_EQ(request.header("Authorization"), "Bearer tok");
    EXPECT_EQ(request.header("Client-Id"), "cid");
    // With no token the header is absent altogether, not sent as "Bearer " with nothing after it.
    manager->load_twitch_global_emote_names("", "cid");
    EXPECT_FALSE(service.requests().back().has_header("Authorization"));
    // A refusal gives an empty map, not an exception and not the names of the earlier call.
    service.reply("GET", "/helix/chat/emotes/global", 401, "{}");
    EXPECT_TRUE(manager->load_twitch_global_emote_names("", "cid").empty());
}

}  // namespace
}  // namespace quillane
