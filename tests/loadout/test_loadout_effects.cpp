// Effect summaries: suffix netting, caps, unit separation, ordering, totals and groups.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "loadout/generated/loadout_effects.h"

using namespace quillane;
using namespace quillane::loadout;
using namespace quillane::loadout::loadout_effects::exports;

namespace {

// Going through JSON text lets a test hold explicit nulls, numbers written as text and missing
// keys side by side, which the record builders below make clumsy.
Value parse(const std::string& json) { return Value::from_json(Json::parse(json)); }

// A null unit leaves the Unit key out altogether, whereas "" stores an empty unit. The bonus tests
// rely on the first form.
Value effect(const char* name, Value strength, const char* unit = "%") {
    Value values = Value::record({{"Strength", strength}});
    if (unit) values.set("Unit", unit);
    return Value::record({{"Name", name}, {"Values", values}});
}

// The caps are built from the same catalogue that is passed as effectsCatalog, so units and limits
// cannot disagree within a test. With the default empty catalogue nothing is capped and each
// effect's unit comes from the effect itself.
Value summarize(Value items, Value actions = Value::list(), Value bonuses = Value::list(),
                Value catalog = Value::list()) {
    return summarizeEffects(
        Value::record({{"itemEffects", items}, {"actionEffects", actions}, {"bonusEffects", bonuses}}),
        Value::record({{"effectsCatalog", catalog}, {"effectCaps", buildEffectCaps(catalog)}}));
}

// Builds a catalogue of one "%" effect. Passing nullptr for a limit stores a null there, which
// leaves that source uncapped.
Value capped_catalog(const char* name, Value item, Value action, Value total) {
    return Value::list({Value::record(
        {{"Name", name},
         {"Properties",
          Value::record(
              {{"Unit", "%"}, {"Limits", Value::record({{"Item", item}, {"Action", action}, {"Total", total}})}})}})});
}

}  // namespace

TEST(LoadoutEffects, StrengthAndUnit) {
    // Anything usable under Values beats Properties, even when the key differs: Value 3 is taken
    // before Strength 9.
    EXPECT_EQ(getEffectStrength(parse(R"({"Values": {"Value": 3}, "Properties": {"Strength": 9}})")).num(), 3);
    // A null Strength counts as missing, so the search goes on to Properties and finds 4.
    EXPECT_EQ(getEffectStrength(parse(R"({"Values": {"Strength": null}, "Properties": {"Value": 4}})")).num(), 4);
    EXPECT_EQ(getEffectStrength(parse(R"({"Properties": {"Value": 4}})")).num(), 4);
    // Numeric text is converted, while text that is no number gives 0 instead of an error, as does
    // an empty value.
    EXPECT_EQ(getEffectStrength(parse(R"({"Values": {"Strength": "7"}})")).num(), 7);
    EXPECT_EQ(getEffectStrength(parse(R"({"Values": {"Strength": "lots"}})")).num(), 0);
    EXPECT_EQ(getEffectStrength(Value()).num(), 0);
    Value catalog = parse(R"([{"Name": "Agility Added", "Properties": {"Unit": "pt"}}])");
    // The catalogue's unit overrides the one the effect carries: "pt" wins over "%". The effect's
    // own unit is used only for names the catalogue lacks, and with neither the result is empty
    // text.
    EXPECT_EQ(getEffectUnit(catalog, "Agility Added", effect("Agility Added", 1, "%")).text(), "pt");
    EXPECT_EQ(getEffectUnit(catalog, "Other", effect("Other", 1, "%")).text(), "%");
    EXPECT_EQ(getEffectUnit(catalog, "Other", effect("Other", 1, nullptr)).text(), "");
}

TEST(LoadoutEffects, PolarityFromCatalogue) {
    // The flag may come as text or as a number. "yes" is not a recognised form and yields null,
    // the same answer as for an unknown name or a null catalogue.
    Value catalog = parse(R"([{"Name": "A", "Properties": {"IsPositive": "false"}},
                             {"Name": "B", "Properties": {"IsPositive": 1}},
                             {"Name": "C", "Properties": {"IsPositive": "yes"}}])");
    EXPECT_EQ(getCatalogPolarity(catalog, "A").text(), "negative");
    EXPECT_EQ(getCatalogPolarity(catalog, "B").text(), "positive");
    EXPECT_TRUE(getCatalogPolarity(catalog, "C").is_null());
    EXPECT_TRUE(getCatalogPolarity(catalog, "D").is_null());
    EXPECT_TRUE(getCatalogPolarity(Value(), "A").is_null());
}

TEST(LoadoutEffects, SuffixParsing) {
    // The last word becomes type and direction, and the base keeps no trailing blank. Increased
    // and Decreased variants thus share the base "Damage Done", which is what lets them be netted.
    Value s = parseSuffix("Damage Done Decreased");
    EXPECT_EQ(s["type"].text(), "mult");
    EXPECT_EQ(s["base"].text(), "Damage Done");
    EXPECT_EQ(s["direction"].num(), -1);
    EXPECT_EQ(parseSuffix("Critical Chance Added")["type"].text(), "add");
    EXPECT_TRUE(parseSuffix("Lifesteal").is_null());
    EXPECT_TRUE(parseSuffix("DamageIncreased").is_null());  // needs the blank
    EXPECT_TRUE(parseSuffix("").is_null());
}

TEST(LoadoutEffects, CapsFromLimitsAndDescriptions) {
    Value catalog = parse(R"([
        {"Name": "Zero", "Properties": {"Limits": {"Item": 0}}},
        {"Name": "Described", "Description": "Equipment cap: 8%. TOTAL CAP 12.5 %"},
        {"Name": "Plain", "Properties": {"Description": "No caps here"}},
        {"Name": "Twice", "Limits": {"Item": 5}},
        {"Name": "Twice", "Limits": {"Total": 9}},
        {"Name": "Text", "Limits": {"Action": "6"}}
    ])");
    Value caps = buildEffectCaps(catalog);
    // A limit of 0 means no cap, yet the effect still gets an entry with all three fields null.
    // "Plain" below, with neither limits nor a cap in its text, gets no entry at all.
    EXPECT_EQ(caps["Zero"].to_json().dump(), R"({"item":null,"action":null,"total":null})");
    // The description's "Equipment cap" feeds the item field. Matching ignores case and tolerates
    // a blank before the percent sign.
    EXPECT_EQ(caps["Described"].to_json().dump(), R"({"item":8,"action":null,"total":12.5})");
    EXPECT_TRUE(caps["Plain"].is_absent());
    // A repeated name replaces the earlier entry as a whole: the Item limit of 5 is gone, not
    // merged with the Total of 9.
    EXPECT_EQ(caps["Twice"].to_json().dump(), R"({"item":null,"action":null,"total":9})");
    EXPECT_EQ(caps["Text"]["action"].num(), 6);
}

TEST(LoadoutEffects, CapValuesFromDescriptionsOfAnyLength) {
    struct Case {
        const char* description;
        const char* label;
        // An empty optional means the parser must return null, which differs from a cap of 0.
        std::optional<double> cap;
    };
    // Blanks, tabs and line breaks may surround the colon, and the colon may be missing. A label
    // without a number after it does not end the search, so "cap : x, equipment cap 3" gives 3. A
    // dot counts only when digits follow: "7." reads as 7 and "7.5.1" as 7.5. "capped" is not
    // "cap", a minus sign is not accepted, and the label picks between several caps in one text.
    const Case cases[] = {
        {"Equipment cap: 8%", "equipment", 8},
        {"equipmentCAP\t:\n 12.75 %", "equipment", 12.75},
        {"Equipment cap : x, equipment cap 3", "equipment", 3},
        {"Equipment cap 7. and more", "equipment", 7},
        {"Equipment cap 7.5.1", "equipment", 7.5},
        {"Equipment capped 4", "equipment", std::nullopt},
        {"Equipment cap: -4", "equipment", std::nullopt},
        {"Consumable cap 2 Total cap 9", "total", 9},
        {"", "total", std::nullopt},
    };
    for (const Case& c : cases) {
        const Value value = loadout_effects::parseCapValue(c.description, c.label);
        if (c.cap) {
            EXPECT_DOUBLE_EQ(value.num(), *c.cap) << c.description;
        } else {
            EXPECT_TRUE(value.is_null()) << c.description;
        }
    }
    // Runs of 100 KiB and 1 MiB guard against a matcher that recurses or backtracks per character,
    // which could exhaust the stack or take far too long on such input.
    for (std::size_t size : {std::size_t{100} << 10, std::size_t{1} << 20}) {
        const std::string digits = "Equipment cap: " + std::string(size, '0') + "7";
        EXPECT_EQ(loadout_effects::parseCapValue(digits, "equipment").num(), 7);
        std::string repeated;
        while (repeated.size() < size) repeated += "equipment cap ";
        // Here each label is followed by another label, and the last by a long run of blanks, so
        // every attempt fails and the result must still be null.
        EXPECT_TRUE(loadout_effects::parseCapValue(repeated + std::string(size, ' '), "equipment").is_null());
    }
}

TEST(LoadoutEffects, ItemCapHoldsTwoWornItems) {
    Value all = summarize(Value::list({effect("Damage Done Increased", 5), effect("Damage Done Increased", 5)}),
                          Value::list(), Value::list(), capped_catalog("Damage Done Increased", 8, nullptr, nullptr));
    // Equal name and unit merge into one summary. The cap of 8 then applies to the sum, 5 + 5 =
    // 10; either item alone would have stayed below it.
    ASSERT_EQ(all.size(), 1u);
    Value s = all.at(0);
    EXPECT_EQ(s["rawItem"].num(), 10);
    EXPECT_EQ(s["cappedItem"].num(), 8);
    EXPECT_EQ(s["signedTotal"].num(), 8);
    EXPECT_TRUE(s["capped"]["item"].truthy());
    EXPECT_TRUE(s["cappedAny"].truthy());
    EXPECT_EQ(s["prefix"].to_json().dump(), R"({"type":"mult","base":"Damage Done"})");
    EXPECT_EQ(getOffensiveTotals(all)["damage"].num(), 8);
}

TEST(LoadoutEffects, OppositeSuffixesNet) {
    Value all = summarize(Value::list({effect("Damage Done Increased", 5), effect("Damage Done Decreased", 8)}));
    ASSERT_EQ(all.size(), 1u);
    // The summary is named after the sign of the net result: 5 - 8 = -3, so the Decreased name is
    // shown.
    EXPECT_EQ(all.at(0)["name"].text(), "Damage Done Decreased");
    EXPECT_EQ(all.at(0)["signedTotal"].num(), -3);
    EXPECT_EQ(getOffensiveTotals(all)["damage"].num(), -3);

    // An exact balance, 5 - 5 = 0, removes the summary instead of listing a zero.
    Value none = summarize(Value::list({effect("Damage Done Increased", 5), effect("Damage Done Decreased", 5)}));
    EXPECT_EQ(none.size(), 0u);
    Value groups = groupEffects(none);
    EXPECT_EQ(groups["offensive"].size() + groups["defensive"].size() + groups["utility"].size(), 0u);
}

TEST(LoadoutEffects, TotalCapAppliesAfterBonus) {
    // The bonus has no unit, but the catalogue gives "%" to both effects, so they share one
    // summary. The item part is held first, 12 to 8, then the bonus joins, 8 + 5 = 13, and the
    // total cap brings that to 10.
    Value all = summarize(Value::list({effect("Damage Done Increased", 12)}), Value::list(),
                          Value::list({effect("Damage Done Increased", 5, nullptr)}),
                          capped_catalog("Damage Done Increased", 8, nullptr, 10));
    ASSERT_EQ(all.size(), 1u);
    Value s = all.at(0);
    EXPECT_EQ(s["cappedItem"].num(), 8);
    EXPECT_EQ(s["rawBonus"].num(), 5);
    EXPECT_EQ(s["signedTotal"].num(), 10);
    EXPECT_TRUE(s["capped"]["item"].truthy());
    EXPECT_TRUE(s["capped"]["total"].truthy());
    EXPECT_FALSE(s["capped"]["action"].truthy());
}

TEST(LoadoutEffects, CapsThatChangeNothingAreShownButNotFlagged) {
    Value catalog = parse(R"([{"Name": "Focus", "Properties": {"Unit": "", "Limits": {"Item": 0}}}])");
    Value all = summarize(Value::list({effect("Focus", 20)}), Value::list(), Value::list(), catalog);
    ASSERT_EQ(all.size(), 1u);
    // The limit of 0 produced an entry of null caps, so caps is a record although the 20 passes
    // through unchanged and no flag is set.
    EXPECT_TRUE(all.at(0)["caps"].is_record());
    EXPECT_FALSE(all.at(0)["cappedAny"].truthy());
    EXPECT_TRUE(all.at(0)["prefix"].is_null());
}

TEST(LoadoutEffects, UnitsSplitSummariesAndGroupsTakeTheFirst) {
    // A bonus carries no unit, so it is summarized apart from the worn item's "%" effect.
    Value all = summarize(Value::list({effect("Damage Done Increased", 5)}), Value::list(),
                          Value::list({effect("Damage Done Increased", 3, nullptr)}));
    ASSERT_EQ(all.size(), 2u);
    // The order of two summaries with equal names is left open here, so the checks compare with
    // whichever came first.
    Value first_unit = all.at(0)["unit"];
    Value totals = getOffensiveTotals(all);
    // Strengths in different units are not added: the total is 5 or 3, not 8.
    EXPECT_EQ(totals["damage"].num(), all.at(0)["signedTotal"].num());
    Value groups = groupEffects(all);
    ASSERT_EQ(groups["offensive"].size(), 1u);
    EXPECT_TRUE(groups["offensive"].at(0)["unit"] == first_unit);
    EXPECT_EQ(groups["utility"].size(), 0u);
    EXPECT_EQ(groups["defensive"].size(), 0u);
}

TEST(LoadoutEffects, VariantCountsTowardCritDamage) {
    Value all =
        summarize(Value::list({effect("Critical Damage Added (Harlequin)", 10), effect("Critical Damage Added", 20),
                               effect("Health Added", 15, ""), effect("Agility Added", 2, "")}));
    // The variant in brackets stays a summary of its own, yet both count towards the same total:
    // 10 + 20 = 30.
    EXPECT_EQ(getOffensiveTotals(all)["critDamage"].num(), 30);
    Value groups = groupEffects(all);
    ASSERT_EQ(groups["offensive"].size(), 2u);
    EXPECT_EQ(groups["offensive"].at(0)["name"].text(), "Critical Damage Added");
    EXPECT_EQ(groups["offensive"].at(1)["name"].text(), "Critical Damage Added (Harlequin)");
    ASSERT_EQ(groups["defensive"].size(), 1u);
    EXPECT_EQ(groups["defensive"].at(0)["name"].text(), "Health Added");
    ASSERT_EQ(groups["utility"].size(), 1u);
    EXPECT_EQ(groups["utility"].at(0)["name"].text(), "Agility Added");
}

TEST(LoadoutEffects, SortedByNameAndNamelessIgnored) {
    Value nameless = Value::record({{"Values", Value::record({{"Strength", 5}})}});
    Value all =
        summarize(Value::list({effect("zeta Added", 1), nameless, effect("Alpha Added", 1), effect("beta", 1)}));
    // Four effects go in and three come out, because the one without a Name is skipped. The input
    // order starts with zeta, so the order checked below comes from sorting.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all.at(0)["name"].text(), "Alpha Added");
    EXPECT_EQ(all.at(1)["name"].text(), "beta");
    EXPECT_EQ(all.at(2)["name"].text(), "zeta Added");
}

TEST(LoadoutEffects, ActionCapIsSeparateFromItemCap) {
    Value all = summarize(Value::list({effect("Reload Speed Increased", 4)}),
                          Value::list({effect("Reload Speed Increased", 9)}), Value::list(),
                          capped_catalog("Reload Speed Increased", 5, 6, nullptr));
    ASSERT_EQ(all.size(), 1u);
    // Each source is held by its own limit before the two are added: the item's 4 is under 5, the
    // action's 9 becomes 6, and 4 + 6 = 10.
    EXPECT_EQ(all.at(0)["cappedItem"].num(), 4);
    EXPECT_EQ(all.at(0)["cappedAction"].num(), 6);
    EXPECT_EQ(all.at(0)["signedTotal"].num(), 10);
    EXPECT_TRUE(all.at(0)["capped"]["action"].truthy());
    EXPECT_FALSE(all.at(0)["capped"]["item"].truthy());
    EXPECT_EQ(getOffensiveTotals(all)["reload"].num(), 10);
}
