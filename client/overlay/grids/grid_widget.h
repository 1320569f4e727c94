#pragma once
// The contract between a tile widget of a custom grid and its host (the grid overlay).
//
// Every tile widget, built in or from a plug-in file, derives from GridWidget and declares its class
// constants as static members (a constant it leaves out is inherited from the base):
//
//   class ClockWidget : public GridWidget {
//   public:
//       static constexpr const char* WIDGET_ID = "com.quillane.clock";
//       static constexpr const char* DISPLAY_NAME = "Clock";
//       static constexpr int DEFAULT_COLSPAN = 4;
//       using GridWidget::GridWidget;
//       QWidget* create_widget(QWidget* parent) override;
//   };
//
// The host calls, on the GUI thread and in this order: the constructor with the stored settings,
// setup, create_widget, on_resize on every placement, configure and on_config_changed on request,
// get_config on every save, and teardown (possibly twice) before the instance goes.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/event_bus.h"
#include "core/json.h"

class QWidget;

namespace quillane {

class DataClient;
class ExchangeStore;
class HuntTracker;
class SharedConfig;

// The services handed to one widget instance. It holds references and owns nothing; the services
// live until shutdown.
struct WidgetContext {
    EventBus& event_bus;
    DataClient* data_client = nullptr;
    ExchangeStore* exchange_store = nullptr;
    HuntTracker* hunt_tracker = nullptr;  // always absent in this program
    SharedConfig* config = nullptr;
};

// What configure() is told about the tile's place.
struct GridSlotHints {
    int current_colspan = 1;
    int current_rowspan = 1;
    int max_cols = 1;  // the grid's columns minus the tile's column, at least 1
    int max_rows = 1;  // the grid's rows minus the tile's row, at least 1
};

// Names one subscription made through GridWidget::_subscribe (callbacks cannot be compared, so the
// token stands for "the same callback").
using WidgetSubscription = std::uint64_t;

class GridWidget {
public:
    // The class constants of the base; a widget class shadows the ones it declares.
    static constexpr const char* WIDGET_ID = "com.quillane.placeholder";
    static constexpr const char* DISPLAY_NAME = "Widget";
    static constexpr const char* DESCRIPTION = "";
    static constexpr int DEFAULT_COLSPAN = 1;
    static constexpr int DEFAULT_ROWSPAN = 1;
    static constexpr int MIN_WIDTH = 80;
    static constexpr int MIN_HEIGHT = 40;
    static constexpr int MIN_COLSPAN = 1;
    static constexpr int MIN_ROWSPAN = 1;
    static constexpr int MAX_COLSPAN = 0;  // 0: unbounded
    static constexpr int MAX_ROWSPAN = 0;

    // Keeps a copy of the settings (an empty object when none or not an object is given).
    explicit GridWidget(const Json& settings = Json::object());
    virtual ~GridWidget();
    GridWidget(const GridWidget&) = delete;
    GridWidget& operator=(const GridWidget&) = delete;

    // Stores the context. An override calls the base first, then subscribes.
    virtual void setup(const WidgetContext& context);
    // Builds the tile's Qt widget under parent. The base throws "<class>.create_widget() not
    // implemented".
    virtual QWidget* create_widget(QWidget* parent);
    // Ends every subscription and drops the context; a second call does nothing. An override does
    // its own clean-up and calls the base.
    virtual void teardown();
    // The settings to persist: the base returns a copy of the stored settings.
    virtual Json get_config() const;
    // The tile's size in pixels, on every placement.
    virtual void on_resize(int width, int height);
    // Opens the widget's settings dialog; returns the new settings, or absent on cancel. The base
    // shows nothing and returns absent.
    virtual std::optional<Json> configure(QWidget* parent, const GridSlotHints& hints);
    // Applies new settings ("__slot__" already taken out): the base merges them into the stored ones.
    virtual void on_config_changed(const Json& settings);

    const Json& settings() const { return settings_; }
    const WidgetContext* context() const { return context_ ? &*context_ : nullptr; }

    // Delivers the event's payloads to callback on the GUI thread, in publication order, until
    // _unsubscribe or teardown; a delivery that reaches the GUI thread later is dropped. Throws
    // std::logic_error "_subscribe() called before setup()..." without a context.
    WidgetSubscription _subscribe(const std::string& event_name, EventCallback callback);
    // Ends one subscription; an unknown one is ignored.
    void _unsubscribe(const std::string& event_name, WidgetSubscription subscription);
    // Number of live subscriptions.
    std::size_t subscription_count() const { return subscriptions_.size(); }

    // The demangled name of the instance's class, for messages.
    std::string class_name() const;

    // One subscription's delivery state, shared with its forwarder on the bus.
    struct SubscriptionState;

protected:
    Json settings_;

private:
    std::optional<WidgetContext> context_;
    std::vector<std::shared_ptr<SubscriptionState>> subscriptions_;  // in the order made
    WidgetSubscription next_subscription_ = 1;
};

// Font sizes in pixels for a tile of pixel height h; each boundary falls in the band above it.
constexpr int grid_font_band(int h, int below_50, int below_80, int below_120, int rest) {
    return h < 50 ? below_50 : h < 80 ? below_80 : h < 120 ? below_120 : rest;
}
constexpr int font_label(int h) { return grid_font_band(h, 8, 9, 10, 11); }
constexpr int font_value(int h) { return grid_font_band(h, 10, 11, 13, 15); }
constexpr int font_big(int h) { return grid_font_band(h, 14, 18, 24, 32); }
constexpr int font_title(int h) { return grid_font_band(h, 9, 10, 11, 12); }

// Colours of the built-in widgets.
inline constexpr const char* C_ACCENT = "#00ccff";
inline constexpr const char* C_TEXT = "#e0e0e0";
inline constexpr const char* C_DIM = "#888888";
inline constexpr const char* C_IDLE = "#666666";
inline constexpr const char* C_GREEN = "#aaddaa";
inline constexpr const char* C_BLUE = "#80b8ff";

}  // namespace quillane
