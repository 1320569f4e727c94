/*
 * Checks how a damage figure is matched to a weapon, what a shot with that weapon costs, and which
 * weapons' costs count. Each engine case starts from an empty ToolInferenceEngine, feeds it
 * signatures, an override provider or timed tool detections, and then queries it. Signatures
 * supply the base cost, override rows replace parts of that cost, and the detection timeline names
 * the weapon for recorded shots that have none or only an inferred one. The ToolFilter cases use
 * no engine: they set values in a SharedConfig and ask the filter about single tool names.
 */
#include <gtest/gtest.h>

#include "core/config.h"
#include "hunt/tool_filter.h"
#include "hunt/tool_inference_engine.h"

namespace quillane {
namespace {

using namespace std::chrono_literals;

TEST(ToolInference, ConfidenceScalesWithIntervalWidthAndCritsUseTheirOwnRange) {
    ToolInferenceEngine engine;
    EXPECT_FALSE(engine.infer_tool(15).weapon_name);
    engine.load_signature("Opalo", 10, 20, 20, 4.5);
    const auto hit = engine.infer_tool(15);
    EXPECT_EQ(hit.weapon_name, "Opalo");
    EXPECT_DOUBLE_EQ(hit.confidence, 0.825);
    EXPECT_DOUBLE_EQ(hit.cost_per_shot, 4.5);
    EXPECT_FALSE(engine.infer_tool(21).weapon_name);
    // 35 lies outside the normal range of 10 to 20, so it matches only when the caller flags the
    // hit as a critical; the next line repeats the query without the flag and gets no name.
    EXPECT_EQ(engine.infer_tool(35, true).weapon_name, "Opalo");
    EXPECT_FALSE(engine.infer_tool(35).weapon_name);
    EXPECT_FALSE(engine.infer_tool(0).weapon_name);
}

TEST(ToolInference, NarrowerIntervalWinsAndTiesGoToTheEarlierLoad) {
    ToolInferenceEngine engine;
    // Both ranges contain 15, so width decides: Narrow spans 2 and Wide spans 20. Wide is loaded
    // first, which shows that load order does not outrank width.
    engine.load_signature("Wide", 5, 25, 25, 1);
    engine.load_signature("Narrow", 14, 16, 16, 2);
    EXPECT_EQ(engine.infer_tool(15).weapon_name, "Narrow");

    ToolInferenceEngine twins;
    twins.load_signature("First", 10, 20, 20, 1);
    // The twins have equal ranges, so only load order can separate them. Reloading First replaces
    // its entry instead of adding a third, which is why the final count stays at 2 while Second
    // becomes the earlier one.
    twins.load_signature("Second", 10, 20, 20, 2);
    EXPECT_EQ(twins.infer_tool(15).weapon_name, "First");
    twins.load_signature("First", 10, 20, 20, 1);  // a reload moves it to the end
    EXPECT_EQ(twins.infer_tool(15).weapon_name, "Second");
    EXPECT_EQ(twins.signatures().size(), 2u);
}

TEST(ToolInference, OverrideRowsLayerOverTheSignatureCost) {
    struct Case {
        const char* name;
        Json row;
        double expected;
    };
    // The signature below splits its cost of 4.5 into 1.5 decay and 3.0 ammo, and a row replaces
    // just the part it names. Decay 2.0 gives 2.0 + 3.0 = 5.0, and ammo 1.0 gives 1.5 + 1.0 = 2.5.
    // A row with neither key leaves 4.5.
    const Case cases[] = {
        {"decay only", Json{{"decay_pec_per_use", 2.0}}, 5.0},
        {"ammo only", Json{{"ammo_use_per_shot", 1.0}}, 2.5},
        {"markup only", Json{{"custom_markup", 120.0}, {"note", "x"}}, 4.5},
        {"empty row", Json::object(), 4.5},
    };
    for (const auto& c : cases) {
        ToolInferenceEngine engine;
        engine.load_signature("Opalo", 10, 20, 20, 4.5, 1.0, 1.5, 3.0);
        // The row is keyed in lower case while the lookup below uses "Opalo", so this also covers
        // matching without regard to case.
        engine.set_override_provider([&] { return GearOverrideMap{{"opalo", c.row}}; });
        EXPECT_DOUBLE_EQ(engine.get_cost_per_shot("Opalo"), c.expected) << c.name;
    }
    ToolInferenceEngine engine;
    engine.load_signature("Opalo", 10, 20, 20, 4.5, 1.0, 1.5, 3.0);
    EXPECT_DOUBLE_EQ(engine.get_cost_per_shot("Opalo"), 4.5);  // no provider
    EXPECT_DOUBLE_EQ(engine.get_cost_per_shot("Stranger"), 0.0);
    // A tool without a signature can still be priced from its row alone: the absent decay adds
    // nothing, so the result is 0.7. The earlier lookups made without a provider must not hide the
    // new row.
    engine.set_override_provider([] { return GearOverrideMap{{"stranger", Json{{"ammo_use_per_shot", 0.7}}}}; });
    EXPECT_DOUBLE_EQ(engine.get_cost_per_shot("Stranger"), 0.7);
    // An exception from the provider must not reach the caller; the cost falls back to the
    // signature's 4.5.
    engine.set_override_provider([]() -> GearOverrideMap { throw std::runtime_error("store closed"); });
    EXPECT_DOUBLE_EQ(engine.get_cost_per_shot("Opalo"), 4.5);
}

TEST(ToolInference, OverridesAreReadOncePerSnapshotUntilInvalidated) {
    ToolInferenceEngine engine;
    engine.load_signature("Opalo", 10, 20, 20, 4.5, 1.0, 1.5, 3.0);
    int reads = 0;
    double decay = 2.0;
    // The lambda captures by reference, so it counts its own calls and returns whatever decay
    // holds at the moment it is read.
    engine.set_override_provider([&] {
        ++reads;
        return GearOverrideMap{{"opalo", Json{{"decay_pec_per_use", decay}}}};
    });
    for (int i = 0; i < 1000; ++i) engine.get_cost_per_shot("Opalo");
    EXPECT_EQ(reads, 1);
    // Changing the variable alone has no effect on the engine, which keeps its snapshot until
    // invalidated. The next lookup then reads once more and gives 4.0 + 3.0 = 7.0.
    decay = 4.0;
    engine.invalidate_overrides();  // an override changed
    EXPECT_DOUBLE_EQ(engine.get_cost_per_shot("Opalo"), 7.0);
    EXPECT_EQ(reads, 2);
}

TEST(ToolInference, CustomMarkupComesFromTheOverrideRow) {
    ToolInferenceEngine engine;
    // No signatures are loaded, so markup depends on the rows alone. A row without a type is
    // reported as "percentage", and a tool without a row has no markup value.
    engine.set_override_provider([] {
        return GearOverrideMap{{"opalo", Json{{"custom_markup", 110.0}}},
                               {"ghost", Json{{"custom_markup", 5.0}, {"custom_markup_type", "absolute"}}}};
    });
    EXPECT_EQ(engine.get_custom_markup("Opalo"),
              (std::pair<std::optional<double>, std::optional<std::string>>{110.0, "percentage"}));
    EXPECT_EQ(engine.get_custom_markup("Ghost").second, "absolute");
    EXPECT_FALSE(engine.get_custom_markup("Other").first);
}

TEST(ToolInference, TimelineBackfillsAndReattributesOnlyWeakAttributions) {
    ToolInferenceEngine engine;
    const auto ten = *parse_iso("2026-05-01T10:00:00");
    engine.on_tool_detected("A", ten);
    engine.on_tool_detected("A", ten + 1min);  // same tool, not recorded again
    engine.on_tool_detected("B", ten + 5min);
    // A time before the first detection takes the first detected tool, so early shots are not left
    // without a name.
    EXPECT_EQ(engine.tool_at(ten - 1min), "A");
    EXPECT_EQ(engine.tool_at(ten), "A");
    EXPECT_EQ(engine.tool_at(ten + 4min), "A");
    EXPECT_EQ(engine.tool_at(ten + 5min), "B");

    // Builds one action. Without a source the tool name stays unset too; with one, the placeholder
    // "X" shows whether the engine replaces an existing name.
    auto shot = [&](std::string id, HuntTime at, std::optional<std::string> source, std::string type = "damage_dealt") {
        CombatAction a;
        a.id = std::move(id);
        a.timestamp = at;
        a.event_type = std::move(type);
        if (source) {
            a.tool_name = "X";
            a.tool_source = source;
        }
        return a;
    };
    // Only "bare" and "inferred" come back, in input order. Names with an OCR source are kept as
    // they are, and damage received is not a shot with a tool.
    const auto results =
        engine.enrich_actions({shot("bare", ten + 1min, std::nullopt), shot("inferred", ten + 6min, "inferred"),
                               shot("reload", ten + 1min, "ocr_reload"), shot("direct", ten + 1min, "ocr_direct"),
                               shot("taken", ten + 1min, std::nullopt, "damage_received")});
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].action_id, "bare");
    EXPECT_EQ(results[0].tool_name, "A");
    EXPECT_EQ(results[1].tool_name, "B");
    EXPECT_EQ(results[1].source, "ocr_timeline");
    EXPECT_DOUBLE_EQ(results[1].confidence, 0.85);

    engine.on_tool_detected("", ten + 7min);  // tool put away
    // At ten + 8min the newest detection is the put-away one, so the shot gets no tool instead of
    // falling back to B.
    EXPECT_TRUE(engine.enrich_actions({shot("late", ten + 8min, std::nullopt)}).empty());
    engine.clear();
    EXPECT_FALSE(engine.has_signatures());
    EXPECT_TRUE(engine.enrich_actions({shot("bare", ten, std::nullopt)}).empty());
}

TEST(ToolInference, StatsSignatureSplitsCostIntoDecayAndAmmo) {
    struct Stats {
        double damage_interval_min = 12, damage_interval_max = 24, total_damage = 24, cost = 5.0, crit_damage = 0,
               decay = 1.25;
    };
    ToolInferenceEngine engine;
    // Stats is local to this test, so the loader relies on the fields and not on one particular
    // class. A crit_damage of 0 is stored as 1.0, and decay and ammo must add up to the full cost
    // of 5.0.
    engine.load_from_loadout_stats("Opalo", Stats{});
    const auto s = engine.get_signature("Opalo");
    ASSERT_TRUE(s);
    EXPECT_DOUBLE_EQ(s->crit_damage, 1.0);
    EXPECT_DOUBLE_EQ(s->decay_pec + s->ammo_pec, 5.0);
    // A lower damage bound of 0 gives no usable range, so nothing is stored under the name.
    Stats no_damage;
    no_damage.damage_interval_min = 0;
    engine.load_from_loadout_stats("Fists", no_damage);
    EXPECT_FALSE(engine.get_signature("Fists"));
}

TEST(ToolFilter, ModesDecideWhichToolsCount) {
    struct Case {
        const char* mode;
        TextList list;
        std::optional<std::string> tool;
        bool included;
    };
    // An empty whitelist admits nothing and an empty blacklist admits everything, even a shot
    // without a tool. List entries match regardless of case. An unknown mode does not act as a
    // whitelist, since Opalo is admitted although it is not listed.
    const Case cases[] = {
        {"whitelist", {}, "Opalo", false},        {"whitelist", {}, "Unknown", false},
        {"whitelist", {"OPALO"}, "opalo", true},  {"blacklist", {}, "Unknown", true},
        {"blacklist", {}, std::nullopt, true},    {"blacklist", {"Vivo T1"}, "vivo t1", false},
        {"nonsense", {"Vivo T1"}, "Opalo", true},
    };
    for (const auto& c : cases) {
        SharedConfig config;
        config.set(&AppConfig::tool_cost_filter_mode, std::string(c.mode));
        config.set(&AppConfig::tool_cost_filter_list, c.list);
        ToolFilter filter(config);
        EXPECT_EQ(filter.should_include_cost(c.tool), c.included) << c.mode << " " << c.tool.value_or("(none)");
    }
    // This filter is built before the mode changes, so it still holds the earlier settings until
    // on_config_changed makes it read them again.
    SharedConfig config;
    ToolFilter filter(config);
    config.set(&AppConfig::tool_cost_filter_mode, std::string("whitelist"));
    EXPECT_TRUE(filter.should_include_cost("Opalo"));  // not re-read until told
    filter.on_config_changed();
    EXPECT_FALSE(filter.should_include_cost("Opalo"));
}

}  // namespace
}  // namespace quillane
