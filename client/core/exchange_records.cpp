/*
 * Turns the web service's loosely typed JSON into typed values and builds the bodies that go back.
 * The readers hold a pointer or reference to the caller's JSON and copy nothing until a getter
 * returns a text or number, so that JSON must outlive the reader and every reference it hands out.
 * Getters look a member up by its key and pass it to a small set of converters, which turn
 * unreadable input into an absent value or a default instead of throwing. On the way out, bump_of
 * reads an existing order into a draft, and to_json writes the draft with the client's own members
 * stripped.
 */
#include "core/exchange_records.h"

#include <charconv>
#include <cmath>

#include "core/json_field.h"
#include "core/rounding.h"

namespace quillane {

namespace {

// One shared null for the getters that return a reference: it lives as long as the process, so a
// reader without a record can still hand out something valid.
const Json& no_record() {
    static const Json NONE;
    return NONE;
}

std::string record_text(const Json& value) { return value.is_string() ? value.get<std::string>() : std::string(); }

// Tries the value as a whole number first, then as anything json_number can read. The cast drops
// the fraction, so a text "12.7" that reaches the second step gives 12. The finite check and the
// 9.0e18 bound come before the cast because converting NaN, infinity or a number beyond the 64-bit
// range (about 9.22e18) is undefined.
std::optional<std::int64_t> record_whole(const Json& value) {
    if (const auto number = json_whole<std::int64_t>(value, Fraction::Truncate)) return number;
    // A whole number written as text ("12") reads as that number.
    if (const auto number = json_number(value); number && std::isfinite(*number) && std::fabs(*number) < 9.0e18)
        return static_cast<std::int64_t>(*number);
    return std::nullopt;
}

}  // namespace

// The text must be a number from end to end once outer blanks are trimmed: " 101.25" gives 101.25,
// "12 PED" gives nothing. Texts such as "inf" and "nan" do parse, so a caller that needs a finite
// number has to check for itself.
std::optional<double> json_number(const Json& value) {
    if (value.is_number()) return value.get<double>();
    if (!value.is_string()) return std::nullopt;
    const std::string& text = value.get_ref<const std::string&>();
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::nullopt;
    const auto last = text.find_last_not_of(" \t\r\n");
    const char* begin = text.data() + first;
    const char* end = text.data() + last + 1;
    // A leading "+" is allowed once, before the digits.
    if (*begin == '+' && begin + 1 < end && begin[1] != '-' && begin[1] != '+') ++begin;
    double number = 0;
    // from_chars skips no blanks and accepts no plus sign, hence the trimming above; it also
    // ignores the locale, so the decimal point is a dot on every system.
    const auto [at, error] = std::from_chars(begin, end, number);
    // Stopping before the end means trailing characters; an error covers text that is no number
    // and numbers out of range, such as "1e999".
    if (error != std::errc() || at != end) return std::nullopt;
    return number;
}

bool json_truthy(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return false;
        case Json::value_t::boolean: return value.get<bool>();
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float: return value.get<double>() != 0;
        // Only the length matters, so the texts "0" and "false" count as set.
        case Json::value_t::string: return !value.get_ref<const std::string&>().empty();
        case Json::value_t::array:
        case Json::value_t::object: return !value.empty();
        default: return true;
    }
}

// The zero check comes after truncation, so a text "0.5" becomes 0 and then counts as 1.
std::int64_t quantity_or_one(const Json& value) {
    const auto count = record_whole(value);
    return count && *count != 0 ? *count : 1;
}

// Recursion goes through lists only. The members an object keeps are copied whole, so a "_" name
// nested deeper inside one of them stays.
Json without_client_members(const Json& record) {
    if (record.is_array()) {
        Json out = Json::array();
        out.get_ref<Json::array_t&>().reserve(record.size());
        for (const Json& element : record) out.push_back(without_client_members(element));
        return out;
    }
    if (!record.is_object()) return record;
    Json out = Json::object();
    auto& members = out.get_ref<Json::object_t&>();
    for (const auto& [name, value] : record.items()) {
        // The empty check must come first, since front() on an empty string is undefined.
        if (!name.empty() && name.front() == '_') continue;
        // Names are already unique in the source object, so appending needs no search for an
        // earlier entry and keeps the order.
        members.emplace_back(name, value);
    }
    return out;
}

ItemLookup make_item_lookup(const Json& items) {
    ItemLookup lookup;
    if (!items.is_array()) return lookup;
    lookup.reserve(items.size());
    for (const Json& item : items) {
        // The SlimItem is a temporary, but the stored pointer leads to the list's element. Adding
        // to or removing from the list afterwards can leave such pointers dangling.
        if (const auto id = SlimItem(item).id()) lookup[*id] = &item;
    }
    return lookup;
}

const Json& lookup_item(const ItemLookup& lookup, std::int64_t item_id) {
    const auto found = lookup.find(item_id);
    return found == lookup.end() || found->second == nullptr ? no_record() : *found->second;
}

// SlimItem

const Json& SlimItem::json() const { return json_ ? *json_ : no_record(); }
const Json& SlimItem::member(std::string_view key) const { return json_member(json(), key); }
// Read without the truncation and text fallback of record_whole; an item whose id cannot be read
// this way stays out of make_item_lookup.
std::optional<std::int64_t> SlimItem::id() const { return json_whole<std::int64_t>(member("i")); }
std::string SlimItem::name() const { return record_text(member("n")); }
std::string SlimItem::type() const { return record_text(member("t")); }
std::string SlimItem::sub_type() const { return record_text(member("st")); }
std::optional<double> SlimItem::max_tt() const { return json_number(member("v")); }
std::optional<double> SlimItem::nutrio() const { return json_number(member("nutrio")); }
std::int64_t SlimItem::sell_count() const { return record_whole(member("s")).value_or(0); }
std::int64_t SlimItem::buy_count() const { return record_whole(member("b")).value_or(0); }
const Json& SlimItem::wap() const { return member("w"); }
const Json& SlimItem::median() const { return member("m"); }
const Json& SlimItem::best_buy() const { return member("bb"); }
const Json& SlimItem::best_sell() const { return member("bs"); }
bool SlimItem::negotiable() const { return json_truthy(member("ns")); }
const Json& SlimItem::updated() const { return member("u"); }
std::string SlimItem::gender() const { return record_text(member("g")); }

// ExchangeOrderDetails

const Json& ExchangeOrderDetails::member(std::string_view key) const {
    return json_ ? json_member(*json_, key) : no_record();
}
std::optional<std::int64_t> ExchangeOrderDetails::tier() const { return record_whole(member("Tier")); }
std::optional<std::int64_t> ExchangeOrderDetails::tier_increase_rate() const {
    return record_whole(member("TierIncreaseRate"));
}
const Json& ExchangeOrderDetails::quality_rating() const { return member("QualityRating"); }
std::optional<double> ExchangeOrderDetails::current_tt() const {
    const auto tt = json_number(member("CurrentTT"));
    // A text "nan" gets through json_number as a number, so it is dropped here.
    if (!tt || std::isnan(*tt)) return std::nullopt;
    return tt;
}
// Stricter than json_truthy: only a JSON true counts, while 1 or "true" reads as false.
bool ExchangeOrderDetails::is_set() const {
    const Json& set = member("is_set");
    return set.is_boolean() && set.get<bool>();
}
std::optional<std::int64_t> ExchangeOrderDetails::pet_level() const {
    return record_whole(json_member(member("Pet"), "Level"));
}
std::string ExchangeOrderDetails::gender() const { return record_text(member("Gender")); }

// ExchangeOrder

const Json& ExchangeOrder::json() const { return json_ ? *json_ : no_record(); }
const Json& ExchangeOrder::member(std::string_view key) const { return json_member(json(), key); }
std::optional<std::int64_t> ExchangeOrder::id() const { return record_whole(member("id")); }
std::int64_t ExchangeOrder::item_id() const { return record_whole(member("item_id")).value_or(0); }
std::string ExchangeOrder::type() const { return record_text(member("type")); }
std::int64_t ExchangeOrder::quantity() const { return quantity_or_one(member("quantity")); }
std::optional<std::int64_t> ExchangeOrder::min_quantity() const { return record_whole(member("min_quantity")); }
const Json& ExchangeOrder::markup() const { return member("markup"); }
// Stays optional where record_text would give "", so that bump_of can carry a missing planet into
// the draft and to_json can write it as null.
std::optional<std::string> ExchangeOrder::planet() const { return json_field<std::string>(json(), "planet"); }
// The returned reader points into this order's JSON and is valid only as long as that is.
ExchangeOrderDetails ExchangeOrder::details() const { return ExchangeOrderDetails(member("details")); }
const Json& ExchangeOrder::details_json() const { return member("details"); }
std::string ExchangeOrder::state() const { return record_text(member("state")); }
const Json& ExchangeOrder::bumped_at() const { return member("bumped_at"); }
const Json& ExchangeOrder::updated() const { return member("updated"); }
std::optional<std::int64_t> ExchangeOrder::user_id() const { return record_whole(member("user_id")); }
std::string ExchangeOrder::seller_name() const { return record_text(member("seller_name")); }

// ExchangeOrderBook

const Json& ExchangeOrderBook::buy() const {
    // Static because the getter returns a reference; callers can loop over the result without
    // checking whether the list was there.
    static const Json EMPTY = Json::array();
    const Json& list = json_member(json_, "buy");
    return list.is_array() ? list : EMPTY;
}

const Json& ExchangeOrderBook::sell() const {
    static const Json EMPTY = Json::array();
    const Json& list = json_member(json_, "sell");
    return list.is_array() ? list : EMPTY;
}

// InventoryItem

const Json& InventoryItem::member(std::string_view key) const { return json_ ? json_member(*json_, key) : no_record(); }
std::int64_t InventoryItem::item_id() const { return record_whole(member("item_id")).value_or(0); }
std::string InventoryItem::item_name() const { return record_text(member("item_name")); }
std::int64_t InventoryItem::quantity() const { return quantity_or_one(member("quantity")); }
std::optional<double> InventoryItem::value() const { return json_number(member("value")); }
std::string InventoryItem::container() const {
    std::string container = record_text(member("container"));
    return container.empty() ? std::string("Carried") : container;
}
const Json& InventoryItem::details() const { return member("details"); }

// MarketPriceSnapshot

std::string MarketPriceSnapshot::item_name() const {
    return json_ ? record_text(json_member(*json_, "item_name")) : "";
}
std::optional<double> MarketPriceSnapshot::markup(std::string_view column) const {
    return json_ ? json_number(json_member(*json_, column)) : std::nullopt;
}

// ExchangeOrderDraft

ExchangeOrderDraft ExchangeOrderDraft::bump_of(const Json& order) {
    const ExchangeOrder read(order);
    ExchangeOrderDraft draft;
    draft.quantity = read.quantity();
    draft.markup = json_number(read.markup()).value_or(0);
    // Without this, to_json would round the stored markup: 101.2345 would go out as 101.23 and the
    // renewed order would no longer match the old one.
    draft.keep_markup = true;
    draft.planet = read.planet();
    draft.details = without_client_members(read.details_json());
    if (const auto minimum = read.min_quantity(); minimum && *minimum != 0) draft.min_quantity = minimum;
    return draft;
}

Json ExchangeOrderDraft::to_json() const {
    Json body = Json::object();
    // A draft from bump_of sets neither type nor item_id, so its body names neither.
    if (type) body["type"] = *type;
    if (item_id) body["item_id"] = *item_id;
    body["markup"] = keep_markup ? markup : round_hundredths_half_even(markup);
    body["quantity"] = quantity;
    // A missing planet is written as an explicit null, whereas a missing min_quantity is left out
    // of the body altogether.
    body["planet"] = planet ? Json(*planet) : Json(nullptr);
    // Stripped here as well as in bump_of, because a draft's details can also be filled in
    // directly.
    body["details"] = details.is_object() && !details.empty() ? without_client_members(details) : Json(nullptr);
    if (min_quantity) body["min_quantity"] = *min_quantity;
    return body;
}

Json trade_request_line(const Json& order, std::int64_t quantity) {
    const ExchangeOrder read(order);
    // A name the client added to its own copy of the order; without it the line falls back to a
    // label such as "Item #123".
    const auto name = json_field<std::string>(read.json(), "_item_name");
    Json line = Json::object();
    line["offer_id"] = read.id() ? Json(*read.id()) : Json(nullptr);
    line["item_id"] = read.item_id();
    line["item_name"] = name && !name->empty() ? *name : "Item #" + std::to_string(read.item_id());
    // The amount the caller asks for, not the quantity the order offers.
    line["quantity"] = quantity;
    line["markup"] = read.markup();
    line["side"] = read.type();
    return line;
}

// A missing id becomes 0, while a missing partner or count stays absent, so the record can tell
// "not given" from a count of 0.
TradeRequest trade_request_of(const Json& request) {
    TradeRequest record;
    record.id = record_whole(json_member(request, "id")).value_or(0);
    record.partner_name = json_field<std::string>(request, "partner_name");
    record.item_count = record_whole(json_member(request, "item_count"));
    return record;
}

}  // namespace quillane
