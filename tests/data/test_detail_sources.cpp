// The Acquisition and Usage tabs' sections and the description's waypoint links.
#include <gtest/gtest.h>

#include "data/detail_sources.h"

namespace quillane::wiki {

namespace {

std::vector<std::string> labels(const std::vector<SourceSection>& sections) {
    std::vector<std::string> out;
    for (const SourceSection& s : sections) out.push_back(s.label + "/" + s.pill);
    return out;
}

}  // namespace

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
    EXPECT_EQ(sections[1].rows[1], (LinkRow{"?", "", nullptr, ""}));
    EXPECT_EQ(sections[2].rows[0], (LinkRow{"Tuck Shop", " 113% \u2014 Arkadia", nullptr, ""}));
    EXPECT_EQ(sections[2].rows[1].info, "");
    EXPECT_EQ(sections[3].rows[0].info, "L3 (Weaponsmith)");
    EXPECT_EQ(sections[3].rows[1].info, "");
    EXPECT_EQ(sections[4].rows[0].info, "L12");
    EXPECT_FALSE(sections[5].link_product);
    EXPECT_TRUE(acquisition_sections(Json::object()).empty());
}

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
    EXPECT_EQ(currency[0], (LinkRow{"Trader", "\u2014 Arkadia", Json{{"Name", "Trader"}, {"Type", "Vendor"}}, ""}));
    EXPECT_EQ(currency[1], (LinkRow{"  \u2192 Opalo", "x1", Json{{"Name", "Opalo"}, {"Type", "Weapon"}}, ""}));
    EXPECT_EQ(currency[2], (LinkRow{"  \u2192 Shrapnel", "", Json{{"Name", "Shrapnel"}, {"Type", "Material"}}, ""}));
    EXPECT_TRUE(sections[3].link_product);

    EXPECT_TRUE(usage_sections(Json::parse(R"json({"VendorOffers": [{"Vendor": {"Name": "Bare"}}]})json")).empty());
}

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
    const std::string out = waypoint_links(
        "Go <SPAN class=\"wp\" data-waypoint=\"[Calypso, 1, 2, 100, A&amp;B]\"></SPAN> or "
        "<span data-waypoint=\"[Arkadia, 5, 6, 100, Camp]\" data-label=\"the camp\">x</span> or "
        "<span data-waypoint=\"[Cyrene, 7, 8, 100, <b>&]\">\nCyrene\n</span>.",
        "#00ccff");
    EXPECT_NE(out.find("<a href=\"waypoint:[Calypso, 1, 2, 100, A&amp;B]\" "
                       "title=\"Click to copy waypoint: /wp [Calypso, 1, 2, 100, A&amp;B]\""),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(">\u29c9 [Calypso, 1, 2, 100, A&amp;B]</a>"), std::string::npos) << out;
    EXPECT_NE(out.find(">\u29c9 the camp</a>"), std::string::npos) << out;
    EXPECT_NE(out.find("waypoint:[Cyrene, 7, 8, 100, &lt;b&gt;&amp;]\""), std::string::npos) << out;
    EXPECT_NE(out.find(">\u29c9 \nCyrene\n</a>."), std::string::npos) << out;
    EXPECT_EQ(out.find("span"), std::string::npos) << out;
    EXPECT_EQ(out.substr(0, 3), "Go ");
}

}  // namespace quillane::wiki
