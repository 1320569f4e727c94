#pragma once
// Whether an event has a subscriber now, asked again only when the bus's subscriptions change.
#include <cstdint>
#include <string_view>

#include "core/event_bus.h"

namespace quillane {

// Whether an event has a subscriber now, for a publisher that builds a costly record only when
// someone hears it. The answer is kept until the bus's subscriptions change. Not for concurrent
// use: one publisher's thread (or one lock) asks.
class SubscriberWatch {
public:
    SubscriberWatch(const EventBus& bus, std::string_view event) : bus_(&bus), event_(event) {}
    template <class T>
    SubscriberWatch(const EventBus& bus, const Event<T>& event) : SubscriberWatch(bus, event.name) {}

    bool any() const {
        // The generation is read before the count: a subscription that comes between them moves
        // it again, and the next call asks anew.
        const std::uint64_t generation = bus_->generation();
        if (generation != generation_) {
            any_ = bus_->subscriber_count(event_) > 0;
            generation_ = generation;
        }
        return any_;
    }

private:
    const EventBus* bus_;
    std::string_view event_;  // an Event's constant name, or text that outlives the watch
    mutable std::uint64_t generation_ = ~std::uint64_t{0};
    mutable bool any_ = false;
};

}  // namespace quillane
