#pragma once
// Synchronous publish/subscribe keyed by event names (the EVENT_* constants of events.h, or any
// text). publish() calls every subscriber on the publishing thread, in subscription order, before
// it returns. Subscribers must therefore be safe to call from any publisher's thread.
//
//   auto token = bus.subscribe<GlobalEvent>(EVENT_GLOBAL, [this](const GlobalEvent& g) { ... });
//   bus.publish(EVENT_GLOBAL, GlobalEvent{...});
//   bus.unsubscribe(EVENT_GLOBAL, token);
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/payload.h"

namespace quillane {

using EventCallback = std::function<void(const Payload&)>;

// Names one subscription; 0 is never handed out.
using SubscriptionId = std::uint64_t;

class EventBus {
public:
    EventBus() = default;
    EventBus(const EventBus&) = delete;
    EventBus& operator=(const EventBus&) = delete;

    // Appends callback to the event's list and returns the token that removes it again.
    SubscriptionId subscribe(std::string_view event, EventCallback callback);

    // A subscriber for one payload type. A publication whose payload is not a T is skipped and
    // logged at debug level.
    template <class T, class F>
    SubscriptionId subscribe(std::string_view event, F&& fn) {
        return subscribe(event, [event = std::string(event), fn = std::forward<F>(fn)](const Payload& payload) {
            if (const T* value = payload.get<T>()) {
                fn(*value);
            } else {
                log_type_mismatch(event);
            }
        });
    }

    // Removes one subscription; an unknown token or event is ignored.
    void unsubscribe(std::string_view event, SubscriptionId id);

    // Calls every current subscriber of the event with data. A subscriber that throws is logged
    // ("Error in callback for '<event>': <error>") and the others still run.
    void publish(std::string_view event, const Payload& data = {}) const;

    template <class T, class = std::enable_if_t<!std::is_same_v<std::decay_t<T>, Payload>>>
    void publish(std::string_view event, T&& value) const {
        publish(event, Payload::of(std::forward<T>(value)));
    }

    // Number of subscribers of an event (0 when it has no list).
    std::size_t subscriber_count(std::string_view event) const;

    // Whether the event has a subscriber list at all (publishing never creates one).
    bool has_list(std::string_view event) const;

private:
    struct Subscriber {
        SubscriptionId id;
        std::shared_ptr<const EventCallback> callback;
    };
    using SubscriberList = std::vector<Subscriber>;

    static void log_type_mismatch(std::string_view event);

    mutable std::mutex mutex_;  // guards lists_ and next_id_
    // Copy-on-write: publish copies one shared pointer under the lock and calls outside it.
    std::map<std::string, std::shared_ptr<const SubscriberList>, std::less<>> lists_;
    SubscriptionId next_id_ = 1;
};

}  // namespace quillane
