#pragma once
// The fishing rules the wiki's fish widgets, the fish and lure views and the detail overlay share:
// which fish a lure can catch, the day positions of the game's day cycle (0.0 midnight, 0.5 noon,
// 1.0 midnight again; a window whose start lies after its end runs through midnight), their time
// texts and the colours of the day. Pure functions of fish and lure records (EntityRecords of the
// data API); none throws on a missing or mistyped member.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace quillane::wiki {

// The day in 20 steps of 0.05 (72 minutes of game time each).
inline constexpr int DAY_STEPS = 20;
inline constexpr double DAY_STEP = 0.05;

// The day's colours from midnight through noon back to midnight.
struct GradientStop {
    double position;
    std::string_view color;  // "#rrggbb"
};
inline constexpr std::array<GradientStop, 9> GRADIENT_STOPS = {{{0.0, "#050a1a"},
                                                                {0.12, "#0e1a3a"},
                                                                {0.25, "#2a4a85"},
                                                                {0.4, "#6fa8dc"},
                                                                {0.5, "#bcd9f2"},
                                                                {0.6, "#6fa8dc"},
                                                                {0.75, "#2a4a85"},
                                                                {0.88, "#0e1a3a"},
                                                                {1.0, "#050a1a"}}};

double clamp01(double value);
// The nearest multiple of 1/20, an exact half between two going to the even step (0.025 gives
// 0.0, 0.075 gives 0.1); the result is exactly k / 20.
double snap(double value);

// What a lure brings to the compatibility rule: its Name, Properties.Depth and Properties.LureType.
struct LureTraits {
    std::string name;
    std::optional<double> depth;
    std::string type;
};
LureTraits lure_traits(const Json& lure);

struct LureFit {
    bool visible = false;
    bool required = false;
};
// A fish whose preferred lures name this lure is listed and required; one with other preferred
// lures is hidden; any other is listed when the lure reaches its MinDepth and its preferred lure
// types (none: any) hold the lure's type.
LureFit is_lure_compatible(const Json& fish, const LureTraits& lure);

// The Names of the fish's Planets in order, "Secret Island" and "HELL" counted as "ROCKtropia",
// each once, empty ones left out.
std::vector<std::string> planet_names(const Json& fish);

// Whether two day windows share a moment: each is taken half-open, one through midnight as two
// pieces; touching ends do not overlap and a zero-length piece overlaps only a piece that strictly
// contains it.
bool range_overlaps(double a_start, double a_end, double b_start, double b_end);

struct DayWindow {
    double start = 0;
    double end = 0;
};
// The fish's Properties.TimeOfDay when both Start and End are numbers; else none.
std::optional<DayWindow> fish_window(const Json& fish);

// "HH:MM" of a day position (0.05 gives "01:12", 1.0 "00:00"); "" for none.
std::string fmt_time(std::optional<double> position);
// "06:00–12:00" (an en dash) of a TimeOfDay record; "" when it or a bound is missing.
std::string fmt_time_window(const Json& time_of_day);

// The catchable fish table's rows for a lure and a time filter (start, end; (0.0, 1.0) filters
// nothing): one record per listed fish with required, name, biome, planet, family, min_depth,
// difficulty, rarity, time_of_day, time_of_day_start and the fish record under "fish"; required
// fish first, then by name in lower case.
std::vector<Json> catchable_fish_rows(const Json& fish_list, const LureTraits& lure, double filter_start,
                                      double filter_end);

// ---- the catchable fish chart ----

// The day's 20 segments (segment i covers i/20 up to (i + 1)/20) in which a fish is active: its
// window's ends taken to the nearest segment (halves to even), through midnight when Start lies
// after End; a fish without a window, or whose window lights no segment, is active all day.
using DaySegments = std::array<bool, DAY_STEPS>;
DaySegments fish_segments(const Json& fish);

// One fish a lure can catch (every fish without a lure), with what the chart filters on.
struct FishPoolEntry {
    const Json* fish = nullptr;  // into the list the pool was made from
    bool required = false;
    DaySegments segments{};
    std::string name;
    std::string lower_name;
    std::vector<std::string> biomes;
    std::vector<std::string> planets;  // merged as planet_names does
    std::string family;
};
std::vector<FishPoolEntry> fish_pool(const Json& fish_list, const std::optional<LureTraits>& lure);

// Every water type, merged planet and family of the pool, each sorted by plain character order.
struct FishFilterOptions {
    std::vector<std::string> biomes;
    std::vector<std::string> planets;
    std::vector<std::string> families;
};
FishFilterOptions fish_filter_options(const std::vector<FishPoolEntry>& pool);

// The chart's choices: the search text and the three filters ("" for none), and the highlighted
// segment.
struct FishChartFilter {
    std::string search;
    std::string biome;
    std::string planet;
    std::string family;
    std::optional<int> highlight;
};
struct FishChartRow {
    std::size_t entry = 0;  // into the pool
    bool matches_highlight = false;
};
// The pool's fish that pass the filter: with a highlight those active in it first, then required
// ones, then by name in lower case.
std::vector<FishChartRow> fish_chart_rows(const std::vector<FishPoolEntry>& pool, const FishChartFilter& filter);

}  // namespace quillane::wiki
