// The capture notices in their JSON form: each writer's notice carries exactly its own fields.
#include <gtest/gtest.h>

#include <set>

#include "capture/capture_events.h"
#include "chat_parser/chat_records.h"
#include "core/iso_time.h"

namespace quillane {
namespace {

// Returns the keys as a set, so the order of the JSON object plays no part and an extra key fails
// a comparison just as a missing one does.
std::set<std::string> keys_of(const Json& j) {
    std::set<std::string> keys;
    for (const auto& [key, value] : j.items()) keys.insert(key);
    return keys;
}

// is_ath is left at its default on purpose of the later check: the serialized global must still
// carry it, as false.
GlobalEvent sample_global() {
    GlobalEvent g;
    g.global_type = GlobalType::TEAM_KILL;
    g.player_name = "Sample Player";
    g.target_name = "Sample Target";
    g.value = 125.5;
    g.is_hof = true;
    return g;
}

TEST(CaptureNotices, FieldSetsPerWriter) {
    // The same serialized global goes into three of the notices below, so the test of its contents
    // needs to look at one of them only.
    const Json global = Json(capture_global(sample_global()));

    CaptureSavedInfo automatic;
    automatic.path = "/s/a.png";
    automatic.timestamp = "2025-03-07T18:05:04.123456";
    automatic.target = "Sample Target";
    automatic.value = 125.5;
    automatic.global_event = global;

    CaptureSavedInfo manual{"/s/m.png", "2025-03-07T18:05:04"};

    CaptureSavedInfo jpeg_clip{"/c/j.mp4", "2025-03-07T18:05:09", 14.9};
    jpeg_clip.frames = 448;
    jpeg_clip.global_event = global;

    // frames is set to 0 here rather than left unset. The key must still appear, so a writer
    // leaves a field out by not setting it, not by giving it a zero.
    CaptureSavedInfo remux_clip{"/c/r.mp4", "2025-03-07T18:05:09", 16.0};
    remux_clip.frames = 0;

    // An empty path and a duration of 0.0 are values like any other: both keys are expected in the
    // notice.
    CaptureSavedInfo obs_clip{"", "2025-03-07T18:05:09", 0.0};
    obs_clip.frames = 0;
    obs_clip.obs = true;
    obs_clip.global_event = global;

    CaptureSavedInfo failed{"/c/f.mp4"};
    failed.error = true;
    failed.duration = 3.0;  // never shown: a failure notice is no clip

    // info is a reference, so the notices above must stay alive for as long as the table is used.
    struct Case {
        const char* writer;
        const CaptureSavedInfo& info;
        std::set<std::string> keys;
    };
    const std::vector<Case> cases{
        {"automatic screenshot", automatic, {"path", "timestamp", "target", "value", "global_event"}},
        {"manual screenshot", manual, {"path", "timestamp"}},
        {"JPEG clip", jpeg_clip, {"path", "timestamp", "duration", "frames", "global_event"}},
        {"remux clip", remux_clip, {"path", "timestamp", "duration", "frames"}},
        {"OBS clip", obs_clip, {"path", "timestamp", "duration", "frames", "obs", "global_event"}},
        {"failed clip", failed, {"path", "error"}},
    };
    for (const auto& c : cases) EXPECT_EQ(keys_of(Json(c.info)), c.keys) << c.writer;

    EXPECT_EQ(Json(obs_clip)["obs"], true);
    EXPECT_EQ(Json(remux_clip)["frames"], 0);
    EXPECT_EQ(Json(automatic)["global_event"], (Json{{"global_type", "team_kill"},
                                                     {"player_name", "Sample Player"},
                                                     {"target_name", "Sample Target"},
                                                     {"value", 125.5},
                                                     {"is_hof", true},
                                                     {"is_ath", false}}));
}

TEST(CaptureNotices, EncodingAndErrorRecords) {
    EXPECT_EQ(Json(ClipEncodingInfo{"/c/j.mp4", 450}), (Json{{"path", "/c/j.mp4"}, {"frames", 450}}));
    EXPECT_EQ(Json(ClipEncodingInfo{"", 0, true}), (Json{{"path", ""}, {"frames", 0}, {"obs", true}}));
    // With written and total set and frames left unset, the notice has no frames key, which tells
    // a progress notice from the two above.
    ClipEncodingInfo progress{"/c/j.mp4"};
    progress.written = 100;
    progress.total = 450;
    EXPECT_EQ(Json(progress), (Json{{"path", "/c/j.mp4"}, {"written", 100}, {"total", 450}}));
    EXPECT_EQ(Json(CaptureErrorInfo{NO_SCREENSHOT_FRAME_ERROR}),
              (Json{{"error", "No game frame available for screenshot"}}));
}

TEST(CaptureNotices, TimestampLeavesOutAZeroFraction) {
    // The stamp is in local time, so its hour depends on the machine. The test therefore checks
    // the length, 10 characters of date, the T and 8 of time making 19, and not the text itself.
    const auto whole = WallClock::from_time_t(1'741'370'704);
    EXPECT_EQ(format_local_stamp(whole).size(), 19u) << format_local_stamp(whole);
    // 123456 microseconds give exactly six digits after the point.
    EXPECT_TRUE(format_local_stamp(whole + std::chrono::microseconds(123'456)).ends_with(".123456"));
}

}  // namespace
}  // namespace quillane
