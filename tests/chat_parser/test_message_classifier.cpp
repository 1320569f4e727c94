/*
 * Drives the message classifier with single chat lines and checks what it publishes on the bus and
 * what it hands to the store. A fake store writes each call down as a text and a recorder keeps
 * the published events, so both sides can be compared with their order. Most kinds of line are
 * covered by a table of cases with one line each. The tests after it cover what depends on earlier
 * lines or on state: loot gathered into groups, catch-up, the login state, the skill id table and
 * a failing store.
 */
#include <gtest/gtest.h>

#include "auth/auth_events.h"
#include "chat_parser/chat_records.h"
#include "chat_parser/event_recorder.h"
#include "chat_parser/fake_chat_store.h"
#include "chat_parser/line_parser.h"
#include "chat_parser/message_classifier.h"
#include "core/skill_id_map.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

using testing::EventRecorder;
using testing::FakeChatStore;

// The classifier's clock stands still here. It is not quite two hours after the default line time,
// so a trade line with that time is recent enough to be stored.
const ChatTime NOW = *parse_chat_time("2025-03-01T20:00:00");

// Stands in for the skill id table. A name outside these three gives no id, and such a gain is
// published without being stored.
SkillIdResolver known_skills() {
    return [](const std::string& name) -> std::optional<std::int64_t> {
        if (name == "Rifle") return 1;
        if (name == "Agility") return 2;
        if (name == "Health") return 3;
        return std::nullopt;
    };
}

// Builds a line as the parser would hand it on, with an empty raw line and line number 1. The time
// is dereferenced unchecked, so it must be well formed.
ParsedLine line_of(std::string channel, std::string sender, std::string message,
                   std::string time = "2025-03-01T18:04:11") {
    return ParsedLine{*parse_chat_time(time), std::move(channel), std::move(sender), std::move(message), "", 1};
}

// The classifier is built last because it is given the bus and the store, and it is destroyed
// first for the same reason. The "true" switches ingestion on from the start, so globals and trade
// messages reach the store without a login event.
struct Fixture {
    EventBus bus;
    FakeChatStore store;
    EventRecorder recorder{bus};
    MessageClassifier classifier{bus, store, true, known_skills(), [] { return NOW; }};
};

// One line in, at most one record out (published and, where the kind is stored, one store call).
struct ChatCase {
    // Used as the test's name, so it has to be unique and may hold only letters, digits and
    // underscores.
    const char* name;
    std::string channel;
    std::string sender;
    std::string message;
    std::string event;  // "" when nothing is published
    Json fields;        // the payload without its time stamp
    // The one expected store call in the fake store's text form; left empty, it demands that the
    // store is not called at all.
    std::string stored = "";
};

// Channel and sender decide how a line is read. System and Globals lines count only without a
// sender, so a player who types "You inflicted 5 points of damage" changes nothing. A kill in
// Local without a sender is still a global. A channel is a trade channel when its name contains
// "trade" or "trading" in whatever case: "RookieTradeHall" is one, "Trad" is not.
class ClassifierCases : public ::testing::TestWithParam<ChatCase> {};

// Each case gets a fresh fixture, so no pending loot or earlier record carries over. The event and
// the store call are checked apart, since a line may be published without being stored.
TEST_P(ClassifierCases, PublishesAndStores) {
    const ChatCase& c = GetParam();
    Fixture f;
    f.classifier.classify_and_handle(line_of(c.channel, c.sender, c.message));
    // Loot is held back until its group ends. Without the flush the loot cases would publish and
    // store nothing.
    f.classifier.flush();
    if (c.event.empty()) {
        // The text after << is built only when the check fails, and then there is an event at
        // index 0.
        EXPECT_TRUE(f.recorder.events.empty()) << f.recorder.events[0].second.dump();
    } else {
        // An assertion and not an expectation, because the lines below read the first event.
        ASSERT_EQ(f.recorder.events.size(), 1u);
        EXPECT_EQ(f.recorder.events[0].first, c.event);
        // A copy, so the time stamps can be taken out before the rest is compared as a whole.
        Json payload = f.recorder.events[0].second;
        EXPECT_EQ(payload["timestamp"], "2025-03-01T18:04:11");
        payload.erase("timestamp");
        // A loot group carries a time in each item besides its own. Those are dropped too, so the
        // case table can leave them out.
        if (payload.contains("items")) {
            for (auto& item : payload["items"]) item.erase("timestamp");
        }
        EXPECT_EQ(payload, c.fields) << payload.dump();
    }
    if (c.stored.empty()) {
        EXPECT_TRUE(f.store.calls.empty()) << f.store.calls[0];
    } else {
        ASSERT_EQ(f.store.calls.size(), 1u);
        EXPECT_EQ(f.store.calls[0], c.stored);
    }
}

// The default time of line_of, as it appears in the expected store calls.
const std::string T = "2025-03-01T18:04:11";

// Where wording is ambiguous the split is fixed by the cases. In "Weapon Damage Enhancer 1 on your
// Gun on your Arm" the first "on your" divides, so the item is "Gun on your Arm". In "discover A!
// B. Item discovered in C!" the short form already fits, so the target is A and there is no
// location. A text such as 1.2.3 or a lone dot is no amount and drops the line. Combat, effects,
// deaths and revivals are published but never stored; "Inflict Ranged Damage" is not stored
// because it has no id here.
INSTANTIATE_TEST_SUITE_P(
    Lines, ClassifierCases,
    ::testing::Values(
        // Skill gains.
        ChatCase{"skill_exp",
                 "System",
                 "",
                 "You have gained 0.1458 experience in your Rifle skill",
                 "skill_gain",
                 {{"skill_name", "Rifle"}, {"amount", 0.1458}, {"is_attribute", false}},
                 "skill_gain " + std::to_string(chat_time_to_unix(*parse_chat_time(T))) + " 1 0.1458"},
        ChatCase{"skill_exp_multiword",
                 "System",
                 "",
                 "You have gained 2 experience in your Inflict Ranged Damage skill",
                 "skill_gain",
                 {{"skill_name", "Inflict Ranged Damage"}, {"amount", 2.0}, {"is_attribute", false}}},
        ChatCase{"skill_direct_attribute",
                 "System",
                 "",
                 "You have gained 0.0130 Agility",
                 "skill_gain",
                 {{"skill_name", "Agility"}, {"amount", 0.013}, {"is_attribute", true}},
                 "skill_gain " + std::to_string(chat_time_to_unix(*parse_chat_time(T))) + " 2 0.013"},
        ChatCase{"skill_improved",
                 "System",
                 "",
                 "Your Health has improved by 0.5",
                 "skill_gain",
                 {{"skill_name", "Health"}, {"amount", 0.5}, {"is_attribute", true}},
                 "skill_gain " + std::to_string(chat_time_to_unix(*parse_chat_time(T))) + " 3 0.5"},
        ChatCase{"skill_lowercase_not_attribute", "System", "", "You have gained 0.5 agility", "", nullptr},
        ChatCase{"skill_two_dots_no_number", "System", "", "You have gained 1.2.3 experience in your Rifle skill", "",
                 nullptr},
        ChatCase{"skill_dot_alone", "System", "", "You have gained . Agility", "", nullptr},
        // Combat.
        ChatCase{"crit",
                 "System",
                 "",
                 "Critical hit - Additional damage! You inflicted 30.2 points of damage",
                 "combat",
                 {{"event_type", "critical_hit"}, {"amount", 30.2}}},
        ChatCase{"crit_taken",
                 "System",
                 "",
                 "Critical hit - Additional damage! You took 44.5 points of damage",
                 "combat",
                 {{"event_type", "damage_received"}, {"amount", 44.5}}},
        ChatCase{"dealt",
                 "System",
                 "",
                 "You inflicted 52.1 points of damage",
                 "combat",
                 {{"event_type", "damage_dealt"}, {"amount", 52.1}}},
        ChatCase{"received",
                 "System",
                 "",
                 "You took 11.1 points of damage",
                 "combat",
                 {{"event_type", "damage_received"}, {"amount", 11.1}}},
        ChatCase{"self_heal",
                 "System",
                 "",
                 "You healed yourself 41.3 points",
                 "combat",
                 {{"event_type", "self_heal"}, {"amount", 41.3}}},
        ChatCase{
            "deflect", "System", "", "Damage deflected!", "combat", {{"event_type", "deflect"}, {"amount", nullptr}}},
        ChatCase{"player_evade",
                 "System",
                 "",
                 "You Evaded the attack",
                 "combat",
                 {{"event_type", "player_evade"}, {"amount", nullptr}}},
        ChatCase{"player_dodge",
                 "System",
                 "",
                 "You Dodged the attack",
                 "combat",
                 {{"event_type", "player_dodge"}, {"amount", nullptr}}},
        ChatCase{"player_jam",
                 "System",
                 "",
                 "You Jammed the attack",
                 "combat",
                 {{"event_type", "player_jam"}, {"amount", nullptr}}},
        ChatCase{"mob_miss",
                 "System",
                 "",
                 "The attack missed you",
                 "combat",
                 {{"event_type", "mob_miss"}, {"amount", nullptr}}},
        ChatCase{"target_jam",
                 "System",
                 "",
                 "The target Jammed your attack",
                 "combat",
                 {{"event_type", "target_jam"}, {"amount", nullptr}}},
        ChatCase{"target_dodge",
                 "System",
                 "",
                 "The target Dodged your attack",
                 "combat",
                 {{"event_type", "target_dodge"}, {"amount", nullptr}}},
        ChatCase{"target_evade",
                 "System",
                 "",
                 "The target Evaded your attack",
                 "combat",
                 {{"event_type", "target_evade"}, {"amount", nullptr}}},
        ChatCase{"combat_claimed_unmatched", "System", "", "You inflicted no damage", "", nullptr},
        ChatCase{"combat_trailing_text", "System", "", "You took 5 points of damage!", "", nullptr},
        ChatCase{"you_missed_unclaimed", "System", "", "You missed", "", nullptr},
        // Loot, tiers, enhancers.
        ChatCase{"loot",
                 "System",
                 "",
                 "You received Shrapnel x (6190) Value: 0.6190 PED",
                 "loot_group",
                 {{"items", Json::array({{{"item_name", "Shrapnel"}, {"quantity", 6190}, {"value_ped", 0.619}}})},
                  {"total_value_ped", 0.619}},
                 "loot [" + T + " Shrapnel - 6190 0.619]"},
        ChatCase{"loot_item_with_parens",
                 "System",
                 "",
                 "You received Sweet Stuff x (2) x (3) Value: 0.5 PED",
                 "loot_group",
                 {{"items", Json::array({{{"item_name", "Sweet Stuff x (2)"}, {"quantity", 3}, {"value_ped", 0.5}}})},
                  {"total_value_ped", 0.5}},
                 "loot [" + T + " Sweet Stuff x (2) - 3 0.5]"},
        ChatCase{"tier",
                 "System",
                 "",
                 "Your ArMatrix LR-35 (L) has reached tier 7.21",
                 "tier_increase",
                 {{"item_name", "ArMatrix LR-35 (L)"}, {"tier", 7.21}},
                 "tier " + T + " ArMatrix LR-35 (L) 7.21"},
        ChatCase{"enhancer_break",
                 "System",
                 "",
                 "Your enhancer Weapon Damage Enhancer 1 on your Gun on your Arm broke. You have 4 enhancers "
                 "remaining on the item. You received 0.8 PED Shrapnel.  ",
                 "enhancer_break",
                 {{"enhancer_name", "Weapon Damage Enhancer 1"},
                  {"item_name", "Gun on your Arm"},
                  {"remaining", 4},
                  {"shrapnel_ped", 0.8}},
                 "enhancer " + T + " Weapon Damage Enhancer 1|Gun on your Arm 4 0.8"},
        ChatCase{"effect",
                 "System",
                 "",
                 "Received Effect Over Time: Increased Critical Chance  ",
                 "effect_received",
                 {{"effect_name", "Increased Critical Chance"}}},
        ChatCase{"effect_blank_name", "System", "", "Received Effect Over Time:  ", "", nullptr},
        ChatCase{"death",
                 "System",
                 "",
                 "You were killed by the mighty Atrox Old Alpha",
                 "player_death",
                 {{"mob_name", "Atrox Old Alpha"}}},
        ChatCase{"revived", "System", "", "You have been revived", "player_revived", Json::object()},
        // Globals.
        ChatCase{"team_kill",
                 "Globals",
                 "",
                 "Team \"The Miners\" killed a creature (Atrox Old Alpha) with a value of 51 PED!",
                 "global",
                 {{"global_type", "team_kill"},
                  {"player_name", "The Miners"},
                  {"target_name", "Atrox Old Alpha"},
                  {"value", 51.0},
                  {"value_unit", "PED"},
                  {"location", nullptr},
                  {"is_hof", false},
                  {"is_ath", false}},
                 "global " + T + " team_kill The Miners|Atrox Old Alpha 51 PED - false false"},
        ChatCase{"kill_location_hof",
                 "Globals",
                 "",
                 "Anna Tanaka killed a creature (Atrox) with a value of 120 PED at Atrox Hills. ! A record has been "
                 "added to the Hall of Fame!",
                 "global",
                 {{"global_type", "kill"},
                  {"player_name", "Anna Tanaka"},
                  {"target_name", "Atrox"},
                  {"value", 120.0},
                  {"value_unit", "PED"},
                  {"location", "Atrox Hills"},
                  {"is_hof", true},
                  {"is_ath", false}},
                 "global " + T + " kill Anna Tanaka|Atrox 120 PED Atrox Hills true false"},
        ChatCase{"kill_in_local_ath",
                 "Local",
                 "",
                 "Bob killed a creature (Merp) with a value of 9000 PED! ALL TIME HIGH",
                 "global",
                 {{"global_type", "kill"},
                  {"player_name", "Bob"},
                  {"target_name", "Merp"},
                  {"value", 9000.0},
                  {"value_unit", "PED"},
                  {"location", nullptr},
                  {"is_hof", false},
                  {"is_ath", true}},
                 "global " + T + " kill Bob|Merp 9000 PED - false true"},
        ChatCase{"deposit_at_place",
                 "Globals",
                 "",
                 "Ann found a deposit (Iron Stone) with a value of 60 PED at Iron Hills!",
                 "global",
                 {{"global_type", "deposit"},
                  {"player_name", "Ann"},
                  {"target_name", "Iron Stone"},
                  {"value", 60.0},
                  {"value_unit", "PED"},
                  {"location", "Iron Hills"},
                  {"is_hof", false},
                  {"is_ath", false}},
                 "global " + T + " deposit Ann|Iron Stone 60 PED Iron Hills false false"},
        ChatCase{"deposit",
                 "Globals",
                 "",
                 "Ann found a deposit (Belkar Stone) with a value of 77 PED!",
                 "global",
                 {{"global_type", "deposit"},
                  {"player_name", "Ann"},
                  {"target_name", "Belkar Stone"},
                  {"value", 77.0},
                  {"value_unit", "PED"},
                  {"location", nullptr},
                  {"is_hof", false},
                  {"is_ath", false}},
                 "global " + T + " deposit Ann|Belkar Stone 77 PED - false false"},
        ChatCase{"craft",
                 "Globals",
                 "",
                 "Cy constructed an item (Gun (L)) worth 88 PED!",
                 "global",
                 {{"global_type", "craft"},
                  {"player_name", "Cy"},
                  {"target_name", "Gun (L)"},
                  {"value", 88.0},
                  {"value_unit", "PED"},
                  {"location", nullptr},
                  {"is_hof", false},
                  {"is_ath", false}},
                 "global " + T + " craft Cy|Gun (L) 88 PED - false false"},
        ChatCase{"craft_manufactured",
                 "Globals",
                 "",
                 "Cy manufactured an item (Pipe) worth 60 PED!",
                 "global",
                 {{"global_type", "craft"},
                  {"player_name", "Cy"},
                  {"target_name", "Pipe"},
                  {"value", 60.0},
                  {"value_unit", "PED"},
                  {"location", nullptr},
                  {"is_hof", false},
                  {"is_ath", false}},
                 "global " + T + " craft Cy|Pipe 60 PED - false false"},
        ChatCase{"rare_pec",
                 "Globals",
                 "",
                 "Di has found a rare item (Ring) with a value of 50 PEC!",
                 "global",
                 {{"global_type", "rare_item"},
                  {"player_name", "Di"},
                  {"target_name", "Ring"},
                  {"value", 50.0},
                  {"value_unit", "PEC"},
                  {"location", nullptr},
                  {"is_hof", false},
                  {"is_ath", false}},
                 "global " + T + " rare_item Di|Ring 50 PEC - false false"},
        ChatCase{"rare_wrong_unit", "Globals", "", "Di has found a rare item (Ring) with a value of 50 PEX!", "",
                 nullptr},
        ChatCase{"discovery_short",
                 "Globals",
                 "",
                 "Ed is the first colonist to discover Blue Gun!",
                 "global",
                 {{"global_type", "discovery"},
                  {"player_name", "Ed"},
                  {"target_name", "Blue Gun"},
                  {"value", 0.0},
                  {"value_unit", "PED"},
                  {"location", nullptr},
                  {"is_hof", false},
                  {"is_ath", false}},
                 "global " + T + " discovery Ed|Blue Gun 0 PED - false false"},
        ChatCase{"discovery_long",
                 "Globals",
                 "",
                 "Ed is the first colonist to discover Blue Gun. Item discovered in Calypso!",
                 "global",
                 {{"global_type", "discovery"},
                  {"player_name", "Ed"},
                  {"target_name", "Blue Gun"},
                  {"value", 0.0},
                  {"value_unit", "PED"},
                  {"location", "Calypso"},
                  {"is_hof", false},
                  {"is_ath", false}},
                 "global " + T + " discovery Ed|Blue Gun 0 PED Calypso false false"},
        ChatCase{"discovery_first_fit_decides",
                 "Globals",
                 "",
                 "Ed is the first colonist to discover A! B. Item discovered in C!",
                 "global",
                 {{"global_type", "discovery"},
                  {"player_name", "Ed"},
                  {"target_name", "A"},
                  {"value", 0.0},
                  {"value_unit", "PED"},
                  {"location", nullptr},
                  {"is_hof", false},
                  {"is_ath", false}},
                 "global " + T + " discovery Ed|A 0 PED - false false"},
        ChatCase{"tier_global",
                 "Globals",
                 "",
                 "Fa is the first colonist to reach tier 3 for Gun X!",
                 "global",
                 {{"global_type", "tier"},
                  {"player_name", "Fa"},
                  {"target_name", "Gun X"},
                  {"value", 3.0},
                  {"value_unit", "TIER"},
                  {"location", nullptr},
                  {"is_hof", false},
                  {"is_ath", false}},
                 "global " + T + " tier Fa|Gun X 3 TIER - false false"},
        ChatCase{"examine",
                 "Globals",
                 "",
                 "Gu examined Old Crate in Fort Troy and found something with a value of 42 PED!",
                 "global",
                 {{"global_type", "examine"},
                  {"player_name", "Gu"},
                  {"target_name", "Old Crate"},
                  {"value", 42.0},
                  {"value_unit", "PED"},
                  {"location", "Fort Troy"},
                  {"is_hof", false},
                  {"is_ath", false}},
                 "global " + T + " examine Gu|Old Crate 42 PED Fort Troy false false"},
        ChatCase{"pvp",
                 "Globals",
                 "",
                 "Ha defeated 5 others",
                 "global",
                 {{"global_type", "pvp"},
                  {"player_name", "Ha"},
                  {"target_name", "PvP"},
                  {"value", 5.0},
                  {"value_unit", "kills"},
                  {"location", nullptr},
                  {"is_hof", false},
                  {"is_ath", false}},
                 "global " + T + " pvp Ha|PvP 5 kills - false false"},
        ChatCase{"global_unmatched", "Globals", "", "Something else happened", "", nullptr},
        ChatCase{"globals_with_sender_ignored", "Globals", "Ann",
                 "Ann killed a creature (Merp) with a value of 51 PED!", "", nullptr},
        ChatCase{"system_with_sender_ignored", "System", "Ann", "You inflicted 5 points of damage", "", nullptr},
        ChatCase{"local_chat_ignored", "Local", "Ann", "You inflicted 5 points of damage", "", nullptr},
        // Trade channels.
        ChatCase{"trade",
                 "Trade",
                 "Ann",
                 "WTS \"Sweat\" & [stuff]",
                 "trade_chat",
                 {{"channel", "Trade"}, {"username", "Ann"}, {"message", "WTS \"Sweat\" & [stuff]"}},
                 "trade " + T + " Trade|Ann|WTS \"Sweat\" & [stuff]"},
        ChatCase{"trading_capitals",
                 "#CALYPSO TRADING",
                 "Bo",
                 "wtb",
                 "trade_chat",
                 {{"channel", "#CALYPSO TRADING"}, {"username", "Bo"}, {"message", "wtb"}},
                 "trade " + T + " #CALYPSO TRADING|Bo|wtb"},
        ChatCase{"trade_inside_name",
                 "RookieTradeHall",
                 "Bo",
                 "hi",
                 "trade_chat",
                 {{"channel", "RookieTradeHall"}, {"username", "Bo"}, {"message", "hi"}},
                 "trade " + T + " RookieTradeHall|Bo|hi"},
        ChatCase{"trad_is_not_trade", "Trad", "Bo", "hi", "", nullptr},
        ChatCase{"rookie_ignored", "Rookie", "Bo", "hi", "", nullptr}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(MessageClassifier, LootOfOneTimeIsOneGroupAcrossOtherLines) {
    Fixture f;
    // This opens a group for 18:04:11, which stays pending: neither the bus nor the store hears of
    // it yet.
    f.classifier.classify_and_handle(line_of("System", "", "You received Dung x (6) Value: 0.06 PED"));
    // Combat is published at once and leaves the group open, since it has the same time.
    f.classifier.classify_and_handle(line_of("System", "", "You inflicted 5 points of damage"));
    // The same second again, so the hide joins the dung although another line came between them.
    f.classifier.classify_and_handle(line_of("System", "", "You received Hide x (1) Value: 0.02 PED"));
    // Only the combat event is out at this point.
    EXPECT_EQ(f.recorder.names(), std::vector<std::string>{"combat"});
    EXPECT_TRUE(f.store.calls.empty());

    // A later line of any channel ends the group: stored first, then published.
    f.classifier.classify_and_handle(line_of("Rookie", "Bo", "hi", "2025-03-01T18:04:12"));
    ASSERT_EQ(f.store.calls.size(), 1u);
    // Both items go to the store in one call, in the order in which they were read.
    EXPECT_EQ(f.store.calls[0], "loot [" + T + " Dung - 6 0.06] [" + T + " Hide - 1 0.02]");
    ASSERT_EQ(f.recorder.names(), (std::vector<std::string>{"combat", "loot_group"}));
    // The total is a sum of binary fractions, 0.06 + 0.02, so it is compared with a small
    // tolerance and not bit by bit.
    EXPECT_DOUBLE_EQ(f.recorder.events[1].second["total_value_ped"].get<double>(), 0.08);
    EXPECT_EQ(f.recorder.events[1].second["items"].size(), 2u);
}

// A group ends when the time differs, not only when it moves on. Here the second loot line is one
// second older than the first, and the two must not be merged.
TEST(MessageClassifier, LootOfAnEarlierTimeStartsANewGroup) {
    Fixture f;
    // Gives an item id to Dung alone. In the store call the id stands after the item's name, and a
    // dash stands there when no id is known.
    f.classifier.set_item_resolver([](const std::string& item) -> std::optional<std::int64_t> {
        return item == "Dung" ? std::optional<std::int64_t>(77) : std::nullopt;
    });
    f.classifier.classify_and_handle(line_of("System", "", "You received Dung x (6) Value: 0.06 PED"));
    f.classifier.classify_and_handle(
        line_of("System", "", "You received Hide x (1) Value: 0.02 PED", "2025-03-01T18:04:10"));
    // The older line has already closed the first group, without a flush; the hide is still
    // pending.
    ASSERT_EQ(f.store.calls.size(), 1u);
    EXPECT_EQ(f.store.calls[0], "loot [" + T + " Dung 77 6 0.06]");
    // No further line follows, so the last group gets out only by this flush.
    f.classifier.flush();
    ASSERT_EQ(f.store.calls.size(), 2u);
    EXPECT_EQ(f.store.calls[1], "loot [2025-03-01T18:04:10 Hide - 1 0.02]");
    f.classifier.flush();  // nothing pending: nothing more
    EXPECT_EQ(f.store.calls.size(), 2u);
    EXPECT_EQ(f.recorder.names(), (std::vector<std::string>{"loot_group", "loot_group"}));
}

// Catch-up is for lines that were written before the program was listening: they belong in the
// store, but listeners must not take them for something happening now.
TEST(MessageClassifier, CatchUpStoresEverythingAndPublishesNothing) {
    Fixture f;
    // The flag has to be set before the first old line, because publishing is decided as a line is
    // handled.
    f.classifier.set_catching_up(true);
    f.classifier.classify_and_handle(line_of("System", "", "You have gained 1 experience in your Rifle skill"));
    // The only one of these lines that is not stored at once. It opens a group, and the lines
    // after it have the same time and do not end it.
    f.classifier.classify_and_handle(line_of("System", "", "You received Dung x (6) Value: 0.06 PED"));
    f.classifier.classify_and_handle(line_of("System", "", "Your Gun has reached tier 2.5"));
    f.classifier.classify_and_handle(line_of("Globals", "", "Ed defeated 3 others"));
    f.classifier.classify_and_handle(line_of("Trade", "Ann", "wts"));
    // Leaving catch-up does not flush. A caller that wants a pending group stored silently has to
    // flush before this call.
    f.classifier.set_catching_up(false);
    EXPECT_TRUE(f.recorder.events.empty());
    EXPECT_EQ(f.store.calls.size(), 4u);  // gain, tier, global, trade; the loot group is still pending
    // A group still pending when catch-up ends is published when it is flushed later.
    f.classifier.flush();
    // Four calls before, and now the loot group as the fifth.
    EXPECT_EQ(f.store.calls.size(), 5u);
    EXPECT_EQ(f.recorder.names(), std::vector<std::string>{"loot_group"});
}

// Ingestion decides whether globals and trade messages are stored; they are published either way.
// The classifier starts with the state it is given and then follows the login events on the bus.
TEST(MessageClassifier, IngestionFollowsTheLoginState) {
    EventBus bus;
    FakeChatStore store;
    EventRecorder recorder(bus);
    // Starts signed out. Skill gains are not held back by this flag: a later test stores them with
    // the same "false".
    MessageClassifier classifier(bus, store, false, known_skills(), [] { return NOW; });
    classifier.classify_and_handle(line_of("Globals", "", "Ed defeated 3 others"));
    classifier.classify_and_handle(line_of("Trade", "Ann", "wts"));
    EXPECT_EQ(recorder.names(), (std::vector<std::string>{"global", "trade_chat"}));
    // Lines seen while signed out are not kept for later either, as the count of one after the
    // login shows.
    EXPECT_TRUE(store.calls.empty());

    // The login reaches the classifier through the bus alone, and it has to take effect before
    // publish returns, because the very next line is expected in the store.
    bus.publish(EVENT_AUTH_STATE_CHANGED, AuthState{true, std::nullopt, std::nullopt, 1, std::nullopt, {}});
    classifier.classify_and_handle(line_of("Globals", "", "Ed defeated 3 others"));
    // One call and not three: the global read after the login is stored, the two lines from before
    // it are not.
    EXPECT_EQ(store.calls.size(), 1u);

    bus.publish(EVENT_AUTH_STATE_CHANGED, AuthState{});  // signed out
    classifier.classify_and_handle(line_of("Trade", "Ann", "wts"));
    // The count has not moved, so the trade message after signing out was not stored.
    EXPECT_EQ(store.calls.size(), 1u);
    EXPECT_FALSE(classifier.ingestion_enabled());
}

// The age is measured against the classifier's clock, 2025-03-01T20:00:00. The limit is therefore
// 2025-02-28T20:00:00, and a message of exactly that time is still stored.
TEST(MessageClassifier, TradeOlderThanADayIsPublishedButNotStored) {
    Fixture f;
    f.classifier.classify_and_handle(line_of("Trade", "Ann", "two days", "2025-02-27T20:00:00"));
    // One second beyond the limit, 86,401 seconds old, is enough to keep it out of the store.
    f.classifier.classify_and_handle(line_of("Trade", "Ann", "a day and a second", "2025-02-28T19:59:59"));
    f.classifier.classify_and_handle(line_of("Trade", "Ann", "exactly a day", "2025-02-28T20:00:00"));
    // Age has no influence on publishing: all three go out.
    EXPECT_EQ(f.recorder.events.size(), 3u);
    ASSERT_EQ(f.store.calls.size(), 1u);
    // The text of the stored call shows which of the three got through.
    EXPECT_EQ(f.store.calls[0], "trade 2025-02-28T20:00:00 Trade|Ann|exactly a day");
}

// The resolver answers here, and its answer is that there is no such skill. That differs from a
// missing table, where the gain is stored under its name instead.
TEST(MessageClassifier, UnknownSkillIsPublishedButNotStored) {
    Fixture f;
    f.classifier.classify_and_handle(line_of("System", "", "You have gained 1 experience in your Sewing skill"));
    EXPECT_EQ(f.recorder.names(), std::vector<std::string>{"skill_gain"});
    // No gain by name is expected either, since the fake store would have noted that call as well.
    EXPECT_TRUE(f.store.calls.empty());
}

TEST(MessageClassifier, MissingSkillTableKeepsGainsByNameWithOneWarning) {
    // Has to exist before the classifier runs, so that the warning counted below is captured.
    testing::LogCapture logs;
    int lookups = 0;
    // Taken before the path is changed. It looks at the process-wide table when it is called, so
    // it still notices both changes of the path made in this test.
    SkillIdResolver resolver = default_skill_resolver();
    // The process-wide table points at a file that is not there.
    set_skill_reference_path("/nonexistent/skill_reference.json");
    EventBus bus;
    FakeChatStore store;
    // Wraps the resolver to count how often the classifier asks. It refers to local variables by
    // reference, and they are declared earlier so that they outlive the classifier.
    MessageClassifier classifier(bus, store, false, [&](const std::string& n) {
        ++lookups;
        return resolver(n);
    });
    // The same skill three times. If the first failure were remembered, the second and third gain
    // would ask no more and the count would stay at one.
    for (int i = 0; i < 3; ++i) {
        classifier.classify_and_handle(line_of("System", "", "You have gained 1 experience in your Rifle skill"));
    }
    // A missing table is not an answer to keep: each gain asks again, and is kept by name.
    EXPECT_EQ(lookups, 3);
    // Ingestion is off in this test, yet each gain is stored.
    ASSERT_EQ(store.calls.size(), 3u);
    // Only the start and the end of the call are checked, which leaves the time between them open.
    EXPECT_TRUE(store.calls[0].starts_with("named_skill_gain ")) << store.calls[0];
    EXPECT_NE(store.calls[0].find(" Rifle 1"), std::string::npos) << store.calls[0];
    // Three gains met the missing table, but the warning is logged once, so a long session does
    // not fill the log.
    EXPECT_EQ(logs.count("Skill gains are kept by name until the skill id table is there"), 1u);

    // Once a reference file is announced the table is read again: the next gain gets its id, and
    // the gains kept by name are moved to theirs first.
    testing::TempDir dir;
    // The file is written before its path is announced, so the table is there when the next gain
    // asks for it.
    testing::write_file(dir.file("skill_reference.json"), R"([{"id": 12, "name": "Rifle"}])");
    // Setting the path is what makes the table be read again; the classifier itself is not told.
    set_skill_reference_path(dir.file("skill_reference.json"));
    classifier.classify_and_handle(line_of("System", "", "You have gained 1 experience in your Rifle skill"));
    // Three gains by name from before, then the move of those gains, then the new gain: five
    // calls.
    ASSERT_EQ(store.calls.size(), 5u);
    // The move must come before the new gain is stored, so that the older gains already have their
    // id when the newer one arrives.
    EXPECT_EQ(store.calls[3], "resolve_named_skill_gains");
    EXPECT_TRUE(store.calls[4].starts_with("skill_gain ")) << store.calls[4];
    // The 12 is the id from the file just written and the 1 is the amount.
    EXPECT_NE(store.calls[4].find(" 12 1"), std::string::npos) << store.calls[4];
    // The path belongs to the whole process, so it is put back for the tests that run after this
    // one.
    set_skill_reference_path(DEFAULT_SKILL_REFERENCE_PATH);
}

// A failed write must not stop the reading of the log. The classifier catches it, counts it and
// logs it, and listeners still get the record.
TEST(MessageClassifier, StoreFailureIsCountedAndTheNextLineGoesOn) {
    testing::LogCapture logs;
    Fixture f;
    // From here on the fake store refuses inserts. The flag is read at each call, so the fixture
    // can fail and recover within one test.
    f.store.fail_inserts = true;
    f.classifier.classify_and_handle(line_of("System", "", "Your Gun has reached tier 2.5"));
    // Not a failure yet: the loot is only held, and the store is first asked in the flush below.
    f.classifier.classify_and_handle(line_of("System", "", "You received Dung x (6) Value: 0.06 PED"));
    // The group fails here. It is given up and not kept for another try, because the later success
    // is the only call the store has noted.
    f.classifier.flush();
    f.store.fail_inserts = false;
    // The store works again, and this line goes through without a reset of the classifier.
    f.classifier.classify_and_handle(line_of("System", "", "Your Gun has reached tier 2.6"));
    // One for the tier and one for the loot group. A group counts once, however many items it
    // holds.
    EXPECT_EQ(f.classifier.store_failures(), 2u);
    EXPECT_EQ(f.store.calls.size(), 1u);
    // The records were still published, the loot group too.
    EXPECT_EQ(f.recorder.names(), (std::vector<std::string>{"tier_increase", "loot_group", "tier_increase"}));
    // The store's own message has to appear in the log at error level, so the cause of a failure
    // can be found there.
    EXPECT_TRUE(logs.contains("database is locked", LogLevel::Error));
}

// The parser and the classifier together, on raw lines as they stand in a log file. The order of
// the events shows how a held loot group falls in among the lines that are published at once.
TEST(MessageClassifier, ParsedLogLinesFlowThroughInOrder) {
    Fixture f;
    LineParser parser;
    // The shrapnel and the hide share 18:04:11 and form one group around the global. The trade
    // line at 18:04:12 ends that group, so no flush is needed.
    const char* lines[] = {
        "2025-03-01 18:04:10 [System] [] You inflicted 52.1 points of damage",
        "2025-03-01 18:04:11 [System] [] You received Shrapnel x (100) Value: 0.01 PED",
        "2025-03-01 18:04:11 [Globals] [] Ann killed a creature (Merp) with a value of 51 PED!",
        "2025-03-01 18:04:11 [System] [] You received Hide x (1) Value: 0.02 PED",
        "2025-03-01 18:04:12 [Trade] [Bo] WTB &quot;Hide&quot;",
    };
    int n = 0;
    for (const char* raw : lines) {
        // The number goes up for each raw line, whether it parses or not, so it stays the position
        // in the log. A line that does not parse is skipped and the rest goes on.
        if (auto line = parser.parse(raw, ++n)) f.classifier.classify_and_handle(*line);
    }
    // The global overtakes the shrapnel that was read before it, because loot waits for its group
    // to end. The group is then published before the trade line that ended it.
    EXPECT_EQ(f.recorder.names(), (std::vector<std::string>{"combat", "global", "loot_group", "trade_chat"}));
    // The parser has already decoded the quotes; the classifier passes the message on as it got
    // it.
    EXPECT_EQ(f.recorder.events[3].second["message"], "WTB \"Hide\"");
}

}  // namespace
}  // namespace quillane
