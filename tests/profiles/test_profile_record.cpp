// The profile record's rules: defaults of a sparse record, tabs and the first tab of both views,
// names, social links, order lines and markups, services grouping, avatar source, web links and
// the save payload.
#include "profiles/profile_record.h"

#include <gtest/gtest.h>

#include "profiles/site_links.h"
#include "support/profile_fixtures.h"

namespace quillane {
namespace {

using testing::profile_fixture;

// Reduces tabs to their ids, so one comparison checks both which tabs exist and their order.
// Titles differ between the views and are checked on their own.
std::vector<std::string> ids(const std::vector<ProfileTab>& tabs) {
    std::vector<std::string> out;
    for (const auto& tab : tabs) out.push_back(tab.id);
    return out;
}

TEST(ProfileRecord, ASparseRecordHasOnlyGeneralAndItsDefaults) {
    const ProfileRecord record(profile_fixture("profile_minimal.json"));
    EXPECT_EQ(ids(overlay_tabs(record)), std::vector<std::string>{"general"});
    EXPECT_EQ(ids(page_tabs(record)), std::vector<std::string>{"general"});
    EXPECT_EQ(record.default_tab(), "General");
    // The two views fall back differently: the overlay shows the name it was opened with, the page
    // a name from the record, and "Unknown" when the record has none.
    EXPECT_EQ(overlay_display_name(record, "opened"), "opened");
    EXPECT_EQ(page_display_name(record), "jo");
    EXPECT_EQ(page_display_name(ProfileRecord(Json::object())), "Unknown");
    EXPECT_EQ(overlay_score_text(record.total_score(), record.total_rank()), "0");
    EXPECT_FALSE(record.society());
    EXPECT_EQ(record.membership(), Membership::None);
    EXPECT_EQ(avatar_source(record, "https://q.example/"), "");
    // A reply that is not an object, or lists of the wrong kind, read as empty.
    EXPECT_TRUE(ProfileRecord(Json::array()).orders().empty());
    EXPECT_TRUE(ProfileRecord(Json{{"orders", "x"}}).orders().empty());
}

TEST(ProfileRecord, TabsFollowTheRecordInEachViewsOrder) {
    const ProfileRecord full(profile_fixture("profile_full.json"));
    EXPECT_EQ(ids(overlay_tabs(full)),
              (std::vector<std::string>{"general", "services", "shops", "orders", "rentals", "globals"}));
    EXPECT_EQ(ids(page_tabs(full)),
              (std::vector<std::string>{"general", "globals", "services", "rentals", "shops", "orders"}));
    // The same "orders" tab has its own title in each view, and its own position: index 3 in the
    // overlay, 5 on the page.
    EXPECT_EQ(overlay_tabs(full)[3].title, "Exchange Orders");
    EXPECT_EQ(page_tabs(full)[5].title, "Orders");
    const ProfileRecord owner(profile_fixture("profile_owner.json"));
    // Only the overlay gives the owner a "settings" tab; the page's list for the same record goes
    // without it.
    EXPECT_EQ(ids(overlay_tabs(owner)), (std::vector<std::string>{"general", "orders", "globals", "settings"}));
    EXPECT_EQ(ids(page_tabs(owner)), (std::vector<std::string>{"general", "globals", "orders"}));
}

TEST(ProfileRecord, DefaultTabOfEachView) {
    // The three results are of different kinds: overlay is a tab id, page an index into page_tabs,
    // and option the index of the choice in the editor.
    struct Case {
        const char* default_tab;
        bool with_orders;
        const char* overlay;
        std::size_t page;
        std::size_t option;
    };
    // A saved tab that the record cannot show falls back to General in both views, yet the editor
    // still selects it: "Orders" without orders gives "general", 0 and 3. Matching is
    // case-sensitive, so "orders" counts as unknown.
    const Case cases[] = {
        {"Orders", true, "orders", 2, 3},
        {"Orders", false, "general", 0, 3},
        // "Globals" is General in the overlay (and its editor) but the Globals tab on the page.
        {"Globals", true, "general", 1, 0},
        {"orders", true, "general", 0, 0},
        {"Nonsense", true, "general", 0, 0},
    };
    for (const Case& c : cases) {
        Json reply{{"profile", {{"euName", "Jo"}, {"defaultTab", c.default_tab}}}};
        // A single order is enough to bring the Orders tab, which then comes after General and
        // Globals on the page, at index 2.
        if (c.with_orders) reply["orders"] = Json::array({{{"type", "BUY"}}});
        const ProfileRecord record(reply);
        EXPECT_EQ(overlay_default_tab(record, overlay_tabs(record)), c.overlay) << c.default_tab;
        EXPECT_EQ(page_default_tab(record, page_tabs(record)), c.page) << c.default_tab;
        EXPECT_EQ(default_tab_option(record), c.option) << c.default_tab;
    }
}

TEST(ProfileRecord, NamesScoresSocietyAndMembership) {
    const ProfileRecord full(profile_fixture("profile_full.json"));
    EXPECT_EQ(overlay_display_name(full, "opened"), "Jo Doe");
    // The overlay writes the score ungrouped with the rank after two blanks, while the page groups
    // the thousands.
    EXPECT_EQ(overlay_score_text(full.total_score(), full.total_rank()), "1234  (#5)");
    EXPECT_EQ(overlay_score_text(full.monthly_score(), full.monthly_rank()), "0");
    EXPECT_EQ(grouped_score_text(full.total_score()), "1,234");
    EXPECT_EQ(society_text_brackets(*full.society()), "Red Moon [RM]");
    EXPECT_EQ(society_text_parentheses(*full.society()), "Red Moon (RM)");
    // A society without an abbreviation shows its name alone, with no empty parentheses.
    EXPECT_EQ(society_text_parentheses({"Solo", ""}), "Solo");
    EXPECT_EQ(full.membership(), Membership::Member);
    EXPECT_EQ(ProfileRecord(profile_fixture("profile_owner.json")).membership(), Membership::Pending);
    // A society id of 0 means no membership, even when the record carries a society object.
    EXPECT_EQ(ProfileRecord(Json{{"profile", {{"societyId", 0}, {"society", {{"name", "X"}}}}}}).membership(),
              Membership::None);
}

TEST(ProfileRecord, SocialLinksInOrderWithTheirAddresses) {
    const ProfileRecord full(profile_fixture("profile_full.json"));
    const auto links = social_links(full);
    ASSERT_EQ(links.size(), 3u);
    // Discord has no page to open, so its address is empty and the tooltip offers to copy the name
    // instead.
    EXPECT_EQ(links[0], (SocialLink{SocialKind::Discord, "jo#1", "Copy Discord: jo#1", ""}));
    // "UC" followed by 22 more characters is taken as a channel id and gets a /channel/ address.
    // "UCabcd" below is too short for that and becomes a handle after "@".
    EXPECT_EQ(links[1].address, "https://www.youtube.com/channel/UCabcdefghijklmnopqrstuv");
    EXPECT_EQ(links[2].address, "https://www.twitch.tv/jotv");
    struct Case {
        const char* youtube;
        const char* address;
    };
    // The name is percent-encoded, so a "/" or "?" in it stays inside one path segment and cannot
    // change where the link leads. The tooltip keeps the name as typed.
    const Case cases[] = {
        {"UCabcd", "https://www.youtube.com/@UCabcd"},
        {"my channel", "https://www.youtube.com/@my%20channel"},
        {"../../evil?x", "https://www.youtube.com/@..%2F..%2Fevil%3Fx"},
    };
    for (const Case& c : cases) {
        const auto one = social_links(ProfileRecord(Json{{"profile", {{"socialYoutube", c.youtube}}}}));
        ASSERT_EQ(one.size(), 1u);
        EXPECT_EQ(one[0].address, c.address);
        EXPECT_EQ(one[0].tooltip, std::string("YouTube: ") + c.youtube);
    }
}

TEST(ProfileRecord, OrderLinesWithBothMarkupForms) {
    const ProfileRecord full(profile_fixture("profile_full.json"));
    const auto sells = orders_of_side(full.orders(), "SELL");
    const auto buys = orders_of_side(full.orders(), "BUY");
    ASSERT_EQ(sells.size(), 1u);
    ASSERT_EQ(buys.size(), 2u);  // the TRADE order is on neither side
    EXPECT_EQ(overlay_order_title(sells[0]), "Opalo  x2");
    // One order has two markup texts: the overlay writes a percentage even where the page shows an
    // absolute amount with a plus sign.
    EXPECT_EQ(sells[0].overlay_markup, "105%");
    EXPECT_EQ(sells[0].page_markup, "+105.00");  // a weapon without (L) is absolute
    EXPECT_EQ(sells[0].overlay_state, "Stale");
    EXPECT_EQ(sells[0].tone, StateTone::Warning);
    EXPECT_EQ(sells[0].detail, "Weapon \xC2\xB7 Calypso");
    EXPECT_EQ(overlay_order_title(buys[0]), "Land Deed");
    EXPECT_EQ(buys[0].page_markup, "+12.50");  // a Deed is absolute
    EXPECT_EQ(buys[0].overlay_state, "");
    EXPECT_EQ(buys[0].page_state, "Active");
    EXPECT_EQ(buys[1].overlay_markup, "101.5%");
    EXPECT_EQ(buys[1].page_markup, "101.5%");
    EXPECT_EQ(buys[1].overlay_state, "Closed");
    EXPECT_EQ(buys[1].tone, StateTone::Error);
    EXPECT_FALSE(buys[1].item_id);

    struct Case {
        Json markup;
        const char* overlay;
    };
    // The overlay writes a number as the JSON holds it, so 101.50 becomes "101.5%" but 105.0 keeps
    // its decimal. Null reads as 100, and text passes through with the sign added.
    const Case markups[] = {{105, "105%"}, {101.50, "101.5%"}, {105.0, "105.0%"}, {"text", "text%"}, {nullptr, "100%"}};
    for (const Case& c : markups) EXPECT_EQ(order_line(Json{{"markup", c.markup}}).overlay_markup, c.overlay);
    // A markup given as text keeps its own digits on the page and only gains the plus sign:
    // "+12.5", not "+12.50".
    EXPECT_EQ(order_line(Json{{"markup", "12.5"}, {"item_type", "Weapon"}}).page_markup, "+12.5");
    EXPECT_EQ(order_line(Json{{"quantity", 1}, {"item_name", "One"}}).item_name, "One");
    EXPECT_EQ(overlay_order_title(order_line(Json{{"quantity", 1}, {"item_name", "One"}})), "One");
    // An empty state counts as active on the page.
    EXPECT_EQ(order_line(Json{{"computed_state", ""}}).page_state, "Active");
}

TEST(ProfileRecord, AbsoluteMarkupRule) {
    struct Case {
        const char* type;
        const char* name;
        const char* sub_type;
        bool absolute;
    };
    // An empty type is not absolute. A limited item, marked by "(L)" in its name, is priced in
    // percent, where the same weapon or blueprint without the mark is absolute. A Material is
    // absolute only through its sub type, Deed or Share.
    const Case cases[] = {
        {"", "Anything", "", false},
        {"Weapon", "Opalo (L)", "", false},
        {"Weapon", "Opalo", "", true},
        {"Blueprint", "Opalo Blueprint (L)", "", false},
        {"Blueprint", "Opalo Blueprint", "", true},
        {"Material", "Land Deed", "Deed", true},
        {"Material", "Share", "Share", true},
        {"Material", "Wool", "", false},
        {"Weapon", "Ring (Level 5)", "", false},  // a parenthesised word starting with L is limited
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_absolute_markup_order(c.type, c.name, c.sub_type), c.absolute) << c.type << " " << c.name;
}

TEST(ProfileRecord, ServicesGroupByFirstOccurrence) {
    const auto groups = services_by_type(ProfileRecord(profile_fixture("profile_full.json")).services());
    // Groups appear in the order their type first occurs, and services inside a group keep the
    // record's order.
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].first, "A");
    ASSERT_EQ(groups[0].second.size(), 2u);
    EXPECT_EQ(groups[0].second[1]["title"], "Second A");
    EXPECT_EQ(groups[1].first, "B");
    EXPECT_EQ(groups[2].first, "Other");
    // A price may arrive as text; it is shown with two decimals, and one that is no number reads
    // as zero.
    EXPECT_EQ(rental_price_text(Json{{"price_per_day", "12.5"}}), "12.50 PED/day");
    EXPECT_EQ(rental_price_text(Json{{"price_per_day", "cheap"}}), "0.00 PED/day");
}

TEST(ProfileRecord, AvatarSourceAndWebLinks) {
    ProfileRecord full(profile_fixture("profile_full.json"));
    EXPECT_EQ(avatar_source(full, "https://q.example/"), "https://cdn.example/a.png");
    // With a custom image the address is built from the site's base and the user's id, 42 here,
    // and takes precedence over the picture address used before.
    full.set_has_custom_image(true);
    EXPECT_EQ(avatar_source(full, "https://q.example/"), "https://q.example/api/image/user/42");
    struct Case {
        std::string address;
        const char* expected;
    };
    // Trailing slashes of the base are dropped, a blank in a name becomes "~", and "/", "?" and
    // "#" are encoded so the name stays one segment. A name of ".." gives no address, since it
    // would be resolved as the parent path; in "abc/../x" the encoded slashes prevent that.
    const Case cases[] = {
        {user_page_address("https://q.example//", "Jo Doe"), "https://q.example/users/Jo~Doe"},
        {user_page_address("https://q.example", "a/b?c#d"), "https://q.example/users/a%2Fb%3Fc%23d"},
        {user_page_address("https://q.example", ".."), ""},
        {user_page_address("https://q.example", ""), ""},
        {society_page_address("https://q.example", "abc/../x"), "https://q.example/societies/abc%2F..%2Fx"},
        {player_globals_address("https://q.example", "Jo Doe"), "https://q.example/globals/player/Jo~Doe"},
        {exchange_item_address("https://q.example", "Weapon Amplifier", 7),
         "https://q.example/market/exchange/weapon-amplifier/7"},
        {service_address("https://q.example", 3), "https://q.example/services/3"},
        {shop_address("https://q.example", 3), "https://q.example/market/shops/3"},
        {rental_address("https://q.example", 3), "https://q.example/services/rentals/3"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.address, c.expected);
}

TEST(ProfileRecord, SavePayloadKeepsItsKeyOrderAndNulls) {
    const Json empty = profile_save_payload({"", "General", "", " ", "", ""});
    // Compares the written text, because comparing values would not show the key order. Sorted
    // keys would put socialTwitch before socialYoutube. An empty or blank field becomes null,
    // except the biography, which stays an empty text.
    EXPECT_EQ(empty.dump(),
              R"({"biographyHtml":"","defaultTab":"General","showcaseLoadoutCode":null,"socialDiscord":null,)"
              R"("socialYoutube":null,"socialTwitch":null})");
    // The biography is trimmed, escaped and wrapped in one paragraph with its inner line break
    // kept; the loadout code is trimmed too.
    const Json filled = profile_save_payload({"  a <b> & c\nnext  ", "Shops", " CODE ", "d", "y", "t"});
    EXPECT_EQ(filled["biographyHtml"], "<p>a &lt;b&gt; &amp; c\nnext</p>");
    EXPECT_EQ(filled["showcaseLoadoutCode"], "CODE");
    EXPECT_EQ(filled["defaultTab"], "Shops");
}

}  // namespace
}  // namespace quillane
