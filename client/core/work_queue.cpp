/*
 * Runs queued jobs on a few threads, started as the backlog needs them. Both kinds of post go
 * through enqueue, which places an entry in waiting_ and wakes a thread; run takes entries from
 * the front and calls them. The shared counts and lists change under mutex_, but jobs run and
 * their closures are destroyed with it released, since either could call back into the queue.
 */
#include "core/work_queue.h"

#include <algorithm>
#include <utility>

#include "core/logging.h"
#include "core/threads.h"

namespace quillane {
namespace {

const Logger& queue_log() {
    static const Logger& logger = get_logger("Work");
    return logger;
}

}  // namespace

WorkQueue::WorkQueue(Options options) : options_(std::move(options)) {}

WorkQueue::~WorkQueue() { stop(); }

bool WorkQueue::post(std::string label, Job job, const void* group) {
    return enqueue(Entry{std::move(label), {}, group, std::move(job)}, false);
}

bool WorkQueue::post_latest(std::string key, std::string label, Job job, const void* group) {
    return enqueue(Entry{std::move(label), std::move(key), group, std::move(job)}, true);
}

bool WorkQueue::enqueue(Entry entry, bool replace_same_key) {
    Job replaced;  // destroyed after the lock is let go: what it holds may do anything when it goes
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return false;
        bool placed = false;
        if (replace_same_key && !entry.key.empty()) {
            for (Entry& waiting : waiting_) {
                // The newcomer takes over the old job's place and skips the capacity check, so it
                // gets in even when the queue is full.
                if (waiting.group == entry.group && waiting.key == entry.key) {
                    replaced = std::move(waiting.job);
                    waiting = std::move(entry);
                    placed = true;
                    break;
                }
            }
        }
        if (!placed) {
            if (waiting_.size() >= options_.capacity) {
                ++refused_;
                if (!std::exchange(full_logged_, true))
                    queue_log().warning(
                        "The {} work queue is full ({} jobs wait): {} and later jobs are refused until it drains",
                        options_.name, waiting_.size(), entry.label);
                return false;
            }
            waiting_.push_back(std::move(entry));
        }
        // One thread more only while none is free for this job and the limit allows it.
        if (idle_ < waiting_.size() && started_ < options_.threads) {
            // A woken thread counts as idle until it has the lock, while its job still counts as
            // waiting: with idle_ 1 and 2 waiting, one more starts.
            ++started_;
            std::string thread_name = options_.name + "-" + std::to_string(started_);
            threads_.push_back(start_jthread(std::move(thread_name), [this](std::stop_token stop) { run(stop); }));
        }
    }
    wake_.notify_one();
    return true;
}

void WorkQueue::run(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        wake_.wait(lock, stop, [this] { return !waiting_.empty() || stopped_; });
        --idle_;
        if (stop.stop_requested() || stopped_) return;
        Entry entry = std::move(waiting_.front());
        waiting_.pop_front();
        // With a capacity of 1024, a full queue can be logged again once a taken job leaves 512
        // waiting.
        if (waiting_.size() <= options_.capacity / 2) full_logged_ = false;
        ++running_;
        lock.unlock();
        run_thread_body(entry.label, [&] { entry.job(stop); });
        entry = Entry{};  // what the job held goes before the queue counts it done
        lock.lock();
        --running_;
    }
}

std::size_t WorkQueue::drop_group(const void* group) {
    // Outside the lock's scope, so that the closures go after it is released. Running jobs are not
    // touched; a null group matches the jobs posted without one.
    std::deque<Entry> dropped;
    {
        std::lock_guard lock(mutex_);
        auto kept = std::stable_partition(waiting_.begin(), waiting_.end(),
                                          [group](const Entry& entry) { return entry.group != group; });
        std::move(kept, waiting_.end(), std::back_inserter(dropped));
        waiting_.erase(kept, waiting_.end());
    }
    return dropped.size();
}

void WorkQueue::stop() {
    // Held until the joins are done: a second caller waits, then finds threads_ empty.
    std::lock_guard serial(stop_mutex_);
    std::deque<Entry> dropped;
    std::vector<std::jthread> threads;
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        dropped.swap(waiting_);
        // With stopped_ set, enqueue starts no more threads, so this list is complete. The joins
        // need mutex_ free, because a worker takes it again before it leaves run.
        threads.swap(threads_);
    }
    wake_.notify_all();
    dropped.clear();
    // All are asked before the first join, so the running jobs can wind down together.
    for (std::jthread& thread : threads) thread.request_stop();
    for (std::jthread& thread : threads) thread.join();
}

std::size_t WorkQueue::threads_started() const {
    std::lock_guard lock(mutex_);
    return started_;
}

std::size_t WorkQueue::waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_.size();
}

std::size_t WorkQueue::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

// Posts turned away because the queue had stopped are not counted.
std::uint64_t WorkQueue::refused() const {
    std::lock_guard lock(mutex_);
    return refused_;
}

}  // namespace quillane
