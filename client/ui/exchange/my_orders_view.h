#pragma once
// The My Orders tab of both hosts: the signed-in user's own orders, a side filter, the count of
// open sell and buy orders, and "Bump All". Rows are made on a worker from the store's list; the
// overlay's table sorts by any column (numbers by their value), the page's lists the orders by
// state, then category. Active and stale orders are edited, the others lead to their book.
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "ui/exchange/signed_in_view.h"

class QLabel;
class QMenu;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace quillane {

class ExchangeHost;
class ExchangeStore;

struct MyOrderRow {
    std::vector<std::string> cells;  // Item, Side, Qty, Markup, Planet, Status, Updated
    std::string status_colour;
    // The overlay's sort values of Qty, Markup (none for a text), Status and Updated.
    double quantity = 0;
    std::optional<double> markup;
    int state_rank = 5;
    double updated = 0;
    Json order;
};

struct MyOrderRows {
    bool prepared = false;
    std::string summary;  // "3 sell · 1 buy orders"
    std::vector<MyOrderRow> rows;
};

// The rows of the orders kept by a side filter ("all", "BUY" or "SELL"); in page order (state,
// then category) when by_state.
MyOrderRows compute_my_order_rows(const Json& orders, const std::string& filter, bool by_state);

class ExchangeMyOrdersView : public ExchangeSignedInView {
    Q_OBJECT

public:
    static constexpr int ORDER_ROLE = Qt::UserRole + 1;
    static constexpr const char* FILL_COUNTER = "my_orders";

    ExchangeMyOrdersView(ExchangeStore& store, ExchangeHost& host, ExchangeLook look, QWidget* parent = nullptr);

    // Refills from the store's own orders for the current filter (the host checks the sign-in).
    void refill();
    void set_order_filter(const std::string& filter);
    const std::string& order_filter() const { return filter_; }
    void set_bump_enabled(bool enabled);
    void bump_all();
    // The menu of a row carrying an order (the caller owns it), or null.
    QMenu* build_context_menu(QTreeWidgetItem* row);

    QTreeWidget* tree() const { return tree_; }
    QLabel* summary_label() const { return summary_; }
    QLabel* loading_label() const { return loading_; }
    QPushButton* filter_button(int index) const { return filters_[static_cast<std::size_t>(index)]; }
    QPushButton* bump_button() const { return bump_; }

private:
    void on_double_clicked(QTreeWidgetItem* row);
    void edit(const Json& order);
    void view_book(const Json& order);

    ExchangeStore& store_;
    ExchangeHost& host_;
    std::string filter_ = "all";
    bool bumping_ = false;
    QTreeWidget* tree_ = nullptr;
    QLabel* summary_ = nullptr;
    QLabel* loading_ = nullptr;
    std::array<QPushButton*, 3> filters_{};
    QPushButton* bump_ = nullptr;
};

}  // namespace quillane
