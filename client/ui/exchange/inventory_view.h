#pragma once
// The Inventory tab of both hosts: the signed-in user's stored inventory as the exchange sees it
// (name, type, quantity, TT value and the buy demand), searched 300 ms after the last keystroke;
// an entry of a known item leads to its order book or to a new sell order.
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

#include "core/json.h"
#include "exchange/exchange_item_index.h"
#include "ui/exchange/signed_in_view.h"

class QLabel;
class QLineEdit;
class QMenu;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace quillane {

class ExchangeHost;
class ExchangeStore;

struct InventoryRow {
    std::vector<std::string> cells;  // Name, Type, Qty, TT Value, Demand
    std::int64_t item_id = 0;
    Json entry;
};

// The rows of the entries whose exchange name holds the search (trimmed, lower case; empty keeps
// every entry), in the inventory's order.
std::vector<InventoryRow> compute_inventory_rows(const Json& inventory, const ItemLookup& lookup,
                                                 const std::string& search);

class ExchangeInventoryView : public ExchangeSignedInView {
    Q_OBJECT

public:
    static constexpr int ITEM_ROLE = Qt::UserRole + 1;
    static constexpr int ENTRY_ROLE = Qt::UserRole + 2;
    static constexpr int SEARCH_DEBOUNCE_MS = 300;
    static constexpr const char* FILL_COUNTER = "inventory";
    static constexpr const char* DEMAND_COLOR = "#4ade80";

    ExchangeInventoryView(ExchangeStore& store, ExchangeHost& host, ExchangeLook look, QWidget* parent = nullptr);

    // Refills from the store's inventory for the current search (the host checks the sign-in).
    void refill();
    // The menu of a row of a known entry (the caller owns it), or null.
    QMenu* build_context_menu(QTreeWidgetItem* row);

    QLineEdit* search_field() const { return search_; }
    QTimer* search_timer() const { return timer_; }
    QTreeWidget* tree() const { return tree_; }
    QLabel* loading_label() const { return loading_; }

private:
    void open_book(std::int64_t item_id);

    ExchangeStore& store_;
    ExchangeHost& host_;
    QLineEdit* search_ = nullptr;
    QTimer* timer_ = nullptr;
    QTreeWidget* tree_ = nullptr;
    QLabel* loading_ = nullptr;
};

}  // namespace quillane
