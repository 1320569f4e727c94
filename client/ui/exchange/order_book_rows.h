#pragma once
// The order book's tables without widgets: which columns an item's kind shows, and the cells of
// each order, so that a worker prepares them and the GUI thread only builds the rows.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "exchange/order_utils.h"
#include "ui/exchange/exchange_look.h"

namespace quillane {

// The colour of placeholder texts: "Any" planet, "Negotiable" markup, the closed state.
inline constexpr const char* ORDER_DIM_COLOR = "#666666";

enum class OrderColumnKind {
    Qty,
    Tier,
    TiR,
    Gender,
    Set,
    Level,
    QR,
    Value,
    Markup,
    Total,
    Planet,
    User,
    Status,
    Updated
};

struct OrderColumn {
    OrderColumnKind kind;
    std::string header;
    int width = 0;  // 0: the column stretches
};

struct OrderCell {
    std::string text;
    std::string colour;     // "" for the table's own text colour
    std::string user_data;  // the overlay's user cell: the name a click opens
};

struct OrderRow {
    std::vector<OrderCell> cells;
    Json order;
};

// Both tables of a book; prepared is false when the preparation failed, and the tables stay.
struct OrderBookRows {
    bool prepared = false;
    std::vector<OrderColumn> sell_columns;
    std::vector<OrderColumn> buy_columns;
    std::vector<OrderRow> sell;
    std::vector<OrderRow> buy;
};

// The columns of a table for an item (null when unknown: only the columns every kind has) and a
// side ("Seller" heads the sell table's user column, "Buyer" the buy table's).
std::vector<OrderColumn> order_columns(const Json& item, bool sell_side, ExchangeLook look);

// The cells of each order under the columns.
std::vector<OrderRow> prepare_order_rows(const Json& orders, const std::vector<OrderColumn>& columns, ExchangeLook look,
                                         ExchangeClock::time_point now = ExchangeClock::now());

// Both tables of an enriched order book.
OrderBookRows prepare_order_book(const Json& book, const Json& item, ExchangeLook look,
                                 ExchangeClock::time_point now = ExchangeClock::now());

// The header's text: the name, a blank and the type in parentheses, then " · " and the maximum TT
// in PED when it is known; "Item #<id> ()" for an item the store does not know.
std::string order_book_label(const Json& item, std::int64_t item_id);

// A state with its first letter in capitals ("active" gives "Active").
std::string capitalised(const std::string& text);
// The colour of an order state, "#666" for an unknown one.
std::string status_colour(const std::string& state);

}  // namespace quillane
