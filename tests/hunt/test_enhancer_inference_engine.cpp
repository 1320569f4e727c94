/*
 * Feeds damage and heal samples to an engine that sorts them into in-range, over and under for the
 * active tool, and decides from the counts whether the tool hits above its registered interval.
 * The feed helper moves a shared clock, passes the samples in and hands back the state
 * transitions; get_state then shows the counts. A tool has to be registered before it can be made
 * active, which the fixture does for Opalo.
 */
#include <gtest/gtest.h>

#include "hunt/enhancer_inference_engine.h"

namespace quillane {
namespace {

using namespace std::chrono_literals;

class InferenceTest : public ::testing::Test {
protected:
    InferenceTest() {
        engine.register_tool("Opalo", 10.0, 20.0);
        engine.set_active_tool("Opalo");
    }
    // Feeds samples and returns the transitions in order.
    std::vector<InferenceTransition> feed(const std::vector<double>& values) {
        std::vector<InferenceTransition> out;
        for (double v : values) {
            t += 1s;
            if (auto tr = engine.observe_damage(v, false, t)) out.push_back(*tr);
        }
        return out;
    }
    static std::vector<double> repeat(double v, int n) { return std::vector<double>(static_cast<std::size_t>(n), v); }

    EnhancerInferenceEngine engine;
    HuntTime t = *parse_iso("2026-05-01T12:00:00");
};

TEST_F(InferenceTest, GraceBandBoundsAreInRange) {
    // Grace is one percent of the argument here, so 8 gives 0.08. The re-registration test shows
    // the ceiling: a maximum of 22 still gives 0.2, not 0.22.
    EXPECT_DOUBLE_EQ(EnhancerInferenceEngine::grace_for(20.0), 0.2);
    EXPECT_DOUBLE_EQ(EnhancerInferenceEngine::grace_for(8.0), 0.08);
    EXPECT_DOUBLE_EQ(EnhancerInferenceEngine::grace_for(0.0), 0.0);
    // With 0.2 of grace at both ends the band runs from 9.8 to 20.2, ends included. The samples
    // sit on the two edges and 0.01 beyond them.
    feed({20.2, 9.8, 20.21, 9.79});
    const auto s = engine.get_state("Opalo");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->in_range_count, 2);
    EXPECT_EQ(s->over_count, 1);
    EXPECT_EQ(s->under_count, 1);
}

TEST_F(InferenceTest, ConfirmsNoneOnlyWhenInRangeOutnumbersOverFiveToOne) {
    struct Case {
        int over_mixed;
        int confirming_sample;  // in-range sample that confirms
    };
    // Two conditions must hold: at least 15 in-range samples, and at least five for each
    // over-range one. Three over need 3 * 5 = 15, which the minimum already covers, while four
    // need 4 * 5 = 20.
    for (const auto& c : {Case{0, 15}, Case{3, 15}, Case{4, 20}}) {
        EnhancerInferenceEngine e;
        e.register_tool("W", 10, 20);
        e.set_active_tool("W");
        for (int i = 0; i < c.over_mixed; ++i) EXPECT_FALSE(e.observe_damage(30, false, t));
        int confirmed_at = 0;
        for (int i = 1; i <= 25 && !confirmed_at; ++i)
            if (auto tr = e.observe_damage(15, false, t)) {
                EXPECT_EQ(tr->event, InferenceEvent::CONFIRMED_NONE);
                EXPECT_EQ(tr->reason, fmt::format("{} in-range samples", i));
                confirmed_at = i;
            }
        EXPECT_EQ(confirmed_at, c.confirming_sample) << c.over_mixed;
    }
}

TEST_F(InferenceTest, ConfirmsPresentWithAverageBonus) {
    auto values = repeat(15.0, 3);
    // Even steps give 24, so eight samples are 4 over and seven are 2 over: 46 / 15, about 3.07.
    // The bonus is measured from the maximum of 20 itself, without the grace. Against three
    // in-range samples, 15 over just reach five to one.
    for (int i = 0; i < 15; ++i) values.push_back(i % 2 ? 22.0 : 24.0);  // 2 or 4 over the maximum
    const auto transitions = feed(values);
    ASSERT_EQ(transitions.size(), 1u);
    EXPECT_EQ(transitions[0].event, InferenceEvent::CONFIRMED_PRESENT);
    EXPECT_EQ(transitions[0].state_before, InferenceState::UNKNOWN);
    EXPECT_EQ(transitions[0].state_after, InferenceState::CONFIRMED_PRESENT);
    EXPECT_NEAR(transitions[0].over_range_average, (8 * 4.0 + 7 * 2.0) / 15, 1e-9);
    EXPECT_EQ(transitions[0].reason, "15 over-range samples");
}

TEST_F(InferenceTest, ContradictionsEaseAndRestartAfterThreeNet) {
    ASSERT_EQ(feed(repeat(15.0, 15)).size(), 1u);
    // An in-range sample takes one contradiction back: the count goes 1, 2, 1, 2 and stays below
    // the three that restart.
    EXPECT_TRUE(feed({30, 30, 15, 30}).empty());
    EXPECT_EQ(engine.get_state()->contradiction_count, 2);

    EnhancerInferenceEngine e;
    e.register_tool("W", 10, 20);
    e.set_active_tool("W");
    for (int i = 0; i < 15; ++i) e.observe_damage(15, false, t);
    EXPECT_FALSE(e.observe_damage(30, false, t));
    EXPECT_FALSE(e.observe_damage(30, false, t));
    auto restart = e.observe_damage(30, false, t);
    ASSERT_TRUE(restart);
    EXPECT_EQ(restart->event, InferenceEvent::RESTART);
    EXPECT_EQ(restart->reason, "over-range samples after confirmed_none");
    EXPECT_DOUBLE_EQ(restart->over_range_average, 0.0);
    EXPECT_EQ(e.get_state("W")->state, InferenceState::UNKNOWN);
    // The three contradicting samples are not carried over as the first over-range samples of the
    // new round.
    EXPECT_EQ(e.get_state("W")->over_count, 0);
}

TEST_F(InferenceTest, ABreakClearsContradictions) {
    feed(repeat(15.0, 15));
    feed({30, 30});
    engine.validate_break("Opalo");
    // Two before the break and two after would make four, past the limit of three, had
    // validate_break left the count alone.
    EXPECT_TRUE(feed({30, 30}).empty());
    EXPECT_EQ(engine.get_state()->state, InferenceState::CONFIRMED_NONE);
}

TEST_F(InferenceTest, CriticalsPausedAwaitingAndDisabledSamplesCountNothing) {
    EXPECT_FALSE(engine.observe_damage(15, true, t));
    engine.pause("damage", "buff");
    EXPECT_TRUE(engine.paused());
    feed({15, 15});
    EXPECT_EQ(engine.dropped_while_paused(), 2);
    // Each obstacle is lifted before the next is set up, so a fed sample is held back by one cause
    // alone.
    engine.resume();
    engine.mark_awaiting_decision("Opalo");
    feed({15});
    engine.resolve_decision("Opalo");
    engine.disable_tool("Opalo");
    feed({15});
    const auto s = engine.get_state("Opalo");
    EXPECT_EQ(s->in_range_count + s->over_count + s->under_count, 0);
    EXPECT_FALSE(s->first_sample_time);
    EXPECT_FALSE(engine.is_paused("bogus"));
}

TEST_F(InferenceTest, ReRegistrationKeepsCountsUnlessTheIntervalChanges) {
    feed(repeat(15.0, 15));
    engine.register_tool("Opalo", 10.0, 20.0);
    EXPECT_EQ(engine.get_state("Opalo")->state, InferenceState::CONFIRMED_NONE);
    // The old counts were sorted against 10 to 20 and mean nothing for a new maximum, so the
    // record starts over.
    engine.register_tool("Opalo", 10.0, 22.0);
    const auto s = engine.get_state("Opalo");
    EXPECT_EQ(s->state, InferenceState::UNKNOWN);
    EXPECT_EQ(s->in_range_count, 0);
    EXPECT_DOUBLE_EQ(s->grace, 0.2);

    // Refused registrations: an empty name, a minimum above the maximum, a zero maximum and a kind
    // the engine does not know.
    engine.register_tool("", 1, 2);
    engine.register_tool("Bad", 5, 4);
    engine.register_tool("Zero", 0, 0);
    engine.register_tool("Odd", 1, 2, "mining");
    EXPECT_FALSE(engine.get_state("Bad") || engine.get_state("Zero") || engine.get_state("Odd"));
}

TEST_F(InferenceTest, WeaponAndHealToolAreActiveSideBySide) {
    engine.register_tool("Vivo", 8, 12, "heal");
    engine.set_active_tool("Vivo");
    engine.set_active_tool("NotRegistered");
    EXPECT_EQ(engine.active_tool("damage"), "Opalo");
    EXPECT_EQ(engine.active_tool("heal"), "Vivo");
    engine.observe_heal(10, t);
    EXPECT_EQ(engine.active_tool_state("heal")->in_range_count, 1);
    EXPECT_EQ(engine.active_tool_state()->in_range_count, 0);
}

TEST_F(InferenceTest, SerialisedFormRoundTripsAndRejectsOtherVersions) {
    feed({15, 30, 5});
    // Added in reverse order to show that the list is written sorted.
    engine.disable_tool("Zeta");
    engine.disable_tool("Alpha");
    engine.pause();
    const auto data = engine.to_dict();
    EXPECT_EQ(data["version"], 1);
    EXPECT_EQ(data["disabled_tools"], (Json{"Alpha", "Zeta"}));
    EXPECT_EQ(data["active"]["damage"], "Opalo");
    EXPECT_TRUE(data["active"]["heal"].is_null());
    std::vector<std::string> keys;
    for (const auto& [key, value] : data["tools"]["Opalo"].items()) keys.push_back(key);
    EXPECT_EQ(keys.size(), 14u);
    EXPECT_EQ(keys.front(), "tool_name");
    EXPECT_EQ(keys.back(), "last_sample_time");

    const auto back = EnhancerInferenceEngine::from_dict(data);
    EXPECT_EQ(back.to_dict(), data);
    EXPECT_FALSE(back.paused());  // pause flags are not kept
    EXPECT_EQ(back.get_state()->over_range_n, 1);
    EXPECT_EQ(back.get_state()->first_sample_time, engine.get_state()->first_sample_time);

    auto v2 = data;
    v2["version"] = 2;
    EXPECT_TRUE(EnhancerInferenceEngine::from_dict(v2).to_dict()["tools"].empty());
    EXPECT_TRUE(EnhancerInferenceEngine::from_dict(Json::array()).to_dict()["tools"].empty());
}

TEST_F(InferenceTest, ReaderFillsDefaultsAndSkipsUnreadableEntries) {
    const Json data = {{"version", 1},
                       {"tools",
                        {{"Kept", {{"damage_min", 1}, {"damage_max", 2}, {"state", "weird"}}},
                         {"Broken", "not a record"},
                         {"Typed", {{"over_count", "many"}, {"state", "confirmed_present"}}}}},
                       {"active", {{"damage", "Broken"}, {"heal", "Kept"}}}};
    // Broken has a string where a record belongs and is dropped, which also voids the active entry
    // naming it. A bad field costs just that field: Typed loses its count but keeps its state.
    const auto engine2 = EnhancerInferenceEngine::from_dict(data);
    const auto kept = engine2.get_state("Kept");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->tool_name, "Kept");
    EXPECT_EQ(kept->kind, "damage");
    EXPECT_EQ(kept->state, InferenceState::UNKNOWN);
    EXPECT_FALSE(engine2.get_state("Broken"));
    EXPECT_EQ(engine2.get_state("Typed")->over_count, 0);
    EXPECT_EQ(engine2.get_state("Typed")->state, InferenceState::CONFIRMED_PRESENT);
    EXPECT_FALSE(engine2.active_tool("damage"));
    // The active entry is not checked against the record: Kept answers for heal although its kind
    // defaulted to damage.
    EXPECT_EQ(engine2.active_tool("heal"), "Kept");
}

}  // namespace
}  // namespace quillane
