#pragma once
// The order book of one item, the Browse tab's second page in both hosts: a header with back,
// item detail and the favourite star; five price metrics; the open sell and buy orders in two
// tables whose columns follow the item's kind, prepared on a worker; and the buttons that create
// an order. A double-click answers an order with a quick trade; in the overlay the section
// headers collapse and the seller or buyer column opens that user's profile.
#include <QWidget>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "ui/exchange/exchange_look.h"
#include "ui/exchange/order_book_rows.h"

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace quillane {

class ExchangeHost;
class ExchangeStore;
class FavouritesStore;

class ExchangeOrderBookView : public QWidget {
    Q_OBJECT

public:
    // The role under which a row's first cell keeps its whole order, and the overlay's user cell
    // the name a click opens.
    static constexpr int ORDER_ROLE = Qt::UserRole + 1;
    static constexpr int USER_ROLE = Qt::UserRole + 2;
    // The name of the tables' fill counter (populate_in_background).
    static constexpr const char* FILL_COUNTER = "order_book";
    static constexpr std::size_t METRIC_COUNT = 5;

    ExchangeOrderBookView(ExchangeStore& store, FavouritesStore& favourites, ExchangeHost& host, ExchangeLook look,
                          QWidget* parent = nullptr);

    // Opens an item's book: its header, empty tables, the loading label, and fresh loads of its
    // orders and price statistics.
    void show_item(std::int64_t item_id);
    // Leaves the book: no current item.
    void clear_item();
    std::optional<std::int64_t> current_item() const { return current_; }

    // The create buttons work only while someone is signed in.
    void set_create_enabled(bool enabled);
    void update_star_button();

    QLabel* item_label() const { return item_label_; }
    QPushButton* back_button() const { return back_; }
    QPushButton* info_button() const { return info_; }
    QPushButton* star_button() const { return star_; }
    QWidget* metrics_row() const { return metrics_row_; }
    QLabel* metric_value(std::size_t index) const { return metric_values_[index]; }
    QTreeWidget* sell_table() const { return sell_table_; }
    QTreeWidget* buy_table() const { return buy_table_; }
    // The overlay's collapsible headers (null in the page).
    QWidget* sell_header() const { return sell_header_; }
    QWidget* buy_header() const { return buy_header_; }
    QPushButton* create_sell_button() const { return create_sell_; }
    QPushButton* create_buy_button() const { return create_buy_; }
    QLabel* loading_label() const { return loading_; }

signals:
    void back_requested();

private:
    QWidget* build_header();
    QWidget* build_metrics();
    // Makes a section's table and returns its header (a label in the page).
    QWidget* build_section(const QString& title, QTreeWidget*& table, QWidget*& header);
    void reset_metrics();
    void populate_metrics(std::int64_t item_id);
    void populate_order_book(std::int64_t item_id);
    void apply_table(QTreeWidget* table, const std::vector<OrderColumn>& columns, std::vector<OrderRow> rows);
    void open_item_detail();
    void toggle_favourite();
    void on_row_clicked(QTreeWidgetItem* row, int column);
    void on_row_double_clicked(QTreeWidgetItem* row, bool sell_table);
    void on_loading_changed(const QString& name, bool loading);

    ExchangeStore& store_;
    FavouritesStore& favourites_;
    ExchangeHost& host_;
    ExchangeLook look_;
    std::optional<std::int64_t> current_;

    QLabel* item_label_ = nullptr;
    QPushButton* back_ = nullptr;
    QPushButton* info_ = nullptr;
    QPushButton* star_ = nullptr;
    QWidget* metrics_row_ = nullptr;
    std::array<QLabel*, METRIC_COUNT> metric_values_{};
    QTreeWidget* sell_table_ = nullptr;
    QTreeWidget* buy_table_ = nullptr;
    QWidget* sell_header_ = nullptr;
    QWidget* buy_header_ = nullptr;
    QPushButton* create_sell_ = nullptr;
    QPushButton* create_buy_ = nullptr;
    QLabel* loading_ = nullptr;
};

}  // namespace quillane
