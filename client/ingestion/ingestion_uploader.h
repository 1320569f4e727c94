#pragma once
// Uploads what this client observes to the service, so that the service can show it to all users:
// every global, the trade-channel lines that look like trading, and the market price scans. Items
// are collected from the bus into one bounded buffer per kind and sent from the thread
// "ingestion-upload" in gzip-compressed batches of at most 500, under a request budget per kind,
// backing off when the service throttles and putting items back when it or the network fails.
//
// The stored globals and trade messages are a second queue: after a catch-up, a reparse or a
// historical import the uploader drains them in chunks of 500 and deletes each chunk once the
// service answered it. The global and trade buffers are mirrored into pending_ingestion and read
// back at construction, so items that exist only in memory survive a crash.
//
// Locking: mutex_ guards the buffers, the occurrence tracker, the market price resend map and the
// request budgets; it is never held across a request or a store call.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "chat_parser/chat_tables.h"
#include "core/event_bus.h"
#include "core/json.h"
#include "core/worker.h"
#include "ingestion/ingestion_buffer.h"
#include "ingestion/occurrence_tracker.h"
#include "ingestion/request_budget.h"
#include "ingestion/upload_clock.h"
#include "ingestion/upload_queue.h"

namespace quillane {

class Database;
class QuillaneClient;
class SharedConfig;
struct GlobalEvent;
struct TradeChatMessage;

// The service's answer to a batch it took: counts of items, and the errors by position in the
// batch. A missing count reads as 0, a missing list as empty.
struct IngestionResult {
    struct Error {
        std::int64_t index = -1;
        std::string error = "unknown";
    };
    std::int64_t accepted = 0;
    std::int64_t duplicates = 0;
    std::int64_t conflicts = 0;
    std::int64_t invalid = 0;
    std::vector<Error> errors;

    static IngestionResult from_json(const Json& reply);
};

class IngestionUploader : public Worker {
public:
    static constexpr std::size_t MAX_BATCH_SIZE = 500;
    static constexpr std::chrono::seconds REALTIME_FLUSH_DELAY{5};
    static constexpr double MIN_SUBMISSION_CONFIDENCE = 0.6;
    static constexpr double CONFIDENCE_RESEND_THRESHOLD = 0.02;
    static constexpr std::chrono::hours RESEND_WINDOW{1};
    static constexpr std::chrono::hours MAX_TRADE_AGE{24};
    static constexpr int DRAIN_TRADE_MAX_AGE_HOURS = 24;
    // Item names remembered for the resend test; past it the oldest are forgotten.
    static constexpr std::size_t MAX_PRICE_NAMES = 10000;

    enum class Kind { Global, Trade, MarketPrice };
    // Where a buffered item came from. A drain leaves only the items known to be stored rows to the
    // tables; the others (taken in while signed out, or read back) stay buffered.
    enum class Origin { Memory, ReadBack, StoredRow };

    struct Options {
        std::shared_ptr<UploadClock> clock;  // the system clock when empty
    };

    IngestionUploader(EventBus& bus, QuillaneClient* web_client, SharedConfig& config, Database& db);
    IngestionUploader(EventBus& bus, QuillaneClient* web_client, SharedConfig& config, Database* db, Options options);
    ~IngestionUploader() override;
    IngestionUploader(const IngestionUploader&) = delete;
    IngestionUploader& operator=(const IngestionUploader&) = delete;

    std::string worker_name() const override { return "IngestionUploader"; }
    void start() override;
    // Ends the thread, flushes once more here, mirrors the buffers and unsubscribes. Safe twice and
    // from two threads at once; the second call returns at once.
    void stop() override;
    bool running() const;

    // One flush on the calling thread, as the upload thread runs it every cycle.
    void flush();

    // What the status shows: the buffers plus what a pending drain still has to send.
    std::int64_t pending() const;
    std::vector<Json> buffered_items(Kind kind) const;
    bool drain_pending() const { return drain_pending_.load(); }

    static std::string_view kind_name(Kind kind);

private:
    struct Buffered {
        Json item;
        Origin origin = Origin::Memory;
    };
    struct KindFlush {
        std::int64_t accepted = 0;
        std::vector<Json> processed;  // items of batches the service answered
    };
    struct ChunkStep {
        bool more = false;
        bool progress = false;
    };

    void subscribe_all();
    void unsubscribe_all();
    void read_back();
    bool signed_in() const;

    void on_global(const GlobalEvent& global);
    void on_trade(const TradeChatMessage& line);
    void on_market_price(const Json& scan);
    void on_catchup_complete();
    void request_db_drain();
    void request_flush();
    void after_intake();

    void run(std::stop_token stop);
    std::chrono::seconds upload_interval() const;

    KindFlush flush_kind(Kind kind);
    std::optional<Json> send(Kind kind, const Json& batch);
    void requeue(Kind kind, std::vector<Buffered>& items, std::size_t first);
    void log_failed_batch(Kind kind, const Json& batch) const;
    void delete_processed(const KindFlush& globals, const KindFlush& trades);
    void prune_price_names(UploadClock::TimePoint now);

    ChunkStep drain_db_chunk();
    ChunkStep drain_db_globals_chunk();
    ChunkStep drain_db_trades_chunk();
    ChunkStep send_drained_chunk(Kind kind, const char* noun, const Json& batch, std::size_t rows,
                                 const std::function<void()>& delete_rows);
    void persist_buffers(bool always);
    void emit_status();

    EventBus& bus_;
    QuillaneClient* web_client_;
    SharedConfig& config_;
    Database* db_;
    std::shared_ptr<UploadClock> clock_;
    std::optional<quillane::UploadQueue> queue_;  // qualified: tests keep fixtures of that name
    std::optional<ChatTables> chat_tables_;

    // Guards buffers_, occurrences_, price_last_seen_, budgets_ and buffers_changed_.
    mutable std::mutex mutex_;
    std::array<IngestionBuffer<Buffered>, 3> buffers_;
    OccurrenceTracker occurrences_;
    std::unordered_map<std::string, std::pair<UploadClock::TimePoint, double>> price_last_seen_;
    std::array<RequestBudget, 3> budgets_;
    bool buffers_changed_ = false;  // since the last mirroring

    std::atomic<bool> stop_{false};
    std::atomic<bool> stopping_{false};  // stop() has begun
    std::atomic<bool> flush_requested_{false};
    std::atomic<bool> drain_pending_{false};
    std::atomic<bool> live_{false};
    std::atomic<bool> service_failed_{false};  // the last send was not taken by the service
    std::atomic<std::int64_t> drain_total_{0};
    std::atomic<std::int64_t> drain_uploaded_{0};

    std::vector<std::pair<std::string, SubscriptionId>> subscriptions_;
    mutable std::mutex thread_mutex_;  // guards thread_ (start and the join in stop)
    std::jthread thread_;              // last: stopped and joined before the members it reads go
};

}  // namespace quillane
