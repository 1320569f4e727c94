// Paths of the tracker that a plain hunt does not reach, each played after the first fight of the
// recorded hunt script: buff pauses and their expiry, enhancer slot injection, the re-detection
// prompt after a break, the heal-range look-up and the tool cost filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hunt/combat_action_log.h"
#include "hunt/enhancer_inference_engine.h"
#include "tracker_fixture.h"

namespace quillane {
namespace {

class TrackerPaths : public testing::TrackerFixture {
protected:
    // The script's first fight (a looted, closed kill with "Opalo"), then the tool on screen
    // again, which registers it with enhancer inference now that its signature is loaded.
    void first_fight() {
        go_live();
        testing::play_script(
            testing::load_script(testing::hunt_data_path("hunt_script.json")), bus, clock,
            [this] { tracker().check_timeouts(); }, 8.0);
        tool("Opalo");
        fight_end = clock.now;
        const auto signature = tracker().tool_inference().get_signature("Opalo");
        ASSERT_TRUE(signature);
        inside = (signature->damage_min + signature->damage_max) / 2.0;
        over = signature->damage_max * 1.5 + 1.0;
    }
    void at(double seconds_after_fight) {
        clock.now = fight_end + std::chrono::microseconds(static_cast<std::int64_t>(seconds_after_fight * 1e6));
    }
    void shots(int count, double amount) {
        for (int i = 0; i < count; ++i) combat("damage_dealt", amount);
    }
    void effect(const std::string& name) { bus.publish(EVENT_EFFECT_RECEIVED, EffectReceivedEvent{{}, name}); }
    bool has_entry(const std::string& part) {
        const auto messages = log_messages();
        return std::any_of(messages.begin(), messages.end(),
                           [&](const std::string& m) { return m.find(part) != std::string::npos; });
    }
    // Every shot of the session, as recalculation prices them.
    std::int64_t session_shots() {
        const auto actions = tracker().combat_log()->get_all();
        return std::count_if(actions.begin(), actions.end(), [](const CombatAction& a) { return a.is_damage(); });
    }

    HuntTime fight_end{};
    double inside = 0.0;
    double over = 0.0;
};

struct BuffStep {
    double at;           // seconds after the first fight
    const char* action;  // "effect", "shot" or "heal"
    const char* name;    // the effect's name
    bool paused_after;   // whether inference of the case's kind is paused after the step
};

struct BuffCase {
    const char* title;
    const char* kind;
    std::vector<BuffStep> steps;
};

// Every buff lasts five minutes from its latest message; the first sample after the last one
// expired resumes inference before it is counted.
TEST_F(TrackerPaths, BuffsPauseInferenceForFiveMinutesFromTheirLatestMessage) {
    const std::vector<BuffCase> cases = {
        {"a damage buff, then shots before and after its expiry",
         "damage",
         {{0, "effect", "Might", true}, {60, "shot", "", true}, {299, "shot", "", true}, {301, "shot", "", false}}},
        {"two damage buffs a minute apart",
         "damage",
         {{0, "effect", "Might", true},
          {60, "effect", "Berserker", true},
          {301, "shot", "", true},
          {361, "shot", "", false}}},
        {"a repeated message moves the expiry",
         "damage",
         {{0, "effect", "Might", true},
          {200, "effect", "Might", true},
          {301, "shot", "", true},
          {501, "shot", "", false}}},
        {"a heal buff and self-heals",
         "heal",
         {{0, "effect", "Increased Healing", true}, {120, "heal", "", true}, {301, "heal", "", false}}},
        {"an effect that modifies neither", "damage", {{0, "effect", "Increased Run Speed", false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        drop_tracker();
        published.clear();
        first_fight();
        for (const auto& step : c.steps) {
            SCOPED_TRACE(step.at);
            at(step.at);
            if (std::string(step.action) == "effect") effect(step.name);
            else if (std::string(step.action) == "shot") combat("damage_dealt", inside);
            else combat("self_heal", 20.0);
            EXPECT_EQ(tracker().enhancer_inference().is_paused(c.kind), step.paused_after);
        }
    }
}

// A restart of inference right after a break on the same tool means the break did not show in
// the damage: the prompt says so up to 15 s after the break.
TEST_F(TrackerPaths, ARestartSoonAfterABreakIsAMismatchedBreak) {
    const struct {
        double seconds_after_break;
        bool mismatched;
    } cases[] = {{10.0, true}, {20.0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds_after_break);
        drop_tracker();
        published.clear();
        first_fight();
        shots(15, inside);  // confirms no enhancers
        ASSERT_EQ(tracker().enhancer_inference().get_state("Opalo")->state, InferenceState::CONFIRMED_NONE);
        bus.publish(EVENT_ENHANCER_BREAK, EnhancerBreakEvent{{}, "Weapon Damage Enhancer 1", "Opalo", 298, 0.8});
        clock.advance(c.seconds_after_break);
        shots(3, over);  // contradicts the confirmation
        const auto prompts = events_named(EVENT_ENHANCER_REDETECT_PROMPT);
        ASSERT_EQ(prompts.size(), 1u);
        EXPECT_EQ(Json::parse(prompts[0])["mismatched_break"], c.mismatched);
        EXPECT_EQ(has_entry("Break mismatch on Opalo"), c.mismatched);
        EXPECT_TRUE(tracker().enhancer_inference().is_awaiting_decision("Opalo"));
    }
}

// A break names the item it happened on: one on another weapon than the loadout's leaves the
// loadout's stacks, and so every later shot's cost, as they were. Names agree trimmed and in any
// case; a break without an item name counts on the loadout.
TEST_F(TrackerPaths, ABreakOnAnotherWeaponLeavesTheLoadoutsEnhancers) {
    const struct {
        const char* item;
        const char* logged;  // the tracking-log line of the break with 250 remaining
        const char* next;    // the line of a following break on "Opalo" with 200 remaining
    } cases[] = {
        {"Opalo", "Enhancer broke: Weapon Damage Enhancer 1 on Opalo (300→250 total)", "(250→200 total)"},
        {" opalo ", "Enhancer broke: Weapon Damage Enhancer 1 on  opalo  (300→250 total)", "(250→200 total)"},
        {"", "Enhancer broke: Weapon Damage Enhancer 1 on  (300→250 total)", "(250→200 total)"},
        {"Omegaton M83 Predator",
         "Enhancer broke: Weapon Damage Enhancer 1 on Omegaton M83 Predator (not the loadout's Opalo; its "
         "enhancers unchanged)",
         "(300→200 total)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        drop_tracker();
        published.clear();
        first_fight();
        bus.publish(EVENT_ENHANCER_BREAK, EnhancerBreakEvent{{}, "Weapon Damage Enhancer 1", c.item, 250, 0.0});
        bus.publish(EVENT_ENHANCER_BREAK, EnhancerBreakEvent{{}, "Weapon Damage Enhancer 1", "Opalo", 200, 0.0});
        const auto messages = log_messages();
        EXPECT_NE(std::find(messages.begin(), messages.end(), c.logged), messages.end());
        EXPECT_TRUE(has_entry(std::string("Enhancer broke: Weapon Damage Enhancer 1 on Opalo ") + c.next));
    }
}

// Enhancers inferred from the damage while the loadout declares none: one slot is injected and
// every shot of the session is charged at the new cost; with an active slot nothing changes.
TEST_F(TrackerPaths, ConfirmedEnhancersInjectASlotOnlyWhenTheLoadoutHasNone) {
    const struct {
        const char* loadout_id;
        bool injected;
    } cases[] = {{"lo-plain", true}, {"lo-1", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.loadout_id);
        drop_tracker();
        published.clear();
        config.set(&AppConfig::active_loadout_id, std::optional<std::string>(c.loadout_id));
        first_fight();
        const double before = cost_per_shot("Opalo");
        ASSERT_GT(before, 0.0);
        shots(15, over);
        ASSERT_EQ(tracker().enhancer_inference().get_state("Opalo")->state, InferenceState::CONFIRMED_PRESENT);
        const double after = cost_per_shot("Opalo");
        const double total = tracker().build_summary()["total_cost"].get<double>();
        if (c.injected) {
            EXPECT_GT(after, before);
            EXPECT_TRUE(has_entry("session recalculated"));
            EXPECT_NEAR(total, static_cast<double>(session_shots()) * after, 1e-6);
        } else {
            EXPECT_DOUBLE_EQ(after, before);
            EXPECT_FALSE(has_entry("session recalculated"));
            EXPECT_NEAR(total, static_cast<double>(session_shots()) * before, 1e-6);
        }
    }
}

// The range of a medical tool comes from the data API's list: the first tool of that name
// (trimmed, any case) with numbers in both bounds.
TEST_F(TrackerPaths, TheHealRangeOfTheToolOnScreenComesFromTheMedicalToolList) {
    data.lists["get_medical_tools"] = Json::parse(R"([
        {"Name": "Bad Chip", "Properties": {"MinHeal": "low", "MaxHeal": 9}},
        {"Name": " Vivo T1 ", "Properties": {"MinHeal": 5, "MaxHeal": 10}},
        {"Name": "vivo t1", "Properties": {"MinHeal": 1, "MaxHeal": 2}}
    ])");
    const struct {
        const char* on_screen;
        std::optional<std::pair<double, double>> range;
    } cases[] = {{"vivo T1", std::pair{5.0, 10.0}}, {"Bad Chip", std::nullopt}, {"Hedoc", std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.on_screen);
        drop_tracker();
        first_fight();
        tool(c.on_screen);
        combat("self_heal", 7.0);
        combat("self_heal", 7.0);
        const auto state = tracker().enhancer_inference().get_state(std::string(c.on_screen), "heal");
        ASSERT_EQ(state.has_value(), c.range.has_value());
        if (!c.range) continue;
        EXPECT_EQ(state->kind, "heal");
        EXPECT_DOUBLE_EQ(state->damage_min, c.range->first);
        EXPECT_DOUBLE_EQ(state->damage_max, c.range->second);
        EXPECT_EQ(tracker().enhancer_inference().active_tool("heal"), std::optional<std::string>(c.on_screen));
    }
}

// The filter is read again when it changes, and the whole session is priced again.
TEST_F(TrackerPaths, TheToolCostFilterDecidesWhichShotsCost) {
    const struct {
        const char* mode;
        std::vector<std::string> list;
        bool counted;
    } cases[] = {{"whitelist", {}, false},
                 {"blacklist", {}, true},
                 {"whitelist", {"OPALO"}, true},
                 {"blacklist", {"opalo"}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " of " + std::to_string(c.list.size()));
        drop_tracker();
        config.set(&AppConfig::tool_cost_filter_mode, std::string("blacklist"));
        config.set(&AppConfig::tool_cost_filter_list, std::vector<std::string>{});
        first_fight();
        ASSERT_GT(tracker().build_summary()["total_cost"].get<double>(), 0.0);
        config.set(&AppConfig::tool_cost_filter_mode, std::string(c.mode));
        config.set(&AppConfig::tool_cost_filter_list, c.list);
        bus.publish(EVENT_TOOL_COST_FILTER_CHANGED);
        shots(2, inside);
        const double total = tracker().build_summary()["total_cost"].get<double>();
        if (c.counted) EXPECT_NEAR(total, static_cast<double>(session_shots()) * cost_per_shot("Opalo"), 1e-6);
        else EXPECT_DOUBLE_EQ(total, 0.0);
    }
}

}  // namespace
}  // namespace quillane
