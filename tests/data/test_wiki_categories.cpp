// The category tables and the links derived from them.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "data/wiki_categories.h"
#include "data/wiki_columns.h"

namespace quillane::wiki {
namespace {

// The host carries no scheme, and the expected short links are this text followed directly by
// their path.
constexpr const char* HOST = "short.example";

TEST(WikiCategories, TablesHoldTheWebServicesStructure) {
    EXPECT_EQ(ITEMS_CATEGORIES.size(), 13u);
    EXPECT_EQ(INFO_CATEGORIES.size(), 9u);
    std::size_t subs = 0;
    // A set, because "Medical Tools" turns up at both levels and must be counted once.
    std::set<std::string> with_url;
    for (const auto* table : {&ITEMS_CATEGORIES, &INFO_CATEGORIES}) {
        for (const WikiCategory& category : *table) {
            if (category_url_prefix(category.title)) with_url.insert(category.title);
            // A category without sub-categories is a leaf itself, so there is nothing further to
            // walk.
            if (!category.sub_categories) continue;
            for (const WikiSubCategory& sub : *category.sub_categories) {
                ++subs;
                if (category_url_prefix(sub.title)) with_url.insert(sub.title);
                // Every sub-category is a leaf with a web path.
                EXPECT_TRUE(category_url_prefix(sub.title)) << sub.title;
                // find_category looks at top-level titles alone, so it must miss a sub-category's
                // title unless a top-level category shares it.
                EXPECT_EQ(find_category(sub.title) == nullptr, sub.title != "Medical Tools") << sub.title;
            }
        }
    }
    EXPECT_EQ(subs, 27u);
    // The 22 top-level titles less the four groups, and the sub-category titles: "Medical Tools"
    // names a group and its first sub-category, with one web path.
    EXPECT_EQ(with_url.size(), 44u);
    for (const char* group : {"Attachments", "Tools", "Consumables", "Furnishings"}) {
        EXPECT_FALSE(category_url_prefix(group)) << group;
        // The assertion stops the test on null, before the next line reads through the pointer.
        ASSERT_NE(find_category(group), nullptr);
        EXPECT_TRUE(find_category(group)->is_group());
    }
    EXPECT_EQ(section_for_category("Weapons"), "Items");
    EXPECT_EQ(section_for_category("Mobs"), "Information");
    // Sections are known for top-level titles; a sub-category gives an empty text.
    EXPECT_EQ(section_for_category("Weapon Amplifiers"), "");
    EXPECT_EQ(find_category("Search"), nullptr);
    // Every leaf of the column model is a category of these tables.
    for (const LeafData& leaf : LEAF_DATA_MAP) EXPECT_TRUE(category_url_prefix(leaf.title)) << leaf.title;
}

TEST(WikiCategories, NamesAreWrittenIntoLinksSafely) {
    struct Case {
        const char* name;
        const char* encoded;
    };
    // A space becomes "~", so a "~" in a name has to look different: it is escaped to %7E and its
    // percent sign is escaped again, giving %257E. Text outside ASCII is escaped byte by byte,
    // which turns the two UTF-8 bytes C3 A4 into %C3%A4.
    const std::vector<Case> cases = {
        {"", ""},
        {"Rifle A (L)", "Rifle~A~(L)"},
        {"a/b", "a%2Fb"},
        {"a~b", "a%257Eb"},
        {"\xC3\xA4", "%C3%A4"},
        {"&", "%26"},
        {"+", "%2B"},
        {"%", "%25"},
        {"-_.!*'()", "-_.!*'()"},
        {"a?b#c", "a%3Fb%23c"},
    };
    for (const Case& c : cases) EXPECT_EQ(encode_uri_safe(c.name), c.encoded) << c.name;
}

TEST(WikiCategories, ShortLinksFollowThePageThePathShows) {
    using Path = std::vector<std::string>;
    const std::string host = HOST;
    struct Case {
        Path path;
        std::optional<std::string> link;
    };
    // A group such as Attachments has no page of its own and so no link, also when the second part
    // is no known sub-category. Medical Tools is a group with a web path and does get one. A path
    // of four parts is judged by its last part alone, which makes "Weapons" there the same as the
    // plain category.
    const std::vector<Case> cases = {
        {{"Weapons"}, host + "/iw"},
        {{"Weapons", "Rifle A (L)"}, host + "/iw/Rifle~A~(L)"},
        {{"Mobs", "Atrox"}, host + "/nm/Atrox"},
        {{"Guides"}, host + "/ng"},
        {{"Attachments"}, std::nullopt},
        {{"Attachments", "Weapon Amplifiers"}, host + "/ij/weaponamplifiers"},
        {{"Attachments", "Weapon Amplifiers", "Amp A"}, host + "/ij/weaponamplifiers/Amp~A"},
        {{"Medical Tools"}, host + "/it/tools"},
        {{"Medical Tools", "Medical Tools"}, host + "/it/tools"},
        {{"Medical Tools", "Medical Chips", "Chip 1"}, host + "/it/chips/Chip~1"},
        {{"Tools", "Fishing Rods"}, host + "/io/fishingrods"},
        {{"Missions", "Atrox Chain"}, host + "/ni/Atrox~Chain"},
        {{"Armor Sets"}, host + "/ia"},
        {{"Search"}, std::nullopt},
        {{}, std::nullopt},
        {{"Attachments", "Nothing Such"}, std::nullopt},
        {{"A", "B", "C", "Weapons"}, host + "/iw"},
    };
    for (const Case& c : cases) {
        // The printed path names the failing case, since all cases share this line.
        EXPECT_EQ(get_short_url(c.path, HOST), c.link) << ::testing::PrintToString(c.path);
    }
}

TEST(WikiCategories, RoutesTryLongerPrefixesFirst) {
    const auto& routes = short_route_by_prefix();
    // The size is asserted first because front and back need a list that is not empty.
    ASSERT_EQ(routes.size(), 25u);
    EXPECT_EQ(routes.front().first, "/information/enumerations");
    EXPECT_EQ(routes.back().first, "/items");
    // A lookup that takes the first matching prefix needs this order: with "/items" ahead, it
    // would catch the paths under "/items/armors" as well.
    for (std::size_t i = 1; i < routes.size(); ++i) EXPECT_GE(routes[i - 1].first.size(), routes[i].first.size());
    // Equal lengths keep the table's order.
    const auto index = [&](const char* prefix) {
        for (std::size_t i = 0; i < routes.size(); ++i)
            if (routes[i].first == prefix) return i;
        return routes.size();
    };
    // Here the length decides, 16 characters against 13. The three pairs below are equally long
    // (18, 15 and 17), so they show that sorting leaves ties alone.
    EXPECT_LT(index("/items/armorsets"), index("/items/armors"));
    EXPECT_LT(index("/items/consumables"), index("/items/furnishings"));
    EXPECT_LT(index("/items/clothing"), index("/items/vehicles"));
    EXPECT_LT(index("/items/blueprints"), index("/information/mobs"));
}

TEST(WikiCategories, EditAndCreateLinks) {
    // The last argument tells mission chains from missions: both live under the same path, and
    // chains need the extra view parameter.
    EXPECT_EQ(edit_url("https://q.example", "Missions", "Atrox Chain", "missionchains"),
              "https://q.example/information/missions/Atrox~Chain?mode=edit&view=chains");
    // A sub-category's path includes its group, and a slash in the name is escaped so that it does
    // not start a new path segment.
    EXPECT_EQ(edit_url("https://q.example", "Weapon Amplifiers", "a/b", "weaponamplifiers"),
              "https://q.example/items/attachments/weaponamplifiers/a%2Fb?mode=edit");
    // Without a base address there is no link, and neither is there one for a group without a web
    // path.
    EXPECT_EQ(edit_url("", "Weapons", "x", "weapons"), std::nullopt);
    EXPECT_EQ(edit_url("https://q.example", "Attachments", "x", "weapons"), std::nullopt);
    EXPECT_EQ(create_url("https://q.example", "Weapons"), "https://q.example/items/weapons?mode=create");
    EXPECT_EQ(create_url("https://q.example", "Tools"), std::nullopt);
    EXPECT_EQ(create_url("", "Weapons"), std::nullopt);
}

TEST(WikiCategories, PathsNameTheirCategoryAndEntity) {
    using Path = std::vector<std::string>;
    EXPECT_FALSE(resolve_wiki_path({}));
    // A failed assertion leaves just this lambda, so the other paths are still checked, and the
    // optional is not read when it is empty.
    const auto check = [](const Path& path, const std::string& category, std::optional<std::string> entity) {
        const auto target = resolve_wiki_path(path);
        ASSERT_TRUE(target);
        EXPECT_EQ(target->category, category);
        EXPECT_EQ(target->entity, entity);
    };
    check({"Tools"}, "Tools", std::nullopt);
    // The second part is first tried as a sub-category of the first. Refiners is one, while
    // "Rifle" under Tools is not and becomes the entity.
    check({"Tools", "Refiners"}, "Refiners", std::nullopt);
    check({"Weapons", "Rifle"}, "Weapons", "Rifle");
    check({"Tools", "Rifle"}, "Tools", "Rifle");
    check({"Tools", "Refiners", "R1"}, "Refiners", "R1");
    // A path of this depth is reduced to its last part as the category, with no entity.
    check({"a", "b", "c", "d"}, "d", std::nullopt);
}

}  // namespace
}  // namespace quillane::wiki
