/*
 * Checks the rules that take globals and trade chat lines to rows of ticker HTML: which are shown,
 * how text is escaped and cut, where bracketed text links, and how feed JSON becomes records. The
 * filter tests change one config step by step, so a later expectation rests on the settings left
 * by the earlier ones. The link tests follow bracketed text through gender stripping and item
 * look-up to an item page, a search or a wp: address. The hand-written readers are also compared
 * with the regular expressions in the nested namespace, on seeded random text.
 */
#include "ui/dashboard/ticker_text.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTextCursor>
#include <QTextDocument>

#include <random>
#include <string>
#include <vector>

#include "core/config.h"
#include "notifications/keyword_regex.h"

namespace quillane {
namespace {

constexpr const char* WEB = "https://q.example";

GlobalEvent make_global(GlobalType type, double value, std::string player = "Jo", std::string target = "Atrox") {
    GlobalEvent global;
    global.global_type = type;
    global.player_name = std::move(player);
    global.target_name = std::move(target);
    global.value = value;
    global.value_unit = "PED";
    return global;
}

TEST(TickerText, GlobalFilterTakesTheMinimumValueAndTheBlockedTypes) {
    AppConfig config;
    // The minimum is inclusive: with 50, a kill of 49.99 is hidden and one of 50.00 is shown.
    config.dashboard_globals_min_value = 50;
    struct Case {
        GlobalType type;
        double value;
        bool shown;
    };
    const std::vector<Case> cases{
        {GlobalType::KILL, 49.99, false},
        {GlobalType::KILL, 50.00, true},
        {GlobalType::TIER, 3, false},  // the unit is not looked at
        {GlobalType::DEPOSIT, 120, true},
    };
    for (const Case& c : cases) EXPECT_EQ(should_show_global(make_global(c.type, c.value), config), c.shown) << c.value;

    // With the minimum at 0 the value can no longer hide these events, so the deposit of 500 is
    // hidden by its type alone. The tier of 0.5 shows that other types still pass.
    config.dashboard_globals_min_value = 0;
    config.dashboard_globals_blocked_types = {"deposit"};
    EXPECT_FALSE(should_show_global(make_global(GlobalType::DEPOSIT, 500), config));
    EXPECT_TRUE(should_show_global(make_global(GlobalType::TIER, 0.5), config));
}

TEST(TickerText, TradeFilterBlocksUsersPlanetsAndPatterns) {
    AppConfig config;
    KeywordRegex matcher;
    const auto line = [](std::string channel, std::string user, std::string message) {
        return TradeChatMessage{{}, std::move(channel), std::move(user), std::move(message)};
    };
    // A blocked user is compared as a whole name, ignoring case: "SpamBot" hides "spambot" but not
    // "spambot2".
    config.dashboard_trade_blocklist = {"SpamBot"};
    EXPECT_FALSE(should_show_trade(line("Calypso Trade", "spambot", "WTS stuff"), config, matcher));
    EXPECT_TRUE(should_show_trade(line("Calypso Trade", "spambot2", "WTS stuff"), config, matcher));

    // Unlike the blocklist, this filter names what may stay. It is looked for inside the channel
    // name, ignoring case, so "CALYPSO" finds "#calypso_trade".
    config.dashboard_trade_planet_filter = {"CALYPSO"};
    EXPECT_TRUE(should_show_trade(line("#calypso_trade", "Jo", "WTS"), config, matcher));
    EXPECT_FALSE(should_show_trade(line("Arkadia Trade", "Jo", "WTS"), config, matcher));

    // The planet filter has to be emptied first: the cases below use the channel "Trade", which
    // names no planet, and would be hidden whatever their message.
    config.dashboard_trade_planet_filter = {};
    config.dashboard_trade_blacklist = {"w[tn]b\\s+ore", "[", ""};  // the blank line hides nothing
    struct Case {
        const char* message;
        bool shown;
    };
    const std::vector<Case> cases{
        {"WTB   ore cheap", false},  // a pattern, ignoring case
        {"WNB ore", false},
        {"selling [Opalo]", false},  // an unmatched bracket is plain text, found anywhere
        {"selling Opalo", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(should_show_trade(line("Trade", "Jo", c.message), config, matcher), c.shown) << c.message;
}

TEST(TickerText, RunawayPatternStopsAtTheMatcherLimitInsteadOfHanging) {
    AppConfig config;
    KeywordRegex matcher;
    // The nested repeats can split 40 letters in 2^39 ways, and the final "!" makes the end anchor
    // fail for each, so a backtracking matcher without a limit would run practically forever.
    config.dashboard_trade_blacklist = {"(a+)+$"};
    const TradeChatMessage line{{}, "Trade", "Jo", std::string(40, 'a') + "!"};
    EXPECT_TRUE(should_show_trade(line, config, matcher));  // stopped at the limit: no match
}

TEST(TickerText, GlobalRowShowsLabelNamesValueAndMark) {
    // Both names carry HTML characters, so the row is right only if each is escaped on its own
    // path.
    GlobalEvent global = make_global(GlobalType::DEPOSIT, 4.5, "A <b>", "Lysterium & co");
    global.is_hof = true;
    // Stands in for the function that cuts a name to a pixel width. Returning the text whole keeps
    // the width of 100 from affecting the expectations.
    const auto keep = [](const std::string& text, int) { return text; };
    const std::string row = global_row_html(global, {100, 100}, keep);
    EXPECT_NE(row.find(">Mine<"), std::string::npos);
    EXPECT_NE(row.find("A &lt;b&gt;"), std::string::npos);
    EXPECT_NE(row.find("Lysterium &amp; co"), std::string::npos);
    EXPECT_NE(row.find("4.50 PED"), std::string::npos);
    EXPECT_NE(row.find(">HoF<"), std::string::npos);
    // The HoF flag is still set, so this covers an event with both flags: ATH must be shown.
    global.is_ath = true;
    EXPECT_NE(global_row_html(global, {100, 100}, keep).find(">ATH<"), std::string::npos);

    std::vector<int> widths;
    // Called only for its side effect: the callback notes the width it is given for each name, the
    // player's first and then the target's.
    global_row_html(global, global_name_widths(1000), [&widths](const std::string& text, int width) {
        widths.push_back(width);
        return text;
    });
    // 1000 × 0.27 × 0.95 = 256.5 → 256, less 8; 1000 × 0.35 × 0.95 = 332.5 → 332, less 8.
    EXPECT_EQ(widths, (std::vector<int>{248, 324}));
    // A view with a negative width still gets a small positive column, so no negative width
    // reaches the cutting function.
    EXPECT_EQ(global_name_widths(-5).player, 4);

    // A name cut to its column keeps the whole of it, escaped, in its tooltip; one that fits has none.
    const auto cut_target = [](const std::string& text, int) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test that cuts the target and leaves the player's name whole.
        return text.rfind("Lysterium", 0) == 0 ? std::string("Lyst\u2026") : text;
    };
    const std::string cut = global_row_html(global, {100, 100}, cut_target);
    EXPECT_NE(cut.find("<span title=\"Lysterium &amp; co\">Lyst\u2026</span>"), std::string::npos) << cut;
    EXPECT_EQ(cut.find("title=\"A &lt;b&gt;\""), std::string::npos) << "the player's name fits";
    // Loading the row into a real document proves that Qt takes the span's title as a tooltip and
    // decodes its entities once, back to a plain "&".
    QTextDocument document;
    document.setHtml(QString::fromStdString(cut));
    QTextCursor cursor = document.find(QString::fromUtf8("Lyst\u2026"));
    // Stops the test here if the cut name was not found, since a null cursor has no format worth
    // reading. A found cursor stands at the end of the match, inside the span.
    ASSERT_FALSE(cursor.isNull());
    EXPECT_EQ(cursor.charFormat().toolTip(), "Lysterium & co") << "the view shows it on hover";
}

TEST(TickerText, BracketLinksGoToItemPagesTheSearchOrTheClipboard) {
    const ItemLookup lookup{{"Shadow Armor Plate (L)", "ArmorPlating"},
                            {"Opalo", "Weapon"},
                            {"A~B (C)", "Material"},
                            {"Mystery Box", "Strongbox"}};
    struct Case {
        const char* inside;
        std::string link;
    };
    // Names turn spaces into "~", so a "~" that belongs to the name is encoded twice to stay
    // distinct: "~" becomes %7E, then %257E. The first case also loses its "M," before it is found
    // as "Shadow Armor Plate (L)". A waypoint needs three numbers; with two, the text goes to the
    // search.
    const std::vector<Case> cases{
        {"Shadow Armor Plate (M,L)", std::string(WEB) + "/items/attachments/armorplatings/Shadow~Armor~Plate~%28L%29"},
        {"Opalo", std::string(WEB) + "/items/weapons/Opalo"},
        {"A~B (C)", std::string(WEB) + "/items/materials/A%257EB~%28C%29"},
        {"Mystery Box", std::string(WEB) + "/search?q=Mystery%20Box"},  // a type without a page
        {"Unknown Thing/2", std::string(WEB) + "/search?q=Unknown%20Thing/2"},
        {"Calypso, 12345, 67890, 100, Waypoint", "wp:Calypso, 12345, 67890, 100, Waypoint"},
        {"Calypso, 12345, 67890, Waypoint", std::string(WEB) + "/search?q=Calypso%2C%2012345%2C%2067890%2C%20Waypoint"},
    };
    for (const Case& c : cases) EXPECT_EQ(bracket_link(c.inside, lookup, WEB), c.link) << c.inside;
}

TEST(TickerText, GenderTagsAreStrippedBeforeTheLookUp) {
    struct Case {
        const char* name;
        std::optional<std::string> stripped;
    };
    // Only the M or F goes and the rest of the parentheses stays: "(M,L)" becomes "(L)", while
    // "(F)" leaves nothing to keep and vanishes with its space. An empty result means there was no
    // gender tag.
    const std::vector<Case> cases{
        {"Armor (M,L)", "Armor (L)"}, {"Armor (F)", "Armor"},  {"Armor ( M )  ", "Armor"},
        {"Armor (L)", std::nullopt},  {"Armor", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(strip_gender(c.name), c.stripped) << c.name;
    // The name as written is tried when the stripped one is unknown.
    const ItemLookup lookup{{"Armor (M,L)", "Armor"}};
    ASSERT_TRUE(resolve_item("Armor (M,L)", lookup).has_value());
    EXPECT_EQ(resolve_item("Armor (M,L)", lookup)->name, "Armor (M,L)");
    // "Armor (F)" strips to "Armor", which is only a type in this look-up and not a name, and the
    // name as written is unknown too.
    EXPECT_FALSE(resolve_item("Armor (F)", lookup).has_value());
}

// The gender tag and the waypoint as they were first read, with patterns.
namespace before {

std::optional<std::string> strip_gender(std::string_view name) {
    // The lazy first group leaves the spaces before the tag out of the name. The dot does not
    // match a line feed, so a name with one between other letters has no tag, and the hand-written
    // reader must agree.
    static const QRegularExpression tag(QStringLiteral("^(.*?)\\s*\\(\\s*[MF]\\s*(?:,([^()]*))?\\)\\s*$"));
    const auto match = tag.match(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    if (!match.hasMatch()) return std::nullopt;
    std::string stripped = match.captured(1).toStdString();
    // The second group is empty both when no comma follows the letter and when only spaces follow
    // it, so "(M)" and "(M, )" both leave the bare name.
    const QString further = match.captured(2).trimmed();
    if (!further.isEmpty()) stripped += " (" + further.toStdString() + ")";
    return stripped;
}

bool is_waypoint(std::string_view inside) {
    // Here the dot does match line feeds, so any text may come before the first comma. The end
    // anchor also accepts one final line feed after "Waypoint".
    static const QRegularExpression waypoint(QStringLiteral("^.*,\\s*\\d+,\\s*\\d+,\\s*\\d+,\\s*Waypoint$"),
                                             QRegularExpression::DotMatchesEverythingOption);
    return waypoint.match(QString::fromUtf8(inside.data(), static_cast<qsizetype>(inside.size()))).hasMatch();
}

}  // namespace before

TEST(TickerText, NamesAndWaypointsReadAsTheyDidWithPatterns) {
    // Whole tokens rather than single letters, so that random joins often come close to a tag or a
    // waypoint. The whitespace and the two-byte "é" probe the places where bytes and characters
    // differ.
    const std::vector<std::string> pieces{"Armor", " ", "\t", "\n",       "(", ")", "M",     "F",   ",",
                                          "L",     "1", "23", "Waypoint", "x", "é", "(M,L)", ", 1", "\r"};
    // The fixed seed repeats the same texts on each run with a given standard library, so a
    // mismatch can be reproduced.
    std::mt19937 random(209);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> count(1, 12);
    for (int trial = 0; trial < 20000; ++trial) {
        std::string text;
        for (int k = count(random); k > 0; --k) text += pieces[pick(random)];
        // Comparing optionals also compares presence: "(M)" alone must give an empty name, not an
        // empty optional.
        ASSERT_EQ(strip_gender(text), before::strip_gender(text)) << text;
        ASSERT_EQ(is_waypoint(text), before::is_waypoint(text)) << text;
    }
    // Long names of the shapes the patterns backtracked over finish, with the same answers.
    const std::string spaces(1'000'000, ' ');
    // The old tag pattern would try every split of the spaces between its first group and the gap,
    // about half a million million steps for a million spaces.
    EXPECT_FALSE(strip_gender("A" + spaces + "B"));
    EXPECT_EQ(strip_gender("A" + spaces + "(M)"), "A");
    EXPECT_FALSE(is_waypoint(std::string(500'000, ',') + "1, 2, Waypoint"));
    EXPECT_TRUE(is_waypoint(std::string(500'000, ',') + "1, 2, 3, Waypoint"));
}

TEST(TickerText, TradeRowEscapesTextAndLinksEachGroup) {
    const TradeChatMessage line{
        {}, "Calypso <Trade>", "Jo & Co", "WTS <cheap> [Opalo] at [Calypso, 1, 2, 3, Waypoint]"};
    const std::string row = trade_row_html(line, {}, WEB);
    EXPECT_NE(row.find("[Calypso &lt;Trade&gt;:Jo &amp; Co]"), std::string::npos);
    EXPECT_NE(row.find("WTS &lt;cheap&gt; "), std::string::npos);
    EXPECT_NE(row.find("href=\"https://q.example/search?q=Opalo\""), std::string::npos);
    EXPECT_NE(row.find(">[Opalo]</a>"), std::string::npos);
    EXPECT_NE(row.find("href=\"wp:Calypso, 1, 2, 3, Waypoint\""), std::string::npos);
    EXPECT_EQ(row.find("<cheap>"), std::string::npos);
    // Empty brackets are not a group, so they stay as plain text without a link.
    EXPECT_EQ(format_trade_message("no groups []", {}, WEB), "no groups []");
}

TEST(TickerText, WaypointClipboardTextIsTheBracketedWaypoint) {
    // The prefix is dropped, %20 is decoded to a space and the brackets are put back, giving the
    // form used in chat.
    EXPECT_EQ(waypoint_clipboard_text("wp:Calypso,%2012345,%2067890,%20100,%20Waypoint"),
              "[Calypso, 12345, 67890, 100, Waypoint]");
    EXPECT_EQ(waypoint_clipboard_text("https://q.example/x"), std::nullopt);
}

TEST(TickerText, FeedItemsBecomeRecordsOrAreSkipped) {
    const auto global = feed_global(Json{{"type", "deposit"},
                                         {"player", "Jo"},
                                         {"target", "Lyst"},
                                         {"value", "12.5"},
                                         {"location", "Calypso"},
                                         {"hof", true},
                                         {"timestamp", "2026-01-01T10:00:00Z"}},
                                    true);
    ASSERT_TRUE(global.has_value());
    EXPECT_EQ(global->event.global_type, GlobalType::DEPOSIT);
    EXPECT_DOUBLE_EQ(global->event.value, 12.5);
    EXPECT_EQ(global->event.value_unit, "PED");
    EXPECT_EQ(global->event.location, "Calypso");
    EXPECT_TRUE(global->event.is_hof);
    // Midnight UTC of that day is 1767225600, and ten hours add 36000.
    EXPECT_EQ(global->unix_time, 1767261600);
    EXPECT_FALSE(feed_global(Json{{"type", "deposit"}, {"timestamp", "2026-01-01T10:00:00Z"}}, false)->event.location);
    // An unknown type or an unreadable time drops the whole item rather than giving a record with
    // defaults.
    EXPECT_FALSE(feed_global(Json{{"type", "jackpot"}, {"timestamp", "2026-01-01T10:00:00Z"}}, true));
    EXPECT_FALSE(feed_global(Json{{"type", "kill"}, {"timestamp", "yesterday"}}, true));
    // A trade item without a channel is kept and filed under "Trade".
    EXPECT_EQ(feed_trade(Json{{"username", "Jo"}, {"message", "hi"}}).channel, "Trade");
}

}  // namespace
}  // namespace quillane
