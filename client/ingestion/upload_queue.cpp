// The upload queue: stored globals and trade messages wait here until the uploader has sent them,
// and the uploader's memory buffers are mirrored into pending_ingestion to survive a crash.
#include "ingestion/upload_queue.h"

#include <fmt/format.h>

#include "chat_parser/chat_tables.h"
#include "core/json_parse.h"
#include "core/store/sqlite_connection.h"

namespace quillane {
namespace {

// Globals that left the queue but stay for a capture that shows them are not queued. The statements
// are formatted from it: GCC 12 at -O2 takes std::string(view) + literal for an out-of-bounds copy.
constexpr std::string_view QUEUED_GLOBAL_COLUMNS =
    "SELECT timestamp, global_type, player_name, target_name, value, value_unit, location, is_hof, is_ath "
    "FROM globals WHERE is_uploaded = 0";

// Columns are read by position, so this order must follow QUEUED_GLOBAL_COLUMNS; a column added in
// the middle there shifts the indexes here.
GlobalRecord read_global(const sqlite::Statement& stmt) {
    GlobalRecord g;
    g.timestamp = stmt.text_at(0);
    g.type = stmt.text_at(1);
    g.player = stmt.text_at(2);
    g.target = stmt.text_at(3);
    g.value = stmt.real_at(4);
    g.unit = stmt.text_at(5);
    g.location = stmt.opt_text_at(6);
    g.hof = stmt.int_at(7) != 0;
    g.ath = stmt.int_at(8) != 0;
    return g;
}

TradeRecord read_trade(const sqlite::Statement& stmt) {
    return {stmt.text_at(0), stmt.text_at(1), stmt.text_at(2), stmt.text_at(3)};
}

// The cutoff placeholder comes before anything in tail, so callers bind the cutoff first and the
// limit second. limited must be true exactly when a cutoff is bound, or placeholders and values no
// longer match.
std::string trades_query(bool limited, std::string_view tail) {
    std::string sql = "SELECT timestamp, channel, username, message FROM trade_messages";
    if (limited) sql += " WHERE timestamp >= ?";
    sql += " ORDER BY id";
    sql += tail;
    return sql;
}

}  // namespace

void UploadQueue::save_pending_ingestion(const std::string& event_type, const std::vector<Json>& items) {
    auto guard = lock();
    // The delete and the inserts share one transaction, so a crash midway cannot leave the old
    // mirror gone and the new one half written. An empty list simply clears the type.
    transaction([&] {
        conn_->run("DELETE FROM pending_ingestion WHERE type = ?", event_type);
        for (const auto& item : items)
            conn_->run("INSERT INTO pending_ingestion (type, data) VALUES (?, ?)", event_type, item.dump());
    });
}

std::vector<Json> UploadQueue::load_pending_ingestion(const std::string& event_type) {
    auto guard = lock();
    // save_pending_ingestion inserts in list order, so reading by id gives the buffer back in that
    // order. The rows stay in the table until they are replaced or cleared.
    auto stmt = conn_->prepare("SELECT data FROM pending_ingestion WHERE type = ? ORDER BY id");
    stmt.bind_all(event_type);
    std::vector<Json> items;
    while (stmt.step()) items.push_back(parse_json_or_throw(stmt.text_at(0)));
    return items;
}

void UploadQueue::clear_pending_ingestion(const std::string& event_type) {
    auto guard = lock();
    conn_->run("DELETE FROM pending_ingestion WHERE type = ?", event_type);
}

std::vector<GlobalRecord> UploadQueue::fetch_globals_batch(int limit) {
    auto guard = lock();
    // Fetching takes nothing off the queue: the same rows come back on the next call until
    // delete_ingested_globals has marked or deleted them.
    auto stmt = conn_->prepare(fmt::format("{} ORDER BY id LIMIT ?", QUEUED_GLOBAL_COLUMNS));
    stmt.bind_all(limit);
    std::vector<GlobalRecord> out;
    while (stmt.step()) out.push_back(read_global(stmt));
    return out;
}

std::vector<TradeRecord> UploadQueue::fetch_trades_batch(int limit, int max_age_hours) {
    auto guard = lock();
    // An empty cutoff stands for no age limit. Both the SQL text and the binding below branch on
    // it, so they have to change together.
    std::string cutoff = ChatTables::trade_cutoff(now(), max_age_hours);
    auto stmt = conn_->prepare(trades_query(!cutoff.empty(), " LIMIT ?"));
    if (cutoff.empty()) stmt.bind_all(limit);
    else stmt.bind_all(cutoff, limit);
    std::vector<TradeRecord> out;
    while (stmt.step()) out.push_back(read_trade(stmt));
    return out;
}

std::vector<GlobalRecord> UploadQueue::get_all_globals() {
    std::vector<GlobalRecord> out;
    // The consumer returns true every time because false would end the iteration early; the whole
    // queue ends up in memory, unlike with iter_globals itself.
    iter_globals([&](const GlobalRecord& g) {
        out.push_back(g);
        return true;
    });
    return out;
}

std::vector<TradeRecord> UploadQueue::get_all_trades(int max_age_hours) {
    std::vector<TradeRecord> out;
    iter_trades(
        [&](const TradeRecord& t) {
            out.push_back(t);
            return true;
        },
        max_age_hours);
    return out;
}

// Reads up to batch_size rows, then hands them over one by one, so the copies held here never
// exceed one batch. When the consumer returns false, the rest of that batch and of the queue is
// left unvisited.
void UploadQueue::iter_globals(const std::function<bool(const GlobalRecord&)>& consumer, int batch_size) {
    auto guard = lock();
    // A statement of its own: the consumer may use the store between rows.
    auto stmt = conn_->prepare_fresh(fmt::format("{} ORDER BY id", QUEUED_GLOBAL_COLUMNS));
    std::vector<GlobalRecord> batch;
    bool more = true;
    while (more) {
        batch.clear();
        // The size test comes before step(), so a full batch does not step past a row and lose it.
        // Five rows with batch_size 2 arrive as 2, 2 and 1: the step that finds no sixth row sets
        // more to false, and the last row is still delivered before the outer loop ends. A
        // batch_size below 1 counts as 1; with 0 nothing would be stepped, more would stay true
        // and the loop would not end.
        while (batch.size() < static_cast<std::size_t>(std::max(batch_size, 1)) && (more = stmt.step()))
            batch.push_back(read_global(stmt));
        for (const auto& g : batch)
            if (!consumer(g)) return;
    }
}

void UploadQueue::iter_trades(const std::function<bool(const TradeRecord&)>& consumer, int max_age_hours,
                              int batch_size) {
    auto guard = lock();
    // Computed once before the first row, so a slow consumer does not shift the age limit while
    // the stream runs.
    std::string cutoff = ChatTables::trade_cutoff(now(), max_age_hours);
    auto stmt = conn_->prepare_fresh(trades_query(!cutoff.empty(), ""));
    // The query has no tail here, so the cutoff is the only possible placeholder and without one
    // there is nothing to bind.
    if (!cutoff.empty()) stmt.bind_all(cutoff);
    std::vector<TradeRecord> batch;
    bool more = true;
    while (more) {
        batch.clear();
        while (batch.size() < static_cast<std::size_t>(std::max(batch_size, 1)) && (more = stmt.step()))
            batch.push_back(read_trade(stmt));
        for (const auto& t : batch)
            if (!consumer(t)) return;
    }
}

// Loads the records into a temp table and matches the queue against it, first marking the rows a
// capture shows and then deleting the others. The result counts queue rows, not records passed in,
// so a record listed twice does not count twice.
std::int64_t UploadQueue::delete_ingested_globals(const std::vector<GlobalRecord>& globals) {
    if (globals.empty()) return 0;
    auto guard = lock();
    std::int64_t removed = 0;
    transaction([&] {
        conn_->exec(
            "CREATE TEMP TABLE IF NOT EXISTS _del_globals (timestamp TEXT, global_type TEXT, player_name TEXT, "
            "target_name TEXT, value REAL)");
        // The temp table lasts as long as the connection, so rows of an earlier call must go first
        // or they would be matched again.
        conn_->run("DELETE FROM _del_globals");
        for (const auto& g : globals)
            conn_->run("INSERT INTO _del_globals VALUES (?, ?, ?, ?, ?)", g.timestamp, g.type, g.player, g.target,
                       g.value);
        constexpr std::string_view MATCH =
            "EXISTS (SELECT 1 FROM _del_globals d WHERE d.timestamp = globals.timestamp AND d.global_type = "
            "globals.global_type AND d.player_name = globals.player_name AND d.target_name = globals.target_name "
            "AND d.value = globals.value)";
        // The NULL filter matters for the negated use below: in SQL, NOT IN over a set containing
        // NULL is never true, so a single capture without a global would stop the DELETE from
        // removing anything.
        constexpr std::string_view LINKED = "id IN (SELECT global_id FROM screenshots WHERE global_id IS NOT NULL)";
        // A global that a capture shows stays for the capture's details but leaves the queue;
        // deleting it would fail the whole list on the capture's link.
        removed += conn_->update("UPDATE globals SET is_uploaded = 1 WHERE is_uploaded = 0 AND " + std::string(MATCH) +
                                 " AND " + std::string(LINKED));
        // Rows marked just above no longer have is_uploaded = 0, and the link test separates the
        // two statements, so no row is counted twice. Three matching rows with one shown by a
        // capture give 1 marked plus 2 deleted, which returns 3.
        removed += conn_->update("DELETE FROM globals WHERE is_uploaded = 0 AND " + std::string(MATCH) + " AND NOT " +
                                 std::string(LINKED));
    });
    return removed;
}

std::int64_t UploadQueue::delete_ingested_trades(const std::vector<TradeRecord>& trades) {
    if (trades.empty()) return 0;
    auto guard = lock();
    std::int64_t removed = 0;
    transaction([&] {
        conn_->exec(
            "CREATE TEMP TABLE IF NOT EXISTS _del_trades (timestamp TEXT, channel TEXT, username TEXT, message TEXT)");
        // Emptied for the same reason as _del_globals: the table outlives the call.
        conn_->run("DELETE FROM _del_trades");
        for (const auto& t : trades)
            conn_->run("INSERT INTO _del_trades VALUES (?, ?, ?, ?)", t.timestamp, t.channel, t.username, t.message);
        // One statement is enough here, since trade messages have no marked state and leave the
        // queue by deletion alone.
        removed = conn_->update(
            "DELETE FROM trade_messages WHERE EXISTS (SELECT 1 FROM _del_trades d WHERE d.timestamp = "
            "trade_messages.timestamp AND d.channel = trade_messages.channel AND d.username = trade_messages.username "
            "AND d.message = trade_messages.message)");
    });
    return removed;
}

}  // namespace quillane
