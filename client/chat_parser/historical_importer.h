#pragma once
// Feeds an old chat-log file into the store, first line to last, through a parser and classifier of
// its own in catch-up mode: every record is stored and none is published, independent of the live
// watcher and its saved position. Progress goes out every PROGRESS_INTERVAL lines, and exactly one
// completion per import, whatever ended it (a missing, empty or unreadable file, a store error, a
// cancel), so that a caller waiting for it never waits forever.
//
// One importer serves one import: once cancelled it stays cancelled.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "core/json.h"

namespace quillane {

class Database;
class EventBus;

// Payload of EVENT_HISTORICAL_IMPORT_PROGRESS.
struct ImportProgress {
    std::int64_t parsed_bytes = 0;  // read position in the file
    std::int64_t total_bytes = 0;   // file size
    std::int64_t lines = 0;         // lines read so far
};
QUILLANE_JSON_FIELDS(ImportProgress, parsed_bytes, total_bytes, lines)

// The outcome of an import; the payload of EVENT_HISTORICAL_IMPORT_COMPLETE.
struct ImportResult {
    std::int64_t lines_parsed = 0;
    std::int64_t globals_found = 0;
    std::int64_t trades_found = 0;
    std::optional<std::string> error;
};
QUILLANE_JSON_FIELDS(ImportResult, lines_parsed, globals_found, trades_found, error)

class HistoricalImporter {
public:
    static constexpr std::int64_t BATCH_COMMIT_INTERVAL = 5000;  // lines between batch-run restarts
    static constexpr std::int64_t PROGRESS_INTERVAL = 500;       // lines between progress events

    HistoricalImporter(EventBus& bus, Database& db);

    // True until cancel() has been called.
    bool is_running() const { return !cancelled_.load(); }
    // Stops the import before its next line; any thread may call it.
    void cancel() { cancelled_.store(true); }

    // The whole import; blocks, so callers run it on a background thread ("historical-import").
    ImportResult import_file(const std::string& path);

private:
    EventBus& bus_;
    Database& db_;
    std::atomic<bool> cancelled_{false};
};

}  // namespace quillane
