#pragma once
// Brings the crowd's observations back: while the user is signed in, asks the web service every
// ingestion_receive_interval_seconds for the globals and trade-channel lines that all users'
// clients uploaded since its last request, and publishes each new one on the bus
// (EVENT_INGESTED_GLOBAL, EVENT_INGESTED_TRADE) on its thread "ingestion-receive".
//
// A global is published once, when the service has confirmed it. An unconfirmed one is watched
// for PENDING_MAX_AGE and holds the global cursor meanwhile, so the next request covers it again.
// What was published is remembered in bounded sets: global ids up to MAX_SEEN_SIZE (then the
// PRUNE_KEEP smallest ids are forgotten), trade-line hashes up to MAX_TRADE_HASHES and for
// TRADE_HASH_MAX_AGE, so a long run cannot grow them without end.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/worker.h"

namespace quillane {

class EventBus;
class QuillaneClient;
class SharedConfig;

class IngestionReceiver : public Worker {
public:
    using MonotonicClock = std::chrono::steady_clock;

    static constexpr std::size_t MAX_SEEN_SIZE = 10'000;  // remembered global ids before pruning
    static constexpr std::size_t PRUNE_KEEP = 5'000;      // ids forgotten by one pruning
    static constexpr std::chrono::seconds PENDING_MAX_AGE{300};
    static constexpr std::size_t MAX_TRADE_HASHES = 10'000;
    static constexpr std::chrono::hours TRADE_HASH_MAX_AGE{24};
    static constexpr std::int64_t PAGE_LIMIT = 200;

    struct Options {
        std::function<MonotonicClock::time_point()> monotonic;        // ages of pending globals and hashes
        std::function<std::chrono::system_clock::time_point()> wall;  // the starting cursors
    };

    IngestionReceiver(EventBus& bus, QuillaneClient* web_client, SharedConfig& config);
    IngestionReceiver(EventBus& bus, QuillaneClient* web_client, SharedConfig& config, Options options);
    ~IngestionReceiver() override;
    IngestionReceiver(const IngestionReceiver&) = delete;
    IngestionReceiver& operator=(const IngestionReceiver&) = delete;

    std::string worker_name() const override { return "IngestionReceiver"; }
    // Starts "ingestion-receive" unless it runs; its first poll comes one interval later.
    void start() override;
    // Wakes the thread's wait and joins it; a poll under way ends with its current request.
    void stop() override;
    bool running() const;

    // One poll: nothing while signed out, else the globals poll and then the trades poll. The
    // thread calls it; tests call it directly on a receiver whose thread is not running.
    void poll();

    // The cursors sent as "since"; they start at construction, as UTC with microseconds.
    const std::string& global_cursor() const { return global_cursor_; }
    const std::string& trade_cursor() const { return trade_cursor_; }
    std::size_t pending_count() const { return pending_globals_.size(); }
    std::size_t seen_global_count() const { return seen_global_ids_.size(); }
    std::size_t seen_trade_count() const { return trade_hash_times_.size(); }

    // The dedup key of a trade line: SHA-256 in lower-case hexadecimal of channel, username and
    // message joined by "|" (a missing field counts as empty).
    static std::string trade_hash(const Json& item);

private:
    void run(std::stop_token stop);
    void poll_globals();
    void poll_trades();
    void forget_old_trade_hashes(MonotonicClock::time_point now);

    EventBus& bus_;
    QuillaneClient* web_client_;
    SharedConfig& config_;
    Options options_;

    // The receive state below belongs to the thread that polls (the receive thread, or a test
    // that polls by hand); no lock.
    std::string global_cursor_;
    std::string trade_cursor_;
    std::set<std::int64_t> seen_global_ids_;  // ordered, so pruning drops the smallest
    std::vector<std::pair<std::int64_t, MonotonicClock::time_point>> pending_globals_;  // in the order seen
    std::unordered_map<std::string, MonotonicClock::time_point> trade_hash_times_;
    std::deque<std::pair<std::string, MonotonicClock::time_point>> trade_hash_order_;  // oldest first

    mutable std::mutex thread_mutex_;  // guards thread_ (start and stop from any thread)
    std::jthread thread_;              // last: stopped and joined before the state above goes
};

}  // namespace quillane
