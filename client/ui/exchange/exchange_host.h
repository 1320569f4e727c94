#pragma once
// What an exchange view asks of the host it is shown in (the overlay or the page): the views are
// built once, for either host, and reach tabs, order books, the order dialog, the sign-in state,
// the parent window for dialogs and the detail of an item or a user only through this.
#include <cstdint>
#include <optional>
#include <string>

#include "core/json.h"

class QWidget;

namespace quillane {

class ExchangeHost {
public:
    virtual ~ExchangeHost() = default;

    // Shows the tab of that index (0 Browse, 1 Favourites, 2 My Orders, 3 Inventory, 4 Trades).
    virtual void set_tab(int index) = 0;
    // Opens the order book of an item.
    virtual void show_order_book(std::int64_t item_id) = 0;
    // Opens the order dialog for a side ("SELL" or "BUY"), editing an order or making a new one;
    // without an item id, for the item of the open order book.
    virtual void open_order_dialog(const std::string& side, const Json& order, std::optional<std::int64_t> item_id) = 0;
    // Answers an order of an item's book with a trade request, on the user's side ("buy" from a
    // seller, "sell" to a buyer).
    virtual void open_quick_trade(const Json& item, const Json& order, const std::string& side) = 0;
    // Whether someone is signed in, as the store's service client says.
    virtual bool signed_in() const = 0;
    // The window the host's dialogs are parented to.
    virtual QWidget* parent_window() = 0;
    // Opens an entity (an item's detail, a user's profile) from a view, as an {"Name", "Type"}
    // reference.
    virtual void open_entity(const Json& entity) = 0;
};

}  // namespace quillane
