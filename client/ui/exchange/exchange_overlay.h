#pragma once
// The player market over the game: a resizable, always-on-top window with a title bar, an icon tab
// strip on its left edge (Browse, Favourites, My Orders, Inventory, Trade Requests) and the
// exchange views in the overlay look, on the one shared exchange and favourites stores. A click on
// the title minifies it to its title bar; the corner grip resizes it and keeps the size in
// "exchange_overlay_size". While it wishes to be visible it holds one polling consumer of the
// store, also while the overlay manager hides it with the game.
#include <QPointer>
#include <QRect>
#include <QSize>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/json.h"
#include "overlay/overlay_widget.h"
#include "overlay/tool_frame.h"
#include "ui/exchange/exchange_host.h"

class QLabel;
class QPushButton;
class QStackedWidget;

namespace quillane {

class ExchangeBrowseView;
class OverlayResizeGrip;
class ExchangeFavouritesView;
class ExchangeInventoryView;
class ExchangeMyOrdersView;
class ExchangeSignedInView;
class ExchangeTradesView;
class ExchangeStore;
class FavouritesStore;

class ExchangeOverlay : public OverlayWidget {
    Q_OBJECT

public:
    static constexpr const char* POSITION_KEY = "exchange_overlay_position";
    static constexpr int MIN_WIDTH = 500;
    static constexpr int MIN_HEIGHT = 400;
    static constexpr int TITLE_H = 28;
    static constexpr int TAB_STRIP_W = OverlayTabStrip::STRIP_W;
    static constexpr int TAB_BTN_SIZE = OverlayTabStrip::BUTTON_SIZE;
    // A press and release closer than this (Manhattan distance) is a click.
    static constexpr int CLICK_DISTANCE = ToolFrame::CLICK_DISTANCE;

    static constexpr int TAB_BROWSE = 0;
    static constexpr int TAB_FAVOURITES = 1;
    static constexpr int TAB_MY_ORDERS = 2;
    static constexpr int TAB_INVENTORY = 3;
    static constexpr int TAB_TRADES = 4;
    static constexpr int TAB_COUNT = 5;

    // The available area of the screen holding a global point.
    using ScreenArea = std::function<QRect(QPoint)>;
    static QRect available_area_at(QPoint point);

    // manager: null shows the overlay whenever it is asked to; screen_area: where the size is cut
    // to at construction and the grip stops; platform: as OverlayWidget's.
    ExchangeOverlay(SharedConfig& config, const std::string& config_path, ExchangeStore& store,
                    FavouritesStore& favourites, OverlayManager* manager, ScreenArea screen_area = available_area_at,
                    PlatformBackend* platform = nullptr);
    ~ExchangeOverlay() override;

    void set_wants_visible(bool visible) override;

    // Switches to Browse and opens that item's order book.
    void navigate_to_order_book(std::int64_t item_id);
    std::optional<std::int64_t> order_book_item() const;

    // Opens the order dialog (signed in, for a known item; the open book's item without an id),
    // the one held: hidden with the overlay while open, and shown again with it.
    void open_order_dialog(const std::string& side, const Json& order, std::optional<std::int64_t> item_id);
    void hold_order_dialog(QWidget* dialog);
    QWidget* order_dialog() const { return order_dialog_; }
    // Answers an order with a quick trade dialog; each opens a new one, the last is kept here.
    void open_quick_trade(const Json& item, const Json& order, const std::string& side);
    QWidget* quick_trade_dialog() const { return quick_trade_dialog_; }

    void set_tab(int index);
    int active_tab() const { return active_tab_; }
    bool holds_consumer() const { return holds_consumer_; }
    bool minified() const { return frame_->minified(); }
    QSize expanded_size() const { return frame_->expanded_size(); }

    QWidget* title_bar() const { return frame_->title_bar(); }
    QLabel* title_label() const { return title_; }
    QPushButton* close_button() const { return close_; }
    QWidget* tab_strip() const { return tab_strip_; }
    QPushButton* tab_button(int index) const { return tab_strip_->button(index); }
    QWidget* body() const { return frame_->body(); }
    QStackedWidget* content() const { return content_; }
    ExchangeBrowseView* browse_view() const { return browse_; }
    OverlayResizeGrip* grip() const { return frame_->grip(); }
    // The sign-in notice of My Orders, Inventory or Trade Requests, and what it stands in for.
    QLabel* sign_in_notice(int index) const;
    QWidget* signed_in_view(int index) const;
    ExchangeTradesView* trades_view() const { return trades_; }
    ExchangeFavouritesView* favourites_view() const { return favourites_view_; }
    ExchangeMyOrdersView* my_orders_view() const { return my_orders_; }
    ExchangeInventoryView* inventory_view() const { return inventory_; }

signals:
    // An entity to open over the game, as {"Name", "Type"}.
    void open_entity(const quillane::Json& item);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    class Host;

    void build_ui();
    void build_title_bar();
    void show_order_book(std::int64_t item_id);
    void update_auth_visibility();
    void refill_signed_in_tab(int index);
    void reload_open_book();
    void save_size(QSize size);

    ExchangeStore& store_;
    FavouritesStore& favourites_;
    ScreenArea screen_area_;
    std::unique_ptr<Host> host_;
    int active_tab_ = TAB_BROWSE;
    QPointer<QWidget> order_dialog_;
    QPointer<QWidget> quick_trade_dialog_;
    bool dialog_hidden_with_overlay_ = false;
    bool holds_consumer_ = false;

    ToolFrame* frame_ = nullptr;
    QLabel* title_ = nullptr;
    QPushButton* close_ = nullptr;
    OverlayTabStrip* tab_strip_ = nullptr;
    QStackedWidget* content_ = nullptr;
    ExchangeBrowseView* browse_ = nullptr;
    // Per tab index: the views that need a signed-in user (My Orders, Inventory, Trades).
    std::array<ExchangeSignedInView*, TAB_COUNT> signed_in_tabs_{};
    ExchangeTradesView* trades_ = nullptr;
    ExchangeFavouritesView* favourites_view_ = nullptr;
    ExchangeMyOrdersView* my_orders_ = nullptr;
    ExchangeInventoryView* inventory_ = nullptr;
};

}  // namespace quillane
