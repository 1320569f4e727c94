#pragma once
// The Browse tab of both exchange hosts: a two-page stack, the market's item list first and an
// item's order book second. The list has a search field and a category box over a table of every item
// with its sell and buy counts, markup and age; a header click sorts, a double-click opens the
// item's order book. The view never sorts: it takes the store's list for the sort key and
// direction, filters it on a worker and fills the table on the GUI thread.
#include <QWidget>

#include <cstdint>
#include <string_view>

#include "ui/exchange/exchange_look.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QTimer;
class QTreeView;

namespace quillane {

class BrowseModel;
class ExchangeHost;
class ExchangeOrderBookView;
class ExchangeStore;
class FavouritesStore;

class ExchangeBrowseView : public QWidget {
    Q_OBJECT

public:
    // The pause after the last keystroke before the list refills.
    static constexpr int SEARCH_DEBOUNCE_MS = 200;
    // The name of the list's fill counter (populate_in_background).
    static constexpr const char* FILL_COUNTER = "browse";

    ExchangeBrowseView(ExchangeStore& store, FavouritesStore& favourites, ExchangeHost& host, ExchangeLook look,
                       QWidget* parent = nullptr);

    // Refills the list from the store; the hosts call it when they are shown and the store holds
    // items, and the store's items_changed does.
    void populate_item_tree();
    // Refills for the current search, category, sort column and direction.
    void filter_items();

    // Shows an item's order book in place of the list, and the list again.
    void show_order_book(std::int64_t item_id);
    void show_list();

    // The stack's pages: 0 the item list, 1 the order book.
    QStackedWidget* stack() const { return stack_; }
    ExchangeOrderBookView* order_book() const { return order_book_; }

    QLineEdit* search_field() const { return search_; }
    QComboBox* category_box() const { return category_; }
    QTreeView* tree() const { return tree_; }
    QLabel* loading_label() const { return loading_; }
    // Says why the list is empty while the store holds no items: loading, or nothing came.
    QLabel* empty_notice() const { return empty_notice_; }
    BrowseModel* model() const { return model_; }
    QTimer* search_timer() const { return search_timer_; }
    int sort_column() const { return sort_column_; }
    bool sort_descending() const { return descending_; }

private:
    void build_item_list_view(QWidget* page);
    void on_header_clicked(int column);
    void on_item_double_clicked(const QModelIndex& index);
    void update_empty_notice();

    ExchangeStore& store_;
    ExchangeHost& host_;
    ExchangeLook look_;
    QStackedWidget* stack_ = nullptr;
    ExchangeOrderBookView* order_book_ = nullptr;
    QLineEdit* search_ = nullptr;
    QComboBox* category_ = nullptr;
    QTreeView* tree_ = nullptr;
    QLabel* loading_ = nullptr;
    QLabel* empty_notice_ = nullptr;
    BrowseModel* model_ = nullptr;
    QTimer* search_timer_ = nullptr;
    int sort_column_ = 0;
    bool descending_ = true;
};

}  // namespace quillane
