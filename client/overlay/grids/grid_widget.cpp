#include "overlay/grids/grid_widget.h"

#include <cxxabi.h>

#include <cstdlib>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <typeinfo>

#include "core/logging.h"
#include "core/main_thread.h"

namespace quillane {
namespace {

const Logger& grid_widget_log() {
    static const Logger& log = get_logger("GridWidget");
    return log;
}

}  // namespace

// One subscription made through _subscribe. The bus holds a forwarder that shares this record; the
// callback is touched only on the GUI thread and released there when the subscription ends, so the
// code of a plug-in's callback never runs (nor is destroyed) after its widget let it go.
struct GridWidget::SubscriptionState {
    std::string event;
    WidgetSubscription id = 0;
    SubscriptionId bus_token = 0;
    std::atomic<bool> active{true};
    std::shared_ptr<const EventCallback> callback;  // GUI thread only; empty once ended
};

namespace {

// Stops a subscription's deliveries, queued ones included, and takes its forwarder off the bus.
void end_subscription(GridWidget::SubscriptionState& sub, const std::optional<WidgetContext>& context) {
    sub.active.store(false);
    sub.callback.reset();
    if (!context) return;
    try {
        context->event_bus.unsubscribe(sub.event, sub.bus_token);
    } catch (...) {
        // Removing a subscription never keeps the others from going.
    }
}

// Runs one delivery on the GUI thread unless its subscription ended meanwhile.
void grid_deliver(const GridWidget::SubscriptionState& sub, const Payload& payload) {
    if (!sub.active.load()) return;  // ended while the delivery was queued
    std::shared_ptr<const EventCallback> deliver = sub.callback;
    if (!deliver || !*deliver) return;
    try {
        (*deliver)(payload);
    } catch (const std::exception& e) {
        grid_widget_log().error("Error in callback for '{}': {}", sub.event, e.what());
    } catch (...) {
        grid_widget_log().error("Error in callback for '{}': unknown error", sub.event);
    }
}

// The deliveries of every grid widget on their way to the GUI thread, in publication order. One
// hop to the GUI thread carries all deliveries queued until it runs, so a burst of events costs
// one posted call rather than one per event and widget. A publication on the GUI thread itself is
// delivered at once only while nothing published before it waits here; otherwise it joins the
// queue behind them.
class GridDeliveryQueue {
public:
    void push(std::shared_ptr<GridWidget::SubscriptionState> sub, const Payload& payload) {
        bool at_once = false;
        bool post = false;
        {
            std::lock_guard lock(mutex_);
            at_once = is_main_thread() && pending_.empty() && draining_ == 0;
            if (!at_once) {
                pending_.emplace_back(sub, payload);
                post = !posted_;
                posted_ = true;
            }
        }
        if (at_once) grid_deliver(*sub, payload);
        if (post) invoke_on_main([this] { drain(); });
    }

private:
    // Delivers one at a time, so a callback that publishes, or runs a nested event loop (a modal
    // dialog), finds the rest still queued ahead of its own publications.
    void drain() {
        {
            std::lock_guard lock(mutex_);
            ++draining_;
        }
        for (;;) {
            std::pair<std::shared_ptr<GridWidget::SubscriptionState>, Payload> next;
            {
                std::lock_guard lock(mutex_);
                if (pending_.empty()) {
                    posted_ = false;
                    --draining_;
                    return;
                }
                next = std::move(pending_.front());
                pending_.pop_front();
                // Publications made while this one runs post a drain of their own, which a nested
                // event loop runs.
                posted_ = false;
            }
            grid_deliver(*next.first, next.second);
        }
    }

    std::mutex mutex_;  // guards pending_, posted_ and draining_
    std::deque<std::pair<std::shared_ptr<GridWidget::SubscriptionState>, Payload>> pending_;
    bool posted_ = false;  // a drain is queued on the GUI thread
    int draining_ = 0;     // drains running on the GUI thread (nested ones included)
};

// Lives for the process: a drain may still be queued when everything else has gone.
GridDeliveryQueue& grid_delivery_queue() {
    static auto* queue = new GridDeliveryQueue();
    return *queue;
}

}  // namespace

GridWidget::GridWidget(const Json& settings) : settings_(settings.is_object() ? settings : Json::object()) {}

GridWidget::~GridWidget() {
    // A host that forgot teardown must still leave no forwarder behind on the bus.
    try {
        GridWidget::teardown();
    } catch (...) {
    }
}

void GridWidget::setup(const WidgetContext& context) { context_.emplace(context); }

QWidget* GridWidget::create_widget(QWidget*) {
    throw std::logic_error(class_name() + ".create_widget() not implemented");
}

void GridWidget::teardown() {
    for (const auto& sub : subscriptions_) end_subscription(*sub, context_);
    subscriptions_.clear();
    context_.reset();
}

Json GridWidget::get_config() const { return settings_; }

void GridWidget::on_resize(int, int) {}

std::optional<Json> GridWidget::configure(QWidget*, const GridSlotHints&) { return std::nullopt; }

void GridWidget::on_config_changed(const Json& settings) {
    if (!settings.is_object()) return;
    for (const auto& [key, value] : settings.items()) settings_[key] = value;
}

WidgetSubscription GridWidget::_subscribe(const std::string& event_name, EventCallback callback) {
    if (!context_)
        throw std::logic_error("_subscribe() called before setup(): call the base GridWidget::setup() first (" +
                               class_name() + ")");
    auto sub = std::make_shared<SubscriptionState>();
    sub->event = event_name;
    sub->id = next_subscription_++;
    sub->callback = std::make_shared<const EventCallback>(std::move(callback));
    std::weak_ptr<SubscriptionState> weak = sub;
    // The bus calls this on the publishing thread: it only hands the payload to the GUI thread.
    sub->bus_token = context_->event_bus.subscribe(event_name, [weak](const Payload& payload) {
        std::shared_ptr<SubscriptionState> live = weak.lock();
        if (!live || !live->active.load(std::memory_order_relaxed)) return;
        grid_delivery_queue().push(std::move(live), payload);
    });
    subscriptions_.push_back(sub);
    return sub->id;
}

void GridWidget::_unsubscribe(const std::string& event_name, WidgetSubscription subscription) {
    for (auto it = subscriptions_.begin(); it != subscriptions_.end(); ++it) {
        const auto& sub = *it;
        if (sub->id != subscription || sub->event != event_name) continue;
        end_subscription(*sub, context_);
        subscriptions_.erase(it);
        return;
    }
}

std::string GridWidget::class_name() const {
    const char* mangled = typeid(*this).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : mangled;
    std::free(demangled);
    // "quillane::ClockWidget" reads as "ClockWidget".
    if (auto colon = name.rfind("::"); colon != std::string::npos) name = name.substr(colon + 2);
    return name;
}

}  // namespace quillane
