#pragma once
// Synchronous publish/subscribe keyed by event names. publish() calls every subscriber on the
// publishing thread, in subscription order, before it returns. Subscribers must therefore be safe
// to call from any publisher's thread.
//
// Engines publish and subscribe through typed events (core/event.h), which fix the payload type:
//
//   auto token = bus.subscribe(EVENT_GLOBAL, [this](const GlobalEvent& g) { ... });
//   bus.publish(EVENT_GLOBAL, GlobalEvent{...});
//   bus.unsubscribe(EVENT_GLOBAL, token);
//
// The forms taking a name (any text) are for generic readers, which see every payload as a Payload.
#include <atomic>
#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/event.h"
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

    // A subscriber of a typed event: fn takes the event's record. A publication by name with a
    // payload of another type (a generic publisher) is skipped as above.
    template <class T, class F>
    requires(!std::is_void_v<T>) && std::invocable<F&, const T&> SubscriptionId
        subscribe(const Event<T>& event, F&& fn) {
        return subscribe<T>(event.name, std::forward<F>(fn));
    }
    // A subscriber that reads nothing of the payload: fn takes no argument and runs for every
    // publication of the event, whatever it carries.
    template <class T, class F>
    requires std::invocable<F&> SubscriptionId subscribe(const Event<T>& event, F&& fn) {
        return subscribe(event.name, [fn = std::forward<F>(fn)](const Payload&) { fn(); });
    }

    // Removes one subscription; an unknown token or event is ignored. When it returns, the callback
    // runs on no other thread and is never called again from one, so its owner may go: calls of it
    // already running on other threads are waited for, and publications there that have not
    // reached it yet skip it. Calls on the unsubscribing thread itself are not waited for (a
    // callback may unsubscribe itself, or another of the publication it runs in, which then still
    // runs this time). The caller must therefore not hold a lock that the callback takes.
    void unsubscribe(std::string_view event, SubscriptionId id);
    template <class T>
    void unsubscribe(const Event<T>& event, SubscriptionId id) {
        unsubscribe(event.name, id);
    }

    // Calls every current subscriber of the event with data. A subscriber that throws is logged
    // ("Error in callback for '<event>': <error>") and the others still run.
    void publish(std::string_view event, const Payload& data = {}) const;

    template <class T, class = std::enable_if_t<!std::is_same_v<std::decay_t<T>, Payload>>>
    void publish(std::string_view event, T&& value) const {
        publish(event, Payload::of(std::forward<T>(value)));
    }

    // Publishes a typed event with its record: exactly a T, so that nothing converts on the way
    // (a Json would, to any record with a JSON form).
    template <class T, class V>
    requires(!std::is_void_v<T>) && std::same_as<std::remove_cvref_t<V>, T> void publish(const Event<T>& event,
                                                                                         V&& value) const {
        publish(event.name, Payload::of(std::forward<V>(value)));
    }
    // Publishes a record that already lives in shared storage (or one the caller keeps alive).
    template <class T>
    void publish_shared(const Event<T>& event, std::shared_ptr<const T> value) const {
        publish(event.name, Payload(std::move(value)));
    }
    void publish(const Event<void>& event) const { publish(event.name); }

    // Number of subscribers of an event (0 when it has no list).
    std::size_t subscriber_count(std::string_view event) const;
    template <class T>
    std::size_t subscriber_count(const Event<T>& event) const {
        return subscriber_count(event.name);
    }

    // Whether the event has a subscriber list at all (publishing never creates one).
    bool has_list(std::string_view event) const;

    // Changes whenever a subscription is added or removed: a reader that keeps subscriber counts
    // asks again only when this moved (its load costs far less than a count, which takes the lock).
    std::uint64_t generation() const { return generation_.load(std::memory_order_acquire); }

private:
    // One subscription, shared by the lists that hold it and the publications that copied them.
    struct Slot {
        explicit Slot(EventCallback fn) : callback(std::move(fn)) {}
        const EventCallback callback;
        std::atomic<int> running{0};       // calls of callback in progress, on any thread
        std::atomic<bool> removed{false};  // unsubscribed: other threads no longer start it
        std::thread::id remover;           // the thread that unsubscribed; written once, before removed
    };
    struct Subscriber {
        SubscriptionId id;
        std::shared_ptr<Slot> slot;
    };
    using SubscriberList = std::vector<Subscriber>;

    static void log_type_mismatch(std::string_view event);
    // A call of the slot's callback ends (or was skipped); wakes an unsubscribe that waits for it.
    static void leave(Slot& slot);

    mutable std::mutex mutex_;  // guards lists_ and next_id_
    // Copy-on-write: publish copies one shared pointer under the lock and calls outside it.
    std::map<std::string, std::shared_ptr<const SubscriberList>, std::less<>> lists_;
    SubscriptionId next_id_ = 1;
    std::atomic<std::uint64_t> generation_{0};  // moved under mutex_, after the lists changed
};

}  // namespace quillane
