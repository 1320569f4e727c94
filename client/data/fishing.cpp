/*
 * Works out which fish a lure can catch and when in the day they are active, then shapes the
 * answer for a table and for a chart. Small readers turn missing or mistyped members into empty
 * values, so the rules built on them need few checks of their own. The table is made in one pass
 * by catchable_fish_rows. The chart goes in two stages: fish_pool takes each fish apart once, and
 * fish_chart_rows filters and orders that pool by index. The pool points into the fish list and
 * the chart rows index the pool, so each must stay unchanged while the next is in use.
 */
#include "data/fishing.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "core/rounding.h"
#include "core/utf8_text.h"
#include "data/wiki_values.h"

namespace quillane::wiki {

namespace {

// A missing member and one that is not a string both come back as empty text, so callers test for
// emptiness, not for presence.
std::string text_member(const Json& record, std::initializer_list<std::string_view> keys) {
    const Json* found = deep_find(record, keys);
    return found != nullptr && found->is_string() ? found->get<std::string>() : std::string();
}

// A number written as a string is not converted; it counts as no number.
std::optional<double> number_member(const Json& record, std::initializer_list<std::string_view> keys) {
    const Json* found = deep_find(record, keys);
    if (found == nullptr || !found->is_number()) return std::nullopt;
    return found->get<double>();
}

// Returns a reference to the array found or to one shared empty array, so callers can loop without
// a null check or a copy. The record has to outlive the reference.
const Json& list_member(const Json& record, std::initializer_list<std::string_view> keys) {
    static const Json empty = Json::array();
    const Json* found = deep_find(record, keys);
    return found != nullptr && found->is_array() ? *found : empty;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (const std::string& part : parts) {
        // The test is on the text so far, not on the position, so an empty first part puts no
        // separator before the next one.
        if (!text.empty()) text += separator;
        text += part;
    }
    return text;
}

// Half-open pieces of a window; one through midnight is two.
std::vector<std::pair<double, double>> window_pieces(double start, double end) {
    // A window from 0.9 to 0.2 becomes 0.0 to 0.2 and 0.9 to 1.0. Equal ends give one piece of
    // zero length, not a full day.
    if (start <= end) return {{start, end}};
    return {{0.0, end}, {start, 1.0}};
}

}  // namespace

double clamp01(double value) { return std::clamp(value, 0.0, 1.0); }

// Rounds to a whole number of steps and divides once: 0.33 is 6.6 steps, rounds to 7 and gives
// 0.35. Multiplying by 0.05 instead could add a small floating-point error and break equality
// tests.
double snap(double value) { return static_cast<double>(round_half_even(value * DAY_STEPS)) / DAY_STEPS; }

LureTraits lure_traits(const Json& lure) {
    return {text_member(lure, {"Name"}), number_member(lure, {"Properties", "Depth"}),
            text_member(lure, {"Properties", "LureType"})};
}

// The checks run from strongest to weakest. A match by name settles the matter before depth and
// type are read, so a required lure is listed even when it is too shallow for the fish.
LureFit is_lure_compatible(const Json& fish, const LureTraits& lure) {
    const Json& preferred = list_member(fish, {"Properties", "PreferredLures"});
    for (const Json& entry : preferred)
        if (entry.is_object() && text_member(entry, {"Name"}) == lure.name) return {true, true};
    // Reached only when no entry named this lure; a single entry is enough to tie the fish to its
    // named lures.
    if (!preferred.empty()) return {false, false};
    const std::optional<double> min_depth = number_member(fish, {"Properties", "MinDepth"});
    // A depth missing on either side fails the test, while equal depths pass.
    const bool deep_enough = lure.depth && min_depth && *lure.depth >= *min_depth;
    const Json& types = list_member(fish, {"Properties", "PreferredLureTypes"});
    const bool type_fits =
        types.empty() || (!lure.type.empty() && std::any_of(types.begin(), types.end(), [&](const Json& t) {
            return t.is_string() && t.get<std::string>() == lure.type;
        }));
    return {deep_enough && type_fits, false};
}

std::vector<std::string> planet_names(const Json& fish) {
    std::vector<std::string> names;
    for (const Json& planet : list_member(fish, {"Planets"})) {
        if (!planet.is_object()) continue;
        std::string name = text_member(planet, {"Name"});
        if (name.empty()) continue;
        // Renaming comes before the duplicate check, so a fish listed on both "HELL" and
        // "ROCKtropia" yields one name.
        if (name == "Secret Island" || name == "HELL") name = "ROCKtropia";
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
    }
    return names;
}

bool range_overlaps(double a_start, double a_end, double b_start, double b_end) {
    for (const auto& [a1, a2] : window_pieces(a_start, a_end))
        for (const auto& [b1, b2] : window_pieces(b_start, b_end))
            if (a1 < b2 && b1 < a2) return true;
    return false;
}

// The bounds are passed on as they stand, without a range check; fish_segments limits them itself.
std::optional<DayWindow> fish_window(const Json& fish) {
    const std::optional<double> start = number_member(fish, {"Properties", "TimeOfDay", "Start"});
    const std::optional<double> end = number_member(fish, {"Properties", "TimeOfDay", "End"});
    if (!start || !end) return std::nullopt;
    return DayWindow{*start, *end};
}

std::string fmt_time(std::optional<double> position) {
    if (!position || !std::isfinite(*position)) return {};
    const double hours_real = *position * 24;
    long long hours = static_cast<long long>(std::floor(hours_real));
    long long minutes = round_half_even((hours_real - static_cast<double>(hours)) * 60);
    // Rounding can fill the hour: 0.9999 is 23.9976 hours, whose 59.856 minutes round to 60, so
    // the hour moves on to 24 and the next step wraps it to "00:00".
    if (minutes == 60) {
        minutes = 0;
        ++hours;
    }
    // The remainder of a negative number is negative in C++, hence the added 24: position -0.25 is
    // hour -6 and becomes 18.
    hours = ((hours % 24) + 24) % 24;
    return fmt::format("{:02}:{:02}", hours, minutes);
}

// Takes the TimeOfDay record itself, not the fish, so its paths are a single key long.
std::string fmt_time_window(const Json& time_of_day) {
    const std::optional<double> start = number_member(time_of_day, {"Start"});
    const std::optional<double> end = number_member(time_of_day, {"End"});
    if (!start || !end) return {};
    return fmt_time(start) + "\u2013" + fmt_time(end);
}

std::vector<Json> catchable_fish_rows(const Json& fish_list, const LureTraits& lure, double filter_start,
                                      double filter_end) {
    std::vector<Json> rows;
    if (!fish_list.is_array()) return rows;
    // The full-day filter skips the overlap test altogether. Run against it, a fish window of 0.0
    // to 0.0 would count as no overlap and the fish would vanish from an unfiltered table.
    const bool filtering = !(filter_start == 0.0 && filter_end == 1.0);
    for (const Json& fish : fish_list) {
        if (!fish.is_object()) continue;
        const LureFit fit = is_lure_compatible(fish, lure);
        if (!fit.visible) continue;
        const std::optional<DayWindow> window = fish_window(fish);
        // A fish without a window passes whatever the filter is. The filter may itself run through
        // midnight: 0.9 to 0.1 keeps a fish active from 0.05 to 0.3.
        if (filtering && window && !range_overlaps(window->start, window->end, filter_start, filter_end)) continue;
        std::vector<std::string> biomes;
        for (const Json& biome : list_member(fish, {"Properties", "Biomes"}))
            if (biome.is_string()) biomes.push_back(biome.get<std::string>());
        const Json min_depth = deep_get(fish, {"Properties", "MinDepth"});
        rows.push_back(
            Json{{"required", fit.required},
                 {"name", text_member(fish, {"Name"})},
                 {"biome", joined(biomes, ", ")},
                 {"planet", joined(planet_names(fish), ", ")},
                 {"family", text_member(fish, {"Species", "Name"})},
                 {"min_depth", min_depth.is_number() ? min_depth : Json()},
                 {"difficulty", text_member(fish, {"Properties", "Difficulty"})},
                 {"rarity", text_member(fish, {"Properties", "Rarity"})},
                 {"time_of_day", window ? fmt_time_window(deep_get(fish, {"Properties", "TimeOfDay"})) : std::string()},
                 {"time_of_day_start", window ? Json(window->start) : Json()},
                 {"fish", fish}});
    }
    // Sorted by keys taken once per row: required first, then the name in lower case.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(rows.size());
    // The leading "0" or "1" puts required fish first in a plain string comparison, and the index
    // leads back to the row. The sort is stable, so fish with equal keys keep their list order.
    for (std::size_t i = 0; i < rows.size(); ++i)
        keys.emplace_back(
            (rows[i]["required"].get<bool>() ? "0" : "1") + utf8_lower(rows[i]["name"].get<std::string>()), i);
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Json> sorted;
    sorted.reserve(rows.size());
    // Each index occurs once among the keys, so no row is moved from twice.
    for (const auto& key : keys) sorted.push_back(std::move(rows[key.second]));
    return sorted;
}

DaySegments fish_segments(const Json& fish) {
    DaySegments segments{};
    const std::optional<DayWindow> window = fish_window(fish);
    if (window) {
        const long long start = round_half_even(window->start * DAY_STEPS);
        const long long end = round_half_even(window->end * DAY_STEPS);
        const auto light = [&segments](long long from, long long to) {
            // The limits keep bounds outside the day from writing past the array.
            for (long long i = std::max(from, 0LL); i < std::min(to, static_cast<long long>(DAY_STEPS)); ++i)
                segments[static_cast<std::size_t>(i)] = true;
        };
        // The unrounded bounds decide the case. A window from 0.9 to 0.1 has steps 18 and 2, so it
        // lights segments 0 and 1, then 18 and 19.
        if (window->start <= window->end) {
            light(start, end);
        } else {
            light(0, end);
            light(start, DAY_STEPS);
        }
    }
    // A short window can round away: 0.51 to 0.52 is 10.2 to 10.4 steps, both ends become 10 and
    // nothing is lit.
    if (std::none_of(segments.begin(), segments.end(), [](bool lit) { return lit; })) segments.fill(true);
    return segments;
}

std::vector<FishPoolEntry> fish_pool(const Json& fish_list, const std::optional<LureTraits>& lure) {
    std::vector<FishPoolEntry> pool;
    if (!fish_list.is_array()) return pool;
    for (const Json& fish : fish_list) {
        if (!fish.is_object()) continue;
        // Without a lure every fish is visible and none is required.
        LureFit fit{true, false};
        if (lure) fit = is_lure_compatible(fish, *lure);
        if (!fit.visible) continue;
        FishPoolEntry entry;
        // Points at the element in the caller's list, so that list must outlive the pool.
        entry.fish = &fish;
        entry.required = fit.required;
        entry.segments = fish_segments(fish);
        entry.name = text_member(fish, {"Name"});
        entry.lower_name = utf8_lower(entry.name);
        for (const Json& biome : list_member(fish, {"Properties", "Biomes"}))
            if (biome.is_string()) entry.biomes.push_back(biome.get<std::string>());
        entry.planets = planet_names(fish);
        entry.family = text_member(fish, {"Species", "Name"});
        pool.push_back(std::move(entry));
    }
    return pool;
}

FishFilterOptions fish_filter_options(const std::vector<FishPoolEntry>& pool) {
    FishFilterOptions options;
    for (const FishPoolEntry& entry : pool) {
        options.biomes.insert(options.biomes.end(), entry.biomes.begin(), entry.biomes.end());
        options.planets.insert(options.planets.end(), entry.planets.begin(), entry.planets.end());
        // An empty family is left out because the chart filter reads empty text as no filter.
        if (!entry.family.empty()) options.families.push_back(entry.family);
    }
    for (auto* list : {&options.biomes, &options.planets, &options.families}) {
        std::sort(list->begin(), list->end());
        // unique drops only neighbouring duplicates, so the sort has to come first.
        list->erase(std::unique(list->begin(), list->end()), list->end());
    }
    return options;
}

std::vector<FishChartRow> fish_chart_rows(const std::vector<FishPoolEntry>& pool, const FishChartFilter& filter) {
    std::string search(filter.search);
    while (!search.empty() && (search.back() == ' ' || search.back() == '\t')) search.pop_back();
    std::size_t lead = 0;
    while (lead < search.size() && (search[lead] == ' ' || search[lead] == '\t')) ++lead;
    // The search is lowered like the pool's lower_name, so letter case does not matter. A search
    // of only blanks ends up empty and lets every fish through.
    search = utf8_lower(search.substr(lead));
    const auto holds = [](const std::vector<std::string>& list, const std::string& value) {
        return std::find(list.begin(), list.end(), value) != list.end();
    };
    std::vector<FishChartRow> rows;
    for (std::size_t i = 0; i < pool.size(); ++i) {
        const FishPoolEntry& entry = pool[i];
        if (!search.empty() && entry.lower_name.find(search) == std::string::npos) continue;
        if (!filter.biome.empty() && !holds(entry.biomes, filter.biome)) continue;
        if (!filter.planet.empty() && !holds(entry.planets, filter.planet)) continue;
        if (!filter.family.empty() && entry.family != filter.family) continue;
        // The highlight is checked against the segment range before it is used as an index. A
        // match only moves a fish up; fish that do not match stay in the list.
        const bool matches = filter.highlight && *filter.highlight >= 0 && *filter.highlight < DAY_STEPS &&
                             entry.segments[static_cast<std::size_t>(*filter.highlight)];
        rows.push_back({i, matches});
    }
    std::stable_sort(rows.begin(), rows.end(), [&pool](const FishChartRow& a, const FishChartRow& b) {
        // The highlight outranks the required flag: an optional fish active in that segment comes
        // before a required one that is not.
        if (a.matches_highlight != b.matches_highlight) return a.matches_highlight;
        const FishPoolEntry& x = pool[a.entry];
        const FishPoolEntry& y = pool[b.entry];
        if (x.required != y.required) return x.required;
        return x.lower_name < y.lower_name;
    });
    return rows;
}

}  // namespace quillane::wiki
