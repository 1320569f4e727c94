#pragma once
// The built-in grid widget that shows the exchange price of one chosen item: the weighted average
// price of the exchange's statistics (the median when there is none) as a markup of the item's
// kind. It asks the exchange store for the item's statistics when it starts and then every
// REFRESH_INTERVAL_MS while it can be seen (a hidden or minified grid asks nothing, and asks again
// when it shows after a longer pause), and shows them when the store announces them. Its settings dialog picks
// the item from the exchange's item list. It saves item_id and item_name.
#include <QElapsedTimer>
#include <QLabel>
#include <QMetaObject>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "overlay/grids/grid_widget.h"

class QObject;
class QTimer;

namespace quillane {

class ExchangePriceVisibility;

class ExchangePriceWidget : public GridWidget {
public:
    static constexpr const char* WIDGET_ID = "com.quillane.exchange_price";
    static constexpr const char* DISPLAY_NAME = "Exchange Price";
    static constexpr const char* DESCRIPTION = "Shows the live exchange Weighted Average Price for a chosen item.";
    static constexpr int DEFAULT_COLSPAN = 4;
    static constexpr int DEFAULT_ROWSPAN = 3;
    static constexpr int REFRESH_INTERVAL_MS = 60000;

    explicit ExchangePriceWidget(const Json& settings = Json::object());
    ~ExchangePriceWidget() override;

    void setup(const WidgetContext& context) override;
    QWidget* create_widget(QWidget* parent) override;
    void teardown() override;
    // item_id (null when none is set) and item_name.
    Json get_config() const override;
    void on_resize(int width, int height) override;
    // The item dialog over the exchange's item list: {item_id, item_name}, or absent on cancel and
    // without a store.
    std::optional<Json> configure(QWidget* parent, const GridSlotHints& hints) override;
    void on_config_changed(const Json& settings) override;

    // Asks the store for the item's statistics (what the refresh timer does).
    void refresh();

    std::optional<std::int64_t> item_id() const { return item_id_; }
    // Whether the widget follows the store's announcements.
    bool connected() const { return static_cast<bool>(prices_connection_); }
    QTimer* refresh_timer() const { return timer_; }
    QLabel* name_line() const { return name_; }
    QLabel* price_line() const { return price_; }
    QLabel* markup_line() const { return markup_; }

private:
    void read_settings();
    void connect_store();
    void disconnect_store();
    void prices_changed(int item_id);
    void show_item();
    void show_prices();
    void set_shown(bool shown);

    std::optional<std::int64_t> item_id_;
    std::string item_name_ = "\u2014";
    // Lives from setup to teardown: the context of the store's connections and of the timer.
    std::unique_ptr<QObject> receiver_;
    QMetaObject::Connection prices_connection_;
    QMetaObject::Connection items_connection_;
    QTimer* timer_ = nullptr;  // a child of receiver_; runs only while shown_
    bool shown_ = false;       // the tile's widget can be seen
    QElapsedTimer last_refresh_;
    QPointer<ExchangePriceVisibility> visibility_;  // a child of the tile's widget
    int label_font_ = 10;
    int price_font_ = 14;
    // The tile's labels belong to its cell, which may go before the widget lets the store go.
    QPointer<QLabel> title_;
    QPointer<QLabel> name_;
    QPointer<QLabel> price_;
    QPointer<QLabel> markup_;
};

}  // namespace quillane
