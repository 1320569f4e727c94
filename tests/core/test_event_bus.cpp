/*
 * Exercises EventBus, which calls the subscribers of an event name in order on the publishing
 * thread, and Payload, the value they share. The first tests fix the rules within one thread:
 * order, failures, nesting and changes made during a publication. The threaded ones hold a
 * callback at a known point with latches and atomics, to show when unsubscribe waits and when a
 * pending call is skipped. The last ones cover typed events, which share a list with subscribers
 * by plain name.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <stdexcept>
#include <thread>

#include "core/event_bus.h"
#include "support/log_capture.h"

namespace quillane {
namespace {

// The record that the typed tests publish. The macro below lists its fields, which is what lets a
// payload show them by name.
struct Sample {
    std::string name;
    int value = 0;
};
QUILLANE_JSON_FIELDS(Sample, name, value)

TEST(EventBus, CallsSubscribersInOrderWithTheSamePayload) {
    EventBus bus;
    std::vector<std::string> calls;
    // Addresses are kept, not values, so the comparison shows one shared object and not two equal
    // copies.
    const void* seen[2] = {nullptr, nullptr};
    bus.subscribe("e", [&](const Payload& p) {
        calls.push_back("a");
        seen[0] = p.get<Sample>();
    });
    bus.subscribe("e", [&](const Payload& p) {
        calls.push_back("b");
        seen[1] = p.get<Sample>();
    });
    bus.subscribe("other", [&](const Payload&) { calls.push_back("x"); });
    bus.publish("e", Sample{"s", 1});
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"}));
    ASSERT_NE(seen[0], nullptr);
    EXPECT_EQ(seen[0], seen[1]) << "one shared payload object";
}

TEST(EventBus, PublishingAnUnknownNameLeavesNoListAndNoPayloadIsAbsent) {
    EventBus bus;
    bus.publish("nobody");
    // Publishing must not create an entry for a name nobody has subscribed to.
    EXPECT_FALSE(bus.has_list("nobody"));
    // Starts false, so a true result also proves that the callback ran.
    bool absent = false;
    bus.subscribe("e", [&](const Payload& p) { absent = !p.has_value(); });
    bus.publish("e");
    EXPECT_TRUE(absent);
}

TEST(EventBus, AThrowingSubscriberIsLoggedOnceAndTheOthersRun) {
    EventBus bus;
    std::vector<int> calls;
    bus.subscribe("e", [&](const Payload&) { calls.push_back(1); });
    bus.subscribe("e", [&](const Payload&) { throw std::runtime_error("boom"); });
    bus.subscribe("e", [&](const Payload&) { calls.push_back(3); });
    // Has to exist before the publication, or the logged error would not be captured.
    testing::LogCapture logs;
    EXPECT_NO_THROW(bus.publish("e"));
    EXPECT_EQ(calls, (std::vector<int>{1, 3}));
    EXPECT_EQ(logs.count("Error in callback for 'e': boom"), 1u);
}

TEST(EventBus, ChangesDuringAPublicationTakeEffectFromTheNextOne) {
    EventBus bus;
    std::vector<std::string> calls;
    // Captured by reference: the first callback is subscribed before this id is known and reads it
    // only when it runs.
    SubscriptionId later = 0;
    bool added = false;
    bus.subscribe("e", [&](const Payload&) {
        calls.push_back("first");
        bus.unsubscribe("e", later);
        // Without this guard each publication would add one more "new" subscriber.
        if (!added) {
            added = true;
            bus.subscribe("e", [&](const Payload&) { calls.push_back("new"); });
        }
    });
    later = bus.subscribe("e", [&](const Payload&) { calls.push_back("later"); });
    bus.publish("e");
    // On the publishing thread the running publication keeps the list it began with: "later" is
    // still called though just unsubscribed, and "new" is not called yet.
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "later"}));
    calls.clear();
    bus.publish("e");
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "new"}));
}

TEST(EventBus, UnsubscribingUnknownTokensIsSilentAndNestedPublishesFinishFirst) {
    EventBus bus;
    bus.unsubscribe("never", 42);
    std::vector<std::string> calls;
    bus.subscribe("outer", [&](const Payload&) {
        calls.push_back("outer-1");
        // Runs the inner subscribers before it returns, which is why "inner" comes before
        // "outer-2".
        bus.publish("inner");
    });
    bus.subscribe("outer", [&](const Payload&) { calls.push_back("outer-2"); });
    bus.subscribe("inner", [&](const Payload&) { calls.push_back("inner"); });
    bus.publish("outer");
    EXPECT_EQ(calls, (std::vector<std::string>{"outer-1", "inner", "outer-2"}));
}

TEST(EventBus, TypedSubscribersSkipOtherPayloadTypes) {
    EventBus bus;
    std::vector<int> values;
    bus.subscribe<Sample>("e", [&](const Sample& s) { values.push_back(s.value); });
    bus.publish("e", Sample{"a", 7});
    // Has a field of the same name but is not a Sample, so the typed subscriber is passed over and
    // nothing is converted.
    bus.publish("e", Json{{"value", 8}});
    bus.publish("e");
    EXPECT_EQ(values, std::vector<int>{7});
}

TEST(EventBus, PublishingFromManyThreadsReachesEverySubscriberEveryTime) {
    EventBus bus;
    std::atomic<int> a{0}, b{0};
    bus.subscribe("e", [&](const Payload&) { ++a; });
    bus.subscribe("e", [&](const Payload&) { ++b; });
    std::vector<std::thread> threads;
    std::atomic<bool> churn{true};
    // Subscriptions change while the publishers run; the two fixed subscribers see every call.
    std::thread churner([&] {
        while (churn) bus.unsubscribe("e", bus.subscribe("e", [](const Payload&) {}));
    });
    // Eight threads with 2000 publications each make the 16000 calls expected of each fixed
    // subscriber.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) bus.publish("e", i);
        });
    for (auto& t : threads) t.join();
    // Cleared only after the publishers are joined, so subscriptions keep changing for as long as
    // they run.
    churn = false;
    churner.join();
    EXPECT_EQ(a.load(), 16000);
    EXPECT_EQ(b.load(), 16000);
}

// A subscriber whose owner goes once unsubscribe returns: a call already running on another thread
// is waited for, and a publication there that has not reached it yet skips it.
TEST(EventBus, UnsubscribeWaitsForACallbackRunningOnAnotherThread) {
    EventBus bus;
    std::latch entered(1);
    std::atomic<bool> release{false};
    std::atomic<bool> unsubscribed{false};
    std::atomic<bool> ran_after_unsubscribe{false};
    const SubscriptionId id = bus.subscribe("e", [&](const Payload&) {
        entered.count_down();
        // Blocks while the flag is still false and returns at once if it is already true, so a
        // release that comes early is not lost.
        release.wait(false);
        if (unsubscribed.load()) ran_after_unsubscribe.store(true);
    });
    std::thread publisher([&] { bus.publish("e"); });
    // Makes sure the callback is running before anyone unsubscribes it; otherwise it might merely
    // be skipped and no waiting would be tested.
    entered.wait();
    // Unsubscribing needs a thread of its own: it blocks until the callback ends, and the callback
    // ends only when the main thread sets the release flag.
    std::thread owner([&] {
        bus.unsubscribe("e", id);
        unsubscribed.store(true);
    });
    // The subscription is out of the list; the held call still runs.
    while (bus.subscriber_count("e") != 0) std::this_thread::yield();
    release.store(true);
    release.notify_all();
    owner.join();
    publisher.join();
    EXPECT_TRUE(unsubscribed.load());
    EXPECT_FALSE(ran_after_unsubscribe.load()) << "unsubscribe returned while the callback still ran";
}

TEST(EventBus, APublicationOnAnotherThreadSkipsACallbackUnsubscribedAfterItsCopy) {
    EventBus bus;
    std::latch first_entered(1);
    std::atomic<bool> release{false};
    std::atomic<int> second_calls{0};
    bus.subscribe("e", [&](const Payload&) {
        first_entered.count_down();
        release.wait(false);
    });
    const SubscriptionId second = bus.subscribe("e", [&](const Payload&) { ++second_calls; });
    std::thread publisher([&] { bus.publish("e"); });
    // Once the first callback has been entered, the publication already holds its copy of the
    // list, with the second subscriber in it.
    first_entered.wait();
    // Returns although the publisher is still held, because the second callback itself is not
    // running.
    bus.unsubscribe("e", second);  // the publication holds a copy that still names it
    release.store(true);
    release.notify_all();
    publisher.join();
    EXPECT_EQ(second_calls.load(), 0);
}

TEST(EventBus, ACallbackUnsubscribesItselfWithoutWaitingForItself) {
    EventBus bus;
    int calls = 0;
    SubscriptionId id = 0;
    id = bus.subscribe("outer", [&](const Payload&) {
        ++calls;
        bus.publish("inner");  // whose subscriber takes this one away, one level down
        // By now the inner subscriber has removed this id, so this is a second, harmless removal.
        // Both happen on the thread running the callback, where waiting for it to end would never
        // finish.
        bus.unsubscribe("outer", id);
    });
    bus.subscribe("inner", [&](const Payload&) { bus.unsubscribe("outer", id); });
    bus.publish("outer");
    bus.publish("outer");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(bus.subscriber_count("outer"), 0u);
}

TEST(Payload, ListsItsFieldsByName) {
    Payload p = Payload::of(Sample{"gun", 3});
    EXPECT_EQ(p.to_json(), (Json{{"name", "gun"}, {"value", 3}}));
    EXPECT_TRUE(p.holds<Sample>());
    // Asking for a type the payload does not hold gives a null pointer, not an exception.
    EXPECT_EQ(p.get<int>(), nullptr);
    // A value without named fields appears as itself, and an empty payload as null.
    EXPECT_EQ(Payload::of(std::string("text")).to_json(), "text");
    EXPECT_TRUE(Payload().to_json().is_null());
}

// A typed event takes exactly its record: other records, and values of a typeless event, do not
// compile.
template <class T, class V>
concept Publishable = requires(const EventBus& bus, const Event<T>& event, V value) {
    // Asks only whether this call compiles; nothing is run.
    bus.publish(event, value);
};
struct Other {};
static_assert(Publishable<Sample, Sample>);
static_assert(!Publishable<Sample, Other>);
static_assert(!Publishable<Sample, Json>);
// An event without a record accepts no value at all.
static_assert(!Publishable<void, Sample>);

inline constexpr Event<Sample> SAMPLE_EVENT{"sample"};
inline constexpr Event<void> PLAIN_EVENT{"plain"};

TEST(EventBus, TypedEventsCarryTheirRecordAndShowItToGenericReadersByName) {
    EventBus bus;
    std::vector<int> values;
    int plain = 0, any = 0;
    Json seen;
    const auto typed = bus.subscribe(SAMPLE_EVENT, [&](const Sample& s) { values.push_back(s.value); });
    // A callback without parameters runs whatever the payload is, so it counts both the Sample and
    // the map: 2 in all.
    bus.subscribe(SAMPLE_EVENT, [&] { ++any; });
    bus.subscribe(SAMPLE_EVENT.name, [&](const Payload& p) { seen = p.to_json(); });
    bus.subscribe(PLAIN_EVENT, [&] { ++plain; });
    bus.publish(SAMPLE_EVENT, Sample{"a", 7});
    EXPECT_EQ(seen, (Json{{"name", "a"}, {"value", 7}}));
    // A generic publisher's map reaches the readers that take any payload, not the typed one.
    bus.publish(SAMPLE_EVENT.name, Json{{"value", 8}});
    bus.publish(PLAIN_EVENT);
    EXPECT_EQ(values, std::vector<int>{7});
    EXPECT_EQ(any, 2);
    EXPECT_EQ(plain, 1);
    // The typed, parameterless and by-name subscriptions stand in one list under the event's name,
    // so all three are counted.
    EXPECT_EQ(bus.subscriber_count(SAMPLE_EVENT), 3u);
    bus.unsubscribe(SAMPLE_EVENT, typed);
    EXPECT_EQ(bus.subscriber_count(SAMPLE_EVENT), 2u);
}

}  // namespace
}  // namespace quillane
