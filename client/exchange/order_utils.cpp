/*
 * Works out an order's age state, its undercut step and its display texts, and joins orders with
 * item data for the exchange views. enrich_orders is the main path: it copies each order, looks
 * its item up, and adds state, category, value, prices and name from the helpers here and the item
 * rules. Times pass through exchange_time_seconds before they become a state or an age, and
 * amounts pass through decimals_text. Nothing is kept between calls, and missing or unreadable
 * input ends in a fallback text, a null or "terminated".
 */
#include "exchange/order_utils.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/iso_time.h"
#include "core/json_field.h"
#include "core/rounding.h"
#include "core/text_format.h"

namespace quillane {

namespace {

constexpr double SECONDS_PER_DAY = 86400;

double clock_seconds(ExchangeClock::time_point when) {
    return std::chrono::duration<double>(when.time_since_epoch()).count();
}

// The limits are tested in ascending order and each one belongs to the next state: an age of
// exactly STALE_DAYS is already "stale". A negative age passes the first test.
std::string state_of_age(double age_days) {
    if (age_days < STALE_DAYS) return "active";
    if (age_days < EXPIRED_DAYS) return "stale";
    if (age_days < TERMINATED_DAYS) return "expired";
    return "terminated";
}

// The exchange's decimals rule: tiny amounts get up to four decimals (scientific below that);
// with extra precision a value keeps the two, three or four decimals it needs.
std::string decimals_text(double v, bool extra_precision) {
    const double magnitude = std::fabs(v);
    int decimals = 2;
    // Counts up to the first decimal that shows a digit: 0.005 gives 0.5 at two decimals and 5 at
    // three, so three are used. 0.00005 still gives 0.5 at four and turns into "5.00e-05", where
    // fixed decimals would lose the value.
    if (magnitude > 0 && magnitude < 0.01) {
        while (decimals < 4 && magnitude * std::pow(10.0, decimals) < 1) ++decimals;
        if (magnitude * 1e4 < 1) return fmt::format("{:.2e}", v);
    } else if (extra_precision) {
        // Tells whether d decimals hold the value. The tolerance absorbs binary rounding noise:
        // 1.25 passes at two, 1.255 only at three, and 1.23456 passes at neither and gets four.
        auto near = [v](int d) {
            static constexpr double SCALES[] = {1, 10, 100, 1000, 10000};  // pow(10, d), exact
            const double scale = SCALES[d];
            return std::fabs(v - std::round(v * scale) / scale) <= 1e-9;
        };
        decimals = near(2) ? 2 : near(3) ? 3 : 4;
    }
    return format_grouped(v, decimals);
}

Json optional_amount(const std::optional<double>& value) { return value ? Json(*value) : Json(nullptr); }

}  // namespace

std::optional<double> exchange_time_seconds(std::string_view text) {
    const std::optional<std::int64_t> whole = parse_iso_utc_seconds(text);
    if (!whole) return std::nullopt;
    double fraction = 0;
    // The whole-second parse drops the fraction, so it is read here from fixed positions: in
    // "2024-05-01T12:00:00.25Z" the point is at 19 and the digits 2 and 5 add 0.2 and 0.05, until
    // "Z" ends the loop. The size test comes first, as it makes the indexing valid.
    if (text.size() > 20 && (text[10] == 'T' || text[10] == ' ') && (text[19] == '.' || text[19] == ',')) {
        double scale = 0.1;
        for (std::size_t at = 20; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, scale /= 10)
            fraction += (text[at] - '0') * scale;
    }
    // The whole seconds are truncated towards zero: before 1970 the fraction counts the other way.
    return static_cast<double>(*whole) + (*whole < 0 ? -fraction : fraction);
}

std::string compute_state(const Json& bumped_at, ExchangeClock::time_point now) {
    if (!bumped_at.is_string()) return "terminated";
    const auto bumped = exchange_time_seconds(bumped_at.get_ref<const std::string&>());
    // The service sends valid times; a text that is none has no age and counts as never bumped.
    if (!bumped) return "terminated";
    return state_of_age((clock_seconds(now) - *bumped) / SECONDS_PER_DAY);
}

std::string compute_state(ExchangeClock::time_point bumped_at, ExchangeClock::time_point now) {
    return state_of_age((clock_seconds(now) - clock_seconds(bumped_at)) / SECONDS_PER_DAY);
}

double get_percent_undercut(double markup) {
    // A markup of 150 gives 2 % of 50, which is 1.00. At 100 or below the inner max makes the
    // product 0, so MIN_UNDERCUT sets the step.
    return std::max(MIN_UNDERCUT, round_hundredths_half_even(UNDERCUT_PERCENT * std::max(0.0, markup - 100)));
}

double get_absolute_undercut(double markup) {
    return std::max(MIN_UNDERCUT, round_hundredths_half_even(UNDERCUT_PERCENT * markup));
}

int get_category_order(std::string_view category) {
    // A category that is not found leaves the iterator at the end, so the result is the array's
    // length and sorts behind the listed ones.
    const auto found = std::find(CATEGORY_ORDER.begin(), CATEGORY_ORDER.end(), category);
    return static_cast<int>(found - CATEGORY_ORDER.begin());
}

Json enrich_orders(const Json& orders, const ItemLookup& lookup, ExchangeClock::time_point now) {
    Json out = Json::array();
    if (!orders.is_array()) return out;
    out.get_ref<Json::array_t&>().reserve(orders.size());
    for (const Json& received : orders) {
        if (!received.is_object()) continue;
        Json order = received;
        // Reads the element as received, so members written to the copy below don't affect what it
        // returns.
        const ExchangeOrder read(received);
        const std::int64_t item_id = read.item_id();
        const Json& slim = lookup_item(lookup, item_id);
        const SlimItem item(slim);

        // A closed order stays "closed" whatever its age; the bump time decides for the others.
        order["_state"] = read.state() == "closed" ? std::string("closed") : compute_state(read.bumped_at(), now);
        const std::string_view category = get_top_category(item.known() ? item.type() : std::string());
        order["_category"] = std::string(category);
        order["_category_order"] = get_category_order(category);
        order["_value"] = optional_amount(get_order_value(slim, received));
        const std::optional<double> markup = json_number(read.markup());
        // A number stays as it was sent; a text that holds one becomes that number.
        if (markup && !read.markup().is_number()) order["markup"] = *markup;
        // Takes the copy, whose markup has just been made a number. Without a markup there is no
        // unit price and so no total, and both members become null.
        const std::optional<double> unit = markup ? compute_order_unit_price(slim, markup, order) : std::nullopt;
        order["_unit_price"] = optional_amount(unit);
        std::optional<double> total;
        // The quantity counts for stackable items only: a unit price of 2.5 and a quantity of 100
        // give 250, while any other item's total is its unit price.
        if (unit) total = is_stackable(slim) ? *unit * static_cast<double>(read.quantity()) : *unit;
        order["_total"] = optional_amount(total);
        order["_is_absolute"] = is_absolute_markup(slim);
        const std::string fallback = "Item #" + std::to_string(item_id);
        std::string name = item.known() && !item.name().empty() ? item.name() : fallback;
        if (item.known() && item.type() == "ArmorSet") name += "  [Set]";
        order["_item_name"] = std::move(name);
        order["_slim"] = item.known() ? slim : Json(nullptr);
        out.push_back(std::move(order));
    }
    return out;
}

std::string format_ped(const Json& value) {
    const std::optional<double> number = json_number(value);
    if (!number) return "N/A";
    return format_ped(*number);
}

std::string format_ped(double value) {
    if (!std::isfinite(value)) return "N/A";
    return decimals_text(value, std::fabs(value) < 5);
}

std::string format_markup(const Json& value, bool absolute) {
    // Null is tested before the conversion, which keeps an open markup apart from one that can't
    // be read.
    if (value.is_null()) return "Negotiable";
    const std::optional<double> number = json_number(value);
    if (!number || !std::isfinite(*number)) return "N/A";
    const double v = *number;
    if (absolute) return "+" + decimals_text(v, v < 5);
    if (v >= 10'000'000) return fmt::format("{:.2e}%", v);
    // Percent markups below 105 keep up to four decimals: 102.345 shows as "102.345%", but 110.5
    // as "110.50%".
    return decimals_text(v, v < 105) + "%";
}

std::string format_ped_value(std::optional<double> value) {
    // Tested here as well as in format_ped, so that the unit is never put behind "N/A".
    if (!value || !std::isfinite(*value)) return "N/A";
    return format_ped(*value) + " PED";
}

std::string format_age(const Json& time, ExchangeClock::time_point now) {
    if (!time.is_string()) return "";
    // The explicit string_view selects the text overload; a plain std::string could convert to
    // Json too.
    return format_age(std::string_view(time.get_ref<const std::string&>()), now);
}

std::string format_age(std::string_view time, ExchangeClock::time_point now) {
    const std::optional<double> then = exchange_time_seconds(time);
    if (!then) return "";
    const double age_seconds = clock_seconds(now) - *then;
    // Must come before the cast, which truncates towards zero and would show a time 30 seconds
    // ahead as "0m".
    if (age_seconds < 0) return "now";
    // Each unit is cut, not rounded, from the one before: 59.9 seconds are "0m", 119 minutes "1h"
    // and 47 hours "1d".
    const auto minutes = static_cast<std::int64_t>(age_seconds / 60);
    if (minutes < 60) return fmt::format("{}m", minutes);
    const std::int64_t hours = minutes / 60;
    if (hours < 24) return fmt::format("{}h", hours);
    const std::int64_t days = hours / 24;
    if (days < 30) return fmt::format("{}d", days);
    if (days < 12 * 30) return fmt::format("{}mo", days / 30);
    // The twelve 30-day months end 5 days before the first 365-day year does.
    if (days < 365) return "12mo";
    return fmt::format("{}y", days / 365);
}

}  // namespace quillane
