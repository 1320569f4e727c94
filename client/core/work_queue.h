#pragma once
// A named pool of long-lived worker threads with a bounded queue of jobs: work that has no thread
// of its own is queued here instead of starting a thread per request, so a burst of requests waits
// for the queue's few threads and the number of threads stays bounded whatever comes.
//
//   WorkQueue queue({.name = "service-calls", .threads = 6, .capacity = 1024});
//   queue.post("wiki-weapons", [client](std::stop_token) { client->get_weapons(); });
//
// The threads start as the backlog needs them, up to the limit, and then live as long as the
// queue; each comes from start_jthread. While a job runs its thread is named and registered under
// the job's label (a crash or the shutdown watchdog names the job), and an exception that escapes
// the job goes to the uncaught-error handler as it would from a thread's body; the thread goes on.
//
// A job whose result may go stale waits under a key: a later job under the same key takes the place
// of one that has not begun (post_latest). Jobs are dropped unrun when the queue is full, when their
// group cancels them (core/job_group.h) and when the queue stops: a job's closure is then destroyed
// without being called, so what it holds (a count, a token) is let go either way.
//
// The owner stops the queue (at the latest when it is destroyed) before anything its jobs use
// goes; stop() drops the jobs that have not begun, asks the running ones to stop through their stop
// token and joins every thread. It must not be called from one of the queue's own jobs.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace quillane {

class WorkQueue {
public:
    using Job = std::function<void(std::stop_token)>;

    struct Options {
        std::string name;             // the threads are "<name>-1", "<name>-2", ...
        std::size_t threads = 1;      // at most this many, started as jobs wait for one
        std::size_t capacity = 1024;  // jobs waiting (not begun) at most; a post beyond is refused
    };

    explicit WorkQueue(Options options);
    ~WorkQueue();
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    // Queues job under label. False, and the job dropped unrun, when capacity jobs wait already or
    // the queue has stopped. group tags the job for drop_group (core/job_group.h); null for none.
    bool post(std::string label, Job job, const void* group = nullptr);
    // The same, but a waiting job of the same group under the same key is dropped and this one takes
    // its place in the line: only the latest request of that key runs. An empty key never matches.
    bool post_latest(std::string key, std::string label, Job job, const void* group = nullptr);

    // Drops every waiting job of the group; returns how many.
    std::size_t drop_group(const void* group);

    // Drops what waits, asks the running jobs to stop, joins the threads; later posts are refused.
    // Safe twice and from two threads at once.
    void stop();

    const std::string& name() const { return options_.name; }
    std::size_t max_threads() const { return options_.threads; }
    std::size_t capacity() const { return options_.capacity; }
    // Threads started so far (never more than max_threads).
    std::size_t threads_started() const;
    // Jobs waiting to begin, and jobs running now.
    std::size_t waiting() const;
    std::size_t running() const;
    // Jobs refused because the queue was full, since it was made.
    std::uint64_t refused() const;

private:
    struct Entry {
        std::string label;
        std::string key;
        const void* group = nullptr;
        Job job;
    };

    bool enqueue(Entry entry, bool replace_same_key);
    void run(std::stop_token stop);

    const Options options_;
    mutable std::mutex mutex_;  // guards every field below but threads_ and stop_mutex_
    std::condition_variable_any wake_;
    std::deque<Entry> waiting_;
    std::size_t idle_ = 0;     // threads waiting for a job
    std::size_t running_ = 0;  // jobs under way
    std::size_t started_ = 0;  // threads started
    std::uint64_t refused_ = 0;
    bool full_logged_ = false;  // the queue's being full is logged once until it drains to half
    bool stopped_ = false;
    std::mutex stop_mutex_;              // serialises stop() and guards the joining of threads_
    std::vector<std::jthread> threads_;  // appended under mutex_ and stop_mutex_; joined by stop()
};

}  // namespace quillane
