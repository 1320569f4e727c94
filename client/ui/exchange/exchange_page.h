#pragma once
// The player market as a page of the main window: a text tab bar (Browse, Favourites, My Orders,
// Inventory, Trades) over the tabs' stack, in the application theme, on the shared exchange
// store. Browse is built with the page, the other tabs on their first opening. While shown the
// page holds one polling consumer of the store; sign-in changes are followed live.
#include <QPointer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <optional>
#include <set>

#include "ui/exchange/exchange_host.h"
#include "ui/shell/shell_page.h"

class QPushButton;
class QStackedWidget;

namespace quillane {

class AppSignals;
class ExchangeBrowseView;
class ExchangeStore;
class ExchangeTradesView;
class ExchangeFavouritesView;
class ExchangeInventoryView;
class ExchangeMyOrdersView;
class FavouritesStore;
class MainWindow;
class SharedConfig;

class ExchangePage : public QWidget, public ShellPage, public ExchangeHost {
    Q_OBJECT

public:
    static constexpr int TAB_BROWSE = 0;
    static constexpr int TAB_FAVOURITES = 1;
    static constexpr int TAB_MY_ORDERS = 2;
    static constexpr int TAB_INVENTORY = 3;
    static constexpr int TAB_TRADES = 4;
    static constexpr int TAB_COUNT = 5;

    ExchangePage(AppSignals& app_signals, ExchangeStore& exchange_store, FavouritesStore& favourites_store,
                 QWidget* window, QWidget* parent = nullptr);
    ~ExchangePage() override;

    // ShellPage: releases the polling consumer at shutdown, when the page still holds one.
    bool offers_cleanup() const override { return true; }
    void cleanup() override;

    // ExchangeHost
    void set_tab(int index) override;
    void show_order_book(std::int64_t item_id) override;
    void open_order_dialog(const std::string& side, const Json& order, std::optional<std::int64_t> item_id) override;
    void open_quick_trade(const Json& item, const Json& order, const std::string& side) override;
    bool signed_in() const override;
    QWidget* parent_window() override { return parent_window_; }
    void open_entity(const Json& entity) override;

    int active_tab() const { return active_tab_; }
    bool tab_built(int index) const { return built_.count(index) > 0; }
    bool holds_consumer() const { return holds_consumer_; }
    std::optional<std::int64_t> current_item_id() const;
    ExchangeBrowseView* browse_view() const { return browse_; }
    QStackedWidget* content() const { return content_; }
    QPushButton* tab_button(int index) const { return tab_buttons_[static_cast<std::size_t>(index)]; }
    // The built Trades view, or null before its first opening.
    ExchangeTradesView* trades_view() const { return trades_; }
    ExchangeFavouritesView* favourites_view() const { return favourites_view_; }
    ExchangeMyOrdersView* my_orders_view() const { return my_orders_; }
    ExchangeInventoryView* inventory_view() const { return inventory_; }
    QWidget* order_dialog() const { return order_dialog_; }
    QWidget* quick_trade_dialog() const { return quick_trade_dialog_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* ensure_tab(int index);
    QWidget* build_tab(int index);
    void update_auth_visibility();
    void release_consumer();
    void refill_trades();
    void refill_my_orders();
    void refill_inventory();
    void reload_open_book();

    AppSignals& signals_;
    ExchangeStore& store_;
    FavouritesStore& favourites_;
    QWidget* parent_window_;
    int active_tab_ = TAB_BROWSE;
    std::set<int> built_{TAB_BROWSE};
    bool holds_consumer_ = false;
    QStackedWidget* content_ = nullptr;
    ExchangeBrowseView* browse_ = nullptr;
    std::array<QPushButton*, TAB_COUNT> tab_buttons_{};
    ExchangeTradesView* trades_ = nullptr;
    ExchangeFavouritesView* favourites_view_ = nullptr;
    ExchangeMyOrdersView* my_orders_ = nullptr;
    ExchangeInventoryView* inventory_ = nullptr;
    QPointer<QWidget> order_dialog_;
    QPointer<QWidget> quick_trade_dialog_;
};

// The page factory's builder: the page on the window's signals and the stores start-up made; it
// throws while the stores are not there yet ("Exchange stores not ready yet").
QWidget* make_exchange_page(MainWindow& window, ExchangeStore* exchange_store, FavouritesStore* favourites_store);

}  // namespace quillane
