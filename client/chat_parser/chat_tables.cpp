// The chat engine's rows: globals and trade messages (also the upload queue), loot, tier increases,
// enhancer breaks, skill gains, the two legacy kinds, and the single saved position in the chat log.
#include "chat_parser/chat_tables.h"

#include <array>

#include "core/iso_time.h"
#include "core/store/sqlite_connection.h"

namespace quillane {

// The cutoff text of the trade age limit; empty for no limit. Chat times sort as text, so a
// message is within the limit when its stamp is not less than this.
std::string ChatTables::trade_cutoff(WallClock::time_point now, int max_age_hours) {
    if (max_age_hours <= 0) return {};
    return format_chat_time(now - std::chrono::hours(max_age_hours));
}

std::optional<ParserState> ChatTables::get_parser_state(const std::string& file_path) {
    auto guard = lock();
    auto stmt = conn_->prepare(
        "SELECT byte_offset, last_line_number, file_hash FROM parser_state WHERE id = 1 AND file_path = ?");
    stmt.bind_all(file_path);
    if (!stmt.step()) return std::nullopt;
    return ParserState{stmt.int_at(0), stmt.int_at(1), stmt.opt_text_at(2)};
}

void ChatTables::save_parser_state(const std::string& file_path, std::int64_t byte_offset,
                                   std::int64_t last_line_number, const std::optional<std::string>& file_hash) {
    // The program keeps no last timestamp; the column stays null.
    const std::optional<std::string> last_timestamp;
    auto guard = lock();
    begin_batched_write();
    conn_->run(
        "INSERT INTO parser_state (id, file_path, byte_offset, last_line_number, last_timestamp, file_hash) "
        "VALUES (1, ?, ?, ?, ?, ?) ON CONFLICT(id) DO UPDATE SET file_path = excluded.file_path, "
        "byte_offset = excluded.byte_offset, last_line_number = excluded.last_line_number, "
        "last_timestamp = excluded.last_timestamp, file_hash = excluded.file_hash",
        file_path, byte_offset, last_line_number, last_timestamp, file_hash);
    end_batched_write();
}

void ChatTables::insert_global(const GlobalEvent& global) {
    auto guard = lock();
    // The dedup index makes a global read twice (a crash between a write and the next saved
    // position, or a log that holds it twice) one row.
    begin_batched_write();
    conn_->run(
        "INSERT OR IGNORE INTO globals (timestamp, global_type, player_name, target_name, value, value_unit, "
        "location, is_hof, is_ath) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        format_chat_time(global.timestamp), to_text(global.global_type), global.player_name, global.target_name,
        global.value, global.value_unit, global.location, global.is_hof, global.is_ath);
    end_batched_write();
}

void ChatTables::insert_trade_message(const std::string& timestamp, const std::string& channel,
                                      const std::string& username, const std::string& message) {
    auto guard = lock();
    begin_batched_write();
    conn_->run("INSERT OR IGNORE INTO trade_messages (timestamp, channel, username, message) VALUES (?, ?, ?, ?)",
               timestamp, channel, username, message);
    end_batched_write();
}

namespace {

// Rows of one loot group written by a single statement; a larger group is a unit of several.
constexpr std::size_t LOOT_ROWS_PER_STATEMENT = 16;

// The insert of n loot rows in one statement (1 <= n <= LOOT_ROWS_PER_STATEMENT).
const std::string& loot_insert_sql(std::size_t n) {
    static const auto TEXTS = [] {
        std::array<std::string, LOOT_ROWS_PER_STATEMENT + 1> texts;
        for (std::size_t k = 1; k <= LOOT_ROWS_PER_STATEMENT; ++k) {
            texts[k] =
                "INSERT INTO loot_events (timestamp, item_name, item_id, quantity, value_ped) VALUES (?, ?, ?, ?, ?)";
            for (std::size_t i = 1; i < k; ++i) texts[k] += ", (?, ?, ?, ?, ?)";
        }
        return texts;
    }();
    return TEXTS[n];
}

}  // namespace

void ChatTables::insert_loot_events(const std::vector<LootEventRow>& rows) {
    if (rows.empty()) return;
    auto guard = lock();
    if (rows.size() <= LOOT_ROWS_PER_STATEMENT) {
        // One statement is a unit of its own: the group's rows are stored together or not at
        // all, with no savepoint around them.
        begin_batched_write();
        auto stmt = conn_->prepare(loot_insert_sql(rows.size()));
        int index = 0;
        for (const LootEventRow& row : rows) {
            stmt.bind(++index, row.timestamp);
            stmt.bind(++index, row.item_name);
            stmt.bind(++index, row.item_id);
            stmt.bind(++index, row.quantity);
            stmt.bind(++index, row.value_ped);
        }
        stmt.run();
        end_batched_write();
        return;
    }
    auto insert = [&] {
        for (const LootEventRow& row : rows) {
            conn_->run(
                "INSERT INTO loot_events (timestamp, item_name, item_id, quantity, value_ped) VALUES (?, ?, ?, ?, ?)",
                row.timestamp, row.item_name, row.item_id, row.quantity, row.value_ped);
        }
    };
    begin_batched_write();
    transaction(insert);
    end_batched_write();
}

void ChatTables::insert_tier_increase(const std::string& timestamp, const std::string& item_name, double tier) {
    auto guard = lock();
    begin_batched_write();
    conn_->run("INSERT INTO tier_increases (timestamp, item_name, tier) VALUES (?, ?, ?)", timestamp, item_name, tier);
    end_batched_write();
}

void ChatTables::insert_enhancer_break(const std::string& timestamp, const std::string& enhancer_name,
                                       const std::string& item_name, std::int64_t remaining, double shrapnel_ped) {
    auto guard = lock();
    const std::optional<std::string> session_id;  // the hunt engine links breaks to its sessions itself
    begin_batched_write();
    conn_->run(
        "INSERT INTO enhancer_breaks (timestamp, enhancer_name, item_name, remaining, shrapnel_ped, session_id) "
        "VALUES (?, ?, ?, ?, ?, ?)",
        timestamp, enhancer_name, item_name, remaining, shrapnel_ped, session_id);
    end_batched_write();
}

void ChatTables::insert_combat_event(const std::string& timestamp, const std::string& event_type,
                                     std::optional<double> amount, const std::optional<std::string>& session_id) {
    auto guard = lock();
    conn_->run("INSERT INTO combat_events (timestamp, event_type, amount, session_id) VALUES (?, ?, ?, ?)", timestamp,
               event_type, amount, session_id);
}

std::int64_t ChatTables::insert_loot_group(const std::string& timestamp, double total_value,
                                           const std::vector<LootGroupItemRow>& items,
                                           const std::optional<std::string>& session_id) {
    auto guard = lock();
    std::int64_t group_id = 0;
    transaction([&] {
        conn_->run("INSERT INTO loot_groups (timestamp, total_value_ped, session_id) VALUES (?, ?, ?)", timestamp,
                   total_value, session_id);
        group_id = conn_->last_insert_rowid();
        for (const LootGroupItemRow& item : items) {
            conn_->run("INSERT INTO loot_items (group_id, item_name, quantity, value_ped) VALUES (?, ?, ?, ?)",
                       group_id, item.item_name, item.quantity, item.value_ped);
        }
    });
    return group_id;
}

std::vector<RowRecord> ChatTables::get_loot_events_in_range(const std::string& from_ts, const std::string& to_ts) {
    auto guard = lock();
    return conn_->rows("SELECT * FROM loot_events WHERE timestamp >= ? AND timestamp <= ? ORDER BY timestamp, id",
                       from_ts, to_ts);
}

std::vector<GlobalRecord> ChatTables::get_recent_globals(int minutes) {
    auto guard = lock();
    const std::string since = format_local_stamp(now() - std::chrono::minutes(minutes));
    auto stmt = conn_->prepare(
        "SELECT timestamp, global_type, player_name, target_name, value, value_unit, location, is_hof, is_ath "
        "FROM globals WHERE timestamp > ? ORDER BY timestamp");
    stmt.bind_all(since);
    std::vector<GlobalRecord> out;
    while (stmt.step()) {
        out.push_back(GlobalRecord{stmt.text_at(0), stmt.text_at(1), stmt.text_at(2), stmt.text_at(3), stmt.real_at(4),
                                   stmt.text_at(5), stmt.opt_text_at(6), stmt.int_at(7) != 0, stmt.int_at(8) != 0});
    }
    return out;
}

void ChatTables::insert_skill_gain(std::int64_t ts, std::int64_t skill_id, double amount) {
    auto guard = lock();
    begin_batched_write();
    conn_->run("INSERT INTO skill_gains (ts, skill_id, amount) VALUES (?, ?, ?)", ts, skill_id, amount);
    end_batched_write();
}

void ChatTables::insert_named_skill_gain(std::int64_t ts, const std::string& skill_name, double amount) {
    db_.insert_named_skill_gain(ts, skill_name, amount);
}

void ChatTables::resolve_named_skill_gains() { db_.resolve_named_skill_gains(); }

std::int64_t ChatTables::count_globals() {
    auto guard = lock();
    return conn_->int_value("SELECT COUNT(*) FROM globals WHERE is_uploaded = 0").value_or(0);
}

std::int64_t ChatTables::count_trades(int max_age_hours) {
    auto guard = lock();
    std::string cutoff = trade_cutoff(now(), max_age_hours);
    if (cutoff.empty()) return conn_->int_value("SELECT COUNT(*) FROM trade_messages").value_or(0);
    return conn_->int_value("SELECT COUNT(*) FROM trade_messages WHERE timestamp >= ?", cutoff).value_or(0);
}

void ChatTables::begin_batch() { db_.begin_held_batch(); }
void ChatTables::commit_batch() { db_.commit_batch(); }
void ChatTables::rollback_batch() { db_.rollback_batch(); }
void ChatTables::end_batch() { db_.end_held_batch(); }
void ChatTables::clear_parsed_data() { db_.clear_parsed_data(); }

}  // namespace quillane
