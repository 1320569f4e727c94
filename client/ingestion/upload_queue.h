#pragma once
// The upload queue in the one store: the stored globals and trade messages wait here until the
// uploader has sent them, and the uploader's memory buffers are mirrored into pending_ingestion to
// survive a crash. The rows themselves are the chat engine's (chat_parser/chat_tables.h).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "chat_parser/chat_rows.h"
#include "core/json.h"
#include "core/store/store_tables.h"

namespace quillane {

class UploadQueue : public StoreTables {
public:
    explicit UploadQueue(Database& db) : StoreTables(db) {}

    // The stored globals and trade messages are the queue, oldest row id first. A global that a
    // capture shows is not deleted once uploaded but marked (is_uploaded): it leaves the queue and
    // the capture keeps its details. max_age_hours > 0 keeps only trade messages stamped at or after
    // now less that many hours (local chat time); 0 means no limit. The queue's counts are the chat
    // tables' (ChatTables::count_globals, count_trades).

    // The uploader's memory buffer of one kind ("global" or "trade"), replaced as one unit.
    void save_pending_ingestion(const std::string& event_type, const std::vector<Json>& items);
    // Raises a JSON parse error when a stored item is not valid JSON.
    std::vector<Json> load_pending_ingestion(const std::string& event_type);
    void clear_pending_ingestion(const std::string& event_type);

    std::vector<GlobalRecord> fetch_globals_batch(int limit = 500);
    std::vector<TradeRecord> fetch_trades_batch(int limit = 500, int max_age_hours = 0);
    std::vector<GlobalRecord> get_all_globals();
    std::vector<TradeRecord> get_all_trades(int max_age_hours = 0);
    // Streams the queue batch_size rows at a time, holding the lock until the last row or until the
    // consumer returns false. The consumer must not wait for another thread that uses the store.
    void iter_globals(const std::function<bool(const GlobalRecord&)>& consumer, int batch_size = 2000);
    void iter_trades(const std::function<bool(const TradeRecord&)>& consumer, int max_age_hours = 0,
                     int batch_size = 2000);
    // Removes uploaded rows matched on timestamp, type, player, target and value (trades: all four
    // texts) with one statement; returns how many rows left the queue.
    std::int64_t delete_ingested_globals(const std::vector<GlobalRecord>& globals);
    std::int64_t delete_ingested_trades(const std::vector<TradeRecord>& trades);
};

}  // namespace quillane
