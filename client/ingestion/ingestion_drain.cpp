// The uploader's second queue and its crash-safe copy: draining the stored globals and trade
// messages after a catch-up, reparse or import, and mirroring the buffers into pending_ingestion.
#include <functional>

#include "api/api_errors.h"
#include "core/error_text.h"
#include "core/json_field.h"
#include "ingestion/ingestion_items.h"
#include "ingestion/ingestion_uploader.h"
#include "ingestion/upload_log.h"

namespace quillane {
namespace {

std::size_t drain_kind_index(IngestionUploader::Kind kind) { return static_cast<std::size_t>(kind); }

}  // namespace

// Loads what persist_buffers saved, one kind at a time; a failed load is logged and the loop goes
// on to the next kind. The load runs without the lock, which is taken only to append.
void IngestionUploader::read_back() {
    for (const Kind kind : {Kind::Global, Kind::Trade}) {
        const std::string name(kind_name(kind));
        std::vector<Json> items;
        try {
            items = queue_->load_pending_ingestion(name);
        } catch (...) {
            ingestion_upload_log().warning("Failed to read back pending {} items: {}", name, current_error_text());
            continue;
        }
        if (items.empty()) continue;
        {
            std::lock_guard lock(mutex_);
            // The ReadBack tag makes these items survive the StoredRow filter in request_db_drain.
            // Moving the elements out leaves items.size() as it was, so the log lines below still
            // report the right count.
            for (auto& item : items) buffers_[drain_kind_index(kind)].push_back({std::move(item), Origin::ReadBack});
        }
        if (kind == Kind::Global) {
            ingestion_upload_log().info("Recovered {} pending globals from previous session", items.size());
        } else {
            ingestion_upload_log().info("Recovered {} pending trades from previous session", items.size());
        }
    }
}

// Hands the stored rows over from the buffers to the drain: their buffered copies go, the rows are
// counted, and drain_pending_ is set before a flush is requested.
void IngestionUploader::request_db_drain() {
    if (!db_) return;
    {
        std::lock_guard lock(mutex_);
        // The stored rows go out through the drain; items that are no rows stay buffered.
        for (const Kind kind : {Kind::Global, Kind::Trade})
            buffers_[drain_kind_index(kind)].keep_if([](const Buffered& b) { return b.origin != Origin::StoredRow; });
        // The stored globals get their occurrences assigned again in drain_db_globals_chunk, so
        // earlier assignments must not linger.
        occurrences_.clear();
        // Makes the next persist_buffers(false) rewrite the saved copy without the rows just
        // removed.
        buffers_changed_ = true;
    }
    std::int64_t globals = 0;
    std::int64_t trades = 0;
    try {
        globals = chat_tables_->count_globals();
        // Uses the same age limit as the fetch in drain_db_trades_chunk, so trades too old to be
        // fetched do not inflate the total.
        trades = chat_tables_->count_trades(DRAIN_TRADE_MAX_AGE_HOURS);
    } catch (...) {
        ingestion_upload_log().warning("DB drain could not count the stored rows: {}", current_error_text());
        emit_status();
        return;
    }
    // With 120 globals and 30 trades the total is 150 and a flush is requested; with none of
    // either, drain_pending_ stays false and no flush follows.
    drain_total_ = globals + trades;
    drain_uploaded_ = 0;
    ingestion_upload_log().info("DB drain requested: {} globals, {} trades to upload", globals, trades);
    drain_pending_ = globals + trades > 0;
    if (drain_pending_) request_flush();
    emit_status();
}

// Tries one batch of each kind and merges the results with "or": globals {false, false} and trades
// {true, true} give {true, true}, so the drain goes on until both kinds report nothing more.
IngestionUploader::ChunkStep IngestionUploader::drain_db_chunk() {
    // Leaves drain_pending_ and the counters alone, so a drain interrupted by a sign-out is still
    // due after the next sign-in.
    if (!db_ || !signed_in()) return {};
    const ChunkStep globals = drain_db_globals_chunk();
    const ChunkStep trades = drain_db_trades_chunk();
    const ChunkStep step{globals.more || trades.more, globals.progress || trades.progress};
    if (!step.more) {
        drain_pending_ = false;
        drain_total_ = 0;
        drain_uploaded_ = 0;
        ingestion_upload_log().info("DB drain complete");
    }
    emit_status();
    return step;
}

// Returns {} when no rows are left, {true, false} when rows may remain but this try settled none,
// and {true, true} once a chunk is settled.
IngestionUploader::ChunkStep IngestionUploader::drain_db_globals_chunk() {
    if (stop_) return {};
    std::int64_t wait = 0;
    {
        std::lock_guard lock(mutex_);
        // The budget is asked before the store is read, so a rate-limited try costs no query.
        wait = budgets_[drain_kind_index(Kind::Global)].reserve(clock_->now());
    }
    if (wait > 0) {
        ingestion_upload_log().debug("DB drain globals: rate-limited, retry in {}s", wait);
        return {true, false};
    }
    std::vector<GlobalRecord> rows;
    try {
        rows = queue_->fetch_globals_batch(static_cast<int>(MAX_BATCH_SIZE));
    } catch (...) {
        ingestion_upload_log().warning("DB drain globals failed: {}", current_error_text());
        return {true, false};
    }
    if (rows.empty()) return {};
    Json batch = Json::array();
    {
        std::lock_guard lock(mutex_);
        for (const GlobalRecord& row : rows) {
            Json item = global_item(row);
            // A row whose timestamp cannot be parsed still goes out; its occurrence is reckoned at
            // the current local time.
            const ChatTime time = parse_chat_time(row.timestamp).value_or(clock_->local_now());
            // The hash leaves the timestamp out, so equal globals share it; the occurrence is
            // assigned per hash and time. The lock is held because occurrences_ is shared.
            item["occurrence"] = occurrences_.assign(global_content_hash(item), time);
            batch.push_back(std::move(item));
        }
    }
    return send_drained_chunk(Kind::Global, "globals", batch, rows.size(),
                              [&] { queue_->delete_ingested_globals(rows); });
}

IngestionUploader::ChunkStep IngestionUploader::drain_db_trades_chunk() {
    if (stop_) return {};
    std::int64_t wait = 0;
    {
        std::lock_guard lock(mutex_);
        wait = budgets_[drain_kind_index(Kind::Trade)].reserve(clock_->now());
    }
    if (wait > 0) {
        ingestion_upload_log().debug("DB drain trades: rate-limited, retry in {}s", wait);
        return {true, false};
    }
    std::vector<TradeRecord> rows;
    try {
        rows = queue_->fetch_trades_batch(static_cast<int>(MAX_BATCH_SIZE), DRAIN_TRADE_MAX_AGE_HOURS);
    } catch (...) {
        ingestion_upload_log().warning("DB drain trades failed: {}", current_error_text());
        return {true, false};
    }
    if (rows.empty()) return {};
    std::vector<TradeRecord> passing;
    std::vector<TradeRecord> filtered;
    // Moves each row into one of the two lists, so rows must not be read after this loop.
    for (auto& row : rows) (is_trade_message(row.message) ? passing : filtered).push_back(std::move(row));
    // Rows that fail the intake test are deleted unsent; left in the store they could fill later
    // batches again. A failed delete is only logged and the passing rows still go out.
    if (!filtered.empty()) {
        try {
            queue_->delete_ingested_trades(filtered);
        } catch (...) {
            ingestion_upload_log().warning("Failed to delete filtered trades from DB: {}", current_error_text());
        }
    }
    // A batch with nothing worth sending still counts as progress, so the caller goes on to the
    // next rows.
    if (passing.empty()) return {true, true};
    Json batch = Json::array();
    for (const TradeRecord& row : passing) batch.push_back(trade_item(row));
    return send_drained_chunk(Kind::Trade, "trades", batch, passing.size(),
                              [&] { queue_->delete_ingested_trades(passing); });
}

// Sends one chunk of stored rows. Only a real reply settles the rows: answered, they leave the
// store as uploaded; an empty reply counts as a rejection (logged) and they leave it too. Not
// sent, rate-limited or a server error keeps them for the next drain.
IngestionUploader::ChunkStep IngestionUploader::send_drained_chunk(Kind kind, const char* noun, const Json& batch,
                                                                   std::size_t rows,
                                                                   const std::function<void()>& delete_rows) {
    std::optional<Json> reply;
    try {
        reply = send(kind, batch);
    } catch (const NotSentError& e) {
        ingestion_upload_log().debug("DB drain {} not sent: {}", noun, e.what());
        return {true, false};
    } catch (const RateLimitError& e) {
        {
            std::lock_guard lock(mutex_);
            // Blocks the same budget the chunk methods reserve from: a retry_after of 30 holds
            // this kind back for 30 seconds and leaves the other kind's budget alone.
            budgets_[drain_kind_index(kind)].block_for(clock_->now(), std::chrono::seconds(e.retry_after));
        }
        ingestion_upload_log().warning("DB drain {} rate-limited (retry in {}s)", noun, e.retry_after);
        return {true, false};
    } catch (const ServerError& e) {
        ingestion_upload_log().warning("DB drain {} server error: {}", noun, e.what());
        return {true, false};
    } catch (...) {
        ingestion_upload_log().warning("DB drain {} failed: {}", noun, current_error_text());
        log_failed_batch(kind, batch);
        return {true, false};
    }
    // No value, a reply that is not an object and an empty object all count as unanswered.
    const bool answered = reply && reply->is_object() && !reply->empty();
    if (answered) {
        const IngestionResult result = IngestionResult::from_json(*reply);
        // Counts the rows sent, duplicates and invalid ones included, because the reply settles
        // them all.
        drain_uploaded_ += static_cast<std::int64_t>(rows);
        ingestion_upload_log().debug("DB drain {} chunk: {} accepted, {} dup, {} invalid", noun, result.accepted,
                                     result.duplicates, result.invalid);
    } else {
        log_failed_batch(kind, batch);
    }
    try {
        // Deleting comes after the reply, so a crash in between leaves the rows stored to be sent
        // again instead of losing them.
        delete_rows();
    } catch (...) {
        ingestion_upload_log().warning("Failed to delete {} {} from DB: {}", answered ? "drained" : "rejected", noun,
                                       current_error_text());
    }
    return {true, true};
}

// Copies both buffers under the lock and writes them after releasing it, so slow storage does not
// hold up other users of the buffers. With always set, the copy is written even if nothing
// changed.
void IngestionUploader::persist_buffers(bool always) {
    if (!queue_) return;
    std::vector<Json> globals;
    std::vector<Json> trades;
    {
        std::lock_guard lock(mutex_);
        if (!always && !buffers_changed_) return;
        for (const auto& b : buffers_[drain_kind_index(Kind::Global)].items()) globals.push_back(b.item);
        for (const auto& b : buffers_[drain_kind_index(Kind::Trade)].items()) trades.push_back(b.item);
        // Cleared together with the copying, before the write: a change made while saving sets the
        // flag again and is not missed.
        buffers_changed_ = false;
    }
    try {
        for (const auto& [kind, items] : {std::pair{Kind::Global, &globals}, std::pair{Kind::Trade, &trades}}) {
            const std::string name(kind_name(kind));
            if (items->empty()) {
                // An emptied buffer must also clear its saved copy, or read_back would bring the
                // old items back.
                queue_->clear_pending_ingestion(name);
            } else {
                queue_->save_pending_ingestion(name, *items);
            }
        }
    } catch (...) {
        ingestion_upload_log().warning("Failed to save pending ingestion: {}", current_error_text());
        std::lock_guard lock(mutex_);
        // Restores the flag so that the next call tries the save again.
        buffers_changed_ = true;
    }
}

}  // namespace quillane
