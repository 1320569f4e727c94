/*
 * Checks the log of combat actions, which is looked up by id, by time window and by encounter.
 * Actions are appended with a time stamp and perhaps a tool, a tool source and an encounter; the
 * tests then re-attribute, reassign or forget them and look through the different queries to see
 * that the answers agree. A tool's source has a rank that decides whether a later attribution may
 * replace it. The times are offsets from one fixed base, so window edges are exact.
 */
#include <gtest/gtest.h>

#include "hunt/combat_action_log.h"

namespace quillane {
namespace {

using namespace std::chrono_literals;

const HuntTime T0 = *parse_iso("2026-05-01T12:00:00");

// With the defaults this is a hit without tool or encounter, so it counts as both unattributed and
// unattached.
CombatAction action(std::string id, HuntTime at, std::string type = "damage_dealt",
                    std::optional<std::string> tool = {}, std::optional<std::string> source = {},
                    std::optional<std::string> encounter = {}) {
    CombatAction a;
    a.id = std::move(id);
    a.timestamp = at;
    a.event_type = std::move(type);
    a.amount = 10.0;
    a.tool_name = std::move(tool);
    a.tool_source = std::move(source);
    a.encounter_id = std::move(encounter);
    return a;
}

std::vector<std::string> ids(const std::vector<CombatAction>& actions) {
    std::vector<std::string> out;
    for (const auto& a : actions) out.push_back(a.id);
    return out;
}

TEST(CombatActionLog, HigherPrioritySourcesAreNeverOverwritten) {
    struct Case {
        const char* new_source;
        bool changes;
    };
    // Each source is tried against a stored ocr_direct. That source itself is refused too, so a
    // new source must rank strictly higher, not just equal.
    const Case cases[] = {
        {"ocr_timeline", false}, {"ocr", false}, {"ocr_direct", false}, {"inferred", false}, {"ocr_reload", true}};
    for (const auto& c : cases) {
        CombatActionLog log;
        log.append(action("a", T0, "damage_dealt", "Opalo", "ocr_direct"));
        // The confidence is the same in every case, which leaves the source as the only thing that
        // decides.
        EXPECT_EQ(log.update_tool("a", "Sollomate", c.new_source, 0.9), c.changes) << c.new_source;
        EXPECT_EQ(log.get_by_id("a")->tool_name, c.changes ? "Sollomate" : "Opalo");
    }
    CombatActionLog log;
    log.append(action("bare", T0));
    EXPECT_TRUE(log.update_tool("bare", "Opalo", "guess", 0.1));  // unknown source, priority 0
    EXPECT_EQ(log.get_by_id("bare")->tool_source, "guess");
    EXPECT_FALSE(log.update_tool("missing", "Opalo", "ocr_reload", 1.0));
}

TEST(CombatActionLog, SinceQueriesKeepOnlyDamageInTheWindowOldestFirst) {
    CombatActionLog log;
    log.append(action("old", T0 - 1s));
    log.append(action("none", T0));
    log.append(action("inferred", T0 + 100ms, "critical_hit", "Opalo", "inferred"));
    log.append(action("taken", T0 + 150ms, "damage_received"));
    log.append(action("timeline", T0 + 200ms, "damage_dealt", "Opalo", "ocr_timeline"));
    log.append(action("ocr", T0 + 300ms, "damage_dealt", "Opalo", "ocr"));
    log.append(action("direct", T0 + 400ms, "damage_dealt", "Opalo", "ocr_direct"));
    log.append(action("reload", T0 + 450ms, "damage_dealt", "Opalo", "ocr_reload"));

    // The start of the window is inclusive: "none" lies exactly on T0 and is returned, "old" one
    // second earlier is not. "taken" drops out by its type, a critical hit counts as damage, and
    // "reload" already has the rank asked for.
    EXPECT_EQ(ids(log.get_upgradeable_since(T0, "ocr_reload")),
              (std::vector<std::string>{"none", "inferred", "timeline", "ocr", "direct"}));
    // Only an action with no tool or with an inferred one ranks below ocr_timeline.
    EXPECT_EQ(ids(log.get_upgradeable_since(T0, "ocr_timeline")), (std::vector<std::string>{"none", "inferred"}));
    EXPECT_EQ(ids(log.get_unattributed_since(T0)), (std::vector<std::string>{"none"}));
}

TEST(CombatActionLog, EncounterListsKeepJoiningOrderAcrossReassignment) {
    CombatActionLog log;
    log.append(action("early", T0 - 10s));
    log.append(action("heal", T0, "self_heal"));
    log.append(action("shot", T0 + 1s));
    // Unlike the window queries above, this takes actions of any type, so the heal joins as well.
    // "early" lies before the given start and stays without an encounter.
    const auto attached = log.reassign_unattached("enc-1", T0);
    EXPECT_EQ(ids(attached), (std::vector<std::string>{"heal", "shot"}));
    EXPECT_FALSE(log.get_by_id("early")->encounter_id);
    EXPECT_EQ(log.get_by_id("heal")->phase, "pre_encounter");

    log.append(action("own", T0 + 2s, "damage_dealt", {}, {}, "enc-1"));
    EXPECT_EQ(ids(log.get_by_encounter("enc-1")), (std::vector<std::string>{"heal", "shot", "own"}));

    // The move must take the action out of the old list as well as add it to the new one, without
    // disturbing the order of those left behind.
    log.update_encounter_id("shot", "enc-2");
    EXPECT_EQ(ids(log.get_by_encounter("enc-1")), (std::vector<std::string>{"heal", "own"}));
    EXPECT_EQ(ids(log.get_by_encounter("enc-2")), (std::vector<std::string>{"shot"}));
    EXPECT_TRUE(log.get_by_encounter("nothing").empty());

    // Reassigning moves actions but never drops them; "early" still counts although no encounter
    // lists it.
    EXPECT_EQ(log.size(), 4u);
    log.clear();
    EXPECT_EQ(log.size(), 0u);
    EXPECT_TRUE(log.get_by_encounter("enc-1").empty());
    EXPECT_FALSE(log.get_by_id("own"));
}

TEST(CombatActionLog, MarkupAmmoIsMatchedWithoutCase) {
    EXPECT_TRUE(is_mu_ammo("mind essence"));
    EXPECT_TRUE(is_mu_ammo("EXPLOSIVE PROJECTILES"));
    EXPECT_TRUE(is_mu_ammo("Decoy"));
    EXPECT_FALSE(is_mu_ammo("Weapon Cell"));
    EXPECT_FALSE(is_mu_ammo(""));
}

// An ended encounter's actions leave every index; the others, and the window queries over them,
// are as before, however many encounters come and go.
TEST(CombatActionLog, ForgottenEncountersLeaveEveryIndex) {
    CombatActionLog log;
    for (int e = 0; e < 1000; ++e) {
        const auto at = T0 + std::chrono::seconds(e);
        const std::string id = "e" + std::to_string(e);
        for (int i = 0; i < 3; ++i)
            log.append(
                action(id + "-" + std::to_string(i), at + std::chrono::milliseconds(i), "damage_dealt", {}, {}, id));
        // Each encounter is forgotten only after the next has been appended, so at most six
        // actions are held at once and the last three remain.
        if (e > 0) log.forget_encounter("e" + std::to_string(e - 1));
    }
    EXPECT_EQ(log.size(), 3u);
    EXPECT_EQ(ids(log.get_all()), (std::vector<std::string>{"e999-0", "e999-1", "e999-2"}));
    EXPECT_FALSE(log.holds("e998"));
    EXPECT_TRUE(log.holds("e999"));
    EXPECT_FALSE(log.get_by_id("e998-2"));
    EXPECT_TRUE(log.get_by_encounter("e998").empty());
    // A forgotten action behaves like an id that was never there.
    EXPECT_FALSE(log.update_tool("e998-2", "Opalo", "ocr_reload", 0.95));
    // The window opens at 998 s, where the actions of e998 would still fall inside; their absence
    // shows that the time-ordered view lost them too.
    EXPECT_EQ(ids(log.get_upgradeable_since(T0 + 998s, "ocr_reload")),
              (std::vector<std::string>{"e999-0", "e999-1", "e999-2"}));
}

TEST(CombatActionLog, OldActionsWithoutAnEncounterAreForgottenNewerOnesStillJoinTheNext) {
    CombatActionLog log;
    log.append(action("heal-old", T0, "self_heal"));
    log.append(action("heal-new", T0 + 5s, "self_heal"));
    log.forget_unattached_before(T0 + 1s);
    EXPECT_EQ(ids(log.get_all()), (std::vector<std::string>{"heal-new"}));
    EXPECT_FALSE(log.get_by_id("heal-old"));
    // Asks from T0 on, so "heal-old" would qualify by time; it is missing only because it was
    // forgotten.
    EXPECT_EQ(ids(log.reassign_unattached("next", T0)), (std::vector<std::string>{"heal-new"}));
}

}  // namespace
}  // namespace quillane
