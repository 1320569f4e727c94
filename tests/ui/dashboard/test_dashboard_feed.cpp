/*
 * Checks how the dashboard words times and events, and how it picks the posts to announce. The
 * time tests measure from one fixed moment, NOW, passed in as NOW_POINT, so the results do not
 * depend on the real clock. The FeedMemory test is a single sequence in which each load is
 * compared with what the loads before it left behind.
 */
#include "ui/dashboard/dashboard_feed.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "core/civil_time.h"
#include "support/environment.h"

namespace quillane {
namespace {

// 2026-03-10T12:00:00Z
constexpr std::int64_t NOW = 1773144000;
const FeedClock::time_point NOW_POINT{std::chrono::seconds(NOW)};

// Writes the moment in UTC with a Z, so a case can give its dates as a distance from NOW.
std::string iso(std::int64_t unix_seconds) {
    const std::time_t seconds = static_cast<std::time_t>(unix_seconds);
    const std::tm parts = utc_parts(seconds);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

TEST(DashboardFeed, TimeAgoSteps) {
    struct Case {
        std::int64_t ago;
        const char* text;
    };
    // The cases sit on the edges of the steps: 59 minutes 59 seconds is still rounded down to 59m,
    // and at 30 days the text changes to a date.
    const std::vector<Case> cases{
        {0, "0m ago"},
        {59 * 60 + 59, "59m ago"},
        {3600, "1h ago"},
        {23 * 3600, "23h ago"},
        {24 * 3600, "1d ago"},
        {29 * 86400, "29d ago"},
        {30 * 86400, "Feb 08, 2026"},
    };
    for (const Case& c : cases) EXPECT_EQ(time_ago(NOW - c.ago, NOW_POINT), c.text) << c.ago;
    EXPECT_EQ(time_ago(std::nullopt, NOW_POINT), "");
    EXPECT_EQ(feed_time(Json{{"date", "not a date"}}, "date"), std::nullopt);
    EXPECT_EQ(feed_time(Json{{"date", "2026-03-10T12:00:00Z"}}, "date"), NOW);
    {
        // The service's times are UTC with or without a zone, whatever the machine's zone is.
        const char* saved = std::getenv("TZ");
        // Copied because changing the environment may invalidate the pointer that getenv returned.
        const std::string kept = saved ? saved : "";
        // EST5 is five hours behind UTC, so reading 12:00 as local time would give a result 18,000
        // seconds too late.
        quillane::testing::set_env("TZ", "EST5");
        tzset();
        EXPECT_EQ(feed_time(Json{{"date", "2026-03-10T12:00:00"}}, "date"), NOW);
        EXPECT_EQ(feed_time(Json{{"date", "2026-03-10 12:00"}}, "date"), NOW);
        EXPECT_EQ(feed_time(Json{{"date", "2026-03-10T07:00:00-05:00"}}, "date"), NOW);
        if (saved) {
            quillane::testing::set_env("TZ", kept.c_str());
        } else {
            quillane::testing::set_env("TZ", std::nullopt);
        }
        // The C library keeps its zone until tzset is called, so the restored value needs this for
        // the tests that follow.
        tzset();
    }
    EXPECT_EQ(long_date(NOW), "March 10, 2026");
}

TEST(DashboardFeed, EventLiveStateAndStatus) {
    struct Case {
        std::string start;
        std::string end;
        bool live;
        const char* status;
    };
    // Without an end, the day is over at exactly 24 hours. Thirty seconds ahead shows as 1m and
    // not 0m, three days and five hours are cut to 3d, and eight days ahead gives the date.
    const std::vector<Case> cases{
        {iso(NOW - 23 * 3600), "", true, "Live"},  // no end: live for a day
        {iso(NOW - 24 * 3600), "", false, "Ended"},
        {iso(NOW - 3600), iso(NOW + 60), true, "Live"},    // before its end
        {iso(NOW - 3600), iso(NOW - 60), false, "Ended"},  // after its end, within the day
        {iso(NOW + 30), "", false, "in 1m"},
        {iso(NOW + 59 * 60), "", false, "in 59m"},
        {iso(NOW + 5 * 3600), "", false, "in 5h"},
        {iso(NOW + 3 * 86400 + 5 * 3600), "", false, "in 3d"},
        {iso(NOW + 8 * 86400), "", false, "Mar 18"},
        {"soon", "", false, ""},
    };
    for (const Case& c : cases) {
        const Json event{{"start_date", c.start}, {"end_date", c.end}};
        EXPECT_EQ(event_is_active(event, NOW_POINT), c.live) << c.start;
        EXPECT_EQ(event_status(event, NOW_POINT).label, c.status) << c.start;
    }
}

TEST(DashboardFeed, EventAnnouncementDetail) {
    EXPECT_EQ(event_announcement(Json{{"start_date", iso(NOW - 60)}, {"location", "Calypso"}}, NOW_POINT),
              "Event is now live! \u2022 Calypso");
    EXPECT_EQ(event_announcement(Json{{"start_date", iso(NOW + 86400 + 90 * 60)}}, NOW_POINT), "Mar 11, 13:30 UTC");
    EXPECT_EQ(event_announcement(Json{{"location", "Arkadia"}}, NOW_POINT), "Arkadia");
}

TEST(DashboardFeed, MemoryAnnouncesOnlyNewKeysBoundedAndSurvivesFailures) {
    FeedMemory memory;
    std::vector<std::optional<std::string>> keys;
    for (int i = 0; i < 500; ++i) keys.push_back(std::to_string(i));
    keys.push_back(std::nullopt);  // a post without id is never announced
    // The first load only fills the memory: all its keys are new, yet nothing is announced.
    EXPECT_TRUE(memory.load(keys).announce.empty());

    keys.insert(keys.begin(), std::string("500"));
    FeedMemory::Change change = memory.load(keys);
    // The result holds positions in the loaded list, not keys; the new key was put in front, so
    // its position is 0.
    EXPECT_EQ(change.announce, std::vector<std::size_t>{0});
    EXPECT_TRUE(change.any_new);
    EXPECT_FALSE(change.any_gone);

    // A load that brings a whole new list announces at most the first few.
    std::vector<std::optional<std::string>> fresh;
    for (int i = 0; i < 50; ++i) fresh.push_back("n" + std::to_string(i));
    change = memory.load(fresh);
    EXPECT_EQ(change.announce.size(), MAX_ANNOUNCED_PER_LOAD);
    EXPECT_EQ(change.announce.front(), 0u);
    EXPECT_TRUE(change.any_gone);

    fresh.pop_back();
    change = memory.load(fresh);
    // Keys that the limit passed over in the load before count as seen, so they are not announced
    // late.
    EXPECT_TRUE(change.announce.empty());
    EXPECT_FALSE(change.any_new);
    EXPECT_TRUE(change.any_gone);
}

}  // namespace
}  // namespace quillane
