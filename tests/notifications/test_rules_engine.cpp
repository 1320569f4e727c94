// Rule evaluation as a table: order by priority, the first enabled match decides, and what each
// filter asks of a global.
#include <gtest/gtest.h>

#include "chat_parser/chat_records.h"
#include "notifications/rules_engine.h"

namespace quillane {
namespace {

// Sets no filter, so the rule matches any global until a test narrows it.
GlobalNotificationRule rule(const std::string& id, const std::string& action = "notify", std::int64_t priority = 0) {
    GlobalNotificationRule r;
    r.id = id;
    r.action = action;
    r.priority = priority;
    return r;
}

// Works on its by-value copy, so a rule can be built and adjusted inside a table entry. The plain
// function pointer accepts only lambdas without captures; it also fixes the argument type for
// those written with auto&.
GlobalNotificationRule with(GlobalNotificationRule r, void (*change)(GlobalNotificationRule&)) {
    change(r);
    return r;
}

// The defaults describe a plain 57.5 kill that is neither HoF nor ATH, so a case names only what
// it changes. Here the target comes before the player, but RuleSubject is filled with the player
// first.
RuleSubject subject(std::string_view kind = "kill", double value = 57.5, bool hof = false, bool ath = false,
                    std::string_view target = "Atrox Young", std::string_view player = "Ann Example") {
    return {kind, player, target, value, hof, ath};
}

TEST(RulesEngine, EvaluatesTheFirstEnabledMatchInPriorityOrder) {
    struct Case {
        const char* name;
        std::vector<GlobalNotificationRule> rules;
        RuleSubject global;
        bool notify;
        std::optional<std::string> decided_by;
    };
    const auto disabled = [](GlobalNotificationRule& r) { r.enabled = false; };
    // A higher priority number is tried first, so 1 beats 0 whatever the stored order, and equal
    // priorities keep the stored order. Only the action "notify" notifies: "suppress" and "mute"
    // both silence, yet are still returned as the deciding rule. With no enabled match the answer
    // is false with no rule.
    const std::vector<Case> cases{
        {"no rules", {}, subject(), false, std::nullopt},
        {"only disabled rules",
         {with(rule("a"), disabled), with(rule("b", "suppress"), disabled)},
         subject(),
         false,
         std::nullopt},
        {"an empty notify rule notifies everything", {rule("all")}, subject("deposit", 0.01), true, "all"},
        {"equal priorities: stored suppress first",
         {rule("s", "suppress", 5), rule("n", "notify", 5)},
         subject(),
         false,
         "s"},
        {"equal priorities: stored notify first",
         {rule("n", "notify", 5), rule("s", "suppress", 5)},
         subject(),
         true,
         "n"},
        {"a P1 suppress beats a P0 notify stored before it",
         {rule("n", "notify", 0), rule("s", "suppress", 1)},
         subject(),
         false,
         "s"},
        {"a disabled suppress has no effect",
         {rule("n", "notify", 0), with(rule("s", "suppress", 1), disabled)},
         subject(),
         true,
         "n"},
        {"any other action silences", {rule("x", "mute")}, subject(), false, "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RulesEngine engine(c.rules);
        const auto [notify, decided] = engine.evaluate(c.global);
        EXPECT_EQ(notify, c.notify);
        // Silenced by a rule and matched by no rule both give false; the id tells them apart. The
        // missing rule becomes nullopt before anything is dereferenced.
        EXPECT_EQ(decided ? std::optional<std::string>(decided->id) : std::nullopt, c.decided_by);
    }
}

TEST(RulesEngine, FiltersOfOneRule) {
    struct FilterCase {
        const char* name;
        void (*filter)(GlobalNotificationRule&);
        RuleSubject global;
        bool matches;
    };
    // These call rule_matches directly, so action and priority play no part. In global_types,
    // "hof" and "ath" look at the flags and the other entries at the kind, so a HoF kill satisfies
    // either "hof" or "kill". An unset list sets no condition, whereas an empty one refuses
    // everything. min_value is inclusive: 50.00 passes and 49.99 does not.
    const std::vector<FilterCase> cases{
        {"[\"hof\"] matches a HoF of any kind", [](auto& r) { r.global_types = {{"hof"}}; },
         subject("deposit", 80, true), true},
        {"[\"hof\"] does not match a plain kill", [](auto& r) { r.global_types = {{"hof"}}; }, subject("kill"), false},
        {"[\"ath\"] matches an ATH", [](auto& r) { r.global_types = {{"ath"}}; }, subject("craft", 9000, true, true),
         true},
        {"[\"kill\"] matches a HoF kill", [](auto& r) { r.global_types = {{"kill"}}; }, subject("kill", 80, true),
         true},
        {"[\"kill\"] does not match a deposit", [](auto& r) { r.global_types = {{"kill"}}; }, subject("deposit"),
         false},
        {"an empty kind list matches nothing", [](auto& r) { r.global_types = std::vector<std::string>{}; }, subject(),
         false},
        {"mob and item both in the one target",
         [](auto& r) {
             // Both names are looked up in the same target, "Atrox Young", as parts of it and
             // ignoring case, so the two can hold at once.
             r.mob_name = "atrox";
             r.item_name = "young";
         },
         subject(), true},
        {"mob and item: one missing",
         [](auto& r) {
             // The mob name still fits but "old" does not occur in the target, and one failed
             // filter is enough to refuse the rule.
             r.mob_name = "atrox";
             r.item_name = "old";
         },
         subject(), false},
        {"min_value 50 against 49.99", [](auto& r) { r.min_value = 50; }, subject("kill", 49.99), false},
        {"min_value 50 against 50.00", [](auto& r) { r.min_value = 50; }, subject("kill", 50.00), true},
        {"require_hof false puts no condition", [](auto& r) { r.require_hof = false; }, subject(), true},
        {"require_hof true needs a HoF", [](auto& r) { r.require_hof = true; }, subject(), false},
        {"require_ath true with an ATH", [](auto& r) { r.require_ath = true; }, subject("kill", 1, true, true), true},
        {"player name ignores case", [](auto& r) { r.player_name = "ANN ex"; }, subject(), true},
        {"player name must occur", [](auto& r) { r.player_name = "Bob"; }, subject(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh rule for each case, so that no filter carries over from the one before.
        GlobalNotificationRule r = rule("r");
        c.filter(r);
        EXPECT_EQ(rule_matches(r, c.global), c.matches);
    }
}

TEST(RulesEngine, KeepsItsOwnCopyAndReadsAGlobalEvent) {
    std::vector<GlobalNotificationRule> rules{rule("n")};
    RulesEngine engine(rules);
    // Changes the caller's vector after the engine was built. If the engine only referred to that
    // vector, the evaluation below would be silenced.
    rules[0].action = "suppress";
    GlobalEvent global;
    global.global_type = GlobalType::TEAM_KILL;
    global.player_name = "Team";
    global.target_name = "Atrox";
    global.value = 60;
    EXPECT_TRUE(engine.evaluate(rule_subject(global)).first);

    // Both new rules match a team kill, so priority alone decides between them: 3 for "later"
    // against the default 0 for "t".
    engine.update_rules(
        {with(rule("t"), [](auto& r) { r.global_types = {{"team_kill"}}; }), rule("later", "notify", 3)});
    // The engine exposes its rules in evaluation order, not in the order given: "later" was passed
    // second and comes first.
    EXPECT_EQ(engine.rules()[0].id, "later");
    EXPECT_EQ(engine.evaluate(rule_subject(global)).second->id, "later");
}

}  // namespace
}  // namespace quillane
