#include "overlay/grid_widget.h"

#include <cxxabi.h>

#include <cstdlib>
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
struct GridWidget::Subscription {
    std::string event;
    WidgetSubscription id = 0;
    SubscriptionId bus_token = 0;
    std::atomic<bool> active{true};
    std::shared_ptr<const EventCallback> callback;  // GUI thread only; empty once ended
};

GridWidget::GridWidget(const Json& settings) : settings_(settings.is_object() ? settings : Json::object()) {}

GridWidget::~GridWidget() {
    // A host that forgot teardown must still leave no forwarder behind on the bus.
    try {
        GridWidget::teardown();
    } catch (...) {
    }
}

void GridWidget::setup(const WidgetContext& context) { context_.emplace(context); }

QWidget* GridWidget::create_widget(QWidget*) { throw std::logic_error(class_name() + ".create_widget() not implemented"); }

void GridWidget::teardown() {
    for (const auto& sub : subscriptions_) {
        sub->active.store(false);
        sub->callback.reset();
        if (context_) {
            try {
                context_->event_bus.unsubscribe(sub->event, sub->bus_token);
            } catch (...) {
                // Removing a subscription never keeps the others from going.
            }
        }
    }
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
    auto sub = std::make_shared<Subscription>();
    sub->event = event_name;
    sub->id = next_subscription_++;
    sub->callback = std::make_shared<const EventCallback>(std::move(callback));
    std::weak_ptr<Subscription> weak = sub;
    // The bus calls this on the publishing thread: it only hands the payload to the GUI thread.
    sub->bus_token = context_->event_bus.subscribe(event_name, [weak](const Payload& payload) {
        std::shared_ptr<Subscription> live = weak.lock();
        if (!live || !live->active.load(std::memory_order_relaxed)) return;
        invoke_on_main([live = std::move(live), payload] {
            if (!live->active.load()) return;  // ended while the delivery was queued
            std::shared_ptr<const EventCallback> deliver = live->callback;
            if (!deliver || !*deliver) return;
            try {
                (*deliver)(payload);
            } catch (const std::exception& e) {
                grid_widget_log().error("Error in callback for '{}': {}", live->event, e.what());
            } catch (...) {
                grid_widget_log().error("Error in callback for '{}': unknown error", live->event);
            }
        });
    });
    subscriptions_.push_back(sub);
    return sub->id;
}

void GridWidget::_unsubscribe(const std::string& event_name, WidgetSubscription subscription) {
    for (auto it = subscriptions_.begin(); it != subscriptions_.end(); ++it) {
        const auto& sub = *it;
        if (sub->id != subscription || sub->event != event_name) continue;
        sub->active.store(false);
        sub->callback.reset();
        if (context_) {
            try {
                context_->event_bus.unsubscribe(sub->event, sub->bus_token);
            } catch (...) {
            }
        }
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
