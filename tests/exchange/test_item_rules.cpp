// The item rules of the player market (kinds of item, markup kind, TT and unit prices, categories)
// and the valuation of inventory entries, over the hand-written SlimItems of tests/exchange/data.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "exchange/order_utils.h"
#include "exchange_data.h"

namespace quillane {
namespace {

using testing::exchange_data;

// Only for failure messages: an absent amount reads "none", which keeps it apart from 0.
std::string shown(const std::optional<double>& value) { return value ? std::to_string(*value) : "none"; }

// Presence is compared first, and its ASSERT leaves this helper before an empty optional could be
// dereferenced. It leaves only the helper, so the calling loop goes on with its next row. The
// tolerance is there because sums and percentages in floating point are seldom exact.
void expect_amount(const std::optional<double>& actual, const std::optional<double>& expected,
                   const std::string& what) {
    ASSERT_EQ(actual.has_value(), expected.has_value()) << what << ": " << shown(actual) << " vs " << shown(expected);
    if (expected) {
        EXPECT_NEAR(*actual, *expected, 1e-9) << what;
    }
}

class ItemRules : public ::testing::Test {
protected:
    // "none" stands for an item that was not found and yields a null value. Any other name must
    // exist in the fixture: at() throws on a misspelt one, where a silent null would let the wrong
    // rule pass. Both branches return references to members, valid as long as the fixture.
    const Json& slim(const std::string& name) const {
        if (name == "none") return none_;
        return items_.at(name);
    }
    Json items_ = exchange_data("slim_items.json");
    Json none_;
};

TEST_F(ItemRules, KindsOfItemAndTheirMarkupKind) {
    struct Case {
        const char* item;
        bool blueprint, non_l, pet, stackable, condition, tierable, gendered, percent;
    };
    // Limited items differ from their plain counterparts in more than one column. The limited
    // weapon only changes to percent markup, but the limited blueprint also becomes stackable and
    // loses its condition. The deed shows that stackable does not imply percent. An unknown type
    // and a null item answer false throughout.
    const Case cases[] = {
        // item               bp     non-L  pet    stack  cond   tier   gender percent
        {"material", false, false, false, true, false, false, false, true},
        {"deed", false, false, false, true, false, false, false, false},
        {"weapon", false, false, false, false, true, true, false, false},
        {"weapon_limited", false, false, false, false, true, true, false, true},
        {"plating", false, false, false, false, true, false, false, false},
        {"blueprint", true, true, false, false, true, false, false, false},
        {"blueprint_limited", true, false, false, true, false, false, false, true},
        {"pet_nutrio", false, false, true, false, true, false, false, false},
        {"armor_set", false, false, false, false, true, true, true, false},
        {"unknown_type", false, false, false, false, false, false, false, false},
        {"none", false, false, false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        const Json& item = slim(c.item);
        EXPECT_EQ(is_blueprint(item), c.blueprint) << c.item;
        EXPECT_EQ(is_blueprint_non_l(item), c.non_l) << c.item;
        EXPECT_EQ(is_pet(item), c.pet) << c.item;
        EXPECT_EQ(is_stackable(item), c.stackable) << c.item;
        EXPECT_EQ(item_has_condition(item), c.condition) << c.item;
        EXPECT_EQ(is_item_tierable(item), c.tierable) << c.item;
        EXPECT_EQ(is_gendered(item), c.gendered) << c.item;
        EXPECT_EQ(is_percent_markup(item), c.percent) << c.item;
        // Absolute is the exact opposite of percent, so an unknown or null item counts as
        // absolute.
        EXPECT_EQ(is_absolute_markup(item), !c.percent) << c.item;
    }
}

TEST_F(ItemRules, MaximumAndUnitTt) {
    // The maximum depends on the item alone, while the unit TT also reads the entry's details. A
    // blueprint that is not limited has no maximum, and its unit TT is the rating divided by 100:
    // 50, as number or text, gives 0.5. A range, 0 or null gives no amount, not 0. The weapon
    // ignores a rating and stays at 2.5.
    const struct {
        const char* item;
        // nullptr becomes JSON null here and stands for an entry without details.
        Json details;
        std::optional<double> max_tt, unit_tt;
    } cases[] = {
        {"material", nullptr, 1.0, 1.0},
        {"deed", nullptr, 0.5, 0.5},
        // A limited blueprint is worth 0.01 whatever `v` says.
        {"blueprint_limited", nullptr, 0.01, 0.01},
        // A blueprint that is not limited takes its TT from the quality rating alone.
        {"blueprint", {{"QualityRating", 50}}, std::nullopt, 0.5},
        {"blueprint", {{"QualityRating", "50"}}, std::nullopt, 0.5},
        {"blueprint", {{"QualityRating", "40-49"}}, std::nullopt, std::nullopt},
        {"blueprint", {{"QualityRating", 0}}, std::nullopt, std::nullopt},
        {"blueprint", {{"QualityRating", nullptr}}, std::nullopt, std::nullopt},
        {"pet_nutrio", nullptr, 25.0, 25.0},
        {"pet_bare", nullptr, 100.0, 100.0},
        {"weapon", {{"QualityRating", 50}}, 2.5, 2.5},
        {"none", nullptr, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // Several rows share the blueprint, so the details are put into the message to tell them
        // apart.
        const std::string what = std::string(c.item) + " " + c.details.dump();
        expect_amount(get_max_tt(slim(c.item)), c.max_tt, what + " max");
        expect_amount(get_unit_tt(slim(c.item), c.details), c.unit_tt, what + " unit");
    }
}

TEST_F(ItemRules, UnitPriceOfAnInventoryEntry) {
    // Percent markup multiplies: the limited weapon at 150 with a current TT of 2 costs 3.
    // Absolute markup is added: the weapon at +2 costs 1.5 + 2 = 3.5, or 2.5 + 2 = 4.5 from its
    // maximum when the current TT is absent. A blueprint without a TT costs its markup alone.
    // Without a markup or an item there is no price.
    const struct {
        const char* item;
        std::optional<double> markup, current_tt, price;
    } cases[] = {
        {"material", 120, std::nullopt, 1.2},
        // A stack is priced from its maximum TT.
        {"material", 120, 5.0, 1.2},
        {"deed", 5, std::nullopt, 5.5},
        {"weapon", 2, 1.5, 3.5},
        {"weapon", 2, std::nullopt, 4.5},
        {"weapon_limited", 150, 2.0, 3.0},
        {"blueprint", 2, 0.5, 2.5},
        {"blueprint", 2, std::nullopt, 2.0},
        {"blueprint_limited", 200, std::nullopt, 0.02},
        {"unknown_type", 1, std::nullopt, 2.0},
        {"weapon", std::nullopt, 1.0, std::nullopt},
        {"none", 120, 1.0, std::nullopt},
    };
    for (const auto& c : cases)
        expect_amount(compute_unit_price(slim(c.item), c.markup, c.current_tt), c.price,
                      std::string(c.item) + " at " + shown(c.markup) + " current " + shown(c.current_tt));
}

TEST_F(ItemRules, UnitPriceAndValueOfAnOrder) {
    // A set adds the markup once, not per plate: 7 * 2 + 10 = 24, while six plates are priced as a
    // single one, 2 + 10 = 12. Either a quantity of 7 or is_set marks a set, and both together do
    // not multiply further. is_set must be a real true; the text "yes" is not accepted.
    const struct {
        const char* item;
        double markup;
        Json order;
        // The value is the order's TT without markup. For plates it stays at one plate's 2.0 even
        // when the price is that of a set.
        std::optional<double> price, value;
    } cases[] = {
        // A full set of plates: seven plates at 2 PED and +10.
        {"plating", 10, {{"quantity", 7}}, 24.0, 2.0},
        {"plating", 10, {{"quantity", 6}}, 12.0, 2.0},
        {"plating", 10, {{"quantity", 1}, {"details", {{"is_set", true}}}}, 24.0, 2.0},
        {"plating", 10, {{"quantity", 7}, {"details", {{"is_set", true}}}}, 24.0, 2.0},
        {"plating", 10, {{"quantity", 0}}, 12.0, 2.0},
        {"plating", 10, {{"details", {{"is_set", "yes"}}}}, 12.0, 2.0},
        {"weapon", 5, {{"details", {{"CurrentTT", 1.75}}}}, 6.75, 1.75},
        {"weapon", 5, {{"details", {{"CurrentTT", "1.5"}}}}, 6.5, 1.5},
        {"weapon", 5, {{"details", {{"CurrentTT", "nan"}}}}, 7.5, 2.5},
        {"blueprint", 2, {{"details", {{"QualityRating", 50}}}}, 2.5, 0.5},
        // A buy order's range text: no value, and the markup alone as price.
        {"blueprint", 2, {{"details", {{"QualityRating", "40-49"}}}}, 2.0, std::nullopt},
        {"material", 120, {{"quantity", 10}, {"details", {{"CurrentTT", 5}}}}, 1.2, 5.0},
        {"none", 12, {{"details", {{"CurrentTT", 3.2}}}}, std::nullopt, 3.2},
        {"none", 12, Json::object(), std::nullopt, std::nullopt},
    };
    // CurrentTT may be a number or numeric text, but "nan" is refused and the weapon falls back to
    // its maximum: 2.5 + 5 = 7.5. For the stack of 10 the two results part: the price is 120 % of
    // 1 PED per unit, 1.2, and the value is the CurrentTT of 5. With a null item the price is
    // absent, yet a CurrentTT still gives a value.
    for (const auto& c : cases) {
        const std::string what = std::string(c.item) + " " + c.order.dump();
        expect_amount(compute_order_unit_price(slim(c.item), c.markup, c.order), c.price, what + " price");
        expect_amount(get_order_value(slim(c.item), c.order), c.value, what + " value");
    }
    // The table's markup is a plain double and cannot be absent, so that case is checked apart: a
    // known item without a markup has no price.
    expect_amount(compute_order_unit_price(slim("weapon"), std::nullopt, Json::object()), std::nullopt, "no markup");
}

TEST(ItemCategories, TopCategoryOfEveryKindOfType) {
    // Types are matched with their exact case: "weapon" in lower case falls to "Other", like an
    // empty or unknown type.
    const struct {
        const char* type;
        const char* category;
        int order;
    } cases[] = {
        {"Weapon", "Weapons", 0},
        {"MindforceImplant", "Weapons", 0},
        {"ArmorPlating", "Armor", 1},
        {"Tool", "Tools", 2},
        {"Refiner", "Tools", 2},
        {"Enhancer", "Enhancers", 3},
        {"Clothing", "Clothes", 4},
        {"BlueprintBook", "Blueprints", 5},
        {"Material", "Materials", 6},
        {"Capsule", "Consumables", 7},
        {"Vehicle", "Vehicles", 8},
        {"Pet", "Pets", 9},
        {"SkillImplant", "Skill Implants", 10},
        {"Sign", "Furnishings", 11},
        {"Strongbox", "Strongboxes", 12},
        {"Gizmo", "Other", 13},
        {"", "Other", 13},
        {"weapon", "Other", 13},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(get_top_category(c.type), c.category) << c.type;
        // The number is looked up from the category and not from the type, so this checks that the
        // two lookups agree on the category's spelling.
        EXPECT_EQ(get_category_order(get_top_category(c.type)), c.order) << c.type;
    }
    // A name that is no category at all sorts last, level with "Other".
    EXPECT_EQ(get_category_order("Nothing"), 13);
    EXPECT_EQ(ALL_CATEGORIES.back(), "Other");
    // "Other" closes the full list and accounts for the one name it has more than CATEGORY_ORDER.
    EXPECT_EQ(ALL_CATEGORIES.size(), CATEGORY_ORDER.size() + 1);
}

TEST(IngameLookup, TakesTheStartPeriodOrTheNextLongerOne) {
    const Json rows = exchange_data("snapshots.json");
    // Each row's price is the first one present at the start period or beyond. For the oil, 1d
    // gives 121, 7d gives 119 and 365d gives 105; at 3650d nothing is left and its name drops out
    // of the result. The start "2d" gives what 1d gives, 121, and not the 119 of 7d.
    const struct {
        const char* start;
        IngameLookup expected;
    } cases[] = {
        // A later row of the same name replaces an earlier one.
        {"1d", {{"Animal Oil Residue", 121}, {"Opalo", 130}}},
        {"7d", {{"Animal Oil Residue", 119}, {"Opalo", 130}}},
        // The second row has nothing from a year on: the first one stays.
        {"365d", {{"Animal Oil Residue", 105}, {"Opalo", 130}}},
        {"3650d", {{"Opalo", 130}}},
        {"2d", {{"Animal Oil Residue", 121}, {"Opalo", 130}}},
    };
    for (const auto& c : cases) EXPECT_EQ(build_ingame_lookup(rows, c.start), c.expected) << c.start;
    // Shorter periods than the start are never read.
    const Json one =
        Json::array({{{"item_name", "Oil"}, {"markup_1d", 120}, {"markup_7d", nullptr}, {"markup_30d", 110}}});
    // markup_7d is null, so the search goes on to 30 days and finds 110. The 120 of one day is not
    // used as a substitute.
    EXPECT_EQ(build_ingame_lookup(one, "7d"), (IngameLookup{{"Oil", 110}}));
    // Anything but a list of rows, here an object, gives an empty lookup and no error.
    EXPECT_TRUE(build_ingame_lookup(Json::object()).empty());
}

class Valuation : public ItemRules {
protected:
    // The base fixture has loaded items_ by now. Its members are keyed by fixture name, while the
    // lookup is made from a plain list, so the values are copied into one first. list_ is declared
    // before lookup_ and so outlives it.
    Valuation() {
        for (const auto& [name, item] : items_.items()) list_.push_back(item);
        lookup_ = make_item_lookup(list_);
    }
    Json list_ = Json::array();
    ItemLookup lookup_;
};

TEST_F(Valuation, EveryPriceSourceInItsOrder) {
    const IngameLookup ingame{{"Animal Oil Residue", 150}};
    // A price of 0 in the game means no price, unlike a custom markup of 0, which is a decision
    // and makes the total 0.
    const IngameLookup zero{{"Animal Oil Residue", 0}};
    // The order is custom markup, in-game price, exchange price, then the bare TT as "default".
    // The deed at the exchange comes to (0.5 + 130) * 2 = 261. The blueprint of rating 80 at +5
    // comes to 0.8 + 5 = 5.8 though its own TT stays absent. An entry without a matching item
    // ignores even a markup stored under its id and is worth its value, if it has one.
    const struct {
        const char* name;
        Json item;
        MarkupLookup markups;
        // Null means that no in-game prices are supplied at all.
        const IngameLookup* ingame;
        // tt describes the entry itself and does not always feed the total: the first stack
        // reports its own 9.5, yet its total is 10 * 1 * 1.2 = 12.
        std::optional<double> tt, total;
        const char* source;
    } cases[] = {
        // A 10-unit stack whose own TT is 9.5, at the exchange's 120 % on 1 PED per unit.
        {"stack at the exchange",
         {{"item_id", 101}, {"quantity", 10}, {"value", 9.5}},
         {},
         nullptr,
         9.5,
         12.0,
         "exchange"},
        {"custom 0 counts", {{"item_id", 101}, {"quantity", 10}}, {{101, 0}}, nullptr, 10.0, 0.0, "custom"},
        {"in-game", {{"item_id", 101}, {"quantity", 10}}, {}, &ingame, 10.0, 15.0, "ingame"},
        {"in-game 0 passed over", {{"item_id", 101}, {"quantity", 10}}, {}, &zero, 10.0, 12.0, "exchange"},
        {"weapon without any price", {{"item_id", 103}, {"value", 1.5}}, {}, &ingame, 1.5, 1.5, "default"},
        // `w` is 0: the median is the market price, on an absolute Deed.
        {"deed", {{"item_id", 102}, {"quantity", 2}}, {}, nullptr, 1.0, 261.0, "exchange"},
        {"blueprint QR 80 at +5",
         {{"item_id", 106}, {"details", {{"QualityRating", 80}}}},
         {{106, 5}},
         nullptr,
         std::nullopt,
         5.8,
         "custom"},
        {"blueprint without QR", {{"item_id", 106}}, {{106, 5}}, nullptr, std::nullopt, 5.0, "custom"},
        {"pet", {{"item_id", 108}}, {}, nullptr, 25.0, 25.0, "default"},
        {"unmatched with value",
         {{"item_id", 0}, {"value", 3}, {"container", ""}},
         {{0, 200}},
         nullptr,
         3.0,
         3.0,
         "default"},
        {"unmatched without value", {{"item_name", "Thing"}}, {}, nullptr, std::nullopt, std::nullopt, "default"},
        {"unknown id", {{"item_id", 999}, {"value", 4}}, {{999, 150}}, &ingame, 4.0, 4.0, "default"},
    };
    for (const auto& c : cases) {
        const Json valued = enrich_item(c.item, lookup_, c.markups, c.ingame);
        // An absent amount is stored as JSON null, which json_number turns into an empty optional
        // for the comparison.
        expect_amount(json_number(valued["_tt_value"]), c.tt, std::string(c.name) + " tt");
        expect_amount(json_number(valued["_total_value"]), c.total, std::string(c.name) + " total");
        EXPECT_EQ(valued["_value_source"], c.source) << c.name;
        for (const auto& [key, value] : c.item.items()) {
            // container is the one stored member that valuation may replace, because an empty one
            // gets a default.
            if (key != "container") {
                EXPECT_EQ(valued[key], value) << c.name << " keeps " << key;
            }
        }
    }
}

TEST_F(Valuation, DerivedMembersOfKnownAndUnknownItems) {
    // The custom 7 is the markup in force, but the exchange's 130 is still reported beside it, so
    // a caller can show both.
    const Json known = enrich_item({{"item_id", 102}, {"container", "Calypso"}}, lookup_, {{102, 7}});
    EXPECT_EQ(known["container"], "Calypso");
    EXPECT_EQ(known["_slim"], items_["deed"]);
    EXPECT_EQ(known["_type"], "Material");
    EXPECT_EQ(known["_category"], "Materials");
    EXPECT_EQ(known["_max_tt"], 0.5);
    EXPECT_EQ(known["_markup"], 7.0);
    EXPECT_EQ(known["_market_price"], 130.0);
    EXPECT_EQ(known["_is_absolute"], true);

    // Id 0 matches no item: what would come from the item is null, the category falls to "Other"
    // and the markup counts as absolute. The missing container is filled in as well.
    const Json unmatched = enrich_item({{"item_id", 0}, {"value", 2}}, lookup_, {});
    EXPECT_EQ(unmatched["container"], "Carried");
    EXPECT_TRUE(unmatched["_slim"].is_null());
    EXPECT_TRUE(unmatched["_type"].is_null());
    EXPECT_EQ(unmatched["_category"], "Other");
    EXPECT_TRUE(unmatched["_markup"].is_null());
    EXPECT_TRUE(unmatched["_market_price"].is_null());
    EXPECT_EQ(unmatched["_is_absolute"], true);
}

// The valued record is the stored entry with the valuation's members set one by one as JSON
// members, and every price is compute_unit_price's, for every kind of item of the fixtures and
// for entries whose members stand in any order or already hold a valuation member.
TEST_F(Valuation, RecordAndPricesAgreeWithTheMemberByMemberRules) {
    const char* const valued_keys[] = {"container", "_slim",        "_type",         "_category",
                                       "_max_tt",   "_markup",      "_market_price", "_ingame_markup",
                                       "_tt_value", "_total_value", "_value_source", "_is_absolute"};
    // The id is kept beside the entry because the markup below is stored under it, and the last
    // entry is an array that has no id to read.
    std::vector<std::pair<std::int64_t, Json>> entries;
    for (const Json& slim : list_) {
        const std::int64_t id = slim["i"].get<std::int64_t>();
        // Four shapes are made of each item: a complete entry, one with an empty container in
        // front and no value, one with an outdated total between its members, and one that starts
        // with an outdated source and lacks quantity and value.
        entries.emplace_back(id, Json{{"item_id", id}, {"quantity", 3}, {"value", 2.5}, {"container", "Calypso"}});
        entries.emplace_back(id, Json{{"container", ""}, {"item_id", id}, {"quantity", 3}});
        entries.emplace_back(id,
                             Json{{"item_id", id}, {"_total_value", "stale"}, {"container", "Arkadia"}, {"value", 1}});
        entries.emplace_back(id, Json{{"_value_source", "stale"}, {"item_id", id}});
    }
    // An entry that is no object must be valued like an empty one instead of raising an error.
    entries.emplace_back(0, Json::array({1, 2}));
    for (const auto& [id, item] : entries) {
        // 0 is tried beside 110 because it must still count as a custom markup.
        for (const double markup : {0.0, 110.0}) {
            const MarkupLookup markups{{id, markup}};
            const Json valued = enrich_item(item, lookup_, markups);
            Json expected = item.is_object() ? item : Json::object();
            // The valuation's members are copied from the result itself, so this does not check
            // their values. It checks that the stored members are unchanged, that nothing else was
            // added, and that an outdated member is overwritten where it stands. Comparing the
            // dumps covers the order as well.
            for (const char* key : valued_keys) expected[key] = valued[key];
            EXPECT_EQ(valued.dump(), expected.dump()) << item.dump();

            // Without a matching item the markup is not applied, and there is no unit price to
            // compare with.
            if (valued["_value_source"] != "custom") continue;
            const Json& slim = valued["_slim"];
            const bool stackable = is_stackable(slim);
            std::optional<double> current_tt;
            // The entry's value counts as current TT only for single items with a TT of their own.
            // A stack is priced from its maximum TT and a blueprint that is not limited from its
            // rating. These entries have no rating, so passing the blueprint's 2.5 would wrongly
            // expect 112.5 in place of 110.
            if (!stackable && !is_blueprint_non_l(slim)) current_tt = json_number(item.value("value", Json()));
            const auto unit = compute_unit_price(slim, markup, current_tt);
            // Fatal, because the next step dereferences the price.
            ASSERT_TRUE(unit) << item.dump();
            // Only stacks multiply: three units of the material at 110 % make 1.1 * 3 = 3.3, while
            // a weapon entry with quantity 3 is valued once. The quantity is read through
            // InventoryItem because two of the four shapes do not state one.
            const double quantity = stackable ? static_cast<double>(InventoryItem(item).quantity()) : 1;
            expect_amount(json_number(valued["_total_value"]), *unit * quantity, item.dump());
        }
    }
}

}  // namespace
}  // namespace quillane
