#pragma once
// The texts and rows of a mob's globals as the web service reports them (MobGlobalsReport:
// summary, activity, top_players, recent), shared by the wiki's globals panel and the detail
// overlay: amounts, ages, pages and the rows of the two tables. Pure functions; none throws.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace quillane::wiki {

// PED amounts: null "0", from 1000 on thousands with one decimal and "K" (1234567 gives
// "1234.6K"), below that two decimals (999.994 gives "999.99").
std::string format_ped(const Json& value);

// The age of an ISO-8601 time that names its zone ("Z" or an offset) at now (Unix seconds):
// "now" under a minute (and for a time ahead), else whole minutes "59m", hours "23h" or days
// "1d". "" for an empty text, a text without zone and one that does not read.
std::string time_ago(const std::string& timestamp, double now);

// Pages of a list: at least 1.
int page_count(std::size_t items, int page_size);
// The items of one page (1-based), at most page_size of them.
std::vector<Json> page_of(const std::vector<Json>& items, int page, int page_size);

// The players by a member (value, count or best_value), largest first, a missing or null member
// counting as 0 and equal ones keeping their order.
std::vector<Json> top_players_sorted(const Json& players, const std::string& key);

// The rows of the tables: player ("[T] " before a team; "?" without a name) and the members as
// given (top players), or player, value, badge ("ATH", else "HoF", else "") and time (the age at
// now) for recent globals.
std::vector<Json> top_player_rows(const std::vector<Json>& players);
std::vector<Json> recent_rows(const std::vector<Json>& recent, double now);

// A count with thousands separators ("1,234"), "-" for 0 or none when dash_for_zero.
std::string count_text(const Json& value, bool dash_for_zero);

// The points of the activity chart: (bucket start, count) and (bucket start, value) for every
// bucket with a readable time and a count.
struct ActivityPoints {
    std::vector<std::pair<std::int64_t, double>> counts;
    std::vector<std::pair<std::int64_t, double>> values;
    bool any_value = false;  // some value above 0
};
ActivityPoints activity_points(const Json& activity);

}  // namespace quillane::wiki
