// The fishing rules: which fish a lure lists and requires, the planet merge, window overlap with
// wrap, the time texts and snapping, and the rows of the catchable fish table.
#include <algorithm>

#include <gtest/gtest.h>

#include "data/fishing.h"
#include "support/fish_records.h"

namespace quillane::wiki {

using testing::fish_record;
using testing::lure_record;
using testing::window;

// A fish that names lures is judged by those names alone: a match makes it visible and required
// whatever its depth and type, and no match hides it. Depth and type decide only for fish that
// name none, and such fish are never required.
TEST(Fishing, ALureListsTheFishThatNameItAndThoseItsDepthAndTypeReach) {
    // The three lures differ in what they lack: the first has depth and type, the second has a
    // null depth and the third an empty type.
    const LureTraits lure = lure_traits(lure_record("Glow Lure", 30, "Shiny"));
    const LureTraits no_depth = lure_traits(lure_record("Glow Lure", Json(), "Shiny"));
    const LureTraits no_type = lure_traits(lure_record("Plain Lure", 30, ""));
    struct Case {
        const char* what;
        Json fish;
        const LureTraits* lure;
        bool visible;
        bool required;
    };
    // The depth limit is inclusive: with a lure depth of 30, a MinDepth of 30 passes and 31 fails.
    // A missing or non-numeric MinDepth hides the fish, unless it names the lure.
    const Case cases[] = {
        {"names this lure though too deep and of another type",
         fish_record("A", {{"PreferredLures", Json::array({{{"Name", "Glow Lure"}}})},
                           {"MinDepth", 500},
                           {"PreferredLureTypes", Json::array({"Dull"})}}),
         &lure, true, true},
        {"names another lure though depth and type pass",
         fish_record("B", {{"PreferredLures", Json::array({{{"Name", "Other Lure"}}})}, {"MinDepth", 10}}), &lure,
         false, false},
        {"deep enough, type among its types", fish_record("C", {{"MinDepth", 30}, {"PreferredLureTypes", {"Shiny"}}}),
         &lure, true, false},
        {"too deep", fish_record("D", {{"MinDepth", 31}}), &lure, false, false},
        {"type not among its types", fish_record("E", {{"MinDepth", 10}, {"PreferredLureTypes", {"Dull"}}}), &lure,
         false, false},
        {"no lure types: any lure passes", fish_record("F", {{"MinDepth", 10}}), &no_type, true, false},
        {"a typeless lure fails listed types", fish_record("G", {{"MinDepth", 10}, {"PreferredLureTypes", {"Dull"}}}),
         &no_type, false, false},
        {"a lure without depth lists only required fish", fish_record("H", {{"MinDepth", 1}}), &no_depth, false, false},
        {"a lure without depth still lists the fish that name it",
         fish_record("I", {{"PreferredLures", Json::array({{{"Name", "Glow Lure"}}})}}), &no_depth, true, true},
        {"a fish without properties", Json{{"Name", "J"}}, &lure, false, false},
        {"a mistyped depth", fish_record("K", {{"MinDepth", "deep"}}), &lure, false, false},
    };
    for (const Case& test : cases) {
        const LureFit fit = is_lure_compatible(test.fish, *test.lure);
        EXPECT_EQ(fit.visible, test.visible) << test.what;
        EXPECT_EQ(fit.required, test.required) << test.what;
    }
}

TEST(Fishing, PlanetsMergeIntoROCKtropiaOnce) {
    // Five entries give two names. Secret Island and ROCKtropia become one, placed where the first
    // of them stood, the empty name is dropped, and Calypso appears once though it is listed both
    // as a plain string and as a record.
    EXPECT_EQ(planet_names(fish_record("A", {},
                                       Json::array({{{"Name", "Secret Island"}},
                                                    {{"Name", "ROCKtropia"}},
                                                    {{"Name", ""}},
                                                    "Calypso",
                                                    {{"Name", "Calypso"}}}))),
              (std::vector<std::string>{"ROCKtropia", "Calypso"}));
    EXPECT_EQ(planet_names(fish_record("B", {}, Json::array({{{"Name", "HELL"}}}))),
              std::vector<std::string>{"ROCKtropia"});
    // A Planets value that is not an array gives no names instead of an error.
    EXPECT_TRUE(planet_names(Json{{"Planets", "Calypso"}}).empty());
}

TEST(Fishing, WindowsOverlapHalfOpenAndWrapThroughMidnight) {
    struct Case {
        // Both windows are start and end as fractions of a day, and a start greater than its end
        // runs through midnight.
        double a1, a2, b1, b2;
        bool overlap;
    };
    // Unwrapped windows overlap when each starts strictly before the other ends. So 0.45..0.55
    // meets 0.25..0.5, but 0.5..0.6 only touches it. A wrapped window acts as two parts, 0.9..0.1
    // as 0.9..1.0 and 0.0..0.1, and 0.0..0.05 falls in the second. For 1.0..0.0 both parts are
    // empty, so even the whole day does not overlap it.
    const Case cases[] = {
        {0.45, 0.55, 0.25, 0.5, true}, {0.5, 0.6, 0.25, 0.5, false},  // touching ends
        {0.0, 0.05, 0.9, 0.1, true},   {0.95, 0.05, 0.9, 0.1, true},  // through midnight
        {0.3, 0.6, 1.0, 0.0, false},   {0.0, 1.0, 1.0, 0.0, false},   // 1.0..0.0 holds nothing
        {0.2, 0.4, 0.3, 0.3, true},    {0.3, 0.4, 0.3, 0.3, false},   // an instant strictly inside
        {0.35, 0.35, 0.3, 0.4, true},  {0.3, 0.3, 0.3, 0.4, false},
    };
    for (const Case& test : cases)
        EXPECT_EQ(range_overlaps(test.a1, test.a2, test.b1, test.b2), test.overlap)
            << test.a1 << ".." << test.a2 << " / " << test.b1 << ".." << test.b2;
}

TEST(Fishing, TimeTextsAndSnapping) {
    // The fraction is taken of 24 hours: 0.05 is 1.2 hours, or 01:12. A full day wraps to 00:00
    // and is not shown as 24:00.
    EXPECT_EQ(fmt_time(0.05), "01:12");
    EXPECT_EQ(fmt_time(0.15), "03:36");
    EXPECT_EQ(fmt_time(0.25), "06:00");
    EXPECT_EQ(fmt_time(1.0), "00:00");
    EXPECT_EQ(fmt_time(0.999999), "00:00");  // 59.99 minutes round up into the next hour
    EXPECT_EQ(fmt_time(std::nullopt), "");
    EXPECT_EQ(fmt_time_window(window(0.25, 0.5)), "06:00\u201312:00");
    // A window needs both ends, so one with only a start gives an empty text, as null does.
    EXPECT_EQ(fmt_time_window(Json{{"Start", 0.25}}), "");
    EXPECT_EQ(fmt_time_window(Json()), "");
    // Snapping goes to twentieths of a day, and halves go to the even step: 0.025 is 0.5 steps and
    // becomes 0, while 0.075 is 1.5 steps and becomes 2, or 0.1. Rounding halves up would give
    // 0.05 for the first.
    EXPECT_EQ(snap(0.025), 0.0);
    EXPECT_EQ(snap(0.075), 0.1);
    EXPECT_EQ(snap(0.31), 0.3);
    EXPECT_EQ(snap(0.3), 6 / 20.0);
}

TEST(Fishing, RowsFollowTheFilterRequiredFirstThenByName) {
    // Zed names the lure and has no window. Gamma has a start that is not a number, which counts
    // as no window, so both pass every time filter below. Night wraps through midnight.
    const Json fish = Json::array({
        fish_record("beta", {{"MinDepth", 10}, {"TimeOfDay", window(0.45, 0.55)}, {"Biomes", {"Ocean", "River"}}}),
        fish_record("Alpha", {{"MinDepth", 10}, {"TimeOfDay", window(0.5, 0.6)}}),
        fish_record("Zed", {{"PreferredLures", Json::array({{{"Name", "Glow Lure"}}})}}),
        fish_record("Gamma", {{"MinDepth", 10}, {"TimeOfDay", {{"Start", "dawn"}, {"End", 0.2}}}}),
        fish_record("Night", {{"MinDepth", 10}, {"TimeOfDay", window(0.95, 0.05)}}),
        fish_record("Early", {{"MinDepth", 10}, {"TimeOfDay", window(0.0, 0.05)}}),
        fish_record("Noon", {{"MinDepth", 10}, {"TimeOfDay", window(0.2, 0.4)}}),
    });
    const LureTraits lure = lure_traits(lure_record("Glow Lure", 30));
    auto names = [&](double start, double end) {
        std::vector<std::string> listed;
        for (const Json& row : catchable_fish_rows(fish, lure, start, end)) listed.push_back(row["name"]);
        return listed;
    };
    // The required Zed comes first, and the rest are sorted by name without regard to case, or
    // beta would come after Noon.
    EXPECT_EQ(names(0.0, 1.0), (std::vector<std::string>{"Zed", "Alpha", "beta", "Early", "Gamma", "Night", "Noon"}));
    // Alpha starts at 0.5, just where the filter ends, and is left out. Noon runs 0.2..0.4 and
    // stays, as a partial overlap is enough.
    EXPECT_EQ(names(0.25, 0.5), (std::vector<std::string>{"Zed", "beta", "Gamma", "Noon"}));
    EXPECT_EQ(names(0.9, 0.1), (std::vector<std::string>{"Zed", "Early", "Gamma", "Night"}));
    EXPECT_EQ(names(1.0, 0.0), (std::vector<std::string>{"Zed", "Gamma"}));  // only fish without a window
    EXPECT_EQ(names(0.3, 0.3), (std::vector<std::string>{"Zed", "Gamma", "Noon"}));

    // The indexes below follow the whole-day order checked above: 0 is Zed, 2 is beta and 4 is
    // Gamma.
    const auto rows = catchable_fish_rows(fish, lure, 0.0, 1.0);
    EXPECT_TRUE(rows[0]["required"].get<bool>());
    EXPECT_EQ(rows[2]["biome"], "Ocean, River");
    // 0.45 of a day is 10.8 hours and 0.55 is 13.2. The row also keeps the start as a plain number
    // beside this text.
    EXPECT_EQ(rows[2]["time_of_day"], "10:48\u201313:12");
    EXPECT_EQ(rows[2]["time_of_day_start"], 0.45);
    EXPECT_EQ(rows[4]["time_of_day"], "");  // bounds that are not numbers are no window
    EXPECT_TRUE(rows[4]["time_of_day_start"].is_null());
    EXPECT_EQ(rows[0]["fish"]["Name"], "Zed");
    EXPECT_TRUE(catchable_fish_rows(Json::object(), lure, 0.0, 1.0).empty());
}

}  // namespace quillane::wiki

namespace quillane::wiki {

TEST(FishingChart, WindowsLightTheirSegments) {
    struct Case {
        Json window;
        std::vector<int> lit;  // empty: all twenty
    };
    // Each end is snapped to a twentieth, and segments are lit from the start step up to, but not
    // including, the end step. 0.25..0.5 gives steps 5 and 10 and lights 5 to 9. 0.31..0.33 is 6.2
    // and 6.6 steps, which become 6 and 7 and light only 6. 0.9..0.1 lights 18 and 19, then 0 and
    // 1. A window that lights nothing, or lacks a numeric end, lights the whole day.
    const Case cases[] = {
        {window(0.25, 0.5), {5, 6, 7, 8, 9}},
        {window(0.9, 0.1), {0, 1, 18, 19}},
        {window(0.3, 0.3), {}},
        {window(0.31, 0.33), {6}},
        {window(0.025, 0.075), {0, 1}},
        {window(0.99, 0.01), {}},  // both ends round to 0 and 20: nothing lit, so all
        {Json{{"Start", 0.2}}, {}},
        {Json{{"Start", "dawn"}, {"End", 0.5}}, {}},
    };
    for (const Case& test : cases) {
        const DaySegments segments = fish_segments(fish_record("F", {{"TimeOfDay", test.window}}));
        // Indexes are collected in rising order, which is why the wrapped window is expected as 0,
        // 1, 18, 19 and not from its start.
        std::vector<int> lit;
        for (int i = 0; i < DAY_STEPS; ++i)
            if (segments[static_cast<std::size_t>(i)]) lit.push_back(i);
        if (test.lit.empty()) {
            EXPECT_EQ(lit.size(), 20U) << test.window.dump();
        } else {
            EXPECT_EQ(lit, test.lit) << test.window.dump();
        }
    }
    // A fish without any properties counts as one without a window and lights the whole day.
    const DaySegments none = fish_segments(Json::object());
    EXPECT_EQ(std::count(none.begin(), none.end(), true), 20);
}

TEST(FishingChart, RowsFilterAndSortWithTheHighlightFirst) {
    // With the Glow Lure, Angler is required, Zander and bream pass by depth, and Hidden drops out
    // because it names another lure.
    const Json fish = Json::array({
        fish_record("Zander", {{"MinDepth", 5}, {"TimeOfDay", window(0.5, 0.55)}, {"Biomes", {"River"}}},
                    Json::array({{{"Name", "HELL"}}}), "Pike"),
        fish_record("Angler",
                    {{"PreferredLures", Json::array({{{"Name", "Glow Lure"}}})},
                     {"TimeOfDay", window(0.0, 0.1)},
                     {"Biomes", {"Ocean"}}},
                    Json::array({{{"Name", "Calypso"}}}), "Cod"),
        fish_record("bream", {{"MinDepth", 5}, {"Biomes", {"Lake", "River"}}}, Json::array({{{"Name", "Arkadia"}}}),
                    ""),
        fish_record("Hidden", {{"PreferredLures", Json::array({{{"Name", "Other"}}})}}),
    });
    const auto lured = fish_pool(fish, lure_traits(lure_record("Glow Lure", 10)));
    ASSERT_EQ(lured.size(), 3U);
    // Without a lure nothing is filtered out, so Hidden is back, and no fish is required, not even
    // Angler, which names one.
    const auto everyone = fish_pool(fish, std::nullopt);
    ASSERT_EQ(everyone.size(), 4U);
    EXPECT_TRUE(std::none_of(everyone.begin(), everyone.end(), [](const FishPoolEntry& e) { return e.required; }));

    // The options are sorted and free of repeats: River belongs to two fish but is listed once.
    // The empty family of bream gives no option, and HELL is offered under its merged planet name.
    const FishFilterOptions options = fish_filter_options(lured);
    EXPECT_EQ(options.biomes, (std::vector<std::string>{"Lake", "Ocean", "River"}));
    EXPECT_EQ(options.planets, (std::vector<std::string>{"Arkadia", "Calypso", "ROCKtropia"}));
    EXPECT_EQ(options.families, (std::vector<std::string>{"Cod", "Pike"}));

    // A chart row refers to its fish by its index in the pool, so it can be read only against the
    // same pool that was passed in.
    auto names = [&lured](const FishChartFilter& filter) {
        std::vector<std::string> listed;
        for (const FishChartRow& row : fish_chart_rows(lured, filter)) listed.push_back(lured[row.entry].name);
        return listed;
    };
    EXPECT_EQ(names({}), (std::vector<std::string>{"Angler", "bream", "Zander"}));
    // The highlight moves rows but hides none. Segment 10 covers 0.5..0.55: Zander is lit there,
    // and so is bream, which has no window. Angler is lit only in 0.0..0.1 and goes last although
    // it is required, so the highlight ranks above the required flag.
    EXPECT_EQ(names({.highlight = 10}), (std::vector<std::string>{"bream", "Zander", "Angler"}));
    // The search text is trimmed, ignores case and may match only a part of the name.
    EXPECT_EQ(names({.search = "  ZAN "}), std::vector<std::string>{"Zander"});
    EXPECT_EQ(names({.biome = "River"}), (std::vector<std::string>{"bream", "Zander"}));
    // The planet filter compares merged names, so Zander is found under ROCKtropia though its
    // record says HELL.
    EXPECT_EQ(names({.planet = "ROCKtropia"}), std::vector<std::string>{"Zander"});
    EXPECT_EQ(names({.family = "Cod"}), std::vector<std::string>{"Angler"});
    EXPECT_TRUE(names({.search = "nothing"}).empty());
}

}  // namespace quillane::wiki
