#pragma once
// The order rules of the player market and the texts every exchange view shows: an order's age
// state, the undercut step, the enrichment of order lists, and the PED, markup and age texts. The
// item rules (core/inventory_utils.h) are offered here under their own names. Pure functions:
// any thread. "Now" is a parameter wherever the answer depends on it.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/exchange_records.h"
#include "core/inventory_utils.h"
#include "core/json.h"
#include "exchange/constants.h"

namespace quillane {

using ExchangeClock = std::chrono::system_clock;

// The seconds since the epoch of an ISO-8601 time with its fraction; "Z" and an offset are read,
// a time without an offset counts as UTC. Absent when the text is not such a time.
std::optional<double> exchange_time_seconds(std::string_view text);

// The age state of an order bumped at that time: "active" under STALE_DAYS, "stale" under
// EXPIRED_DAYS, "expired" under TERMINATED_DAYS, else "terminated". A bump time in the future is
// active; a missing or empty one, or one that is not an ISO-8601 time, is terminated.
std::string compute_state(const Json& bumped_at, ExchangeClock::time_point now = ExchangeClock::now());
std::string compute_state(ExchangeClock::time_point bumped_at, ExchangeClock::time_point now = ExchangeClock::now());

// The undercut step at a markup, in whole hundredths and never below MIN_UNDERCUT: 2 % of what a
// percent markup lies above 100, or 2 % of an absolute one.
double get_percent_undercut(double markup);
double get_absolute_undercut(double markup);

// The position of a top category in CATEGORY_ORDER; 13 for "Other" and any unknown one.
int get_category_order(std::string_view category);

// The orders with the client's members added (_state, _slim, _category, _category_order, _value,
// _unit_price, _total, _is_absolute, _item_name) and their markup as a number where it converts
// to one; a new list, the given one unchanged. Elements that are not objects are left out.
Json enrich_orders(const Json& orders, const ItemLookup& lookup, ExchangeClock::time_point now = ExchangeClock::now());

// An amount in PED without unit: "N/A" for what is not a finite number; two decimals, more for
// small amounts (below 5 as many as the value needs up to four; scientific below 0.0001), the
// thousands grouped with ",".
std::string format_ped(const Json& value);
std::string format_ped(double value);
// A markup: "Negotiable" for null, "N/A" for what is not a finite number; an absolute markup as
// "+" and the amount, a percent markup followed by "%" (scientific from 10,000,000 %).
std::string format_markup(const Json& value, bool absolute);
// format_ped and " PED", or "N/A".
std::string format_ped_value(std::optional<double> value);
// The age of an ISO-8601 time: "now" for a future time, else whole minutes ("0m"), hours, days,
// 30-day months ("mo", up to "12mo") or 365-day years ("y"); "" for no time or no ISO-8601 text.
std::string format_age(const Json& time, ExchangeClock::time_point now = ExchangeClock::now());
std::string format_age(std::string_view time, ExchangeClock::time_point now = ExchangeClock::now());
inline std::string format_age(const char* time, ExchangeClock::time_point now = ExchangeClock::now()) {
    return format_age(std::string_view(time), now);
}

}  // namespace quillane
