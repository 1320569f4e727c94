/*
 * Checks when a running hunt is split in two: by the mobs of the last ten kills, or by a kill far
 * from where the earlier ones were. The fixture's detector must be given a hunt, started or
 * resumed, before it can report a boundary, and it takes its time from a clock the fixture holds
 * still. Two tests drive the mob and location trackers directly, without a detector.
 */
#include <gtest/gtest.h>

#include "core/config.h"
#include "hunt/hunt_detector.h"

namespace quillane {
namespace {

// Every encounter gets the same id, so tests tell them apart by mob name or pointer.
EncounterPtr kill_of(const std::string& mob) {
    auto e = std::make_shared<MobEncounter>();
    e->id = "enc";
    e->mob_name = mob;
    return e;
}

class HuntDetectorTest : public ::testing::Test {
protected:
    // Feeds the names; returns the 1-based index of the first split and its new mob, or 0.
    std::pair<int, std::optional<std::string>> feed(const std::vector<std::string>& mobs) {
        // Stops at the first boundary; the names after it are never fed.
        for (std::size_t i = 0; i < mobs.size(); ++i)
            if (auto boundary = detector.on_encounter_ended(kill_of(mobs[i])))
                return {static_cast<int>(i + 1), boundary->new_hunt_mob};
        return {0, std::nullopt};
    }
    // Spells out runs in order: {{"A", 2}, {"B", 1}} gives A, A, B.
    static std::vector<std::string> names(std::initializer_list<std::pair<const char*, int>> runs) {
        std::vector<std::string> out;
        for (const auto& [name, n] : runs)
            for (int i = 0; i < n; ++i) out.emplace_back(name);
        return out;
    }

    SharedConfig config;
    HuntTime now = *parse_iso("2026-05-01T10:00:00");
    // Declared after config and now, which it uses; the clock reads now at each call.
    HuntDetector detector{config, [this] { return now; }};
};

TEST_F(HuntDetectorTest, SplitsWhenTheDominantMobLeavesTheWindow) {
    auto first = kill_of("A");
    auto hunt = detector.start_hunt("s1", first);
    EXPECT_EQ(hunt->primary_mob, "A");
    EXPECT_EQ(first->hunt_id, hunt->id);
    // After 18 names the last ten are one A and nine B, and that A still prevents the split; the
    // 19th name pushes it out.
    const auto [at, mob] = feed(names({{"A", 9}, {"B", 10}}));
    EXPECT_EQ(at, 19);  // the tenth B
    EXPECT_EQ(mob, "B");
    EXPECT_EQ(hunt->encounters.size(), 1u + 9 + 9);  // the splitting encounter was not added
}

TEST_F(HuntDetectorTest, MajorityOfSixInTenSplitsButMixedSpawnsDoNot) {
    struct Case {
        std::vector<std::string> tail;
        bool splits;
    };
    const Case cases[] = {
        {names({{"B", 6}, {"C", 4}}), true},
        {names({{"B", 5}, {"C", 5}}), false},
        {names({{"B", 9}, {"A", 1}}), false},  // one A anywhere prevents it
    };
    for (const auto& c : cases) {
        // A new tracker for each case, so no names carry over from the one before.
        MobTypeTracker tracker(10);
        tracker.reset(std::string("A"));
        std::optional<HuntBoundaryEvent> boundary;
        for (const auto& name : c.tail) boundary = tracker.observe(name);  // only the tenth can split
        EXPECT_EQ(boundary.has_value(), c.splits);
        if (boundary) {
            EXPECT_EQ(boundary->new_hunt_mob, "B");
        }
    }
}

TEST_F(HuntDetectorTest, NeverSplitsBeforeAFullWindow) {
    detector.start_hunt("s1", kill_of("A"));
    // None of the nine is A, yet they are one short of a full window.
    EXPECT_EQ(feed(names({{"B", 9}})).first, 0);
    EXPECT_FALSE(detector.on_encounter_ended(nullptr));
}

TEST_F(HuntDetectorTest, LocationSplitsFarFromTheCentroidAfterEnoughKills) {
    detector.start_hunt("s1", kill_of("A"));
    EXPECT_FALSE(detector.observe_location(0, 0));
    EXPECT_FALSE(detector.observe_location(10, 10));
    EXPECT_FALSE(detector.observe_location(20, 0));
    EXPECT_FALSE(detector.observe_location(0, 20));
    // The four earlier points average (7.5, 7.5), so this fifth one lies about 1,120 away.
    auto boundary = detector.observe_location(800, 800);
    ASSERT_TRUE(boundary);
    EXPECT_EQ(boundary->split_reason, "location_change");
    EXPECT_FALSE(boundary->new_hunt_mob);

    LocationTracker early(5);
    early.observe(0, 0);
    early.observe(10, 10);
    EXPECT_FALSE(early.observe(800, 800));  // too few kills: the centroid moves instead
    ASSERT_TRUE(early.centroid());
    // The far point was taken in: (0 + 10 + 800) / 3 = 270.
    EXPECT_NEAR(early.centroid()->first, 270.0, 1e-9);
}

TEST_F(HuntDetectorTest, EndResumeAndReset) {
    EXPECT_EQ(detector.end_current_hunt(), nullptr);
    auto hunt = detector.start_hunt("s1", kill_of("A"));
    auto ended = detector.end_current_hunt();
    EXPECT_EQ(ended, hunt);
    EXPECT_EQ(hunt->end_time, now);
    EXPECT_FALSE(detector.current_hunt());
    EXPECT_FALSE(detector.on_encounter_ended(kill_of("B")));  // no hunt: nothing assigned

    auto restored = std::make_shared<Hunt>();
    restored->id = "h2";
    restored->primary_mob = "A";
    // The nine names refill the window, so the first kill after resuming is its tenth and can
    // already split.
    detector.resume_hunt(restored, names({{"B", 9}}));
    auto boundary = detector.on_encounter_ended(kill_of("B"));  // window full of B, A gone
    ASSERT_TRUE(boundary);
    EXPECT_EQ(boundary->new_hunt_mob, "B");
    detector.reset();
    EXPECT_FALSE(detector.current_hunt());
}

}  // namespace
}  // namespace quillane
