/*
 * Checks the plain functions behind the notification screens, from stored data to shown text and
 * from editor input back to stored data. One group turns a notification or a rule into a label, an
 * age, a link or a summary line. Another takes a rule through rule_form and rule_from_form, or a
 * keyword through entry_from_form, and looks at what is clamped, trimmed, dropped or kept. The
 * last tests cover the regex check that the matcher shares and the ranked item search. Nothing
 * here opens a window, and the clock is passed in as a value.
 */
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui_base/notification_texts.h"
#include "gui_base/theme.h"
#include "notifications/keyword_regex.h"

namespace quillane {
namespace {

using namespace std::chrono_literals;

TEST(NotificationTexts, SourceStylesAndTheUnknownSource) {
    struct Case {
        std::string_view source;
        std::string_view colour;
        std::string_view label;
    };
    // The last row is a source without a style of its own: it takes the muted colour that System
    // also has, so the "?" label is what tells them apart.
    const Case cases[] = {
        {SOURCE_GLOBAL, theme::WARNING, "Global"},     {SOURCE_TRADE_CHAT, theme::ACCENT, "Trade"},
        {SOURCE_QUILLANE, theme::SUCCESS, "Quillane"}, {SOURCE_SYSTEM, theme::TEXT_MUTED, "System"},
        {SOURCE_STREAM, "#E05050", "Stream"},          {SOURCE_EXCHANGE, "#b366ff", "Exchange"},
        {SOURCE_TRACKER, "#e879f9", "Tracker"},        {"weather", theme::TEXT_MUTED, "?"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(source_style(c.source).colour, c.colour) << c.source;
        EXPECT_EQ(source_style(c.source).label, c.label) << c.source;
    }
}

TEST(NotificationTexts, AgesRoundDownAndTheFutureIsJustNow) {
    // A fixed instant keeps the boundary cases exact, whatever the time of the run.
    const auto now = std::chrono::system_clock::time_point(1'000'000'000s);
    const std::pair<std::chrono::seconds, const char*> cases[] = {
        {-30s, "just now"}, {0s, "just now"},    {59s, "just now"},  {60s, "1m ago"},     {3599s, "59m ago"},
        {3600s, "1h ago"},  {86399s, "23h ago"}, {86400s, "1d ago"}, {300000s, "3d ago"},
    };
    // A negative age puts the notification after now. Units are cut, not rounded: 3599 s is 59.98
    // minutes and gives 59m, 300000 s is 3.47 days and gives 3d.
    for (const auto& [age, text] : cases) EXPECT_EQ(time_ago(now - age, now), text) << age.count();
}

// With no metadata given, the notification holds an empty object, so channel_url is absent rather
// than null.
Notification texts_notification(std::string_view source, Json metadata = Json::object()) {
    Notification n;
    n.source = std::string(source);
    n.metadata = std::move(metadata);
    return n;
}

TEST(NotificationTexts, RowActionsOpenOnlyWebAddresses) {
    const std::string base = "https://quillane.app";
    struct Case {
        Notification notification;
        std::optional<std::string> label;
        std::string url;
    };
    // The source decides first whether a row has an action: a Global row gets none even with a
    // valid web address. A Stream row needs a channel_url that is a non-empty string and resolves
    // to http or https; the scheme comes out in lower case.
    const Case cases[] = {
        {texts_notification(SOURCE_QUILLANE), "Open on Quillane", "https://quillane.app"},
        {texts_notification(SOURCE_STREAM, {{"channel_url", "https://twitch.tv/alice"}}), "Watch",
         "https://twitch.tv/alice"},
        {texts_notification(SOURCE_STREAM, {{"channel_url", "HTTP://twitch.tv/bob"}}), "Watch", "http://twitch.tv/bob"},
        // A relative address is taken on the service's site.
        {texts_notification(SOURCE_STREAM, {{"channel_url", "/streams/carol"}}), "Watch",
         "https://quillane.app/streams/carol"},
        {texts_notification(SOURCE_STREAM, {{"channel_url", "javascript:alert(1)"}}), std::nullopt, ""},
        {texts_notification(SOURCE_STREAM, {{"channel_url", "file:///etc/passwd"}}), std::nullopt, ""},
        {texts_notification(SOURCE_STREAM, {{"channel_url", ""}}), std::nullopt, ""},
        {texts_notification(SOURCE_STREAM, {{"channel_url", 5}}), std::nullopt, ""},
        {texts_notification(SOURCE_STREAM), std::nullopt, ""},
        {texts_notification(SOURCE_GLOBAL, {{"channel_url", "https://x.example"}}), std::nullopt, ""},
        {texts_notification(SOURCE_TRADE_CHAT), std::nullopt, ""},
    };
    for (const auto& c : cases) {
        const auto action = row_action(c.notification, base);
        // Stops on a mismatch, because the lines below dereference both the action and the
        // expected label.
        ASSERT_EQ(action.has_value(), c.label.has_value()) << c.notification.metadata.dump();
        if (!action) continue;
        EXPECT_EQ(action->label, *c.label);
        EXPECT_EQ(action->url, c.url);
    }
    // A base address that is not a web address opens nothing either.
    EXPECT_FALSE(row_action(texts_notification(SOURCE_QUILLANE), "ftp://quillane.app"));
}

TEST(NotificationTexts, RuleSummaries) {
    GlobalNotificationRule atrox;
    atrox.priority = 2;
    atrox.mob_name = "Atrox";
    atrox.min_value = 50;
    atrox.global_types = std::vector<std::string>{"kill", "hof"};
    GlobalNotificationRule quiet;
    quiet.action = "suppress";
    GlobalNotificationRule everything;
    everything.player_name = "Bob";
    everything.item_name = "Ingot";
    everything.min_value = 2.5;
    everything.global_types = std::vector<std::string>{};
    // Filled from the option table, so the rule still names every kind when the table changes.
    for (const auto& option : GLOBAL_TYPE_OPTIONS) everything.global_types->emplace_back(option.key);
    GlobalNotificationRule odd_kinds;
    odd_kinds.action = "mute";
    odd_kinds.global_types = std::vector<std::string>{"fish"};
    odd_kinds.require_hof = true;
    GlobalNotificationRule mixed;
    mixed.min_value = 0;
    mixed.global_types = std::vector<std::string>{"ath", "fish", "pvp"};

    // The rule with no kinds set reads "All types", while the one that lists every option shows no
    // kinds at all. Unknown kinds such as "fish" are left out, and so is a minimum of 0. An action
    // of "mute" reads as Suppress, and require_hof does not appear in the text.
    const std::pair<GlobalNotificationRule, std::string> cases[] = {
        {atrox, "Notify P2 | Mob: Atrox, >=50 PED | Kill, HoF"},
        {quiet, "Suppress | All types"},
        {everything, "Notify | Player: Bob, Item: Ingot, >=2.5 PED"},
        {odd_kinds, "Suppress"},
        {mixed, "Notify | ATH, PvP"},
    };
    for (const auto& [rule, text] : cases) EXPECT_EQ(rule_summary(rule), text);
}

TEST(NotificationTexts, NameLinesAndKeywordTexts) {
    // Lines are trimmed before blank ones are dropped, which also removes the carriage return of a
    // Windows line end.
    EXPECT_EQ(name_lines("  Alice\n\n bob \n"), (std::vector<std::string>{"Alice", "bob"}));
    EXPECT_EQ(name_lines(" \r\n\t"), std::vector<std::string>{});
    EXPECT_EQ(name_lines("Carol\r\nDan"), (std::vector<std::string>{"Carol", "Dan"}));

    TradeKeywordEntry plain{.id = "a", .pattern = "ore"};
    // Both flags are set to show which mark wins: the text gets [re], not [item].
    TradeKeywordEntry regex{.id = "b", .pattern = "wt[sb]", .is_regex = true, .is_item = true};
    TradeKeywordEntry item{.id = "c", .pattern = "Lysterium Ingot", .is_item = true, .enabled = false};
    EXPECT_EQ(keyword_pattern_text(plain), "ore");
    EXPECT_EQ(keyword_pattern_text(regex), "[re] wt[sb]");
    EXPECT_EQ(keyword_pattern_text(item), "[item] Lysterium Ingot");
    EXPECT_EQ(keyword_count_text({}), "No keywords (all brackets notified)");
    // The item keyword is disabled, so two of the three count as active.
    EXPECT_EQ(keyword_count_text({plain, regex, item}), "2/3 keywords active");
}

TEST(NotificationTexts, RuleEditorResults) {
    GlobalNotificationRule stored;
    stored.id = "r1";
    // Each stored value tests one conversion: 1500 is over the form's limit of 999, 12.6 comes
    // back as 13, the name has blanks to trim, and "fish" is not an option the form can tick.
    stored.priority = 1500;
    stored.min_value = 12.6;
    stored.require_hof = true;
    stored.require_ath = false;
    stored.player_name = "  Bob  ";
    stored.global_types = std::vector<std::string>{"hof", "kill", "fish"};
    RuleForm form = rule_form(stored);
    EXPECT_EQ(form.priority, 999);
    // The ticks follow the option table, not the stored list: "kill" is at 0 and "hof" at 9,
    // although the rule names "hof" first.
    EXPECT_EQ(form.ticked[0], true);
    EXPECT_EQ(form.ticked[9], true);
    EXPECT_EQ(form.ticked[1], false);
    const GlobalNotificationRule edited = rule_from_form(stored.id, form);
    EXPECT_EQ(edited.id, "r1");
    EXPECT_EQ(edited.priority, 999);
    EXPECT_EQ(edited.min_value, 13.0);
    EXPECT_EQ(edited.player_name, "Bob");
    EXPECT_EQ(edited.global_types, (std::vector<std::string>{"kill", "hof"}));  // option order, no fish
    // The stored require_hof was true; it does not come back from the form, so editing such a rule
    // clears it.
    EXPECT_FALSE(edited.require_hof);
    EXPECT_FALSE(edited.require_ath);

    // Every field empty: only id, enabled, action and priority remain.
    RuleForm blank;
    blank.player = "   ";
    // One tick per option, since the positions in this list are matched to the option table.
    blank.ticked.assign(GLOBAL_TYPE_OPTIONS.size(), false);
    const GlobalNotificationRule any = rule_from_form("r2", blank);
    // Comparing the whole dictionary also catches a key written for an empty field, such as a
    // blank player name or an empty list of kinds.
    EXPECT_EQ(any.to_dict(), (Json{{"id", "r2"}, {"enabled", true}, {"action", "notify"}, {"priority", 0}}));

    RuleForm all = blank;
    all.notify = false;
    all.priority = -4;
    all.ticked.assign(GLOBAL_TYPE_OPTIONS.size(), true);
    // Ticking everything stores the full list of 11 kinds, unlike ticking nothing, which stores no
    // list. The priority of -4 is raised to 0.
    const GlobalNotificationRule every = rule_from_form("r3", all);
    EXPECT_EQ(every.action, "suppress");
    EXPECT_EQ(every.priority, 0);
    ASSERT_TRUE(every.global_types);
    EXPECT_EQ(every.global_types->size(), 11u);
}

TEST(NotificationTexts, KeywordEditorResults) {
    // The entry being edited: its id and its disabled state must carry over, while pattern, flags,
    // item and planet come from the form.
    const TradeKeywordEntry disabled{.id = "k", .pattern = "old", .planet = "Planet X", .enabled = false};
    struct Case {
        const char* what;
        std::string pattern;
        bool is_regex;
        bool item_flag;
        std::optional<std::int64_t> item_id;
        std::string planet;
        TradeKeywordEntry expected;
    };
    const Case cases[] = {
        {"trimmed, unknown planet to all",
         "  ore  ",
         false,
         false,
         std::nullopt,
         "Planet X",
         {.id = "k", .pattern = "ore", .planet = "", .enabled = false}},
        {"an item",
         "Lysterium Ingot",
         false,
         true,
         42,
         "Arkadia",
         {.id = "k",
          .pattern = "Lysterium Ingot",
          .is_item = true,
          .item_id = 42,
          .planet = "Arkadia",
          .enabled = false}},
        {"a regex drops the item",
         "wt[sb]",
         true,
         true,
         42,
         "",
         {.id = "k", .pattern = "wt[sb]", .is_regex = true, .enabled = false}},
        {"a known planet",
         "x",
         false,
         false,
         std::nullopt,
         "Howling Mine (Space)",
         {.id = "k", .pattern = "x", .planet = "Howling Mine (Space)", .enabled = false}},
    };
    // In the regex case both the item flag and the id 42 are given, and the result has neither: an
    // entry made here is a regex or an item, not both.
    for (const auto& c : cases)
        EXPECT_EQ(entry_from_form(disabled, c.pattern, c.is_regex, c.item_flag, c.item_id, c.planet), c.expected)
            << c.what;
    // Index 0 serves for no planet and for a name that is not in the list. Names match by exact
    // case, so "calypso" is not found.
    EXPECT_EQ(planet_index(""), 0);
    EXPECT_EQ(planet_index("Calypso"), 1);
    EXPECT_EQ(planet_index("calypso"), 0);
}

TEST(NotificationTexts, KeywordRegexCheckUsesTheMatchersDialect) {
    EXPECT_EQ(KeywordRegex::compile_error("wt[sb]"), "");
    EXPECT_NE(KeywordRegex::compile_error("([a-z"), "");
    // What the check accepts is what the matcher runs, bounded on hostile text.
    const std::string catastrophic = "(a+)+$";
    // A backtracking matcher can split forty letters among the nested repeats in an exponential
    // number of ways before the "!" rules out a match. The pattern still compiles, so the search
    // itself has to come back in bounded time with no match.
    EXPECT_EQ(KeywordRegex::compile_error(catastrophic), "");
    KeywordRegex regex;
    EXPECT_FALSE(regex.search(catastrophic, std::string(40, 'a') + "!"));
}

TEST(NotificationTexts, ItemSearchRanksTheTopEight) {
    Json items = Json::array();
    // The twelve names share the prefix "Atrox Hide", and their ids follow the list order. The
    // rows added after them include an empty name, an entry without a name and a plain string,
    // which the search must pass over without failing.
    for (int i = 0; i < 12; ++i) items.push_back({{"n", "Atrox Hide " + std::to_string(i)}, {"i", i}});
    items.push_back({{"n", "Bat Wing"}, {"i", 100}});
    items.push_back({{"n", "At"}, {"i", 101}});
    items.push_back({{"n", ""}, {"i", 102}});
    items.push_back({{"n", "\xc3\x84pfelbaum"}, {"i", 104}});
    items.push_back({{"i", 103}});
    items.push_back("not an item");

    // Queries under two characters find nothing. The length is taken after trimming and in
    // characters, not bytes.
    EXPECT_TRUE(search_items(items, "a").empty());
    EXPECT_TRUE(search_items(items, "  a ").empty());
    EXPECT_TRUE(search_items(items, "\xc3\x84").empty()) << "one character, two bytes";
    EXPECT_EQ(search_items(items, "\xc3\x84p").size(), 1u);
    EXPECT_TRUE(search_items(Json::array(), "atrox").empty());
    // A default Json is null, not an array, and must give an empty result as well.
    EXPECT_TRUE(search_items(Json(), "atrox").empty());

    const auto hits = search_items(items, " at ");
    // Fourteen names contain "at", more than the limit. The exact "At" comes first although it was
    // added late, Atrox Hide 0 to 6 follow as prefixes, and "Bat Wing", where "at" is inside a
    // word, ranks too low to be kept.
    ASSERT_EQ(hits.size(), ITEM_SEARCH_LIMIT);
    EXPECT_EQ(hits[0].name, "At");  // exact
    EXPECT_EQ(hits[0].id, 101);
    // Equal prefix scores keep the list's order.
    for (std::size_t k = 1; k < hits.size(); ++k) EXPECT_EQ(hits[k].name, "Atrox Hide " + std::to_string(k - 1));

    const auto wing = search_items(items, "wing");
    // The Atrox names have no "w", so the start of the second word in "Bat Wing" is the one match.
    ASSERT_EQ(wing.size(), 1u);
    EXPECT_EQ(wing[0].id, 100);
}

}  // namespace
}  // namespace quillane
