// The chat engine's rows: globals and trade messages (also the upload queue), loot, tier increases,
// enhancer breaks, skill gains, the two legacy kinds, and the single saved position in the chat log.
#include "chat_parser/chat_tables.h"

#include <sqlite3.h>

#include <array>
#include <cmath>
#include <limits>
#include <map>

#include "chat_parser/handlers/base_handler.h"
#include "core/iso_time.h"
#include "core/store/sqlite_connection.h"

namespace quillane {
namespace {

constexpr std::string_view PARSER_STATE_SQL =
    "INSERT INTO parser_state (id, file_path, byte_offset, last_line_number, last_timestamp, file_hash) "
    "VALUES (1, ?, ?, ?, NULL, ?) ON CONFLICT(id) DO UPDATE SET file_path = excluded.file_path, "
    "byte_offset = excluded.byte_offset, last_line_number = excluded.last_line_number, "
    "last_timestamp = excluded.last_timestamp, file_hash = excluded.file_hash";
// Rows of one loot group written by a single statement; a larger group is a unit of several.
constexpr std::size_t LOOT_ROWS_PER_STATEMENT = 16;

// Rows that one statement of a held commit writes at most. One statement of many rows costs the
// engine its per-statement work (the statement journal, the AUTOINCREMENT counter, the program's
// start and end) once instead of once a row; a power of two, so that any count is a few sizes.
constexpr std::size_t HELD_ROWS_PER_STATEMENT = 64;

}  // namespace

namespace chat_held {
// The insert of one held kind of row: its text up to VALUES, and one row's placeholders.
struct Insert {
    std::string_view head;
    std::string_view row;
};
}  // namespace chat_held

namespace {

// The dedup indexes make a global or trade message read twice (a crash between a write and the
// next saved position, or a log that holds it twice) one row. The hunt engine links enhancer
// breaks to its sessions itself: their session_id stays null.
constexpr chat_held::Insert LOOT_INSERT{
    "INSERT INTO loot_events (timestamp, item_name, item_id, quantity, value_ped) VALUES ", "(?, ?, ?, ?, ?)"};
constexpr chat_held::Insert TIER_INSERT{"INSERT INTO tier_increases (timestamp, item_name, tier) VALUES ", "(?, ?, ?)"};
constexpr chat_held::Insert ENHANCER_INSERT{
    "INSERT INTO enhancer_breaks (timestamp, enhancer_name, item_name, remaining, shrapnel_ped, session_id) VALUES ",
    "(?, ?, ?, ?, ?, NULL)"};
constexpr chat_held::Insert GLOBAL_INSERT{
    "INSERT OR IGNORE INTO globals (timestamp, global_type, player_name, target_name, value, value_unit, location, "
    "is_hof, is_ath) VALUES ",
    "(?, ?, ?, ?, ?, ?, ?, ?, ?)"};
constexpr chat_held::Insert TRADE_INSERT{
    "INSERT OR IGNORE INTO trade_messages (timestamp, channel, username, message) VALUES ", "(?, ?, ?, ?)"};
constexpr chat_held::Insert SKILL_GAIN_INSERT{"INSERT INTO skill_gains (ts, skill_id, amount) VALUES ", "(?, ?, ?)"};
constexpr chat_held::Insert NAMED_SKILL_GAIN_INSERT{"INSERT INTO skill_gains_by_name (ts, skill_name, amount) VALUES ",
                                                    "(?, ?, ?)"};

std::string rows_sql(const chat_held::Insert& insert, std::size_t n) {
    std::string sql(insert.head);
    for (std::size_t i = 0; i < n; ++i) {
        if (i) sql += ", ";
        sql += insert.row;
    }
    return sql;
}

// The insert of one row of a kind, for writes outside a held run.
template <const chat_held::Insert& INSERT>
const std::string& one_row_sql() {
    static const std::string sql = rows_sql(INSERT, 1);
    return sql;
}

// The insert of n loot rows in one statement (1 <= n <= LOOT_ROWS_PER_STATEMENT).
const std::string& loot_insert_sql(std::size_t n) {
    static const auto TEXTS = [] {
        std::array<std::string, LOOT_ROWS_PER_STATEMENT + 1> texts;
        for (std::size_t k = 1; k <= LOOT_ROWS_PER_STATEMENT; ++k) texts[k] = rows_sql(LOOT_INSERT, k);
        return texts;
    }();
    return TEXTS[n];
}

void bind_global(sqlite::Statement& stmt, const GlobalEvent& global) {
    stmt.bind_all(format_chat_time(global.timestamp), to_text(global.global_type), global.player_name,
                  global.target_name, global.value, global.value_unit, global.location, global.is_hof, global.is_ath);
}

// A loot group as one unit: one statement up to LOOT_ROWS_PER_STATEMENT rows, else row by row
// inside the unit that run opens.
template <class RunUnit>
void write_loot_group(sqlite::Connection& conn, const LootEventRow* rows, std::size_t count, RunUnit&& run_unit) {
    if (count <= LOOT_ROWS_PER_STATEMENT) {
        auto stmt = conn.prepare(loot_insert_sql(count));
        int index = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const LootEventRow& row = rows[i];
            stmt.bind(++index, row.timestamp);
            stmt.bind(++index, row.item_name);
            stmt.bind(++index, row.item_id);
            stmt.bind(++index, row.quantity);
            stmt.bind(++index, row.value_ped);
        }
        stmt.run();
        return;
    }
    run_unit([&] {
        auto stmt = conn.prepare(one_row_sql<LOOT_INSERT>());
        for (std::size_t i = 0; i < count; ++i) {
            const LootEventRow& row = rows[i];
            stmt.bind_all(row.timestamp, row.item_name, row.item_id, row.quantity, row.value_ped);
            stmt.run();
            stmt.reset();
        }
    });
}

// A held row is checked when it is handed over for what the engine would refuse when it is
// written: a NaN, which it stores as null, in a NOT NULL column, and a text over its length limit.
void check_number(double value, const char* column) {
    if (std::isnan(value))
        throw IntegrityError(SQLITE_CONSTRAINT, std::string("NOT NULL constraint failed: ") + column);
}

void assign(std::string& to, const std::string& from) { to.assign(from.data(), from.size()); }

}  // namespace

// The rows a held run keeps until its commit (a named namespace: ChatTables::HeldRows holds them).
namespace chat_held {

enum class Kind : std::uint8_t { LOOT, TIER, ENHANCER, GLOBAL, TRADE, SKILL_GAIN, NAMED_SKILL_GAIN, RESOLVE_NAMED };

// One write of a held run: rows [index, index + count) of its kind's pool.
struct Write {
    Kind kind;
    std::uint32_t index;
    std::uint32_t count;
};

// The rows of one kind. Entries are kept from one commit to the next, so that their texts keep
// their room and a run allocates only while it grows.
template <class Row>
struct Pool {
    std::vector<Row> rows;
    std::size_t used = 0;

    Row& next() {
        if (used == rows.size()) rows.emplace_back();
        return rows[used++];
    }
    void clear() { used = 0; }
};

struct Tier {
    std::string timestamp;
    std::string item_name;
    double tier = 0;
};
struct EnhancerBreak {
    std::string timestamp;
    std::string enhancer_name;
    std::string item_name;
    std::int64_t remaining = 0;
    double shrapnel_ped = 0;
};
struct Trade {
    std::string timestamp;
    std::string channel;
    std::string username;
    std::string message;
};
struct SkillGain {
    std::int64_t ts = 0;
    std::int64_t skill_id = 0;
    double amount = 0;
};
struct NamedSkillGain {
    std::int64_t ts = 0;
    std::string skill_name;
    double amount = 0;
};
struct Global {
    GlobalEvent event;
    std::string timestamp;  // the stored form of event.timestamp
};
struct Position {
    std::string file_path;
    std::int64_t byte_offset = 0;
    std::int64_t last_line_number = 0;
    std::optional<std::string> file_hash;
};

}  // namespace chat_held

struct ChatTables::HeldRows {
    int depth = 0;                // begin_batch calls not yet ended
    std::int64_t text_limit = 0;  // the engine's longest text, in bytes
    std::vector<chat_held::Write> order;
    chat_held::Pool<LootEventRow> loot;
    chat_held::Pool<chat_held::Tier> tiers;
    chat_held::Pool<chat_held::EnhancerBreak> breaks;
    chat_held::Pool<chat_held::Global> globals;
    chat_held::Pool<chat_held::Trade> trades;
    chat_held::Pool<chat_held::SkillGain> gains;
    chat_held::Pool<chat_held::NamedSkillGain> named_gains;
    bool has_position = false;
    chat_held::Position position;
    StoreFailures refused;  // rows the engine refused at a commit
    // The insert texts by kind and row count, made when first used.
    std::map<std::pair<chat_held::Kind, std::size_t>, std::string> sql;

    const std::string& insert_sql(chat_held::Kind kind, const chat_held::Insert& insert, std::size_t n) {
        auto [it, added] = sql.try_emplace({kind, n});
        if (added) it->second = rows_sql(insert, n);
        return it->second;
    }

    void add(chat_held::Kind kind, std::size_t index, std::size_t count = 1) {
        order.push_back(chat_held::Write{kind, static_cast<std::uint32_t>(index), static_cast<std::uint32_t>(count)});
    }
    void check_text(std::string_view text) const {
        if (static_cast<std::int64_t>(text.size()) > text_limit)
            throw OperationalError(SQLITE_TOOBIG, "string or blob too big");
    }
    void clear() {
        order.clear();
        loot.clear();
        tiers.clear();
        breaks.clear();
        globals.clear();
        trades.clear();
        gains.clear();
        named_gains.clear();
        has_position = false;
    }
};

ChatTables::ChatTables(Database& db) : StoreTables(db) {}

ChatTables::~ChatTables() {
    if (!held_ || held_->depth == 0) return;
    try {
        db_.end_held_batch();
    } catch (const std::exception&) {
        // The store's durability level is the store's to restore; nothing here is lost.
    }
}

bool ChatTables::holding() const { return held_ && held_->depth > 0; }

ChatTables::HeldRows& ChatTables::held() { return *held_; }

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
    auto guard = lock();
    if (holding()) {
        HeldRows& h = held();
        assign(h.position.file_path, file_path);
        h.position.byte_offset = byte_offset;
        h.position.last_line_number = last_line_number;
        h.position.file_hash = file_hash;
        h.has_position = true;
        return;
    }
    begin_batched_write();
    conn_->run(PARSER_STATE_SQL, file_path, byte_offset, last_line_number, file_hash);
    end_batched_write();
}

void ChatTables::insert_global(const GlobalEvent& global) {
    auto guard = lock();
    if (holding()) {
        HeldRows& h = held();
        check_number(global.value, "globals.value");
        h.check_text(global.player_name);
        h.check_text(global.target_name);
        h.add(chat_held::Kind::GLOBAL, h.globals.used);
        chat_held::Global& row = h.globals.next();
        row.event = global;
        row.timestamp = format_chat_time(global.timestamp);
        return;
    }
    begin_batched_write();
    auto stmt = conn_->prepare(one_row_sql<GLOBAL_INSERT>());
    bind_global(stmt, global);
    stmt.run();
    end_batched_write();
}

void ChatTables::insert_trade_message(const std::string& timestamp, const std::string& channel,
                                      const std::string& username, const std::string& message) {
    auto guard = lock();
    if (holding()) {
        HeldRows& h = held();
        h.check_text(message);
        h.add(chat_held::Kind::TRADE, h.trades.used);
        chat_held::Trade& row = h.trades.next();
        assign(row.timestamp, timestamp);
        assign(row.channel, channel);
        assign(row.username, username);
        assign(row.message, message);
        return;
    }
    begin_batched_write();
    conn_->run(one_row_sql<TRADE_INSERT>(), timestamp, channel, username, message);
    end_batched_write();
}

void ChatTables::insert_loot_events(const std::vector<LootEventRow>& rows) {
    if (rows.empty()) return;
    auto guard = lock();
    if (holding()) {
        HeldRows& h = held();
        // The group is refused whole, as its one statement would be.
        for (const LootEventRow& row : rows) {
            check_number(row.value_ped, "loot_events.value_ped");
            h.check_text(row.item_name);
        }
        h.add(chat_held::Kind::LOOT, h.loot.used, rows.size());
        for (const LootEventRow& row : rows) {
            LootEventRow& kept = h.loot.next();
            assign(kept.timestamp, row.timestamp);
            assign(kept.item_name, row.item_name);
            kept.item_id = row.item_id;
            kept.quantity = row.quantity;
            kept.value_ped = row.value_ped;
        }
        return;
    }
    // A group of up to 16 rows is one statement, a unit of its own with no savepoint around it.
    begin_batched_write();
    write_loot_group(*conn_, rows.data(), rows.size(), [&](const auto& body) { transaction(body); });
    end_batched_write();
}

void ChatTables::insert_tier_increase(const std::string& timestamp, const std::string& item_name, double tier) {
    auto guard = lock();
    if (holding()) {
        HeldRows& h = held();
        check_number(tier, "tier_increases.tier");
        h.check_text(item_name);
        h.add(chat_held::Kind::TIER, h.tiers.used);
        chat_held::Tier& row = h.tiers.next();
        assign(row.timestamp, timestamp);
        assign(row.item_name, item_name);
        row.tier = tier;
        return;
    }
    begin_batched_write();
    conn_->run(one_row_sql<TIER_INSERT>(), timestamp, item_name, tier);
    end_batched_write();
}

void ChatTables::insert_enhancer_break(const std::string& timestamp, const std::string& enhancer_name,
                                       const std::string& item_name, std::int64_t remaining, double shrapnel_ped) {
    auto guard = lock();
    if (holding()) {
        HeldRows& h = held();
        check_number(shrapnel_ped, "enhancer_breaks.shrapnel_ped");
        h.check_text(enhancer_name);
        h.check_text(item_name);
        h.add(chat_held::Kind::ENHANCER, h.breaks.used);
        chat_held::EnhancerBreak& row = h.breaks.next();
        assign(row.timestamp, timestamp);
        assign(row.enhancer_name, enhancer_name);
        assign(row.item_name, item_name);
        row.remaining = remaining;
        row.shrapnel_ped = shrapnel_ped;
        return;
    }
    begin_batched_write();
    conn_->run(one_row_sql<ENHANCER_INSERT>(), timestamp, enhancer_name, item_name, remaining, shrapnel_ped);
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
    if (holding()) {
        HeldRows& h = held();
        check_number(amount, "skill_gains.amount");
        h.add(chat_held::Kind::SKILL_GAIN, h.gains.used);
        h.gains.next() = chat_held::SkillGain{ts, skill_id, amount};
        return;
    }
    begin_batched_write();
    conn_->run(one_row_sql<SKILL_GAIN_INSERT>(), ts, skill_id, amount);
    end_batched_write();
}

void ChatTables::insert_named_skill_gain(std::int64_t ts, const std::string& skill_name, double amount) {
    {
        auto guard = lock();
        if (holding()) {
            HeldRows& h = held();
            check_number(amount, "skill_gains_by_name.amount");
            h.check_text(skill_name);
            h.add(chat_held::Kind::NAMED_SKILL_GAIN, h.named_gains.used);
            chat_held::NamedSkillGain& row = h.named_gains.next();
            row.ts = ts;
            assign(row.skill_name, skill_name);
            row.amount = amount;
            return;
        }
    }
    db_.insert_named_skill_gain(ts, skill_name, amount);
}

void ChatTables::resolve_named_skill_gains() {
    {
        auto guard = lock();
        if (holding()) {
            // In its place among the run's writes: it moves the gains kept by name before it.
            held().add(chat_held::Kind::RESOLVE_NAMED, 0, 0);
            return;
        }
    }
    db_.resolve_named_skill_gains();
}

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

void ChatTables::begin_batch() {
    auto guard = lock();
    if (!held_) held_ = std::make_unique<HeldRows>();
    if (held_->depth++ > 0) return;
    held_->clear();
    held_->text_limit = conn_->is_open() ? sqlite3_limit(conn_->handle(), SQLITE_LIMIT_LENGTH, -1)
                                         : std::numeric_limits<std::int64_t>::max();
    db_.begin_held_batch();
}

void ChatTables::commit_batch() {
    auto guard = lock();
    if (!holding()) return;
    HeldRows& h = held();
    if (h.order.empty() && !h.has_position) return;
    try {
        held_commit([&] { write_held_rows(); });
    } catch (...) {
        h.clear();
        throw;
    }
    h.clear();
}

namespace {

void bind_held(sqlite::Statement& stmt, int& index, const LootEventRow& row) {
    stmt.bind_static(++index, row.timestamp);
    stmt.bind_static(++index, row.item_name);
    stmt.bind(++index, row.item_id);
    stmt.bind(++index, row.quantity);
    stmt.bind(++index, row.value_ped);
}
void bind_held(sqlite::Statement& stmt, int& index, const chat_held::Tier& row) {
    stmt.bind_static(++index, row.timestamp);
    stmt.bind_static(++index, row.item_name);
    stmt.bind(++index, row.tier);
}
void bind_held(sqlite::Statement& stmt, int& index, const chat_held::EnhancerBreak& row) {
    stmt.bind_static(++index, row.timestamp);
    stmt.bind_static(++index, row.enhancer_name);
    stmt.bind_static(++index, row.item_name);
    stmt.bind(++index, row.remaining);
    stmt.bind(++index, row.shrapnel_ped);
}
void bind_held(sqlite::Statement& stmt, int& index, const chat_held::Global& row) {
    const GlobalEvent& g = row.event;
    stmt.bind_static(++index, row.timestamp);
    stmt.bind_static(++index, to_text(g.global_type));
    stmt.bind_static(++index, g.player_name);
    stmt.bind_static(++index, g.target_name);
    stmt.bind(++index, g.value);
    stmt.bind_static(++index, g.value_unit);
    stmt.bind_static(++index, g.location);
    stmt.bind(++index, g.is_hof);
    stmt.bind(++index, g.is_ath);
}
void bind_held(sqlite::Statement& stmt, int& index, const chat_held::Trade& row) {
    stmt.bind_static(++index, row.timestamp);
    stmt.bind_static(++index, row.channel);
    stmt.bind_static(++index, row.username);
    stmt.bind_static(++index, row.message);
}
void bind_held(sqlite::Statement& stmt, int& index, const chat_held::SkillGain& row) {
    stmt.bind(++index, row.ts);
    stmt.bind(++index, row.skill_id);
    stmt.bind(++index, row.amount);
}
void bind_held(sqlite::Statement& stmt, int& index, const chat_held::NamedSkillGain& row) {
    stmt.bind(++index, row.ts);
    stmt.bind_static(++index, row.skill_name);
    stmt.bind(++index, row.amount);
}

}  // namespace

template <class Row>
void ChatTables::write_held_kind(chat_held::Kind kind, const chat_held::Insert& insert, const Row* rows,
                                 std::size_t count) {
    HeldRows& h = held();
    for (std::size_t at = 0; at < count;) {
        std::size_t n = HELD_ROWS_PER_STATEMENT;
        while (n > count - at) n /= 2;
        try {
            auto stmt = conn_->prepare(h.insert_sql(kind, insert, n));
            int index = 0;
            for (std::size_t i = 0; i < n; ++i) bind_held(stmt, index, rows[at + i]);
            stmt.run();
        } catch (const std::exception& e) {
            if (is_store_state_error(e)) throw;
            // The statement wrote nothing: its rows go one by one, and only the refused one is lost.
            for (std::size_t i = 0; i < n; ++i) {
                try {
                    auto stmt = conn_->prepare(h.insert_sql(kind, insert, 1));
                    int index = 0;
                    bind_held(stmt, index, rows[at + i]);
                    stmt.run();
                } catch (const std::exception& row_error) {
                    if (is_store_state_error(row_error)) throw;
                    h.refused.record(row_error);
                }
            }
        }
        at += n;
    }
}

void ChatTables::write_held_loot() {
    HeldRows& h = held();
    const LootEventRow* rows = h.loot.rows.data();
    // Whole groups, as many as fit into one statement; a group larger than that is a unit alone.
    auto write_groups = [&](std::size_t first, std::size_t count) {
        auto stmt = conn_->prepare(h.insert_sql(chat_held::Kind::LOOT, LOOT_INSERT, count));
        int index = 0;
        for (std::size_t i = 0; i < count; ++i) bind_held(stmt, index, rows[first + i]);
        stmt.run();
    };
    auto write_group = [&](const chat_held::Write& group) {
        try {
            if (group.count <= HELD_ROWS_PER_STATEMENT) {
                write_groups(group.index, group.count);
            } else {
                transaction([&] {
                    for (std::size_t i = 0; i < group.count; ++i) write_groups(group.index + i, 1);
                });
            }
        } catch (const std::exception& e) {
            if (is_store_state_error(e)) throw;
            h.refused.record(e);
        }
    };
    std::vector<chat_held::Write> groups;
    for (const chat_held::Write& write : h.order)
        if (write.kind == chat_held::Kind::LOOT) groups.push_back(write);
    for (std::size_t g = 0; g < groups.size();) {
        std::size_t end = g;
        std::size_t rows_in = 0;
        while (end < groups.size() && rows_in + groups[end].count <= HELD_ROWS_PER_STATEMENT)
            rows_in += groups[end++].count;
        if (end == g) {
            write_group(groups[g++]);
            continue;
        }
        try {
            write_groups(groups[g].index, rows_in);
        } catch (const std::exception& e) {
            if (is_store_state_error(e)) throw;
            // The statement wrote nothing: group by group, so that only the refused group is lost.
            for (std::size_t k = g; k < end; ++k) write_group(groups[k]);
        }
        g = end;
    }
}

void ChatTables::write_held_rows() {
    HeldRows& h = held();
    using chat_held::Kind;
    auto write_kind = [&](Kind kind) {
        switch (kind) {
            case Kind::LOOT: write_held_loot(); break;
            case Kind::TIER: write_held_kind(kind, TIER_INSERT, h.tiers.rows.data(), h.tiers.used); break;
            case Kind::ENHANCER: write_held_kind(kind, ENHANCER_INSERT, h.breaks.rows.data(), h.breaks.used); break;
            case Kind::GLOBAL: write_held_kind(kind, GLOBAL_INSERT, h.globals.rows.data(), h.globals.used); break;
            case Kind::TRADE: write_held_kind(kind, TRADE_INSERT, h.trades.rows.data(), h.trades.used); break;
            case Kind::SKILL_GAIN: write_held_kind(kind, SKILL_GAIN_INSERT, h.gains.rows.data(), h.gains.used); break;
            case Kind::NAMED_SKILL_GAIN:
            case Kind::RESOLVE_NAMED: break;
        }
    };
    const bool by_name = std::any_of(h.order.begin(), h.order.end(), [](const chat_held::Write& w) {
        return w.kind == Kind::NAMED_SKILL_GAIN || w.kind == Kind::RESOLVE_NAMED;
    });
    if (!by_name) {
        // Each table's rows in their order, the tables in the order they first came (so that a new
        // store numbers its counters as the writes did).
        std::array<bool, 8> written{};
        for (const chat_held::Write& write : h.order) {
            bool& done = written[static_cast<std::size_t>(write.kind)];
            if (done) continue;
            done = true;
            write_kind(write.kind);
        }
    } else {
        // Gains kept by name and their move to ids depend on their order among the gains: every
        // write in its place (only while the skill reference file is missing).
        for (const chat_held::Write& write : h.order) {
            switch (write.kind) {
                case Kind::LOOT: {
                    const chat_held::Write group = write;
                    try {
                        write_loot_group(*conn_, h.loot.rows.data() + group.index, group.count,
                                         [&](const auto& body) { transaction(body); });
                    } catch (const std::exception& e) {
                        if (is_store_state_error(e)) throw;
                        h.refused.record(e);
                    }
                    break;
                }
                case Kind::TIER: write_held_kind(write.kind, TIER_INSERT, &h.tiers.rows[write.index], 1); break;
                case Kind::ENHANCER:
                    write_held_kind(write.kind, ENHANCER_INSERT, &h.breaks.rows[write.index], 1);
                    break;
                case Kind::GLOBAL: write_held_kind(write.kind, GLOBAL_INSERT, &h.globals.rows[write.index], 1); break;
                case Kind::TRADE: write_held_kind(write.kind, TRADE_INSERT, &h.trades.rows[write.index], 1); break;
                case Kind::SKILL_GAIN:
                    write_held_kind(write.kind, SKILL_GAIN_INSERT, &h.gains.rows[write.index], 1);
                    break;
                case Kind::NAMED_SKILL_GAIN:
                    write_held_kind(write.kind, NAMED_SKILL_GAIN_INSERT, &h.named_gains.rows[write.index], 1);
                    break;
                case Kind::RESOLVE_NAMED: try { db_.resolve_named_skill_gains();
                    } catch (const std::exception& e) {
                        if (is_store_state_error(e)) throw;
                        h.refused.record(e);
                    }
                    break;
            }
        }
    }
    if (h.has_position) {
        const chat_held::Position& p = h.position;
        conn_->run(PARSER_STATE_SQL, p.file_path, p.byte_offset, p.last_line_number, p.file_hash);
    }
}

void ChatTables::rollback_batch() {
    auto guard = lock();
    if (holding()) held().clear();
}

void ChatTables::end_batch() {
    auto guard = lock();
    if (!holding()) return;
    HeldRows& h = held();
    if (--h.depth > 0) return;
    h.clear();
    db_.end_held_batch();
}

std::uint64_t ChatTables::rows_refused_at_commit() const {
    auto guard = lock();
    return held_ ? held_->refused.count() : 0;
}

void ChatTables::clear_parsed_data() { db_.clear_parsed_data(); }

}  // namespace quillane
