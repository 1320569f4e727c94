// Attaching a capture to its global on the service: the budget's reading, the choice of the
// server global (value and time window, the local chat-log time against the service's UTC), and
// the upload and link runs against a fake service on 127.0.0.1 with a real store file.
#include "gallery/media_upload.h"

#include <gtest/gtest.h>

#include "api/api_errors.h"
#include "api/quillane_client.h"
#include "capture/capture_register.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "core/iso_time.h"
#include "gallery/media_replies.h"
#include "support/fake_service.h"
#include "support/fake_token_provider.h"
#include "support/store_fixture.h"

namespace quillane {
namespace {

namespace replies = testing::media_replies;
using testing::FakeService;

// Follows a capture from its stored record to a global on the service. The pure parts come first:
// choosing the server global from a reply, reading the budget and checking addresses. The runs
// then go through the real client to a fake service: the budget is checked, the global is looked
// up unless the row already holds its server id, and the file or link is posted. The store row is
// changed only once the service has accepted, so the tests read the row again after each run.
Json json(const std::string& text) { return Json::parse(text); }

// Without a local time the record can be matched by its value alone.
ScreenshotRecord capture(double value, std::optional<std::string> local_time = std::nullopt) {
    ScreenshotRecord r;
    r.id = 1;
    r.global_type = "kill";
    r.player_name = "Jo Doe";
    r.target_name = "Atrox Young";
    r.value = value;
    r.global_timestamp = std::move(local_time);
    return r;
}

// The service's UTC text of a local chat-log time moved by seconds.
std::string utc_of(const std::string& local, int seconds) {
    // The local text is read to Unix seconds, moved, and written again as UTC, so the replies hold
    // in any time zone. The text must parse, as the result is dereferenced at once.
    const auto unix = *parse_iso_unix_seconds(local) + seconds;
    return format_utc_stamp_z(WallClock::from_time_t(unix));
}

TEST(MediaUpload, TheServerGlobalMatchesTheValueAndTheNearestTimeWithinTwoMinutes) {
    const std::string at = "2025-03-07 12:00:00";
    // For 15.50 at 12:00:00, id 1 has the value but is 300 s away, id 4 has another value, and id
    // 5 has its value as text. Ids 2 and 3 are both within a cent and the window, and id 3 wins
    // with 10 s against 30 s.
    const Json timed = Json{{"globals",
                             {{{"id", 1}, {"value", 15.50}, {"timestamp", utc_of(at, 300)}},
                              {{"id", 2}, {"value", 15.505}, {"timestamp", utc_of(at, 30)}},
                              {{"id", 3}, {"value", 15.50}, {"timestamp", utc_of(at, -10)}},
                              {{"id", 4}, {"value", 12.00}, {"timestamp", utc_of(at, 0)}},
                              {{"id", 5}, {"value", "15.50"}, {"timestamp", utc_of(at, 0)}}}}};
    struct Case {
        const char* name;
        ScreenshotRecord record;
        Json reply;
        std::optional<std::int64_t> chosen;
    };
    // Without a time the value must point to a single global. In GLOBALS_NO_TIMES both 15.50 and
    // 15.505 lie within a cent of 15.50, so nothing is chosen rather than a guess. In
    // GLOBALS_ONE_MATCH the text "15.50" does not count, which leaves id 3.
    const std::vector<Case> cases{
        {"nearest within the window", capture(15.50, at), timed, 3},
        {"all outside the window", capture(15.50, "2025-03-07 13:00:00"), timed, std::nullopt},
        {"no value within a cent", capture(20.0, at), timed, std::nullopt},
        {"no local time: two values match", capture(15.50), json(replies::GLOBALS_NO_TIMES), std::nullopt},
        {"no local time: exactly one", capture(15.505, std::nullopt), json(replies::GLOBALS_ONE_MATCH), 3},
        {"a value as text is passed over", capture(15.50), json(replies::GLOBALS_ONE_MATCH), 3},
        {"no value", capture(0), json(replies::GLOBALS_NO_TIMES), std::nullopt},
        {"no list", capture(15.50), json("{}"), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(choose_server_global(c.record, c.reply), c.chosen) << c.name;
}

TEST(MediaUpload, BudgetPartsTakeTheirDefaultsAndTheOlderVideoKey) {
    const BudgetPart used_only = image_budget(json(replies::BUDGET_USED_ONLY));
    // The reply has no remaining, so it is worked out as limit less used: 100 - 3 = 97.
    EXPECT_EQ(used_only.remaining, 97);
    EXPECT_EQ(used_only.limit, 100);
    EXPECT_EQ(images_remaining(json(replies::BUDGET_USED_ONLY)), 0) << "the check counts a missing remaining as 0";
    // This reply has no videos part, so the numbers come from its youtube part.
    EXPECT_EQ(video_budget(json(replies::BUDGET_YOUTUBE_ONLY)).remaining, 15);
    EXPECT_EQ(videos_remaining(json(replies::BUDGET_YOUTUBE_ONLY)), 15);
    // With no parts at all the limits default to 30 videos and 100 images, and nothing counts as
    // used.
    EXPECT_EQ(video_budget(json(replies::BUDGET_EMPTY)).limit, 30);
    EXPECT_EQ(image_budget(json(replies::BUDGET_EMPTY)).remaining, 100);
    EXPECT_EQ(global_type_text("team_kill"), "Team Kill");
    EXPECT_EQ(global_type_text("RARE_item"), "Rare Item");
    for (const char* good : {"https://www.youtube.com/watch?v=abc", "http://vimeo.com/1", "https://u:p@host:8080/x",
                             "HTTPS://Example.com"})
        EXPECT_TRUE(is_linkable_address(good)) << good;
    // Each address breaks one condition: a scheme other than http or https, no host, no scheme at
    // all, or a space inside.
    for (const char* bad : {"ftp://files.example/clip.mp4", "https://", "https:///path", "javascript:alert(1)",
                            "www.youtube.com/watch", "https://host/a b"})
        EXPECT_FALSE(is_linkable_address(bad)) << bad;
}

// Sets up a signed-in client, a store row linked to a global, and service replies under which an
// upload goes as far as the POST. Each test adds the reply to that POST, or changes an earlier one
// to stop the run sooner.
class MediaUploadRun : public testing::StoreTest {
protected:
    MediaUploadRun() {
        // The address has to be in the config before the client is used, so that its requests go
        // to the fake service.
        config.set(&AppConfig::quillane_base_url, service.base_url());
        client = std::make_unique<QuillaneClient>(config, &auth, &bus);
        testing::write_file(dir.path() / "shot.png", std::string("\x89PNG\r\n\x1a\n", 8) + "pixels");
        const auto global = add_global("2025-03-07 12:00:00", "Jo Doe", "Atrox Young", 15.5);
        id = *captures.insert_screenshot(shot(), "screenshot", "2025-03-07T12:00:02", global);
        service.reply("GET", "/api/globals/media/budget", 200, replies::BUDGET_VIDEOS);
        // The service's time is 4 s after the local global's and the values are equal, so id 71 is
        // the one match.
        service.reply(
            "GET", "/api/globals", 200,
            Json{{"globals", {{{"id", 71}, {"value", 15.5}, {"timestamp", utc_of("2025-03-07 12:00:00", 4)}}}}}.dump());
    }
    std::string shot() const { return dir.file("shot.png"); }
    // Reads the row from the store on each call, so a check sees what a run really wrote. The row
    // must exist, as the result is dereferenced.
    ScreenshotRecord record() { return *captures.get_screenshot_by_path(shot()); }
    // An address makes the run a link; without one the file is uploaded.
    UploadResult upload(std::optional<std::string> hash = "abc123", std::optional<std::string> url = std::nullopt) {
        return run_media_upload(*client, &db, record(), UploadRequest{shot(), std::move(hash), std::move(url)});
    }

    FakeService service;
    SharedConfig config;
    EventBus bus;
    testing::FakeTokenProvider auth;
    // Members are destroyed in reverse order, so the client goes before the token provider and the
    // event bus it has pointers to.
    std::unique_ptr<QuillaneClient> client;
    CaptureRegister captures{db};
    std::int64_t id = 0;
};

TEST_F(MediaUploadRun, UploadsToTheResolvedGlobalAndMarksTheRowOnlyAfterTheServiceAccepted) {
    ASSERT_EQ(record().global_timestamp, "2025-03-07 12:00:00");
    service.reply("POST", "/api/globals/71/media", 500, "{}");
    const UploadResult refused = upload();
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.error, "Upload failed. Check logs for details.");
    EXPECT_EQ(record().upload_status, "none");
    EXPECT_EQ(record().file_hash, std::nullopt);

    service.reply("POST", "/api/globals/71/media", 200, replies::UPLOAD_WITH_REMAINING);
    const UploadResult done = upload();
    ASSERT_TRUE(done.success) << done.error;
    EXPECT_EQ(done.server_global_id, 71);
    EXPECT_EQ(done.budget_remaining, 89);
    const ScreenshotRecord marked = record();
    EXPECT_EQ(marked.upload_status, "uploaded");
    EXPECT_EQ(marked.server_global_id, 71);
    EXPECT_EQ(marked.file_hash, "abc123");
    EXPECT_TRUE(marked.uploaded_at);
    // Two look-ups, one for each run: the refused upload did not store the server global, so the
    // second had to ask again.
    EXPECT_EQ(service.params_sent("GET", "/api/globals", "limit"), (std::vector<std::string>{"10", "10"}));

    // The next upload takes the stored server global without asking again; no digest, none stored.
    service.reply("POST", "/api/globals/71/media", 200, replies::UPLOAD_PLAIN);
    // Clears the digest of the earlier upload, so that a run without one can be seen to store
    // nothing.
    captures.update_screenshot_hash(id, "");
    const UploadResult again = upload(std::nullopt);
    EXPECT_TRUE(again.success);
    EXPECT_EQ(again.budget_remaining, std::nullopt);
    EXPECT_EQ(service.count("GET", "/api/globals"), 2u);
    EXPECT_EQ(record().file_hash, "");
}

TEST_F(MediaUploadRun, FailuresSayWhatWentWrong) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string error;
    };
    const std::vector<Case> cases{
        {"rate limited",
         [&] {
             service.reply("POST", "/api/globals/71/media", 429, "{}", {{"Retry-After", "42"}});
         },
         "Rate limited, retry after 42s"},
        {"rate limited without a wait", [&] { service.reply("POST", "/api/globals/71/media", 429, "{}"); },
         "Rate limited, retry after 60s"},
        {"no global on the service", [&] { service.reply("GET", "/api/globals", 200, replies::GLOBALS_NO_TIMES); },
         "Could not find matching global on server. The global may not have been ingested yet."},
        {"budget exhausted", [&] { service.reply("GET", "/api/globals/media/budget", 200, replies::BUDGET_EXHAUSTED); },
         "Monthly image upload budget exhausted."},
        {"signed out", [&] { auth.signed_in = false; }, "Failed to check upload budget. Are you logged in?"},
    };
    // The replies stay in place from case to case, so the order matters. The exhausted budget is
    // reported although the globals reply still holds no match, which shows that the budget is
    // checked before the look-up.
    for (const Case& c : cases) {
        c.arrange();
        const UploadResult result = upload();
        EXPECT_FALSE(result.success) << c.name;
        EXPECT_EQ(result.error, c.error) << c.name;
        EXPECT_EQ(record().upload_status, "none") << c.name;
    }
}

TEST_F(MediaUploadRun, ALinkResolvesTheGlobalAndStoresTheAddressOnlyWhenAccepted) {
    const std::string url = "https://www.youtube.com/watch?v=abc";
    // Status 200 does not mean the link was accepted: the body decides. An error text is passed on
    // as the service wrote it, and a body with neither success nor error gives the general
    // message.
    service.reply("POST", "/api/globals/71/media", 200, replies::LINK_ERROR);
    const UploadResult refused = upload(std::nullopt, url);
    EXPECT_FALSE(refused.success);
    EXPECT_TRUE(refused.service_error);
    EXPECT_EQ(refused.error, "Only YouTube, Twitch and Vimeo links are accepted");
    service.reply("POST", "/api/globals/71/media", 200, replies::LINK_NEITHER);
    EXPECT_EQ(upload(std::nullopt, url).error, "Failed to link video. Please try again.");
    EXPECT_EQ(record().video_url, std::nullopt);

    service.reply("POST", "/api/globals/71/media", 200, replies::LINK_SUCCESS);
    const UploadResult linked = upload(std::nullopt, url);
    ASSERT_TRUE(linked.success) << linked.error;
    EXPECT_EQ(record().video_url, url);
    EXPECT_EQ(record().upload_status, "uploaded");
    // The link's POST is the last request of a run, so the newest entry is the one to look at.
    const auto sent = service.requests().back();
    EXPECT_EQ(Json::parse(sent.body).at("video_url"), url);
    EXPECT_TRUE(sent.files.empty()) << "a link sends no file";

    service.reply("GET", "/api/globals/media/budget", 200, replies::BUDGET_EXHAUSTED);
    EXPECT_EQ(upload(std::nullopt, url).error, "Monthly video link budget exhausted.");
}

}  // namespace
}  // namespace quillane
