#pragma once
// The records of the player market and the stored inventory, held as the JSON objects the web
// service sent. The readers below only read: every member they do not name stays in the object
// and travels with it, and the object is written back as it came. A member that is missing and a
// member that is null read alike.
//
// Members whose names begin with "_" are the client's own additions to its copies (display and
// sort keys, enrichment); the service never sends them and they are never sent back: every
// outgoing body passes through without_client_members.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/events.h"
#include "core/json.h"

namespace quillane {

// The number a value holds: a JSON number, or a text that holds one (" 101.25"); absent for
// anything else.
std::optional<double> json_number(const Json& value);

// Whether a value counts as set: null, false, 0, "" and empty lists and objects do not.
bool json_truthy(const Json& value);

// A count of units: a whole number above 0; missing, null, 0 or unreadable counts as 1.
std::int64_t quantity_or_one(const Json& value);

// The record without the members whose names begin with "_"; a list loses them from each of its
// records. Other values come back unchanged.
Json without_client_members(const Json& record);

// The exchange's items by their id `i`; the pointers lead into the list they were made from, which
// must outlive the lookup.
using ItemLookup = std::unordered_map<std::int64_t, const Json*>;

// The lookup of a list of SlimItems; items without `i` are left out, a later duplicate wins.
ItemLookup make_item_lookup(const Json& items);

// The SlimItem of an id, or a null value when the lookup lacks it.
const Json& lookup_item(const ItemLookup& lookup, std::int64_t item_id);

// One exchange item in compact keys. A value that is not an object reads as no item.
class SlimItem {
public:
    explicit SlimItem(const Json& item) : json_(item.is_object() ? &item : nullptr) {}

    bool known() const { return json_ != nullptr; }
    const Json& json() const;

    std::optional<std::int64_t> id() const;  // `i`
    std::string name() const;                // `n`, "" when missing
    std::string type() const;                // `t`, "" when missing (counts as no type)
    std::string sub_type() const;            // `st`
    std::optional<double> max_tt() const;    // `v`, PED per unit
    std::optional<double> nutrio() const;    // pets only
    std::int64_t sell_count() const;         // `s`, 0 when missing
    std::int64_t buy_count() const;          // `b`, 0 when missing
    const Json& wap() const;                 // `w`, as sent
    const Json& median() const;              // `m`
    const Json& best_buy() const;            // `bb`
    const Json& best_sell() const;           // `bs`
    bool negotiable() const;                 // `ns` truthy
    const Json& updated() const;             // `u`, ISO-8601 text or null
    std::string gender() const;              // `g`

private:
    const Json& member(std::string_view key) const;
    const Json* json_;
};

// The instance details of an order or an inventory entry; every member is optional.
class ExchangeOrderDetails {
public:
    explicit ExchangeOrderDetails(const Json& details) : json_(details.is_object() ? &details : nullptr) {}

    std::optional<std::int64_t> tier() const;
    std::optional<std::int64_t> tier_increase_rate() const;
    // A number on sell orders, a range text ("40-49") on buy orders of blueprints.
    const Json& quality_rating() const;
    // The current TT in PED: a number (or a text holding one) that is not NaN.
    std::optional<double> current_tt() const;
    bool is_set() const;  // a full set of PLATE_SET_SIZE platings
    std::optional<std::int64_t> pet_level() const;
    std::string gender() const;

private:
    const Json& member(std::string_view key) const;
    const Json* json_;
};

// One buy or sell order.
class ExchangeOrder {
public:
    explicit ExchangeOrder(const Json& order) : json_(order.is_object() ? &order : nullptr) {}

    const Json& json() const;
    std::optional<std::int64_t> id() const;
    std::int64_t item_id() const;   // 0 when missing
    std::string type() const;       // "BUY" or "SELL"
    std::int64_t quantity() const;  // 1 when missing or 0
    std::optional<std::int64_t> min_quantity() const;
    const Json& markup() const;                 // null: negotiable
    std::optional<std::string> planet() const;  // none: any planet
    ExchangeOrderDetails details() const;
    const Json& details_json() const;
    std::string state() const;
    const Json& bumped_at() const;
    const Json& updated() const;
    std::optional<std::int64_t> user_id() const;
    std::string seller_name() const;

private:
    const Json& member(std::string_view key) const;
    const Json* json_;
};

// The public order book of one item: two lists of orders, a missing one counting as empty.
class ExchangeOrderBook {
public:
    explicit ExchangeOrderBook(const Json& book) : json_(book) {}
    const Json& buy() const;
    const Json& sell() const;

private:
    const Json& json_;
};

// One entry of the user's stored inventory.
class InventoryItem {
public:
    explicit InventoryItem(const Json& item) : json_(item.is_object() ? &item : nullptr) {}

    std::int64_t item_id() const;  // 0 when it matched no exchange item
    std::string item_name() const;
    std::int64_t quantity() const;        // 1 when missing or 0
    std::optional<double> value() const;  // TT of the whole entry, PED
    std::string container() const;        // "Carried" when missing or empty
    const Json& details() const;

private:
    const Json& member(std::string_view key) const;
    const Json* json_;
};

// One row of the service's latest in-game price snapshots.
class MarketPriceSnapshot {
public:
    explicit MarketPriceSnapshot(const Json& row) : json_(row.is_object() ? &row : nullptr) {}
    std::string item_name() const;
    // The markup of one period's column ("markup_7d"), absent when the period has no data.
    std::optional<double> markup(std::string_view column) const;

private:
    const Json* json_;
};

// The body of an order create or edit.
struct ExchangeOrderDraft {
    double markup = 0;  // sent rounded to 2 decimals, unless keep_markup
    std::int64_t quantity = 1;
    std::optional<std::string> planet;         // none: any planet
    Json details;                              // the members that apply and are set, or null
    std::optional<std::int64_t> min_quantity;  // only when partial trades are allowed
    // On create only.
    std::optional<std::string> type;
    std::optional<std::int64_t> item_id;
    bool keep_markup = false;  // a bump sends the stored markup as it is

    // The draft that renews an order unchanged: its quantity (1 when missing), markup (0 when
    // missing), planet and details, and its min_quantity when that is not 0.
    static ExchangeOrderDraft bump_of(const Json& order);
    Json to_json() const;
};

// The item line of a trade request that answers an order for quantity units.
Json trade_request_line(const Json& order, std::int64_t quantity);

// The event record of a trade request of the service's list.
TradeRequest trade_request_of(const Json& request);

}  // namespace quillane
