/*
 * Turns an order book's JSON into plain column and cell data that a table can show directly. The
 * item's kind picks the columns, and each order then gives one cell per column in the same
 * sequence, so a cell's index is also its column's index. The look decides widths, the markup
 * header and how the user cell is filled. The functions keep no shared state and touch no widget,
 * so the work can run away from the GUI thread. The label, capital and colour helpers give the
 * texts and colours around the tables.
 */
#include "ui/exchange/order_book_rows.h"

#include <fmt/format.h>

#include <cctype>
#include <cmath>

#include "core/inventory_utils.h"
#include "core/json_field.h"

namespace quillane {

namespace {

// One column with its width in both looks; column() keeps the one that fits the look, and 0 makes
// the column stretch.
struct ColumnSpec {
    OrderColumnKind kind;
    const char* header;
    int overlay_width;
    int page_width;
};

OrderColumn column(const ColumnSpec& spec, ExchangeLook look) {
    return {spec.kind, spec.header, look == ExchangeLook::Overlay ? spec.overlay_width : spec.page_width};
}

// Whole floats lose their fraction, so 85.0 gives "85" while 85.5 stays "85.5". Strings pass
// through unchanged, and null or any other kind gives an empty text.
std::string number_text(const Json& value) {
    if (value.is_number_integer() || value.is_number_unsigned()) return value.dump();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // The finite test and the 1e15 bound keep the cast below inside the range of a 64-bit
        // integer; larger values are formatted as floats.
        if (std::isfinite(number) && number == std::floor(number) && std::fabs(number) < 1e15)
            return fmt::format("{}", static_cast<std::int64_t>(number));
        return fmt::format("{}", number);
    }
    if (value.is_string()) return value.get<std::string>();
    return {};
}

std::string optional_text(const std::optional<std::int64_t>& value) {
    return value ? std::to_string(*value) : std::string();
}

// Builds one cell as text, colour and user data, in that order. Fields whose names start with an
// underscore are read straight from the order, the others through the ExchangeOrder reader. A
// missing optional value becomes an empty text, not a zero.
OrderCell cell_of(const Json& order, const OrderColumn& col, ExchangeLook look, ExchangeClock::time_point now) {
    const ExchangeOrder read(order);
    const ExchangeOrderDetails details = read.details();
    switch (col.kind) {
        case OrderColumnKind::Qty: return {std::to_string(read.quantity()), "", ""};
        case OrderColumnKind::Tier: return {optional_text(details.tier()), "", ""};
        case OrderColumnKind::TiR: return {optional_text(details.tier_increase_rate()), "", ""};
        case OrderColumnKind::Gender: return {details.gender(), "", ""};
        case OrderColumnKind::Set: return {details.is_set() ? "Yes" : "", "", ""};
        case OrderColumnKind::Level: return {optional_text(details.pet_level()), "", ""};
        case OrderColumnKind::QR: return {number_text(details.quality_rating()), "", ""};
        case OrderColumnKind::Value: {
            const Json& value = json_member(order, "_value");
            return {value.is_number() ? format_ped(value) : std::string(), "", ""};
        }
        case OrderColumnKind::Markup: {
            const Json& absolute = json_member(order, "_is_absolute");
            const Json& markup = read.markup();
            // A missing or non-boolean flag counts as absolute. Only a null markup is dimmed.
            return {format_markup(markup, absolute.is_boolean() ? absolute.get<bool>() : true),
                    markup.is_null() ? ORDER_DIM_COLOR : "", ""};
        }
        case OrderColumnKind::Total: {
            const Json& total = json_member(order, "_total");
            return {total.is_number() ? format_ped(total) : std::string(), "", ""};
        }
        case OrderColumnKind::Planet: {
            const std::optional<std::string> planet = read.planet();
            if (!planet) return {"Any", ORDER_DIM_COLOR, ""};
            return {*planet, "", ""};
        }
        case OrderColumnKind::User: {
            std::string name = read.seller_name();
            // Without a seller name the user id stands in as digits; the page leaves the cell
            // empty when both are missing.
            if (name.empty() && read.user_id()) name = std::to_string(*read.user_id());
            if (look == ExchangeLook::Page) return {name, "", ""};
            if (name.empty()) name = "Unknown";
            // The name goes in twice: as the text, and as the user data a click reads. "Unknown"
            // lands there too, and the view's click handler skips that word.
            return {name, exchange_overlay_palette::ACCENT, name};
        }
        case OrderColumnKind::Status: {
            const Json& state = json_member(order, "_state");
            const std::string text = state.is_string() ? state.get<std::string>() : std::string();
            return {capitalised(text), status_colour(text), ""};
        }
        case OrderColumnKind::Updated: {
            const Json& bumped = read.bumped_at();
            // The bump time wins, and the update time counts only when the bump is null. The age
            // is measured against the caller's now.
            return {format_age(bumped.is_null() ? read.updated() : bumped, now), "", ""};
        }
    }
    return {};
}

}  // namespace

std::string capitalised(const std::string& text) {
    if (text.empty()) return text;
    std::string out = text;
    // toupper is undefined for negative values, so the char passes through unsigned char first.
    out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
    return out;
}

std::string status_colour(const std::string& state) {
    // The match is exact and case-sensitive, so it needs the raw state and not the capitalised
    // text.
    for (const auto& [name, colour] : STATUS_COLORS)
        if (name == state) return std::string(colour);
    return "#666";
}

// The push order is the order on screen. A known item that is only stackable gets Qty and then the
// seven columns from Value to Updated, eight in all.
std::vector<OrderColumn> order_columns(const Json& item, bool sell_side, ExchangeLook look) {
    // The kind checks run only for a known item. For an unknown one the type stays empty, so the
    // plating test fails as well.
    const bool known = SlimItem(item).known();
    const std::string type = known ? SlimItem(item).type() : std::string();
    std::vector<OrderColumn> columns;
    if (known && is_stackable(item)) columns.push_back(column({OrderColumnKind::Qty, "Qty", 40, 60}, look));
    if (known && is_item_tierable(item)) {
        columns.push_back(column({OrderColumnKind::Tier, "Tier", 35, 45}, look));
        columns.push_back(column({OrderColumnKind::TiR, "TiR", 35, 45}, look));
    }
    if (known && is_gendered(item)) columns.push_back(column({OrderColumnKind::Gender, "Gender", 45, 60}, look));
    if (type == "ArmorPlating") columns.push_back(column({OrderColumnKind::Set, "Set", 30, 40}, look));
    if (known && is_pet(item)) columns.push_back(column({OrderColumnKind::Level, "Lvl", 30, 40}, look));
    if (known && is_blueprint_non_l(item)) columns.push_back(column({OrderColumnKind::QR, "QR", 30, 40}, look));
    columns.push_back(column({OrderColumnKind::Value, "Value", 65, 70}, look));
    // An unknown item counts as absolute.
    const char* markup_header = look == ExchangeLook::Page ? "Markup"
                                : is_absolute_markup(item) ? "MU (+PED)"
                                                           : "MU (%)";
    columns.push_back(column({OrderColumnKind::Markup, markup_header, 80, 90}, look));
    columns.push_back(column({OrderColumnKind::Total, "Total", 75, 80}, look));
    columns.push_back(column({OrderColumnKind::Planet, "Planet", 60, 70}, look));
    // Width 0 in both looks lets this column take the space the fixed ones leave.
    columns.push_back(column({OrderColumnKind::User, sell_side ? "Seller" : "Buyer", 0, 0}, look));
    columns.push_back(column({OrderColumnKind::Status, "Status", 50, 70}, look));
    columns.push_back(column({OrderColumnKind::Updated, "Updated", 50, 70}, look));
    return columns;
}

// Anything but an array gives no rows, and elements that are not objects are skipped, so a row's
// index can differ from its order's index in the array.
std::vector<OrderRow> prepare_order_rows(const Json& orders, const std::vector<OrderColumn>& columns, ExchangeLook look,
                                         ExchangeClock::time_point now) {
    std::vector<OrderRow> rows;
    if (!orders.is_array()) return rows;
    rows.reserve(orders.size());
    for (const Json& order : orders) {
        if (!order.is_object()) continue;
        OrderRow row;
        row.cells.reserve(columns.size());
        for (const OrderColumn& col : columns) row.cells.push_back(cell_of(order, col, look, now));
        // The row keeps its own copy of the whole order, so a later double-click does not need the
        // book.
        row.order = order;
        rows.push_back(std::move(row));
    }
    return rows;
}

OrderBookRows prepare_order_book(const Json& book, const Json& item, ExchangeLook look, ExchangeClock::time_point now) {
    OrderBookRows rows;
    const ExchangeOrderBook read(book);
    rows.sell_columns = order_columns(item, true, look);
    rows.buy_columns = order_columns(item, false, look);
    rows.sell = prepare_order_rows(read.sell(), rows.sell_columns, look, now);
    rows.buy = prepare_order_rows(read.buy(), rows.buy_columns, look, now);
    // Set last, once both tables are filled; a default-made result stays false, which tells the
    // view to leave its tables alone.
    rows.prepared = true;
    return rows;
}

// An unknown item with id 42 gives "Item #42 ()". The maximum TT part is added only when
// get_max_tt returns a value.
std::string order_book_label(const Json& item, std::int64_t item_id) {
    const SlimItem read(item);
    if (!read.known()) return "Item #" + std::to_string(item_id) + " ()";
    std::string label = read.name() + " (" + read.type() + ")";
    if (const std::optional<double> max_tt = get_max_tt(item)) label += " \u00b7 " + format_ped(*max_tt) + " PED";
    return label;
}

}  // namespace quillane
