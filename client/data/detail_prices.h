#pragma once
// What the detail overlay's Market Prices tab shows of a price snapshot and whom it asks for one:
// the request (an armor piece by name, else the item by number), the five period rows, the age
// of the snapshot and the low-confidence warning. Pure; any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "data/wiki_armor.h"

namespace quillane::wiki {

// Whom one fetch asks for: a name (a piece of an armor set) or an item number; neither when the
// record has no number.
struct PriceRequest {
    std::string name;
    std::optional<std::int64_t> item_id;
    bool operator==(const PriceRequest&) const = default;
};

// The pieces of the source's Armors (an armor set's record, or the reference before it loads).
std::vector<ArmorPiece> price_pieces(const Json& source);
// The piece name when given; else the first piece's name; else the source's ItemId, else its Id.
PriceRequest price_request(const Json& source, const std::vector<ArmorPiece>& pieces, const std::string& piece_name);

struct PriceRow {
    std::string period;  // "1 Day" ... "10 Years"
    std::string markup;  // "123.46%", "—" when absent
    std::string sales;   // "1,234", "—" when absent
    bool operator==(const PriceRow&) const = default;
};
// The five rows of a snapshot: 1d, 7d, 30d, 365d and 3650d. Numbers may come as number texts.
std::vector<PriceRow> price_rows(const Json& snapshot);

// "Updated " and the age at now (Unix seconds): "just now" under a minute (a time ahead too),
// "Nm ago", "Nh ago", "Nd ago", whole units cut toward zero. None for a missing or unreadable
// recorded_at, or one without "Z" or an offset (its instant is unknown).
std::optional<std::string> price_age_text(const Json& snapshot, std::int64_t now);
// A readable confidence below 0.5.
bool price_low_confidence(const Json& snapshot);

}  // namespace quillane::wiki
