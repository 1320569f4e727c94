/*
 * Checks the text, details, log level and retention of the entries a TrackingLog writes. Each test
 * calls the log's methods on a fixture that owns the event bus and a fixed clock. What comes out
 * is then read in one of three places: the log's own entry list, subscribers on the bus, or the
 * captured program log. The fixture is built anew for each test, so entries do not carry over
 * between tests, but they do pile up within one.
 */
#include <gtest/gtest.h>

#include <map>

#include "core/event_bus.h"
#include "hunt/hunt_events.h"
#include "hunt/tracking_log.h"
#include "support/log_capture.h"

namespace quillane {
namespace {

using namespace std::chrono_literals;

class TrackingLogTest : public ::testing::Test {
protected:
    // Needs at least one entry, because back() on an empty list is undefined. The text is returned
    // by value, so it does not depend on the list that entries() hands out.
    std::string last_message() { return log.entries().back().message; }

    EventBus bus;
    // The microseconds are chosen to tell cutting from rounding: 1.234567 s must appear as 01.234,
    // where rounding would give 01.235.
    HuntTime now = *parse_iso("2026-05-01T10:00:00") + 1234567us;
    // Declared after bus and now because it takes the address of one and its clock reads the
    // other. Members are built in this order and destroyed in reverse, so both outlive the log.
    TrackingLog log{&bus, [this] { return now; }};
};

TEST_F(TrackingLogTest, MessagesFollowTheirTemplates) {
    struct Case {
        std::function<void(TrackingLog&)> emit;
        const char* message;
    };
    // Several rows pin down number handling. 7.25 prints as 7.2, since an exact half goes to the
    // even digit. Encounter and session costs arrive in hundredths of a PED, so 123.45 becomes
    // 1.2345 and 456.0 becomes 4.56. Fractions print as whole percentages, so 0.43 becomes 43%. A
    // session id is cut to its first eight characters, and a missing tool shows as "?".
    const std::vector<Case> cases = {
        {[](TrackingLog& l) { l.combat_event("critical_hit", 123.456); }, "CRIT 123.5 dmg"},
        {[](TrackingLog& l) { l.combat_event("damage_dealt", 10); }, "HIT 10.0 dmg"},
        {[](TrackingLog& l) { l.combat_event("damage_received", 7.25); }, "TOOK 7.2 dmg"},
        {[](TrackingLog& l) { l.combat_event("self_heal", 30); }, "HEALED 30.0"},
        {[](TrackingLog& l) { l.combat_event("player_dodge", 0); }, "Player dodge"},
        {[](TrackingLog& l) { l.combat_event("target_jam", 0); }, "Target jam"},
        {[](TrackingLog& l) { l.combat_event("mob_miss", 0); }, "Mob missed"},
        {[](TrackingLog& l) { l.loot_received(12.5, 3); }, "LOOT 12.50 PED (3 items)"},
        {[](TrackingLog& l) { l.loot_received(1, 1, std::string("Atrox")); }, "LOOT 1.00 PED (1 items) from Atrox"},
        {[](TrackingLog& l) { l.death("Feffoid"); }, "DIED to Feffoid"},
        {[](TrackingLog& l) { l.global_event("Atrox", 55.4, true); }, "GLOBAL: Atrox — 55 PED (HoF!)"},
        {[](TrackingLog& l) { l.ocr_reload_drop(std::nullopt, 0.43); }, "Reload drop → 43% (tool: ?)"},
        {[](TrackingLog& l) { l.ocr_mob_detected("Atrox", "ocr"); }, "Target: Atrox (via ocr)"},
        {[](TrackingLog& l) { l.tool_attributed("damage_dealt", 12.34, "Opalo", "inferred", 0.9); },
         "Opalo ← 12.3 (inferred, 90%)"},
        {[](TrackingLog& l) { l.tool_retroactive(4, "Opalo", "ocr_timeline"); },
         "Retroactive: 4 events → Opalo (ocr_timeline)"},
        {[](TrackingLog& l) {
             // The reason is optional: with one it follows in brackets, and the next row shows the
             // same message without it.
             l.enhancer_inference("restart", "Opalo", Json{{"reason", "in-range samples"}});
         },
         "Restart cycle on Opalo (in-range samples)"},
        {[](TrackingLog& l) { l.enhancer_inference("restart", "Opalo"); }, "Restart cycle on Opalo"},
        {[](TrackingLog& l) {
             l.enhancer_inference("confirmed_present", "Opalo", Json{{"over_avg", 2.5}, {"reason", ""}});
         },
         "CONFIRMED enhancers present on Opalo (+2.50 HP avg)"},
        {[](TrackingLog& l) { l.enhancer_inference("odd", "Opalo"); }, "Enhancer odd: Opalo"},
        {[](TrackingLog& l) { l.encounter_ended("Atrox", "kill", 250.04, 123.45); },
         "Ended: Atrox — kill (dmg: 250.0, cost: 1.2345 PED)"},
        {[](TrackingLog& l) { l.session_started("0123456789abcdef"); }, "Session started: 01234567"},
        {[](TrackingLog& l) { l.session_ended("s", 3, 456.0); }, "Session ended: 3 kills, 4.56 PED cost"},
        {[](TrackingLog& l) { l.recalculated(7); }, "Stats recalculated for 7 encounters"},
    };
    // All rows share one log, so each check reads the newest entry. A row that wrote nothing would
    // be compared with its predecessor's message and fail, because neighbouring rows expect
    // different texts.
    for (const auto& c : cases) {
        c.emit(log);
        EXPECT_EQ(last_message(), c.message);
    }
}

TEST_F(TrackingLogTest, SilentCombatTypesWriteNothing) {
    // Zero damage taken is dropped, while the template table shows that 7.25 is written. The
    // deflect is dropped despite its amount of 5.0, so there the type decides.
    log.combat_event("damage_received", 0.0);
    log.combat_event("deflect", 5.0);
    EXPECT_TRUE(log.entries().empty());
}

TEST_F(TrackingLogTest, EntriesArePublishedWithMillisecondTimesAndDetails) {
    std::vector<TrackingLogEntry> published;
    // Subscribed before the first call, since only later entries are delivered. The checks follow
    // the call directly, so delivery must have finished by the time combat_event returns.
    bus.subscribe(EVENT_TRACKING_LOG, [&](const TrackingLogEntry& entry) { published.push_back(entry); });
    std::vector<Json> seen;  // what generic readers (the GUI bridge) see
    bus.subscribe(EVENT_TRACKING_LOG.name, [&](const Payload& payload) { seen.push_back(payload.to_json()); });
    log.combat_event("damage_dealt", 10);
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].time, "2026-05-01T10:00:01.234");
    EXPECT_EQ(published[0].category, "combat");
    EXPECT_EQ(published[0].details, (Json{{"type", "damage_dealt"}, {"amount", 10.0}}));
    ASSERT_EQ(seen.size(), 1u);
    // Comparing the dumped text fixes the key order as well as the values, and shows that the
    // amount stays a floating-point 10.0 although an integer was passed.
    EXPECT_EQ(seen[0].dump(), R"({"time":"2026-05-01T10:00:01.234","category":"combat","message":"HIT 10.0 dmg",)"
                              R"("details":{"type":"damage_dealt","amount":10.0}})");
    log.death("X");
    // Index 1 is the second entry, as the first subscription is still active. An entry without
    // details carries an empty object, not null, so readers can look up keys without a special
    // case.
    EXPECT_EQ(published[1].details, Json::object());
}

// Shot, loot and screen-reading lines come several a second in a busy hunt; at info they would
// rotate the start-up lines out of client.log within a minute.
TEST_F(TrackingLogTest, PerShotLinesLogAtDebugAndBoundariesAtInfo) {
    // Must exist before the first log call, or those lines would not be captured.
    testing::LogCapture logs;
    log.combat_event("damage_dealt", 11.8);
    log.loot_received(1, 1);
    log.tool_attributed("damage_dealt", 1, "Opalo", "ocr", 1);
    log.ocr_tool_detected("Opalo");
    log.encounter_started("Atrox", "chat");
    log.session_started("0123456789abcdef");
    log.death("Atrox");
    // Keyed by message so that each level can be checked by its text. Records from other loggers
    // are filtered out.
    std::map<std::string, LogLevel> levels;
    for (const LogRecord& r : logs.records())
        if (r.logger == "Quillane.TrackingLog") levels[r.message] = r.level;
    EXPECT_EQ(levels["[combat] HIT 11.8 dmg"], LogLevel::Debug);
    EXPECT_EQ(levels["[loot] LOOT 1.00 PED (1 items)"], LogLevel::Debug);
    EXPECT_EQ(levels["[tool] Opalo ← 1.0 (ocr, 100%)"], LogLevel::Debug);
    EXPECT_EQ(levels["[ocr] Tool: Opalo"], LogLevel::Debug);
    EXPECT_EQ(levels["[encounter] Started: Atrox (chat)"], LogLevel::Debug);
    EXPECT_EQ(levels["[session] Session started: 01234567"], LogLevel::Info);
    EXPECT_EQ(levels["[death] DIED to Atrox"], LogLevel::Info);
}

TEST_F(TrackingLogTest, KeepsTheLastFiveHundred) {
    // One entry more than the limit: messages "0" to "500" make 501, so exactly the oldest, "0",
    // is dropped and "1" becomes the front.
    for (int i = 0; i < 501; ++i) log.session_info(std::to_string(i));
    const auto entries = log.entries();
    ASSERT_EQ(entries.size(), 500u);
    EXPECT_EQ(entries.front().message, "1");
    EXPECT_EQ(entries.back().message, "500");
    log.clear();
    EXPECT_TRUE(log.entries().empty());
}

}  // namespace
}  // namespace quillane
