#include "core/event_bus.h"

#include <algorithm>
#include <exception>

#include "core/logging.h"

namespace quillane {
namespace {
const Logger& event_bus_log() { return get_logger("EventBus"); }

// The subscriptions whose callbacks this thread is inside now, innermost last (a nested
// publication can enter the same one again): unsubscribe does not wait for these.
thread_local std::vector<const void*> event_bus_active_slots;
}  // namespace

SubscriptionId EventBus::subscribe(std::string_view event, EventCallback callback) {
    std::lock_guard lock(mutex_);
    SubscriptionId id = next_id_++;
    auto it = lists_.find(event);
    auto list = it == lists_.end() ? std::make_shared<SubscriberList>() : std::make_shared<SubscriberList>(*it->second);
    list->push_back(Subscriber{id, std::make_shared<Slot>(std::move(callback))});
    if (it == lists_.end()) {
        lists_.emplace(std::string(event), std::move(list));
    } else {
        it->second = std::move(list);
    }
    generation_.fetch_add(1, std::memory_order_release);
    return id;
}

void EventBus::unsubscribe(std::string_view event, SubscriptionId id) {
    std::shared_ptr<Slot> slot;
    {
        std::lock_guard lock(mutex_);
        auto it = lists_.find(event);
        if (it == lists_.end()) return;
        const SubscriberList& current = *it->second;
        auto list = std::make_shared<SubscriberList>();
        list->reserve(current.size());
        for (const auto& subscriber : current) {
            if (subscriber.id == id) slot = subscriber.slot;
            else list->push_back(subscriber);
        }
        if (!slot) return;
        it->second = std::move(list);
        generation_.fetch_add(1, std::memory_order_release);
    }
    // Either a publication that is about to call the callback sees the mark and skips it, or its
    // call is counted in running before the count is read here (both sides are sequentially
    // consistent), and this waits for it to end.
    slot->remover = std::this_thread::get_id();
    slot->removed.store(true);
    const int own =
        static_cast<int>(std::count(event_bus_active_slots.begin(), event_bus_active_slots.end(), slot.get()));
    for (int now = slot->running.load(); now > own; now = slot->running.load()) slot->running.wait(now);
}

void EventBus::publish(std::string_view event, const Payload& data) const {
    std::shared_ptr<const SubscriberList> list;
    {
        std::lock_guard lock(mutex_);
        auto it = lists_.find(event);
        if (it == lists_.end()) return;
        list = it->second;
    }
    std::vector<const void*>& active = event_bus_active_slots;
    for (const auto& subscriber : *list) {
        Slot& slot = *subscriber.slot;
        slot.running.fetch_add(1);
        // Unsubscribed on another thread since the list was copied: that thread may already be
        // taking its owner down. The unsubscribing thread's own publications still call it.
        if (slot.removed.load() && slot.remover != std::this_thread::get_id()) {
            leave(slot);
            continue;
        }
        active.push_back(&slot);
        try {
            slot.callback(data);
        } catch (const std::exception& e) {
            event_bus_log().error("Error in callback for '{}': {}", event, e.what());
        } catch (...) {
            event_bus_log().error("Error in callback for '{}': {}", event, "unknown error");
        }
        active.pop_back();
        leave(slot);
    }
}

void EventBus::leave(Slot& slot) {
    slot.running.fetch_sub(1);
    // Only an unsubscribe waits; it marks the slot before it reads the count.
    if (slot.removed.load()) slot.running.notify_all();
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
