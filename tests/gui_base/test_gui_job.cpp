// Jobs whose results reach the GUI thread: a receiver that goes before its job ends gets nothing
// and the queue goes on; a burst of requests waits for the queue's few threads.
#include "gui_base/gui_job.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <QObject>

#include "core/thread_registry.h"
#include "core/work_queue.h"
#include "core/work_queues.h"
#include "support/ui_wait.h"

namespace quillane {
namespace {

using testing::run_events_until;

// Holds the jobs that pass until the test opens it.
class Gate {
public:
    // Announces the job before blocking it, so that wait_entered can see it arrive. Both kinds of
    // waiter share one condition variable, hence notify_all rather than notify_one.
    void pass() {
        std::unique_lock lock(mutex_);
        ++entered_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    // Gives up after 30 seconds and returns false, so a job that does not start fails the test
    // instead of hanging it.
    bool wait_entered(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return entered_ >= count; });
    }
    // The gate stays open: a job that comes later passes without waiting.
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // A failed ASSERT leaves the test early; opening here lets go of jobs still held.
    ~Gate() { open(); }

private:
    std::mutex mutex_;  // guards entered_ and open_
    std::condition_variable changed_;
    int entered_ = 0;
    bool open_ = false;
};

TEST(GuiJob, AReceiverGoneBeforeItsJobEndsGetsNothingNothingCrashesAndTheQueueGoesOn) {
    Gate gate;
    auto running = std::make_shared<std::atomic<int>>(0);
    auto receiver = std::make_unique<QObject>();
    bool delivered_to_gone = false;
    // Atomic because the job sets it on a queue thread, while the test reads it here.
    std::atomic<bool> job_ended{false};
    ASSERT_TRUE(run_gui_job<std::string>(
        WorkKind::Service, "held-job", receiver.get(),
        [&] {
            gate.pass();
            job_ended = true;
            return std::string("late");
        },
        [&](std::string) { delivered_to_gone = true; }, running));
    // The job has to be running before its receiver goes; otherwise the receiver might vanish
    // while the job still waits in the queue, which is another case.
    ASSERT_TRUE(gate.wait_entered(1));
    receiver.reset();
    gate.open();
    QObject other;
    std::string delivered;
    ASSERT_TRUE(run_gui_job<std::string>(
        WorkKind::Service, "next-job", &other, [] { return std::string("next"); },
        [&](std::string value) { delivered = std::move(value); }, running));
    // Delivery of "next" alone would not prove that the held job has finished, so the wait also
    // needs the shared count back at zero.
    ASSERT_TRUE(run_events_until([&] { return delivered == "next" && running->load() == 0; }));
    EXPECT_TRUE(job_ended.load()) << "the job ran to its end";
    EXPECT_FALSE(delivered_to_gone);
}

TEST(GuiJob, ABurstOfAThousandRequestsRunsOnTheQueuesThreadsAndEveryResultArrives) {
    const std::shared_ptr<WorkQueue> queue = work_queue(WorkKind::Service);
    QObject receiver;
    std::mutex mutex;  // guards threads
    std::set<std::thread::id> threads;
    int delivered = 0;
    std::size_t most_registered = 0;
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(run_gui_job<int>(
            WorkKind::Service, "burst-request", &receiver,
            [&, i] {
                // Jobs on several threads insert into the set, so each takes the lock.
                std::lock_guard lock(mutex);
                threads.insert(std::this_thread::get_id());
                return i;
            },
            [&](int) { ++delivered; }));
    }
    // The condition also samples the thread registry each time it is evaluated and keeps the
    // highest count seen. A burst that started one thread per request would show up there as more
    // than max_threads.
    ASSERT_TRUE(run_events_until([&] {
        std::size_t registered = 0;
        for (const ThreadEntry& entry : registered_threads())
            if (entry.name == "burst-request" || entry.name.starts_with("service-")) ++registered;
        most_registered = std::max(most_registered, registered);
        return delivered == 1000;
    }));
    EXPECT_LE(queue->threads_started(), queue->max_threads());
    EXPECT_LE(most_registered, queue->max_threads());
    std::lock_guard lock(mutex);
    EXPECT_LE(threads.size(), queue->max_threads());
}

TEST(GuiJob, OnlyTheLatestWaitingRequestOfAReceiverAndLabelRunsAndEveryCountIsLetGo) {
    // One thread, held, so that the requests below wait.
    WorkQueues queues;
    // Declared after the queues, so it is destroyed, and thereby opened, before them.
    Gate gate;
    QObject holder;
    ASSERT_TRUE(run_gui_job<int>(
        WorkKind::Compute, "blocker", &holder,
        [&] {
            gate.pass();
            return 0;
        },
        [](int) {}));
    ASSERT_TRUE(run_gui_job<int>(
        WorkKind::Compute, "blocker-2", &holder,
        [&] {
            gate.pass();
            return 0;
        },
        [](int) {}));
    // Both blockers are now inside the gate, each holding a thread, before the first "evaluate"
    // request is made.
    ASSERT_TRUE(gate.wait_entered(2));
    auto running = std::make_shared<std::atomic<int>>(0);
    QObject receiver;
    std::vector<int> results;
    for (int i = 1; i <= 5; ++i) {
        // The same receiver and label make each request replace the one still waiting; i is
        // captured by value, so the result tells which request ran.
        ASSERT_TRUE(run_gui_job_latest<int>(
            WorkKind::Compute, "evaluate", &receiver, [i] { return i; }, [&](int value) { results.push_back(value); },
            running));
    }
    // Five requests raised the count and four were replaced, which leaves 1 for the request still
    // waiting.
    EXPECT_EQ(running->load(), 1) << "the replaced requests let their counts go";
    gate.open();
    ASSERT_TRUE(run_events_until([&] { return running->load() == 0 && !results.empty(); }));
    EXPECT_EQ(results, std::vector<int>{5});
}

}  // namespace
}  // namespace quillane
