/*
 * Checks a bounded queue whose few threads run posted jobs, the groups that tie jobs to an owner's
 * lifetime, and the set of queues looked up by kind. Many tests first occupy a queue's threads
 * with jobs that count down a latch and then wait at a gate or for a stop, so that whatever is
 * posted next has to wait. Jobs report back through variables shared with the test thread, and
 * eventually() polls these because the jobs run on other threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <latch>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/job_group.h"
#include "core/thread_registry.h"
#include "core/threads.h"
#include "core/work_queue.h"
#include "core/work_queues.h"

namespace quillane {
namespace {

using namespace std::chrono_literals;

// A door the jobs wait at until the test opens it.
class Gate {
public:
    // The predicate lets a job through at once if the gate is already open, and sends it back to
    // sleep after a spurious wake-up.
    void wait() {
        std::unique_lock lock(mutex_);
        opened_cv_.wait(lock, [this] { return open_; });
    }
    // The flag changes under the lock, so a waiter cannot miss the notification between checking
    // it and falling asleep. Nothing closes the gate again.
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_cv_.notify_all();
    }

private:
    std::mutex mutex_;  // guards open_
    std::condition_variable opened_cv_;
    bool open_ = false;
};

// Counts the closures alive, so a test sees a job that was dropped unrun let go of what it held.
struct Held {
    explicit Held(std::atomic<int>& count) : alive(count) { ++alive; }
    ~Held() { --alive; }
    // Only a reference is kept, so the counter has to outlive every closure that holds a Held.
    std::atomic<int>& alive;
};

// Asks the predicate before the clock, so a condition that already holds passes whatever the
// timeout. The long default costs time only when a test fails.
template <class Predicate>
bool eventually(Predicate predicate, std::chrono::milliseconds timeout = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(WorkQueue, ABurstOfAThousandJobsRunsOnTheQueuesFewThreads) {
    // The capacity equals the number of jobs, so no post is refused even if no job has begun yet.
    WorkQueue queue({.name = "burst", .threads = 3, .capacity = 1000});
    std::mutex mutex;  // guards threads
    std::set<std::thread::id> threads;
    std::atomic<int> done{0};
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(queue.post("burst-job", [&](std::stop_token) {
            {
                std::lock_guard lock(mutex);
                threads.insert(std::this_thread::get_id());
            }
            // Counted after the insert, so a count of 1000 means that every job has recorded its
            // thread.
            ++done;
        }));
    }
    ASSERT_TRUE(eventually([&] { return done.load() == 1000; }));
    EXPECT_LE(queue.threads_started(), 3u);
    std::lock_guard lock(mutex);
    EXPECT_LE(threads.size(), 3u);
    EXPECT_GE(threads.size(), 1u);
}

TEST(WorkQueue, AFullQueueRefusesAndDropsTheJobUnrunAndTakesJobsAgainOnceItDrains) {
    WorkQueue queue({.name = "full", .threads = 1, .capacity = 2});
    Gate gate;
    std::latch began(1);
    ASSERT_TRUE(queue.post("blocker", [&](std::stop_token) {
        began.count_down();
        gate.wait();
    }));
    // The blocker must have left the waiting jobs first, or it would take one of the two places
    // and "waits-2" would be refused.
    began.wait();
    std::atomic<int> alive{0};
    std::atomic<int> ran{0};
    // Each call makes a new Held, and copies of one closure share it, so alive counts jobs and not
    // copies.
    auto job = [&] { return [&, held = std::make_shared<Held>(alive)](std::stop_token) { ++ran; }; };
    EXPECT_TRUE(queue.post("waits-1", job()));
    EXPECT_TRUE(queue.post("waits-2", job()));
    EXPECT_FALSE(queue.post("refused", job()));
    EXPECT_EQ(alive.load(), 2) << "the refused job's closure is gone at once";
    EXPECT_EQ(queue.refused(), 1u);
    gate.open();
    // A closure may go a moment after its body has raised ran, so both counts are awaited.
    ASSERT_TRUE(eventually([&] { return ran.load() == 2 && alive.load() == 0; }));
    EXPECT_TRUE(queue.post("after", job()));
    ASSERT_TRUE(eventually([&] { return ran.load() == 3; }));
}

TEST(WorkQueue, TheLatestJobOfAKeyTakesThePlaceOfOneThatHasNotBegun) {
    WorkQueue queue({.name = "latest", .threads = 1});
    Gate gate;
    std::latch began(1);
    ASSERT_TRUE(queue.post("blocker", [&](std::stop_token) {
        began.count_down();
        gate.wait();
    }));
    began.wait();
    std::mutex mutex;  // guards order
    std::vector<std::string> order;
    auto record = [&](std::string name) {
        // The name is captured by value because the parameter is gone by the time the job runs.
        return [&, name](std::stop_token) {
            std::lock_guard lock(mutex);
            order.push_back(name);
        };
    };
    // Only the addresses of these two matter: they tell apart two groups that post under the same
    // key.
    int group_a = 0;
    int group_b = 0;
    ASSERT_TRUE(queue.post_latest("search", "search", record("a1"), &group_a));
    ASSERT_TRUE(queue.post("other", record("other")));
    ASSERT_TRUE(queue.post_latest("search", "search", record("b1"), &group_b));
    ASSERT_TRUE(queue.post_latest("search", "search", record("a2"), &group_a));
    ASSERT_TRUE(queue.post_latest("search", "search", record("a3"), &group_a));
    // Five posts leave three waiting: a2 replaced a1 and a3 replaced a2, while the blocker is
    // running and does not count.
    EXPECT_EQ(queue.waiting(), 3u);
    gate.open();
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return order.size() == 3;
    }));
    queue.stop();
    std::lock_guard lock(mutex);
    // The latest of group a runs where the first one waited; group b's is its own.
    EXPECT_EQ(order, (std::vector<std::string>{"a3", "other", "b1"}));
}

TEST(WorkQueue, StopDropsWhatWaitsStopsWhatRunsJoinsAndRefusesLaterJobs) {
    WorkQueue queue({.name = "stopping", .threads = 2});
    std::latch began(2);
    std::atomic<int> stopped_seen{0};
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(queue.post("runs", [&](std::stop_token stop) {
            began.count_down();
            while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
            ++stopped_seen;
        }));
    }
    // Both threads are now busy until a stop is requested, so the five jobs posted next cannot
    // begin.
    began.wait();
    std::atomic<int> alive{0};
    std::atomic<int> ran{0};
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(queue.post("waits", [&, held = std::make_shared<Held>(alive)](std::stop_token) { ++ran; }));
    EXPECT_EQ(alive.load(), 5);
    queue.stop();
    EXPECT_EQ(stopped_seen.load(), 2) << "stop returns once the running jobs have ended";
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(alive.load(), 0);
    EXPECT_EQ(queue.running(), 0u);
    EXPECT_FALSE(queue.post("late", [&](std::stop_token) { ++ran; }));
    queue.stop();  // twice is safe
}

TEST(WorkQueue, AJobRunsUnderItsLabelAndAnEscapingErrorIsReportedWhileTheThreadGoesOn) {
    std::mutex mutex;  // guards reported
    std::vector<std::string> reported;
    // The handler serves the whole process and refers to locals of this test, so it is taken off
    // again before they go.
    set_thread_error_handler([&](std::string_view name, std::exception_ptr) {
        std::lock_guard lock(mutex);
        reported.emplace_back(name);
    });
    WorkQueue queue({.name = "labels", .threads = 1});
    std::string name_inside;
    std::string registered_inside;
    std::thread::id first_thread;
    std::thread::id second_thread;
    std::atomic<int> done{0};
    ASSERT_TRUE(queue.post("label-job", [&](std::stop_token) {
        name_inside = current_thread_name();
        registered_inside = current_registered_name();
        first_thread = std::this_thread::get_id();
        ++done;
    }));
    ASSERT_TRUE(queue.post("failing-job", [](std::stop_token) -> void { throw std::runtime_error("broken"); }));
    ASSERT_TRUE(queue.post("after-failure", [&](std::stop_token) {
        second_thread = std::this_thread::get_id();
        ++done;
    }));
    // Two and not three, as the failing job never counts itself. With one thread, the second count
    // also shows that the failure is over.
    ASSERT_TRUE(eventually([&] { return done.load() == 2; }));
    // Between jobs the thread is registered under the queue's own name again.
    EXPECT_TRUE(eventually([] {
        // Polled, because done rises inside the job and the label is taken off only after it.
        for (const ThreadEntry& entry : registered_threads())
            if (entry.name == "labels-1") return true;
        return false;
    }));
    // Stopping first ends the thread's work, so what the jobs and the handler wrote can be read
    // below without a lock.
    queue.stop();
    set_thread_error_handler({});
    EXPECT_EQ(name_inside, "label-job");
    EXPECT_EQ(registered_inside, "label-job");
    EXPECT_EQ(first_thread, second_thread) << "the thread went on after the failure";
    EXPECT_EQ(reported, (std::vector<std::string>{"failing-job"}));
}

TEST(JobGroup, ItsEndWaitsForTheRunningJobDropsTheWaitingOnesAndLeavesOtherJobsAlone) {
    auto queue = std::make_shared<WorkQueue>(WorkQueue::Options{.name = "group", .threads = 1});
    std::latch began(1);
    std::atomic<bool> finished{false};
    std::atomic<int> alive{0};
    std::atomic<int> ran{0};
    std::atomic<bool> stop_seen{false};
    {
        // The inner scope ends the group while the queue and all the variables its jobs use live
        // on.
        JobGroup group(queue);
        ASSERT_TRUE(group.post("long", [&](std::stop_token stop) {
            began.count_down();
            while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
            stop_seen = true;
            // Leaves a gap between seeing the stop and finishing, so a group that did not wait
            // would be caught with finished still false.
            std::this_thread::sleep_for(20ms);
            finished = true;
        }));
        began.wait();
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(group.post("waiting", [&, held = std::make_shared<Held>(alive)](std::stop_token) { ++ran; }));
        // Active counts the running job together with the three waiting ones.
        EXPECT_EQ(group.active(), 4u);
    }
    EXPECT_TRUE(stop_seen.load());
    EXPECT_TRUE(finished.load()) << "the group went only after its running job";
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(alive.load(), 0);
    // The queue goes on with other work.
    std::atomic<bool> later{false};
    ASSERT_TRUE(queue->post("later", [&](std::stop_token) { later = true; }));
    ASSERT_TRUE(eventually([&] { return later.load(); }));
}

TEST(JobGroup, CancelStopsTheCurrentJobsOnlyAndAWaitFromInsideLeavesItselfOut) {
    auto queue = std::make_shared<WorkQueue>(WorkQueue::Options{.name = "cancel", .threads = 2});
    JobGroup group(queue);
    std::latch began(1);
    std::atomic<bool> first_stopped{false};
    ASSERT_TRUE(group.post("first", [&](std::stop_token stop) {
        began.count_down();
        while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
        first_stopped = true;
    }));
    began.wait();
    group.cancel();
    ASSERT_TRUE(group.wait_for(30s));
    EXPECT_TRUE(first_stopped.load());
    // Starts as true, so the check below passes only if the second job ran and found no stop
    // requested.
    std::atomic<bool> second_stopped{true};
    std::atomic<bool> waited{false};
    ASSERT_TRUE(group.post("second", [&](std::stop_token stop) {
        second_stopped = stop.stop_requested();
        // The group still counts this job as its own, so a wait that included it would never
        // return.
        group.wait();  // would wait for itself
        waited = true;
    }));
    // Called from outside the group's jobs, this wait does include the second job, so both flags
    // are final afterwards.
    group.wait();
    EXPECT_FALSE(second_stopped.load()) << "a cancel reaches the jobs of its time only";
    EXPECT_TRUE(waited.load());
    EXPECT_TRUE(group.idle());
}

TEST(WorkQueues, TheSetMadeLastIsCurrentUntilItGoesAndWithoutOneEveryJobIsRefused) {
    // The test program's own set (tests/support) is current before and after.
    WorkQueues* outer = WorkQueues::current();
    {
        // Making the set is enough to make it current; leaving this scope hands the place back to
        // the outer one.
        WorkQueues inner;
        EXPECT_EQ(WorkQueues::current(), &inner);
        EXPECT_EQ(work_queue(WorkKind::Pictures), inner.queue(WorkKind::Pictures));
        EXPECT_EQ(work_queue(WorkKind::Service)->name(), "service");
        std::atomic<bool> ran{false};
        ASSERT_TRUE(work_queue(WorkKind::Store)->post("inner-job", [&](std::stop_token) { ran = true; }));
        ASSERT_TRUE(eventually([&] { return ran.load(); }));
        inner.stop();
        // The stopped set is still the current one here, so the refusal comes from its queue and
        // not from a missing set.
        EXPECT_FALSE(work_queue(WorkKind::Store)->post("after-stop", [](std::stop_token) {}));
    }
    EXPECT_EQ(WorkQueues::current(), outer);
    // The refusal without any set can be shown only when no outer set exists; otherwise this part
    // is passed over.
    if (outer == nullptr) {
        EXPECT_FALSE(work_queue(WorkKind::Compute)->post("no-set", [](std::stop_token) {}));
    }
}

}  // namespace
}  // namespace quillane
