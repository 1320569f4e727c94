#include "core/event_bus.h"

#include <exception>

#include "core/logging.h"

namespace quillane {
namespace {
const Logger& event_bus_log() { return get_logger("EventBus"); }
}  // namespace

SubscriptionId EventBus::subscribe(std::string_view event, EventCallback callback) {
    std::lock_guard lock(mutex_);
    SubscriptionId id = next_id_++;
    auto it = lists_.find(event);
    auto list = it == lists_.end() ? std::make_shared<SubscriberList>() : std::make_shared<SubscriberList>(*it->second);
    list->push_back(Subscriber{id, std::make_shared<const EventCallback>(std::move(callback))});
    if (it == lists_.end()) {
        lists_.emplace(std::string(event), std::move(list));
    } else {
        it->second = std::move(list);
    }
    return id;
}

void EventBus::unsubscribe(std::string_view event, SubscriptionId id) {
    std::lock_guard lock(mutex_);
    auto it = lists_.find(event);
    if (it == lists_.end()) return;
    const SubscriberList& current = *it->second;
    auto list = std::make_shared<SubscriberList>();
    list->reserve(current.size());
    for (const auto& subscriber : current)
        if (subscriber.id != id) list->push_back(subscriber);
    if (list->size() != current.size()) it->second = std::move(list);
}

void EventBus::publish(std::string_view event, const Payload& data) const {
    std::shared_ptr<const SubscriberList> list;
    {
        std::lock_guard lock(mutex_);
        auto it = lists_.find(event);
        if (it == lists_.end()) return;
        list = it->second;
    }
    for (const auto& subscriber : *list) {
        try {
            (*subscriber.callback)(data);
        } catch (const std::exception& e) {
            event_bus_log().error("Error in callback for '{}': {}", event, e.what());
        } catch (...) {
            event_bus_log().error("Error in callback for '{}': {}", event, "unknown error");
        }
    }
}

std::size_t EventBus::subscriber_count(std::string_view event) const {
    std::lock_guard lock(mutex_);
    auto it = lists_.find(event);
    return it == lists_.end() ? 0 : it->second->size();
}

bool EventBus::has_list(std::string_view event) const {
    std::lock_guard lock(mutex_);
    return lists_.find(event) != lists_.end();
}

void EventBus::log_type_mismatch(std::string_view event) {
    event_bus_log().debug("Skipped a subscriber of '{}': payload of another type", event);
}

}  // namespace quillane
