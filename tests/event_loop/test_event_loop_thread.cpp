/*
 * Drives an EventLoopThread from the test's own thread through its life: posted and blocking
 * calls, a quit, and destruction from inside one of its own calls. Results come back through
 * captured locals, which are either atomic, guarded by a mutex, or read only after a blocking call
 * or the end of the loop. What cannot be waited for directly is polled with a time limit, so a
 * loop that hangs fails the test there. The captured locals must outlive the calls that use them,
 * which is why they are declared before the loop or waited for.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QObject>
#include <QThread>
#include <QTimer>

#include "core/thread_registry.h"
#include "core/threads.h"
#include "event_loop/event_loop_thread.h"

namespace quillane {
namespace {

using namespace std::chrono_literals;

// Polls until the predicate holds. The long limit is reached only on failure, since a predicate
// that is already true returns without any sleep.
template <class Predicate>
bool eventually(Predicate predicate) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Tells when it goes, and on which thread.
class Marker : public QObject {
public:
    Marker(QObject* parent, std::atomic<bool>& gone, std::thread::id& gone_on)
        : QObject(parent), gone_(gone), gone_on_(gone_on) {}
    ~Marker() override {
        // The thread id is written before the flag. It is a plain variable, so a reader may look
        // at it only after seeing the atomic flag set.
        gone_on_ = std::this_thread::get_id();
        gone_ = true;
    }

private:
    std::atomic<bool>& gone_;
    std::thread::id& gone_on_;
};

TEST(EventLoopThread, CallsRunInOrderOnItsNamedThreadWhoseObjectsGoThereWhenTheLoopEnds) {
    std::mutex mutex;  // guards order
    std::vector<std::string> order;
    std::atomic<bool> finished_seen{false};
    std::atomic<bool> marker_gone{false};
    std::thread::id marker_gone_on;
    std::thread::id loop_thread;
    std::string name;
    int fired = 0;
    {
        // The callback copies the marker's state at the moment it runs, so finished_seen becomes
        // true only if the loop's objects were destroyed before it.
        EventLoopThread loop("test-loop", [&] { finished_seen = marker_gone.load(); });
        for (const char* step : {"one", "two", "three"}) {
            // The step is captured by value because the loop variable is gone or changed by the
            // time a posted call runs.
            ASSERT_TRUE(loop.post([&, step] {
                std::lock_guard lock(mutex);
                order.emplace_back(step);
            }));
        }
        // Unlike post, call waits for its function, so the plain variables written inside can be
        // read here afterwards.
        ASSERT_TRUE(loop.call([&] {
            loop_thread = std::this_thread::get_id();
            name = current_registered_name();
            // A timer of an object made there fires on the loop.
            auto* marker = new Marker(loop.context(), marker_gone, marker_gone_on);
            auto* timer = new QTimer(marker);
            timer->setSingleShot(true);
            QObject::connect(timer, &QTimer::timeout, marker, [&] { ++fired; });
            timer->start(1);
        }));
        ASSERT_TRUE(eventually([&] {
            int seen = 0;
            // The counter is neither atomic nor locked. It is touched only on the loop's thread
            // until the loop has ended, so even this look at it goes through a call.
            loop.call([&] { seen = fired; });
            return seen == 1;
        }));
        EXPECT_FALSE(loop.on_thread());
        EXPECT_FALSE(loop.finished());
    }
    // The end of the block destroyed the loop, so no call can still be adding steps and the mutex
    // is not needed.
    EXPECT_EQ(order, (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(name, "test-loop");
    EXPECT_NE(loop_thread, std::this_thread::get_id());
    EXPECT_TRUE(marker_gone.load());
    EXPECT_EQ(marker_gone_on, loop_thread);
    EXPECT_TRUE(finished_seen.load()) << "on_finished comes after the loop's objects went";
}

TEST(EventLoopThread, TheCallsPostedBeforeAQuitRunAndLaterOnesAreRefused) {
    EventLoopThread loop("test-quit");
    std::atomic<bool> ran{false};
    std::atomic<bool> before{false};
    ASSERT_TRUE(loop.post([&] { before = true; }));
    // This line is the border: the call posted before it must still run, the one after it must be
    // refused.
    loop.quit();
    const bool called = loop.call([&] { ran = true; });
    // After the join, the flags below are final: a call that had slipped through would have run by
    // now.
    loop.join();
    EXPECT_TRUE(before.load());
    EXPECT_FALSE(called);
    EXPECT_FALSE(ran.load());
    EXPECT_TRUE(loop.finished());
    EXPECT_FALSE(loop.post([&] { ran = true; }));
    EXPECT_EQ(loop.context(), nullptr);
}

TEST(EventLoopThread, DestroyedFromOneOfItsOwnCallsItEndsOnItsOwn) {
    auto loop = std::make_unique<EventLoopThread>("test-self-end");
    std::atomic<bool> destroyed{false};
    EventLoopThread* raw = loop.get();
    // The reset runs on the loop's own thread, where the destructor cannot join, since a thread
    // cannot wait for its own end.
    raw->post([&loop, &destroyed] {
        loop.reset();
        destroyed = true;
    });
    // The call uses the local variables by reference, so the test has to stay until the flag, its
    // last step, is set.
    ASSERT_TRUE(eventually([&] { return destroyed.load(); }));
    // The reaper joins the thread once its loop has ended.
    EXPECT_TRUE(eventually([] {
        // The name leaves the registry only when the thread is done, which makes its absence the
        // sign that the thread did not linger.
        for (const ThreadEntry& entry : registered_threads())
            if (entry.name == "test-self-end") return false;
        return true;
    }));
}

}  // namespace
}  // namespace quillane
