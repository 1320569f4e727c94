// The Acquisition and Usage tabs' sections and the description's waypoint links.
#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>
#include <vector>

#include "data/detail_sources.h"

namespace quillane::wiki {

namespace {

// Joining label and pill with a slash lets one vector comparison check the number of sections,
// their order and both texts of each.
std::vector<std::string> labels(const std::vector<SourceSection>& sections) {
    std::vector<std::string> out;
    for (const SourceSection& s : sections) out.push_back(s.label + "/" + s.pill);
    return out;
}

// The spans and their labels as the regular expressions they were first found with (recursive, so
// only for short texts): the links are built as waypoint_links builds them.
std::string reference_waypoint_links(const std::string& text, std::string_view accent) {
    // Group 1 holds the attributes before data-waypoint, group 2 its value, group 3 the attributes
    // after it and group 4 the content up to the nearest closing tag. The value may hold a >
    // because only a quote ends it. The \b before data-waypoint rejects _data-waypoint, since an
    // underscore and a letter have no word boundary between them, and [\s\S] lets the content run
    // over line breaks.
    static const std::regex span(R"re(<span\b([^>]*?)\bdata-waypoint="([^"]*)"([^>]*)>([\s\S]*?)</span\s*>)re",
                                 std::regex::icase);
    static const std::regex label_attribute(R"re(\bdata-label="([^"]*)")re", std::regex::icase);
    std::string out;
    auto last = text.cbegin();
    // Text between two matches is copied as it stands, and last then jumps past the whole span so
    // that its tags and content are not copied as well.
    for (std::sregex_iterator it(text.cbegin(), text.cend(), span), end; it != end; ++it) {
        const std::smatch& match = *it;
        out.append(last, match[0].first);
        last = match[0].second;
        // Each link as the function under test makes it from the same waypoint and label.
        const std::string attributes = match[1].str() + " " + match[3].str();
        // The label is chosen in order: data-label, then non-empty content, then none. An empty
        // data-label still matches, so it wins over the content and leaves the link labelled with
        // an empty text.
        std::string label;
        bool labelled = true;
        if (std::smatch found; std::regex_search(attributes, found, label_attribute)) label = found[1].str();
        else if (match[4].length() > 0) label = match[4].str();
        else labelled = false;
        // A labelled span gets the one-letter content L, so the link made from it ends in "L</a>".
        // Those are the five characters the next statement cuts off before it adds the real label
        // and closes the tag again. Without a label the link is taken whole, as its text then
        // comes from the waypoint.
        const std::string alone = waypoint_links(
            "<span data-waypoint=\"" + match[2].str() + "\">" + (labelled ? "L" : "") + "</span>", accent);
        out += labelled ? alone.substr(0, alone.size() - 5) + label + "</a>" : alone;
    }
    // With no match last is still at the start, so the whole text comes back unchanged.
    out.append(last, text.cend());
    return out;
}

}  // namespace

TEST(DetailSources, WaypointLinksFindTheSpansTheFirstPatternsFoundOnRandomMarkup) {
    // Besides whole tags the pieces hold near misses: <spanx and _data-waypoint, which must not
    // count, a closing tag without its >, and one in capitals with a line break before the >.
    // Joined at random they also give unclosed quotes and nested spans.
    const std::vector<std::string> pieces{"<span",
                                          "<SPAN ",
                                          " ",
                                          ">",
                                          "</span>",
                                          "</span",
                                          "</SPAN \n>",
                                          "data-waypoint=\"",
                                          "\"",
                                          "x",
                                          "data-label=\"",
                                          "-",
                                          "a",
                                          "\n",
                                          "<b>",
                                          "_data-waypoint=\"",
                                          "<spanx ",
                                          "'",
                                          "=",
                                          "<span data-waypoint=\"",
                                          "\">",
                                          " data-label=\"l\""};
    // The fixed seed makes a failing round come up again on the next run with the same standard
    // library. The distributions may draw other numbers under another one.
    std::mt19937 random(209);
    std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(1, 20);
    int linked = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string html;
        for (int k = length(random); k > 0; --k) html += pieces[piece(random)];
        const std::string out = waypoint_links(html, "#0cf");
        ASSERT_EQ(out, reference_waypoint_links(html, "#0cf")) << html;
        // Adds one for each round whose output differs from its input. Without this count the test
        // could pass on texts that hold no complete span at all.
        linked += out != html;
    }
    EXPECT_GT(linked, 1000);  // the pieces make spans often enough to matter
}

// No time is measured: a scan that recurses for each character or starts over from each tag would
// show up here as a crash or a very long run. The sizes are 100 KiB and 1 MiB.
TEST(DetailSources, WaypointLinksFinishOnLongDescriptions) {
    for (std::size_t size : {std::size_t{100} << 10, std::size_t{1} << 20}) {
        const std::string content(size, 'c');
        const std::string one =
            waypoint_links("<span data-waypoint=\"[Calypso, 1, 2, 3, X]\">" + content + "</span>", "#0cf");
        EXPECT_TRUE(one.ends_with(content + "</a>"));
        // None of these repeats ever completes a waypoint span: two never reach a >, one has a
        // closing tag cut short and one has no waypoint. The text must come back untouched, though
        // it offers a new possible start every few characters.
        for (const std::string& repeated : {std::string("<span "), std::string("<span data-waypoint=\"x\" "),
                                            std::string("<span data-waypoint=\"x\">y</spa"), std::string("<span>")}) {
            std::string html;
            while (html.size() < size) html += repeated;
            EXPECT_EQ(waypoint_links(html, "#0cf"), html) << repeated;
        }
    }
}

// The record lists its keys in another order than the expected sections, so the order comes from
// the function: RefiningRecipes stands first in the record and last in the result. MissionRewards
// adds no section.
TEST(DetailSources, AcquisitionSectionsKeepTheirOrderAndInfoTexts) {
    const Json record = Json::parse(R"json({
        "RefiningRecipes": [{"Product": {"Name": "Lysterium Ingot"}, "Ingredients": []}],
        "ShopListings": [{"Shop": {"Name": "Tuck Shop", "Planet": {"Name": "Arkadia"}}, "Markup": 112.6},
                         {"Shop": {"Name": "Corner"}, "Markup": 0}],
        "Loots": [{"Mob": {"Name": "Atrox"}, "Maturity": {"Name": "Old"}, "Frequency": "Often"},
                  {"Mob": {}}],
        "VendorOffers": [{"Vendor": {"Name": "Trader"}, "IsLimited": true},
                         {"Vendor": {"Name": "Smith", "Planet": {"Name": "Calypso"}}, "IsLimited": false}],
        "Blueprints": [{"Name": "Opalo Blueprint", "Properties": {"Level": 3}, "Profession": {"Name": "Weaponsmith"}},
                       {"Name": "Plain Blueprint", "Properties": {"Level": 0}}],
        "BlueprintDrops": [{"Name": "Next Blueprint", "Properties": {"Level": 12}}],
        "MissionRewards": [{"Name": "ignored"}]})json");
    const std::vector<SourceSection> sections = acquisition_sections(record);
    EXPECT_EQ(labels(sections),
              (std::vector<std::string>{"Vendors/Vendors", "Loot Sources/Loot", "Market/Market", "Crafted By/Crafted",
                                        "BP Discovery/BP Disc.", "Refined From/Refined"}));
    EXPECT_EQ(sections[0].rows[0], (LinkRow{"Trader", " (Ltd)", Json{{"Name", "Trader"}, {"Type", "Vendor"}}, ""}));
    EXPECT_EQ(sections[0].rows[1].info, " \u2014 Calypso");
    EXPECT_EQ(sections[1].rows[0].info, "Old (Often)");
    // A mob without a name still gets a row, with a question mark for its name and null for its
    // link target.
    EXPECT_EQ(sections[1].rows[1], (LinkRow{"?", "", nullptr, ""}));
    // The markup is rounded to a whole percent, 112.6 to 113. A shop has a null target even when
    // its name is known, unlike the vendor above.
    EXPECT_EQ(sections[2].rows[0], (LinkRow{"Tuck Shop", " 113% \u2014 Arkadia", nullptr, ""}));
    // A markup of 0 counts as none, so no "0%" is shown. Level 0 of the plain blueprint below is
    // left out in the same way.
    EXPECT_EQ(sections[2].rows[1].info, "");
    EXPECT_EQ(sections[3].rows[0].info, "L3 (Weaponsmith)");
    EXPECT_EQ(sections[3].rows[1].info, "");
    EXPECT_EQ(sections[4].rows[0].info, "L12");
    EXPECT_FALSE(sections[5].link_product);
    EXPECT_TRUE(acquisition_sections(Json::object()).empty());
}

// Bare has an empty price list and gets no row. Trader gets one row for itself and one for each
// price that names an item, so the price holding only an amount is dropped and three rows remain.
TEST(DetailSources, UsageListsVendorCurrencyOnlyForOffersWithPrices) {
    const Json record = Json::parse(R"json({
        "Blueprints": [{"Name": "Ingot BP", "Properties": {"Level": 2}, "Amount": 5}],
        "Missions": [{"Name": "Hunt", "Properties": {"Type": "Daily"}, "Planet": {"Name": "Calypso"}}],
        "VendorOffers": [{"Vendor": {"Name": "Bare"}, "Prices": []},
                         {"Vendor": {"Name": "Trader", "Planet": {"Name": "Arkadia"}},
                          "Prices": [{"Item": {"Name": "Opalo", "Properties": {"Type": "Weapon"}}, "Amount": 1},
                                     {"Item": {"Name": "Shrapnel"}, "Amount": 0}, {"Amount": 3}]}],
        "RefiningRecipes": [{"Product": {"Name": "Ingot"}}]})json");
    const std::vector<SourceSection> sections = usage_sections(record);
    EXPECT_EQ(labels(sections), (std::vector<std::string>{"Blueprints/Blueprints", "Missions/Missions",
                                                          "Vendor Currency/Vendor", "Refining/Refined"}));
    EXPECT_EQ(sections[0].rows[0].info, "L2 x5");
    EXPECT_EQ(sections[1].rows[0].info, "Daily (Calypso)");
    const std::vector<LinkRow>& currency = sections[2].rows;
    ASSERT_EQ(currency.size(), 3u);
    // The dash has no space before it here, while the vendor rows of the acquisition sections
    // start their info with one.
    EXPECT_EQ(currency[0], (LinkRow{"Trader", "\u2014 Arkadia", Json{{"Name", "Trader"}, {"Type", "Vendor"}}, ""}));
    EXPECT_EQ(currency[1], (LinkRow{"  \u2192 Opalo", "x1", Json{{"Name", "Opalo"}, {"Type", "Weapon"}}, ""}));
    // An amount of 0 leaves the info empty, and an item without a type is linked as a Material.
    EXPECT_EQ(currency[2], (LinkRow{"  \u2192 Shrapnel", "", Json{{"Name", "Shrapnel"}, {"Type", "Material"}}, ""}));
    // The refining section links the product here, but not among the acquisition sections, where
    // the same flag is false.
    EXPECT_TRUE(sections[3].link_product);

    EXPECT_TRUE(usage_sections(Json::parse(R"json({"VendorOffers": [{"Vendor": {"Name": "Bare"}}]})json")).empty());
}

// A < alone is not enough, nor is an empty <>. An empty pair also does not end the search, so a
// real tag later in the text still counts.
TEST(DetailSources, HtmlNeedsATagWithSomethingInside) {
    struct Case {
        const char* text;
        bool html;
    };
    for (const Case& c : {Case{"plain text", false}, Case{"a < b and more", false}, Case{"<>", false},
                          Case{"x <> y <b>", true}, Case{"<p>text</p>", true}})
        EXPECT_EQ(looks_like_html(c.text), c.html) << c.text;
}

TEST(DetailSources, WaypointSpansBecomeCopyLinksWithTheWaypointEscaped) {
    // The three spans take their link text from different places: the first from the waypoint, as
    // it has neither label nor content, the second from data-label although it has content, and
    // the third from its content.
    const std::string out = waypoint_links(
        "Go <SPAN class=\"wp\" data-waypoint=\"[Calypso, 1, 2, 100, A&amp;B]\"></SPAN> or "
        "<span data-waypoint=\"[Arkadia, 5, 6, 100, Camp]\" data-label=\"the camp\">x</span> or "
        "<span data-waypoint=\"[Cyrene, 7, 8, 100, <b>&]\">\nCyrene\n</span>.",
        "#00ccff");
    // The &amp; already in the attribute appears once in the link and in the title, not escaped a
    // second time to &amp;amp;.
    EXPECT_NE(out.find("<a href=\"waypoint:[Calypso, 1, 2, 100, A&amp;B]\" "
                       "title=\"Click to copy waypoint: /wp [Calypso, 1, 2, 100, A&amp;B]\""),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(">\u29c9 [Calypso, 1, 2, 100, A&amp;B]</a>"), std::string::npos) << out;
    EXPECT_NE(out.find(">\u29c9 the camp</a>"), std::string::npos) << out;
    // The raw <b>& inside the quotes is escaped, and its > does not end the opening tag early.
    EXPECT_NE(out.find("waypoint:[Cyrene, 7, 8, 100, &lt;b&gt;&amp;]\""), std::string::npos) << out;
    EXPECT_NE(out.find(">\u29c9 \nCyrene\n</a>."), std::string::npos) << out;
    EXPECT_EQ(out.find("span"), std::string::npos) << out;
    EXPECT_EQ(out.substr(0, 3), "Go ");
}

}  // namespace quillane::wiki
