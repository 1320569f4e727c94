// The stored forms of the user's filters, what makes an entry unreadable, item links, keyword
// matching and the bounded regular expressions.
#include <gtest/gtest.h>

#include "notifications/fingerprint_window.h"
#include "notifications/keyword_regex.h"
#include "notifications/notification.h"
#include "notifications/notification_rule.h"
#include "notifications/trade_keyword.h"
#include "support/log_capture.h"

namespace quillane {
namespace {

// Lists the member names in iteration order, so comparing the result with a literal vector checks
// both which fields are written and their sequence. An optional field that was left out shows up
// as a missing name.
std::vector<std::string> keys(const Json& object) {
    std::vector<std::string> out;
    for (const auto& [key, value] : object.items()) out.push_back(key);
    return out;
}

TEST(NotificationRecords, RuleStoredFormWritesPresentFieldsInOrderAndReadsBack) {
    GlobalNotificationRule mob_only;
    mob_only.id = "r1";
    mob_only.mob_name = "Atrox";
    // Only mob_name is set among the optional filters, so the unset ones must be left out entirely
    // rather than written as null.
    EXPECT_EQ(keys(mob_only.to_dict()), (std::vector<std::string>{"id", "enabled", "action", "priority", "mob_name"}));

    GlobalNotificationRule full = mob_only;
    full.enabled = false;
    full.action = "suppress";
    full.priority = 7;
    full.player_name = "Ann";
    full.item_name = "Young";
    full.min_value = 50;
    full.global_types = {{"kill", "hof"}};
    // An explicit false is not the same as unset: require_hof has to appear in the stored form
    // below even though it holds false.
    full.require_hof = false;
    full.require_ath = true;
    EXPECT_EQ(keys(full.to_dict()),
              (std::vector<std::string>{"id", "enabled", "action", "priority", "player_name", "mob_name", "item_name",
                                        "min_value", "global_types", "require_hof", "require_ath"}));
    // The sparse rule checks that absent fields read back as unset, the full one that each value
    // survives. An entry that failed to read gives an empty optional, which compares unequal to
    // the rule and so fails here too.
    for (const auto& r : {mob_only, full}) EXPECT_EQ(GlobalNotificationRule::from_dict(r.to_dict()), r);
}

TEST(NotificationRecords, RuleReadingAcceptsWhatTheFormAllowsAndRefusesWrongTypes) {
    struct Case {
        const char* json;
        bool readable;
    };
    // Only id is required. Unknown members are ignored and a null player_name is accepted, but a
    // null id is not. Numbers are not converted from strings, and priority must be a whole number:
    // 5.0 is read, 5.5 is refused. One wrong element in global_types, here the 3, makes the whole
    // rule unreadable.
    const std::vector<Case> cases{
        {R"({"id": "a"})", true},
        {R"({"id": "a", "unknown": [1], "player_name": null})", true},
        {R"({"id": "a", "min_value": 50})", true},
        {R"({"id": "a", "min_value": 49.5, "priority": 5.0})", true},
        {R"({"enabled": true})", false},
        {R"({"id": 3})", false},
        {R"({"id": null})", false},
        {R"({"id": "a", "priority": "5"})", false},
        {R"({"id": "a", "priority": 5.5})", false},
        {R"({"id": "a", "min_value": "50"})", false},
        {R"({"id": "a", "global_types": ["kill", 3]})", false},
        {R"({"id": "a", "global_types": "kill"})", false},
        {R"({"id": "a", "enabled": "yes"})", false},
        {R"({"id": "a", "require_hof": 1})", false},
        {R"(["id", "a"])", false},
        {R"("a")", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(GlobalNotificationRule::from_dict(Json::parse(c.json)).has_value(), c.readable);
    }
    // One bad entry must not cost the user the others: of three, "a" and "c" are kept in order and
    // the middle one, lacking an id, is handed back as compact JSON text.
    const auto read = read_notification_rules(Json::parse(R"([{"id": "a"}, {"priority": 1}, {"id": "c"}])"));
    // Stops the test on a wrong size, as the next line indexes entry 1.
    ASSERT_EQ(read.entries.size(), 2u);
    EXPECT_EQ(read.entries[1].id, "c");
    EXPECT_EQ(read.unreadable, (std::vector<std::string>{R"({"priority":1})"}));
}

TEST(NotificationRecords, KeywordStoredFormAndReading) {
    TradeKeywordEntry entry;
    entry.id = "k1";
    entry.pattern = "Nanocube";
    // Comparing the dumped text pins the defaults as well as the order. An unset item_id is left
    // out, while an empty planet is still written.
    EXPECT_EQ(entry.to_dict().dump(),
              R"({"id":"k1","pattern":"Nanocube","is_regex":false,"is_item":false,"planet":"","enabled":true})");
    entry.is_item = true;
    entry.item_id = 1234;
    entry.planet = "Calypso";
    // Once set, item_id is written between is_item and planet, not appended at the end.
    EXPECT_EQ(keys(entry.to_dict()),
              (std::vector<std::string>{"id", "pattern", "is_regex", "is_item", "item_id", "planet", "enabled"}));
    EXPECT_EQ(TradeKeywordEntry::from_dict(entry.to_dict()), entry);

    // Both id and pattern are required, and a wrong type in an optional field refuses the entry
    // instead of dropping the field: a numeric planet or an item_id of 1.5 is enough.
    for (const char* unreadable :
         {R"({"id": "k"})", R"({"pattern": "x"})", R"({"id": "k", "pattern": "x", "planet": 3})",
          R"({"id": "k", "pattern": "x", "item_id": 1.5})", "[]"}) {
        SCOPED_TRACE(unreadable);
        EXPECT_FALSE(TradeKeywordEntry::from_dict(Json::parse(unreadable)));
    }
    EXPECT_TRUE(TradeKeywordEntry::from_dict(Json::parse(R"({"id": "k", "pattern": "x", "item_id": null})")));
}

TEST(NotificationRecords, ItemLinks) {
    struct Case {
        const char* message;
        std::vector<std::string_view> links;
    };
    // A link is the text of an innermost bracket pair, so "[a [b] c]" yields just "b". Empty pairs
    // yield nothing, inner spaces are kept, and repeated links stay in message order without being
    // merged.
    const std::vector<Case> cases{
        {"[Item A] and [Item B]", {"Item A", "Item B"}},
        {"[[x]]", {"x"}},
        {"WTS [A] [B] [A]", {"A", "B", "A"}},
        {"[a [b] c]", {"b"}},
        {"[] [ spaced ]", {" spaced "}},
        {"no links ] here [", {}},
        {"[open", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(item_links(c.message), c.links);
    }
}

TEST(NotificationRecords, KeywordMatching) {
    // The two flags are adjacent bools, is_item before is_regex, so a regex entry is written
    // entry(pattern, false, true). Swapping them still compiles but tests another kind of keyword.
    const auto entry = [](const std::string& pattern, bool is_item, bool is_regex = false, std::string planet = "") {
        TradeKeywordEntry e;
        e.id = "k";
        e.pattern = pattern;
        e.is_item = is_item;
        e.is_regex = is_regex;
        e.planet = std::move(planet);
        return e;
    };
    // The pattern would match its message "wts", so the cleared enabled flag alone decides that
    // case.
    TradeKeywordEntry disabled = entry("wts", false);
    disabled.enabled = false;
    struct Case {
        const char* name;
        TradeKeywordEntry entry;
        const char* channel;
        const char* message;
        bool matches;
    };
    // An item keyword is compared with the whole text of a link, ignoring case, which is why
    // "Nanocube" misses "[Nanocube (L)]". A planet must occur in the channel name, again ignoring
    // case, and an empty planet sets no condition. With both flags set, is_item wins and the
    // pattern is taken literally.
    const std::vector<Case> cases{
        {"item link, other case", entry("Nanocube", true), "#calypso-trade", "WTS [nanocube] cheap", true},
        {"item name without brackets", entry("Nanocube", true), "#calypso-trade", "WTS nanocube", false},
        {"item link of another item", entry("Nanocube", true), "#calypso-trade", "WTS [Nanocube (L)]", false},
        {"planet in the channel", entry("wts", false, false, "Calypso"), "#calypso-trade", "WTS stuff", true},
        {"planet not in the channel", entry("wts", false, false, "Calypso"), "#arkadia-trade", "WTS stuff", false},
        {"plain keyword ignores case", entry("Shrapnel", false), "#t", "wtb SHRAPNEL 101%", true},
        {"regex ignoring case", entry(R"(wt[sb]\s+nano)", false, true), "#t", "WTB  Nanocube", true},
        {"regex anchors", entry("^wts", false, true), "#t", "I WTS", false},
        {"both flags: matched as an item", entry("Nanocube", true, true), "#t", "WTS [Nanocube]", true},
        {"both flags: not as a regex", entry("Nano.*", true, true), "#t", "WTS Nanocube", false},
        {"disabled", disabled, "#t", "wts", false},
    };
    KeywordRegex regex;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keyword_matches(c.entry, c.channel, c.message, regex), c.matches);
    }
}

TEST(NotificationRecords, BadOrRunawayPatternsAreLoggedOnceForWhatTheyAre) {
    testing::LogCapture logs;
    KeywordRegex regex;
    // The unclosed group and character class cannot compile. That gives a plain false instead of
    // an exception, and the second search with the same pattern adds no second warning.
    EXPECT_FALSE(regex.search("([", "anything ["));
    EXPECT_FALSE(regex.search("([", "again"));
    EXPECT_EQ(logs.count("Trade keyword pattern '([' never matches"), 1u);

    // Nested quantifiers over other players' text: bounded by the match limit, not the text. The
    // pattern gives up on that message only; it still matches others.
    const std::string runaway = "^(\\w+\\s?)*$";
    // The final "!" fits neither \w nor \s, so $ can't be reached, and the matcher would have to
    // try a huge number of ways to split the two runs of 40 letters before it could say no.
    const std::string text = std::string(40, 'a') + " " + std::string(40, 'b') + "!";
    EXPECT_FALSE(regex.search(runaway, text));
    EXPECT_FALSE(regex.search(runaway, text));
    EXPECT_TRUE(regex.search(runaway, "short words"));
    EXPECT_EQ(logs.count("Trade keyword pattern '" + runaway + "' gave up on one message (match limit)"), 1u);
    // Giving up on one text and being unusable are logged with different words, so a costly
    // pattern must not be reported as one that never matches.
    EXPECT_EQ(logs.count("Trade keyword pattern '" + runaway + "' never matches"), 0u);

    // A long run of alternatives nests deeper than the interpreter's depth limit allows; the
    // compiled pattern gets through it.
    EXPECT_TRUE(regex.search("(?:a|b)*c", std::string(1000, 'a') + "c"));

    // A pattern of any size is quoted shortened.
    const std::string huge = "(" + std::string(1 << 20, 'a');
    // One parenthesis plus 1 << 20 letters makes 1,048,577 characters. The group is never closed,
    // so the pattern fails to compile and its warning has to quote it.
    EXPECT_FALSE(regex.search(huge, "aaa"));
    bool quoted = false;
    for (const auto& line : logs.messages(LogLevel::Warning)) {
        EXPECT_LT(line.size(), 1000u);
        quoted = quoted || line.find("(1,048,577 characters)") != std::string::npos;
    }
    // The length check in the loop would also pass if nothing had been logged, so this makes sure
    // the shortened quote, with its full character count, was really seen.
    EXPECT_TRUE(quoted);
    // Invalid UTF-8 in a message is no error.
    EXPECT_TRUE(regex.search("caf", "caf\xff"));
}

TEST(NotificationRecords, FingerprintWindowIsInsertionOrderedAndBounded) {
    FingerprintWindow window(3);
    const auto fp = [](const char* player, double value) {
        return GlobalFingerprint::of("kill", player, "Atrox", value);
    };
    // Names are compared without regard to case and values to the hundredth: 57.504 and 57.50 give
    // the same fingerprint, while 57.50 and 57.51 do not.
    EXPECT_EQ(GlobalFingerprint::of("kill", "ANN", "ATROX", 57.504),
              GlobalFingerprint::of("kill", "ann", "atrox", 57.50));
    EXPECT_NE(fp("a", 57.50), fp("a", 57.51));
    EXPECT_NE(GlobalFingerprint::of("kill", "a", "t", 1), GlobalFingerprint::of("deposit", "a", "t", 1));
    window.record(fp("a", 1));
    window.record(fp("b", 1));
    window.record(fp("a", 1));  // already present: keeps its place
    window.record(fp("c", 1));
    window.record(fp("d", 1));  // the fourth distinct one drops the oldest
    // After a, b, a, c, d the window holds b, c and d. Had the repeated "a" moved to the newest
    // place, "b" would have been dropped instead.
    EXPECT_FALSE(window.contains(fp("a", 1)));
    EXPECT_TRUE(window.contains(fp("b", 1)));
    EXPECT_EQ(window.size(), 3u);
}

TEST(NotificationRecords, NotificationIdsAreVersion4UuidsAndTheJsonFormKeepsFieldOrder) {
    const std::string id = new_notification_id();
    // Guards the indexing below. In the 8-4-4-4-12 layout, position 14 opens the third group and
    // holds the version digit. Position 19 opens the fourth, whose top two bits are 10, leaving 8,
    // 9, a or b.
    ASSERT_EQ(id.size(), 36u);
    EXPECT_EQ(id[14], '4');
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);
    EXPECT_NE(id, new_notification_id());

    Notification n{.id = id, .source = std::string(SOURCE_GLOBAL), .title = "t", .body = ""};
    // Unlike the stored filters, a notification writes its unset server_id too, as null, so the
    // set of fields stays the same.
    EXPECT_EQ(keys(Json(n)), (std::vector<std::string>{"id", "source", "title", "body", "timestamp", "read", "priority",
                                                       "metadata", "server_id"}));
    EXPECT_TRUE(Json(n)["server_id"].is_null());
}

}  // namespace
}  // namespace quillane
