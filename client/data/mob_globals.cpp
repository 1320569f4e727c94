/*
 * Turns records of globals into pieces ready to show: amounts and ages as short text, table rows
 * for top players and recent globals, pages of a list, and chart points. The helpers at the top
 * replace missing or mistyped members with 0, false or empty text, so one odd record does not stop
 * a whole list. The functions keep no state and read no clock; the caller passes the current time
 * in.
 */
#include "data/mob_globals.h"

#include <algorithm>
#include <cmath>

#include "core/iso_time.h"
#include "core/text_format.h"
#include "data/wiki_values.h"

namespace quillane::wiki {

namespace {

double globals_number(const Json& value) { return value.is_number() ? value.get<double>() : 0.0; }

std::string globals_text(const Json& record, std::string_view key) {
    const Json* found = deep_find(record, {key});
    return found != nullptr && found->is_string() ? found->get<std::string>() : std::string();
}

// Takes a boolean or a number, so a flag stored as 1 counts as set; text never does.
bool globals_flag(const Json& record, std::string_view key) {
    const Json* found = deep_find(record, {key});
    if (found == nullptr) return false;
    if (found->is_boolean()) return found->get<bool>();
    return found->is_number() && found->get<double>() != 0.0;
}

std::string player_text(const Json& record, bool team) {
    std::string name = globals_text(record, "player");
    // assign(1, c): GCC 12 at -O2 takes a one-character literal assigned here for an overflow.
    if (name.empty()) name.assign(1, '?');
    return team ? "[T] " + name : name;
}

}  // namespace

std::string format_ped(const Json& value) {
    if (value.is_null()) return "0";
    const double amount = globals_number(value);
    // 1500 becomes "1.5K" and 250 becomes "250.00". Null has already left as "0", while any other
    // non-number arrives here as 0 and gives "0.00".
    if (amount >= 1000) return format_fixed(amount / 1000, 1) + "K";
    return format_fixed(amount, 2);
}

std::string time_ago(const std::string& timestamp, double now) {
    if (timestamp.empty()) return {};
    const std::optional<std::int64_t> when = parse_iso_zoned_seconds(timestamp);
    if (!when) return {};
    // A timestamp ahead of now gives a negative age and falls under "now" as well. Later steps
    // divide whole seconds and drop the rest, so 7199 seconds is "1h".
    const double elapsed = std::trunc(now - static_cast<double>(*when));
    if (elapsed < 60) return "now";
    const auto seconds = static_cast<long long>(elapsed);
    if (seconds < 3600) return std::to_string(seconds / 60) + "m";
    if (seconds < 86400) return std::to_string(seconds / 3600) + "h";
    return std::to_string(seconds / 86400) + "d";
}

int page_count(std::size_t items, int page_size) {
    if (page_size <= 0) return 1;
    // Adding page_size - 1 rounds the division up: 21 items at 10 a page give 30 / 10 = 3. An
    // empty list still counts as one page.
    const auto pages =
        static_cast<int>((items + static_cast<std::size_t>(page_size) - 1) / static_cast<std::size_t>(page_size));
    return std::max(1, pages);
}

std::vector<Json> page_of(const std::vector<Json>& items, int page, int page_size) {
    // Pages start at 1; a page of 0 would wrap to a huge unsigned start below. Page 2 of 13 items
    // at 10 a page runs from 10 to 13 and holds three.
    if (page < 1 || page_size <= 0) return {};
    const std::size_t start = static_cast<std::size_t>(page - 1) * static_cast<std::size_t>(page_size);
    if (start >= items.size()) return {};
    const std::size_t end = std::min(items.size(), start + static_cast<std::size_t>(page_size));
    return {items.begin() + static_cast<std::ptrdiff_t>(start), items.begin() + static_cast<std::ptrdiff_t>(end)};
}

std::vector<Json> top_players_sorted(const Json& players, const std::string& key) {
    std::vector<Json> sorted;
    if (players.is_array())
        for (const Json& player : players)
            if (player.is_object()) sorted.push_back(player);
    // Highest first; players with equal figures keep their given order, and a missing figure
    // counts as 0.
    std::stable_sort(sorted.begin(), sorted.end(), [&key](const Json& a, const Json& b) {
        return globals_number(deep_get(a, {key})) > globals_number(deep_get(b, {key}));
    });
    return sorted;
}

std::vector<Json> top_player_rows(const std::vector<Json>& players) {
    std::vector<Json> rows;
    for (const Json& player : players)
        rows.push_back(Json{{"player", player_text(player, globals_flag(player, "is_team"))},
                            {"count", deep_get(player, {"count"})},
                            {"value", deep_get(player, {"value"})},
                            {"best_value", deep_get(player, {"best_value"})}});
    return rows;
}

std::vector<Json> recent_rows(const std::vector<Json>& recent, double now) {
    std::vector<Json> rows;
    for (const Json& global : recent) {
        // A global flagged as both shows "ATH" only.
        const std::string badge = globals_flag(global, "ath") ? "ATH" : globals_flag(global, "hof") ? "HoF" : "";
        rows.push_back(Json{{"player", player_text(global, globals_text(global, "type") == "team_kill")},
                            {"value", deep_get(global, {"value"})},
                            {"badge", badge},
                            {"time", time_ago(globals_text(global, "timestamp"), now)}});
    }
    return rows;
}

std::string count_text(const Json& value, bool dash_for_zero) {
    const double number = globals_number(value);
    if (dash_for_zero && number == 0) return "-";
    // The result of llround is unspecified outside the 64-bit range, which ends near 9.22e18, so
    // larger values, infinities and NaN are turned away first.
    if (!std::isfinite(number) || std::fabs(number) >= 9e18) return "0";
    return format_thousands(static_cast<std::int64_t>(std::llround(number)));
}

ActivityPoints activity_points(const Json& activity) {
    ActivityPoints points;
    if (!activity.is_array()) return points;
    for (const Json& bucket : activity) {
        const std::string start = globals_text(bucket, "bucket");
        const Json count = deep_get(bucket, {"count"});
        const std::optional<std::int64_t> time = start.empty() ? std::nullopt : parse_iso_utc_seconds(start);
        // A bucket without a readable time or a numeric count is left out of both series, so
        // counts and values stay the same length and share their times index by index. A missing
        // value alone only adds 0.
        if (!time || !count.is_number()) continue;
        const double value = globals_number(deep_get(bucket, {"value"}));
        points.counts.emplace_back(*time, count.get<double>());
        points.values.emplace_back(*time, value);
        if (value > 0) points.any_value = true;
    }
    return points;
}

}  // namespace quillane::wiki
