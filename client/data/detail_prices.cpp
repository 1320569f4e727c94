/*
 * Turns one price snapshot into the texts of the Market Prices tab and decides what a fetch asks
 * for. price_pieces supplies the armor pieces that price_request falls back on. price_rows,
 * price_age_text and price_low_confidence then read the snapshot independently, so a missing or
 * unreadable field costs its own cell or line and leaves the others as they are.
 */
#include "data/detail_prices.h"

#include <cmath>
#include <cstdlib>

#include "core/iso_time.h"
#include "core/text_format.h"
#include "data/wiki_values.h"

namespace quillane::wiki {

namespace {

constexpr const char* DASH = "\u2014";

// A number, or a text that is wholly a number; none for anything else.
std::optional<double> price_reading(const Json& value) {
    if (value.is_number()) return value.get<double>();
    if (!value.is_string()) return std::nullopt;
    const std::string text = value.get<std::string>();
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    if (end == text.c_str()) return std::nullopt;
    while (*end == ' ') ++end;
    // Trailing spaces are allowed but other leftovers are not, and "inf" and "nan" are refused:
    // "12.5 " reads as 12.5, "12.5%" as none.
    if (*end != '\0' || !std::isfinite(number)) return std::nullopt;
    return number;
}

std::optional<std::int64_t> price_whole(const Json& value) {
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // A float passes when it has no fraction: 4021.0 gives 4021, 4021.5 gives none. The bound
        // keeps the cast inside int64, whose limit is about 9.22e18.
        if (std::isfinite(number) && number == std::floor(number) && std::fabs(number) < 9e18)
            return static_cast<std::int64_t>(number);
    }
    return std::nullopt;
}

}  // namespace

std::vector<ArmorPiece> price_pieces(const Json& source) {
    const Json* armors = deep_find(source, {"Armors"});
    return armors == nullptr ? std::vector<ArmorPiece>{} : extract_armor_pieces(*armors);
}

PriceRequest price_request(const Json& source, const std::vector<ArmorPiece>& pieces, const std::string& piece_name) {
    if (!piece_name.empty()) return {piece_name, std::nullopt};
    if (!pieces.empty()) return {pieces.front().name, std::nullopt};
    // An ItemId that is absent or not a whole number, a number text included, falls through to Id.
    if (auto id = price_whole(deep_get(source, {"ItemId"}))) return {"", id};
    return {"", price_whole(deep_get(source, {"Id"}))};
}

std::vector<PriceRow> price_rows(const Json& snapshot) {
    static const std::pair<const char*, const char*> PERIODS[] = {
        {"1 Day", "1d"}, {"7 Days", "7d"}, {"30 Days", "30d"}, {"1 Year", "365d"}, {"10 Years", "3650d"}};
    std::vector<PriceRow> rows;
    for (const auto& [label, key] : PERIODS) {
        // Both cells start as a dash, so an unreadable value simply leaves its cell alone.
        PriceRow row{label, DASH, DASH};
        if (auto markup = price_reading(deep_get(snapshot, {std::string("markup_") + key})))
            row.markup = format_fixed(*markup, 2) + "%";
        // The bound protects the cast to int64, and the fraction is cut: 1234.9 shows as "1,234".
        if (auto sales = price_reading(deep_get(snapshot, {std::string("sales_") + key}));
            sales && std::fabs(*sales) < 9e18)
            row.sales = format_thousands(static_cast<std::int64_t>(std::trunc(*sales)));
        rows.push_back(std::move(row));
    }
    return rows;
}

std::optional<std::string> price_age_text(const Json& snapshot, std::int64_t now) {
    const Json recorded = deep_get(snapshot, {"recorded_at"});
    if (!recorded.is_string()) return std::nullopt;
    const std::optional<std::int64_t> when = parse_iso_zoned_seconds(recorded.get<std::string>());
    if (!when) return std::nullopt;
    // A time ahead of now gives zero or less and lands in the first branch. 5400 seconds are 90
    // minutes, which read "1h ago".
    const std::int64_t minutes = (now - *when) / 60;  // cut toward zero
    if (minutes < 1) return "Updated just now";
    if (minutes < 60) return "Updated " + std::to_string(minutes) + "m ago";
    if (minutes < 1440) return "Updated " + std::to_string(minutes / 60) + "h ago";
    return "Updated " + std::to_string(minutes / 1440) + "d ago";
}

bool price_low_confidence(const Json& snapshot) {
    const std::optional<double> confidence = price_reading(deep_get(snapshot, {"confidence"}));
    // No reading means no warning.
    return confidence && *confidence < 0.5;
}

}  // namespace quillane::wiki
