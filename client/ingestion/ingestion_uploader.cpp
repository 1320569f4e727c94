/*
 * Bus handlers filter each global, trade line and price scan, turn it into a JSON item and append
 * it to its kind's buffer under mutex_. The upload thread in run() waits for the interval or a
 * requested flush, then calls flush(), which takes each buffer whole, sends it in batches and puts
 * back what could not be sent. Rows of answered batches are then deleted from the store, the
 * buffers are mirrored and at most one chunk of a pending drain follows. Intake begins in the
 * constructor, before start(), and stop() runs one last flush after joining the thread.
 */
#include "ingestion/ingestion_uploader.h"

#include <algorithm>

#include "api/api_errors.h"
#include "api/quillane_client.h"
#include "chat_parser/chat_events.h"
#include "core/config.h"
#include "core/error_text.h"
#include "core/json_field.h"
#include "core/threads.h"
#include "core/utf8_text.h"
#include "ingestion/ingestion_events.h"
#include "ingestion/ingestion_items.h"
#include "ingestion/upload_log.h"
#include "ocr/detectors/detector_events.h"

namespace quillane {
namespace {

// The enum value is the index into buffers_ and budgets_, which both hold three entries, so a new
// kind needs larger arrays too.
std::size_t kind_index(IngestionUploader::Kind kind) { return static_cast<std::size_t>(kind); }

// "Global", "Trade", "Market_price": the start of the kind's log lines.
std::string kind_title(IngestionUploader::Kind kind) {
    // Works only while every kind name starts with a lower-case ASCII letter: 'g' - 'a' + 'A'
    // gives 'G'.
    std::string title(IngestionUploader::kind_name(kind));
    title.front() = static_cast<char>(title.front() - 'a' + 'A');
    return title;
}

std::string text_or_mark(const Json& item, const char* key) { return json_field<std::string>(item, key).value_or("?"); }

}  // namespace

IngestionResult IngestionResult::from_json(const Json& reply) {
    IngestionResult result;
    result.accepted = json_field<std::int64_t>(reply, "accepted").value_or(0);
    result.duplicates = json_field<std::int64_t>(reply, "duplicates").value_or(0);
    result.conflicts = json_field<std::int64_t>(reply, "conflicts").value_or(0);
    result.invalid = json_field<std::int64_t>(reply, "invalid").value_or(0);
    const Json& errors = json_member(reply, "errors");
    if (errors.is_array()) {
        for (const Json& e : errors) {
            Error error;
            // -1 marks an error without a position; flush_kind() then logs its text but prints no
            // rejected event.
            error.index = json_field<std::int64_t>(e, "index").value_or(-1);
            error.error = json_field<std::string>(e, "error").value_or("unknown");
            result.errors.push_back(std::move(error));
        }
    }
    return result;
}

std::string_view IngestionUploader::kind_name(Kind kind) {
    switch (kind) {
        case Kind::Global: return "global";
        case Kind::Trade: return "trade";
        case Kind::MarketPrice: return "market_price";
    }
    // Reached only for a value outside the enum. The views returned here point at string literals,
    // so they stay valid for the whole run.
    return "global";
}

IngestionUploader::IngestionUploader(EventBus& bus, QuillaneClient* web_client, SharedConfig& config, Database& db)
    : IngestionUploader(bus, web_client, config, &db, Options{}) {}

IngestionUploader::IngestionUploader(EventBus& bus, QuillaneClient* web_client, SharedConfig& config, Database* db,
                                     Options options)
    : bus_(bus),
      web_client_(web_client),
      config_(config),
      db_(db),
      clock_(options.clock ? std::move(options.clock) : make_system_upload_clock()) {
    // Without a database there is neither queue nor tables, and delete_processed() returns at
    // once. Reading back comes before subscribing, so restored items are in place before the first
    // live one arrives.
    if (db_) {
        queue_.emplace(*db_);
        chat_tables_.emplace(*db_);
        read_back();
    }
    subscribe_all();
}

// Ends the thread and the subscriptions but does not flush or mirror; that is the work of stop().
// After a stop() it finds no joinable thread and an empty subscription list.
IngestionUploader::~IngestionUploader() {
    // The flag is set before the wake, so the woken thread sees it when it tests its wait
    // condition again.
    stop_ = true;
    clock_->wake();
    {
        std::lock_guard lock(thread_mutex_);
        if (thread_.joinable()) {
            thread_.request_stop();
            thread_.join();
        }
    }
    unsubscribe_all();
}

// Fills subscriptions_ without a lock, since only the constructor calls it.
void IngestionUploader::subscribe_all() {
    subscriptions_.emplace_back(EVENT_GLOBAL.name,
                                bus_.subscribe(EVENT_GLOBAL, [this](const GlobalEvent& g) { on_global(g); }));
    subscriptions_.emplace_back(EVENT_TRADE_CHAT.name,
                                bus_.subscribe(EVENT_TRADE_CHAT, [this](const TradeChatMessage& t) { on_trade(t); }));
    subscriptions_.emplace_back(EVENT_MARKET_PRICE_SCAN.name,
                                bus_.subscribe(EVENT_MARKET_PRICE_SCAN, [this](const Json& s) { on_market_price(s); }));
    subscriptions_.emplace_back(EVENT_CATCHUP_COMPLETE.name,
                                bus_.subscribe(EVENT_CATCHUP_COMPLETE, [this] { on_catchup_complete(); }));
    subscriptions_.emplace_back(EVENT_REPARSE_COMPLETE.name,
                                bus_.subscribe(EVENT_REPARSE_COMPLETE, [this] { request_db_drain(); }));
    subscriptions_.emplace_back(EVENT_HISTORICAL_IMPORT_COMPLETE.name,
                                bus_.subscribe(EVENT_HISTORICAL_IMPORT_COMPLETE, [this] { request_db_drain(); }));
}

void IngestionUploader::unsubscribe_all() {
    std::vector<std::pair<std::string, SubscriptionId>> subscriptions;
    {
        // Swapping the list out lets the bus be called without thread_mutex_ held, and a second
        // call finds nothing left to unsubscribe.
        std::lock_guard lock(thread_mutex_);
        subscriptions.swap(subscriptions_);
    }
    for (const auto& [name, id] : subscriptions) bus_.unsubscribe(name, id);
}

// A missing client counts as signed out, so items are collected but not sent.
bool IngestionUploader::signed_in() const { return web_client_ && web_client_->is_authenticated(); }

void IngestionUploader::start() {
    std::lock_guard lock(thread_mutex_);
    // Once stop() has begun, this does nothing. stop() sets stopping_ before it takes
    // thread_mutex_, so either the flag is seen here or stop() finds the new thread and joins it.
    if (thread_.joinable() || stopping_) return;
    stop_ = false;
    thread_ = start_jthread("ingestion-upload", [this](std::stop_token stop) { run(std::move(stop)); });
    ingestion_upload_log().info("Uploader started (interval={}s)", upload_interval().count());
}

bool IngestionUploader::running() const {
    std::lock_guard lock(thread_mutex_);
    return thread_.joinable();
}

void IngestionUploader::stop() {
    // The exchange lets one caller through; a second one returns at once, possibly before the
    // first has finished.
    if (stopping_.exchange(true)) return;
    stop_ = true;
    flush_requested_ = true;
    clock_->wake();
    {
        // The lock is held during the join, so the upload thread must never take thread_mutex_
        // itself.
        std::lock_guard lock(thread_mutex_);
        if (thread_.joinable()) {
            thread_.request_stop();
            thread_.join();
        }
    }
    try {
        // Runs after the join, so it cannot overlap a flush of the upload thread. An exception is
        // only logged, because the mirroring below must still save what is left.
        flush();
    } catch (...) {
        ingestion_upload_log().warning("Final flush failed: {}", current_error_text());
    }
    persist_buffers(true);
    unsubscribe_all();
    ingestion_upload_log().info("Uploader stopped");
}

// Read anew for each cycle, so a changed setting applies from the next deadline and not to a wait
// under way. A setting of 0 gives 1 second, one of 100000 gives 86400.
std::chrono::seconds IngestionUploader::upload_interval() const {
    // At least a second, and at most a day, so that a deadline computed from it always fits the clock.
    return std::chrono::seconds(
        std::clamp<std::int64_t>(config_.get(&AppConfig::ingestion_upload_interval_seconds), 1, 86400));
}

// Only asks for a flush; the upload thread carries it out. The flag must be set before the wake,
// or the thread could look, see no request and sleep on.
void IngestionUploader::request_flush() {
    flush_requested_ = true;
    clock_->wake();
}

// Call it without mutex_ held: emit_status() counts the buffers under that mutex, which is not
// recursive. Until the catch-up is complete, items wait for the regular interval, so replayed
// lines do not each ask for a flush.
void IngestionUploader::after_intake() {
    if (live_) request_flush();
    emit_status();
}

void IngestionUploader::on_global(const GlobalEvent& global) {
    // An overlong player or target name loses the whole global, whereas an overlong location is
    // cut to its limit and the global is still queued.
    if (const auto n = utf8_length(global.player_name); n > MAX_PLAYER_LENGTH) {
        ingestion_upload_log().warning("Dropping global: player name too long ({} chars)", n);
        return;
    }
    if (const auto n = utf8_length(global.target_name); n > MAX_TARGET_LENGTH) {
        ingestion_upload_log().warning("Dropping global: target name too long ({} chars)", n);
        return;
    }
    Json item = global_item(global);
    if (global.location) {
        if (const auto n = utf8_length(*global.location); n > MAX_LOCATION_LENGTH) {
            ingestion_upload_log().warning("Dropping global: location too long ({} chars), truncating", n);
            item["location"] = std::string(utf8_prefix(*global.location, MAX_LOCATION_LENGTH));
        }
    }
    // Taken after any cut of the location and before the occurrence is added, so it covers the
    // item's content as it will be sent.
    const std::string hash = global_content_hash(item);
    // While signed in the chat engine stores the global as well: the drain may leave it to the table.
    const Origin origin = signed_in() ? Origin::StoredRow : Origin::Memory;
    {
        // Numbering and queueing share one lock, so equal globals enter the buffer in the order of
        // their occurrence numbers. The uncapped number serves only the log line; the item carries
        // what assign() returned.
        std::lock_guard lock(mutex_);
        int uncapped = 0;
        item["occurrence"] = occurrences_.assign(hash, global.timestamp, &uncapped);
        if (uncapped > MAX_OCCURRENCE) {
            ingestion_upload_log().debug("Occurrence overflow ({} > {}) for {} [{}] {} {:.2f} {} — capping at {}",
                                         uncapped, MAX_OCCURRENCE, to_text(global.global_type), global.player_name,
                                         global.target_name, global.value, global.value_unit, MAX_OCCURRENCE);
        }
        buffers_[kind_index(Kind::Global)].push_back({std::move(item), origin});
        buffers_changed_ = true;
    }
    after_intake();
}

void IngestionUploader::on_trade(const TradeChatMessage& line) {
    if (!is_trade_message(line.message)) return;
    // The line's timestamp is compared with local time, not with the clock used for deadlines. A
    // line exactly 24 hours old still passes.
    if (clock_->local_now() - line.timestamp > MAX_TRADE_AGE) return;
    const Origin origin = signed_in() ? Origin::StoredRow : Origin::Memory;
    {
        std::lock_guard lock(mutex_);
        buffers_[kind_index(Kind::Trade)].push_back({trade_item(line), origin});
        buffers_changed_ = true;
    }
    after_intake();
}

void IngestionUploader::on_market_price(const Json& scan) {
    const std::string name = json_field<std::string>(scan, "item_name").value_or("");
    // The name is the key of the resend map, so a scan without one cannot be handled.
    if (name.empty()) return;
    Json item = market_price_item(scan);
    const double confidence = json_field<double>(item, "confidence").value_or(0.0);
    const bool reviewed = json_field<bool>(item, "manually_reviewed").value_or(false);
    // A missing confidence reads as 0.0 and falls below the 0.6 minimum; a manually reviewed scan
    // passes whatever its confidence.
    if (!reviewed && confidence < MIN_SUBMISSION_CONFIDENCE) {
        ingestion_upload_log().debug("Dropping low-confidence scan for '{}' ({:.2f} < {:.2f})", name, confidence,
                                     MIN_SUBMISSION_CONFIDENCE);
        return;
    }
    const auto now = clock_->now();
    {
        // Within an hour of the last queued scan of a name, a new one must be clearly better.
        // After 0.70, a scan at 0.71 is below 0.72 and is dropped, while 0.75 is queued. A
        // reviewed scan skips this test.
        std::lock_guard lock(mutex_);
        if (auto seen = price_last_seen_.find(name);
            !reviewed && seen != price_last_seen_.end() && now - seen->second.first < RESEND_WINDOW) {
            const double before = seen->second.second;
            if (confidence < before + CONFIDENCE_RESEND_THRESHOLD) return;
            ingestion_upload_log().info("Resending '{}' — confidence improved {:.2f} → {:.2f}", name, before,
                                        confidence);
        }
        // Each queued scan, reviewed or not, restarts the hour and sets the confidence that the
        // next one is measured against, even if it is lower than before.
        price_last_seen_[name] = {now, confidence};
        if (price_last_seen_.size() > MAX_PRICE_NAMES) prune_price_names(now);
        // buffers_changed_ stays as it is, because this kind is not mirrored.
        buffers_[kind_index(Kind::MarketPrice)].push_back({std::move(item), Origin::Memory});
    }
    after_intake();
}

// The caller must hold mutex_. From on_market_price() the map is at most one name over its limit,
// so the linear search for the oldest name runs at most once there.
void IngestionUploader::prune_price_names(UploadClock::TimePoint now) {
    // Names queued more than the resend window ago no longer hold anything back.
    std::erase_if(price_last_seen_, [&](const auto& entry) { return now - entry.second.first >= RESEND_WINDOW; });
    while (price_last_seen_.size() > MAX_PRICE_NAMES) {
        auto oldest = std::min_element(price_last_seen_.begin(), price_last_seen_.end(),
                                       [](const auto& a, const auto& b) { return a.second.first < b.second.first; });
        price_last_seen_.erase(oldest);
    }
}

void IngestionUploader::on_catchup_complete() {
    // Only the first catch-up gets past this line; live_ stays set, and later events neither log
    // nor ask for a drain here.
    if (live_.exchange(true)) return;
    ingestion_upload_log().info("Catchup complete, real-time flush enabled (delay={}s)", REALTIME_FLUSH_DELAY.count());
    request_db_drain();
}

void IngestionUploader::run(std::stop_token stop) {
    // The token is tested as well because a start() racing with stop() can set stop_ back to false
    // after stop() has set it.
    while (!stop_ && !stop.stop_requested()) {
        // The wait is a loop because a wake can end the sleep before the deadline; the conditions
        // are then tested again. When the deadline passes without a request, the flush follows
        // directly, with no further delay.
        const auto deadline = clock_->now() + upload_interval();
        while (!stop_ && !flush_requested_ && clock_->now() < deadline) clock_->sleep_until(deadline);
        if (stop_) break;
        // The exchange clears the request before the work, so one made during the flush counts for
        // the next cycle. While a drain is pending the 5 second delay is skipped, so its chunks
        // follow each other without a pause.
        if (flush_requested_.exchange(false) && !drain_pending_) {
            // Coalesce: what arrives meanwhile joins this flush; only a stop ends the wait early.
            const auto coalesced = clock_->now() + REALTIME_FLUSH_DELAY;
            while (!stop_ && clock_->now() < coalesced) clock_->sleep_until(coalesced);
            // Leaves without flushing, since stop() does the last flush itself.
            if (stop_) break;
        }
        try {
            // An exception must not leave the thread function, where it would end the program; the
            // loop goes on with the next cycle.
            flush();
        } catch (...) {
            ingestion_upload_log().warning("Flush failed: {}", current_error_text());
        }
    }
}

void IngestionUploader::flush() {
    if (!signed_in()) {
        // Nothing goes out; what came in since the last mirroring is made crash-safe all the same.
        persist_buffers(false);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        // Done once per flush, so that neither the occurrence tracker nor the price names keep
        // stale entries during a long run.
        occurrences_.clean_up(clock_->local_now());
        prune_price_names(clock_->now());
    }
    // Cleared before the sends, so the status published at the end tells how this flush went and
    // not an earlier one.
    service_failed_ = false;
    const KindFlush globals = flush_kind(Kind::Global);
    const KindFlush trades = flush_kind(Kind::Trade);
    flush_kind(Kind::MarketPrice);
    // Market prices are left out, as no stored rows belong to them. The mirroring comes after all
    // three sends, so that it also covers the items put back.
    delete_processed(globals, trades);
    persist_buffers(false);
    if (drain_pending_) {
        // One chunk per flush, after the buffers, so fresh items go out between the chunks of a
        // long drain. The next flush is requested only if this chunk made progress; otherwise the
        // drain waits for the next cycle instead of spinning on a failing service.
        const ChunkStep step = drain_db_chunk();
        if (step.more && step.progress && !stop_) request_flush();
    }
    emit_status();
}

// The processed lists hold whole answered batches, so rows that the service called duplicate,
// conflicting or invalid are deleted as well and no later drain offers them again. A failure here
// is only logged: the items have been answered and must not be queued a second time.
void IngestionUploader::delete_processed(const KindFlush& globals, const KindFlush& trades) {
    if (!queue_ || (globals.processed.empty() && trades.processed.empty())) return;
    try {
        std::int64_t deleted_globals = 0;
        std::int64_t deleted_trades = 0;
        if (!globals.processed.empty()) {
            std::vector<GlobalRecord> rows;
            rows.reserve(globals.processed.size());
            for (const Json& item : globals.processed) rows.push_back(global_record_of(item));
            deleted_globals = queue_->delete_ingested_globals(rows);
        }
        if (!trades.processed.empty()) {
            std::vector<TradeRecord> rows;
            rows.reserve(trades.processed.size());
            for (const Json& item : trades.processed) rows.push_back(trade_record_of(item));
            deleted_trades = queue_->delete_ingested_trades(rows);
        }
        if (deleted_globals + deleted_trades > 0)
            ingestion_upload_log().debug("Cleaned up {} globals, {} trades from local DB", deleted_globals,
                                         deleted_trades);
    } catch (...) {
        ingestion_upload_log().warning("Failed to clean up ingested data from local DB: {}", current_error_text());
    }
}

std::optional<Json> IngestionUploader::send(Kind kind, const Json& batch) {
    // Thrown rather than returned as an empty reply, because flush_kind() puts items back on
    // NotSentError but gives up a batch without a reply.
    if (!web_client_) throw NotSentError("no service client");
    switch (kind) {
        case Kind::Global: return web_client_->ingest_globals(batch);
        case Kind::Trade: return web_client_->ingest_trades(batch);
        case Kind::MarketPrice: return web_client_->ingest_market_prices(batch);
    }
    return std::nullopt;
}

// Puts back the items from position first on, ahead of what arrived during the request; those
// before it are already dealt with. Takes mutex_, so the caller must not hold it.
void IngestionUploader::requeue(Kind kind, std::vector<Buffered>& items, std::size_t first) {
    std::lock_guard lock(mutex_);
    buffers_[kind_index(kind)].requeue_front(items, first);
    if (kind != Kind::MarketPrice) buffers_changed_ = true;
}

// Sends one kind batch by batch. With 1200 items the batches start at 0, 500 and 1000; if the
// second is throttled, first is 500 and the remaining 700 go back, while the first 500 stay in
// processed.
IngestionUploader::KindFlush IngestionUploader::flush_kind(Kind kind) {
    const std::string title = kind_title(kind);
    std::vector<Buffered> items;
    {
        std::lock_guard lock(mutex_);
        // The buffer is emptied under the lock and sent without it, so the bus handlers can go on
        // queueing during a slow request.
        items = buffers_[kind_index(kind)].take_all();
        // Market prices are never mirrored.
        if (!items.empty() && kind != Kind::MarketPrice) buffers_changed_ = true;
    }
    KindFlush out;
    for (std::size_t first = 0; first < items.size(); first += MAX_BATCH_SIZE) {
        const std::size_t end = std::min(items.size(), first + MAX_BATCH_SIZE);
        const auto left = static_cast<std::int64_t>(items.size() - first);
        // Tested before every batch, since the user may sign out while an earlier one is being
        // sent.
        if (!signed_in()) {
            requeue(kind, items, first);
            return out;
        }
        std::int64_t wait = 0;
        {
            std::lock_guard lock(mutex_);
            // The request is reserved before it is made; a positive result is the number of
            // seconds to wait, and nothing is sent.
            wait = budgets_[kind_index(kind)].reserve(clock_->now());
        }
        if (wait > 0) {
            ingestion_upload_log().info("{} pre-emptive throttle, re-queued {} items (retry in {}s)", title, left,
                                        wait);
            requeue(kind, items, first);
            return out;
        }
        Json batch = Json::array();
        // Copied, not moved: requeue() needs the originals if the send fails.
        for (std::size_t i = first; i < end; ++i) batch.push_back(items[i].item);
        std::optional<Json> reply;
        try {
            reply = send(kind, batch);
        } catch (const NotSentError& e) {
            ingestion_upload_log().info("{} not sent, re-queued {} items: {}", title, left, e.what());
            service_failed_ = true;
            requeue(kind, items, first);
            return out;
        } catch (const RateLimitError& e) {
            {
                std::lock_guard lock(mutex_);
                // The wait the service asked for goes into this kind's budget, where the next
                // reserve() takes it into account. Throttling does not set service_failed_, so the
                // status does not report it as a service failure.
                budgets_[kind_index(kind)].block_for(clock_->now(), std::chrono::seconds(e.retry_after));
            }
            ingestion_upload_log().warning("{} rate-limited, re-queued {} items (retry in {}s)", title, left,
                                           e.retry_after);
            requeue(kind, items, first);
            return out;
        } catch (const ServerError& e) {
            ingestion_upload_log().warning("{} server error, re-queued {} items: {}", title, left, e.what());
            service_failed_ = true;
            requeue(kind, items, first);
            return out;
        } catch (...) {
            ingestion_upload_log().warning("{} upload failed (client error): {}", title, current_error_text());
            // Any other error gives the batch up: it is logged but not put back, so a batch that
            // keeps failing cannot block those behind it.
            log_failed_batch(kind, batch);
            continue;
        }
        // An empty or malformed reply does not count as an answer. The batch is not sent again
        // from the buffer, but it stays out of processed, so this flush does not delete its stored
        // rows.
        if (!reply || !reply->is_object() || reply->empty()) {
            log_failed_batch(kind, batch);
            continue;
        }
        const IngestionResult result = IngestionResult::from_json(*reply);
        out.accepted += result.accepted;
        ingestion_upload_log().debug("{} chunk: {} accepted, {} dup, {} conflict, {} invalid", title, result.accepted,
                                     result.duplicates, result.conflicts, result.invalid);
        if (result.invalid > 0) {
            for (std::size_t i = 0; i < std::min<std::size_t>(5, result.errors.size()); ++i) {
                const auto& error = result.errors[i];
                ingestion_upload_log().warning("{} validation error at index {}: {}", title, error.index, error.error);
                // The index comes from the service, so it is checked against the batch before use;
                // the sign is tested first because the cast would turn -1 into a huge number.
                if (error.index >= 0 && static_cast<std::size_t>(error.index) < batch.size())
                    ingestion_upload_log().warning("  Rejected event: {}",
                                                   batch[static_cast<std::size_t>(error.index)].dump());
            }
        }
        // Moves the items out of the batch, so it must come after the last log line that reads
        // them.
        for (auto& item : batch) out.processed.push_back(std::move(item));
    }
    if (out.accepted > 0) ingestion_upload_log().info("{} flush complete: {} accepted", title, out.accepted);
    return out;
}

// Logs a sample to keep the log short: for 500 globals, 5 lines and "... and 495 more". Market
// prices are not logged here.
void IngestionUploader::log_failed_batch(Kind kind, const Json& batch) const {
    const std::string_view name = kind_name(kind);
    if (kind == Kind::Global) {
        for (std::size_t i = 0; i < std::min<std::size_t>(5, batch.size()); ++i) {
            const Json& g = batch[i];
            const Json& occurrence = json_member(g, "occurrence");
            ingestion_upload_log().warning(
                "  [{}] {} | {} → {} | {:.2f} {} | occ={} | ts={}", name, text_or_mark(g, "type"),
                text_or_mark(g, "player"), text_or_mark(g, "target"), json_field<double>(g, "value").value_or(0.0),
                json_field<std::string>(g, "unit").value_or("PED"),
                occurrence.is_null() ? std::string("?") : occurrence.dump(), text_or_mark(g, "timestamp"));
        }
        if (batch.size() > 5) ingestion_upload_log().warning("  ... and {} more {} events", batch.size() - 5, name);
    } else if (kind == Kind::Trade) {
        for (std::size_t i = 0; i < std::min<std::size_t>(3, batch.size()); ++i) {
            const Json& t = batch[i];
            std::string message = text_or_mark(t, "message");
            // The limit is in characters, not bytes, so the cut does not split a multi-byte
            // character.
            if (utf8_length(message) > 80) message = std::string(utf8_prefix(message, 80)) + "...";
            ingestion_upload_log().warning("  [{}] {} in {}: {} | ts={}", name, text_or_mark(t, "username"),
                                           text_or_mark(t, "channel"), message, text_or_mark(t, "timestamp"));
        }
        if (batch.size() > 3) ingestion_upload_log().warning("  ... and {} more {} messages", batch.size() - 3, name);
    }
}

// With 30 buffered items and a drain that has sent 500 of 1200, this gives 730. Takes mutex_, so
// it must not be called with it held.
std::int64_t IngestionUploader::pending() const {
    std::int64_t total = 0;
    {
        std::lock_guard lock(mutex_);
        for (const auto& buffer : buffers_) total += static_cast<std::int64_t>(buffer.size());
    }
    // The two counters are read separately and may not match for a moment; the floor of 0 keeps
    // the drain from lowering the count of buffered items.
    if (drain_pending_) total += std::max<std::int64_t>(0, drain_total_.load() - drain_uploaded_.load());
    return total;
}

// Returns copies, so the caller can read them after the lock is released.
std::vector<Json> IngestionUploader::buffered_items(Kind kind) const {
    std::lock_guard lock(mutex_);
    std::vector<Json> out;
    for (const auto& b : buffers_[kind_index(kind)].items()) out.push_back(b.item);
    return out;
}

// Publishes without mutex_ held, so a subscriber may call pending() in turn. Being signed out is
// reported before a service failure, and a count of 0 is still published, with no reason for
// waiting.
void IngestionUploader::emit_status() {
    IngestionStatus status{pending(), {}};
    if (status.pending > 0) {
        if (!signed_in()) {
            status.waiting = INGESTION_WAITING_SIGN_IN;
        } else if (service_failed_) {
            status.waiting = INGESTION_WAITING_SERVICE;
        }
    }
    bus_.publish(EVENT_INGESTION_STATUS, status);
}

}  // namespace quillane
