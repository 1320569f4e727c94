// The file format of the store: the schema script, the migrations that bring older files to it,
// and the indexes that can only be made once the migrations have run. Every step runs at every
// opening and changes nothing on a file that is already current.
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <string_view>
#include <vector>

#include "core/iso_time.h"
#include "core/skill_id_map.h"
#include "core/store/combat_lines.h"
#include "core/store/database.h"
#include "core/store/sqlite_connection.h"

namespace quillane {
namespace {

constexpr std::string_view SCHEMA_SCRIPT = R"sql(
CREATE TABLE IF NOT EXISTS globals (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    timestamp TEXT NOT NULL,
    global_type TEXT NOT NULL,
    player_name TEXT NOT NULL,
    target_name TEXT NOT NULL,
    value REAL NOT NULL,
    value_unit TEXT NOT NULL,
    location TEXT,
    is_hof INTEGER NOT NULL,
    is_ath INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS trade_messages (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    timestamp TEXT NOT NULL,
    channel TEXT NOT NULL,
    username TEXT NOT NULL,
    message TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS loot_events (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    timestamp TEXT NOT NULL,
    item_name TEXT NOT NULL,
    item_id INTEGER,
    quantity INTEGER NOT NULL,
    value_ped REAL NOT NULL
);
CREATE TABLE IF NOT EXISTS tier_increases (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    timestamp TEXT NOT NULL,
    item_name TEXT NOT NULL,
    tier REAL NOT NULL
);
CREATE TABLE IF NOT EXISTS enhancer_breaks (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    timestamp TEXT NOT NULL,
    enhancer_name TEXT NOT NULL,
    item_name TEXT NOT NULL,
    remaining INTEGER NOT NULL,
    shrapnel_ped REAL NOT NULL,
    session_id TEXT
);
CREATE TABLE IF NOT EXISTS skill_gains (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    ts INTEGER NOT NULL,
    skill_id INTEGER NOT NULL,
    amount REAL NOT NULL
);
CREATE TABLE IF NOT EXISTS skill_gains_by_name (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    ts INTEGER NOT NULL,
    skill_name TEXT NOT NULL,
    amount REAL NOT NULL
);
CREATE TABLE IF NOT EXISTS combat_events (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    timestamp TEXT NOT NULL,
    event_type TEXT NOT NULL,
    amount REAL,
    session_id TEXT
);
CREATE TABLE IF NOT EXISTS loot_groups (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    timestamp TEXT NOT NULL,
    total_value_ped REAL NOT NULL,
    session_id TEXT
);
CREATE TABLE IF NOT EXISTS loot_items (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    group_id INTEGER NOT NULL,
    item_name TEXT NOT NULL,
    quantity INTEGER NOT NULL,
    value_ped REAL NOT NULL,
    FOREIGN KEY (group_id) REFERENCES loot_groups(id)
);
CREATE TABLE IF NOT EXISTS skill_snapshots (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    scan_timestamp TEXT NOT NULL,
    skill_name TEXT NOT NULL,
    rank TEXT NOT NULL,
    current_points REAL NOT NULL,
    progress_percent REAL NOT NULL,
    category TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS parser_state (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    file_path TEXT NOT NULL,
    byte_offset INTEGER NOT NULL,
    last_line_number INTEGER NOT NULL,
    last_timestamp TEXT,
    file_hash TEXT
);
CREATE TABLE IF NOT EXISTS pending_ingestion (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    type TEXT NOT NULL,
    data TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS skill_gains_hourly (
    hour_ts INTEGER NOT NULL,
    skill_id INTEGER NOT NULL,
    total_amount REAL NOT NULL,
    event_count INTEGER NOT NULL,
    PRIMARY KEY (hour_ts, skill_id)
);
CREATE TABLE IF NOT EXISTS skill_gains_daily (
    day_ts INTEGER NOT NULL,
    skill_id INTEGER NOT NULL,
    total_amount REAL NOT NULL,
    event_count INTEGER NOT NULL,
    PRIMARY KEY (day_ts, skill_id)
);
CREATE TABLE IF NOT EXISTS skill_gains_rollup_state (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    last_hourly_id INTEGER NOT NULL DEFAULT 0,
    last_daily_hour_ts INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS local_skill_values (
    skill_name TEXT PRIMARY KEY,
    current_points REAL NOT NULL,
    updated_at TEXT NOT NULL,
    dirty INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS local_skill_history (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    imported_at TEXT NOT NULL,
    skill_name TEXT NOT NULL,
    old_value REAL,
    new_value REAL NOT NULL,
    source TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS skill_goals (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    goal_type TEXT NOT NULL,
    target_name TEXT NOT NULL,
    target_value REAL NOT NULL,
    start_value REAL,
    created_at TEXT NOT NULL,
    completed_at TEXT,
    is_active INTEGER NOT NULL DEFAULT 1,
    sort_order INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS hunt_sessions (
    id TEXT PRIMARY KEY,
    start_time TEXT NOT NULL,
    end_time TEXT,
    loadout_id TEXT,
    primary_mob TEXT,
    notes TEXT,
    enhancer_inference_state TEXT,
    shrapnel_buffer TEXT,
    break_buffer TEXT,
    config_signature TEXT
);
CREATE TABLE IF NOT EXISTS hunts (
    id TEXT PRIMARY KEY,
    session_id TEXT NOT NULL,
    start_time TEXT NOT NULL,
    end_time TEXT,
    primary_mob TEXT,
    location_label TEXT,
    total_cost REAL DEFAULT 0,
    FOREIGN KEY (session_id) REFERENCES hunt_sessions(id)
);
CREATE TABLE IF NOT EXISTS mob_encounters (
    id TEXT PRIMARY KEY,
    session_id TEXT NOT NULL,
    hunt_id TEXT REFERENCES hunts(id),
    mob_name TEXT NOT NULL,
    mob_name_source TEXT NOT NULL,
    start_time TEXT NOT NULL,
    end_time TEXT,
    damage_dealt REAL DEFAULT 0,
    damage_taken REAL DEFAULT 0,
    heals_received REAL DEFAULT 0,
    loot_total_ped REAL DEFAULT 0,
    shots_fired INTEGER DEFAULT 0,
    critical_hits INTEGER DEFAULT 0,
    cost REAL DEFAULT 0,
    confidence REAL DEFAULT 1.0,
    player_avoids INTEGER DEFAULT 0,
    target_avoids INTEGER DEFAULT 0,
    mob_misses INTEGER DEFAULT 0,
    deflects INTEGER DEFAULT 0,
    blocks INTEGER DEFAULT 0,
    FOREIGN KEY (session_id) REFERENCES hunt_sessions(id)
);
CREATE TABLE IF NOT EXISTS encounter_tool_stats (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    encounter_id TEXT NOT NULL,
    tool_name TEXT NOT NULL,
    shots_fired INTEGER DEFAULT 0,
    damage_dealt REAL DEFAULT 0,
    critical_hits INTEGER DEFAULT 0,
    FOREIGN KEY (encounter_id) REFERENCES mob_encounters(id)
);
CREATE TABLE IF NOT EXISTS encounter_combat_lines (
    encounter_id TEXT NOT NULL,
    part INTEGER NOT NULL,
    lines BLOB NOT NULL,
    PRIMARY KEY (encounter_id, part),
    FOREIGN KEY (encounter_id) REFERENCES mob_encounters(id)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS encounter_loot_items (
    id INTEGER NOT NULL,
    encounter_id TEXT NOT NULL,
    item_name TEXT NOT NULL,
    quantity INTEGER NOT NULL,
    value_ped REAL NOT NULL,
    is_blacklisted INTEGER DEFAULT 0,
    is_refining_output INTEGER DEFAULT 0,
    is_in_loot_table INTEGER DEFAULT 1,
    PRIMARY KEY (encounter_id, id),
    FOREIGN KEY (encounter_id) REFERENCES mob_encounters(id)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS session_loadouts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    session_id TEXT NOT NULL,
    timestamp TEXT NOT NULL,
    loadout_data TEXT NOT NULL,
    weapon_name TEXT,
    cost_per_shot REAL DEFAULT 0,
    damage_min REAL DEFAULT 0,
    damage_max REAL DEFAULT 0,
    source TEXT NOT NULL DEFAULT 'snapshot',
    FOREIGN KEY (session_id) REFERENCES hunt_sessions(id)
);
CREATE TABLE IF NOT EXISTS session_loadout_events (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    session_id TEXT NOT NULL,
    timestamp TEXT NOT NULL,
    event_type TEXT NOT NULL,
    description TEXT,
    loadout_data TEXT,
    enhancer_delta TEXT,
    tool_name TEXT,
    cost_per_shot REAL,
    damage_min REAL,
    damage_max REAL,
    FOREIGN KEY (session_id) REFERENCES hunt_sessions(id)
);
CREATE TABLE IF NOT EXISTS custom_item_markups (
    item_name TEXT PRIMARY KEY,
    markup_value REAL NOT NULL,
    markup_type TEXT NOT NULL DEFAULT 'percentage',
    updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS gear_overrides (
    item_name TEXT PRIMARY KEY,
    decay_pec_per_use REAL,
    ammo_use_per_shot REAL,
    custom_markup REAL,
    custom_markup_type TEXT,
    note TEXT,
    updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS pending_inventory_import (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    items TEXT NOT NULL,
    unresolved TEXT NOT NULL,
    raw_count INTEGER NOT NULL,
    imported_at TEXT NOT NULL,
    synced INTEGER DEFAULT 0
);
CREATE TABLE IF NOT EXISTS tracker_missions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    mission_id INTEGER NOT NULL UNIQUE,
    name TEXT NOT NULL,
    planet TEXT,
    cooldown_duration TEXT,
    cooldown_starts_on TEXT DEFAULT 'Completion',
    cooldown_ms INTEGER NOT NULL DEFAULT 86400000,
    sort_order INTEGER NOT NULL DEFAULT 0,
    cooldown_started_at TEXT,
    notify INTEGER NOT NULL DEFAULT 1,
    notify_minutes_before INTEGER NOT NULL DEFAULT 5,
    start_location TEXT,
    has_expiry INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS custom_dailies (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    cooldown_duration TEXT NOT NULL DEFAULT '1 day',
    cooldown_starts_on TEXT NOT NULL DEFAULT 'Completion',
    cooldown_ms INTEGER NOT NULL DEFAULT 86400000,
    sort_order INTEGER NOT NULL DEFAULT 0,
    cooldown_started_at TEXT,
    notify INTEGER NOT NULL DEFAULT 1,
    notify_minutes_before INTEGER NOT NULL DEFAULT 5,
    waypoint TEXT,
    enabled INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS screenshots (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    file_path TEXT NOT NULL UNIQUE,
    file_type TEXT NOT NULL DEFAULT 'screenshot',
    created_at TEXT NOT NULL,
    global_id INTEGER,
    notes TEXT,
    upload_status TEXT NOT NULL DEFAULT 'none',
    server_global_id INTEGER,
    uploaded_at TEXT,
    video_url TEXT,
    FOREIGN KEY (global_id) REFERENCES globals(id)
);
CREATE INDEX IF NOT EXISTS idx_combat_events_timestamp ON combat_events (timestamp);
CREATE INDEX IF NOT EXISTS idx_loot_groups_timestamp ON loot_groups (timestamp);
CREATE INDEX IF NOT EXISTS idx_globals_timestamp ON globals (timestamp);
CREATE INDEX IF NOT EXISTS idx_skill_snapshots_timestamp ON skill_snapshots (scan_timestamp);
CREATE INDEX IF NOT EXISTS idx_skill_snapshots_name ON skill_snapshots (skill_name);
CREATE INDEX IF NOT EXISTS idx_local_skill_values_updated ON local_skill_values (updated_at);
CREATE INDEX IF NOT EXISTS idx_local_skill_values_dirty ON local_skill_values (dirty);
CREATE INDEX IF NOT EXISTS idx_local_skill_history_imported ON local_skill_history (imported_at);
CREATE INDEX IF NOT EXISTS idx_local_skill_history_name ON local_skill_history (skill_name);
CREATE INDEX IF NOT EXISTS idx_session_loadout_events_session ON session_loadout_events (session_id);
CREATE INDEX IF NOT EXISTS idx_tier_increases_timestamp ON tier_increases (timestamp);
CREATE INDEX IF NOT EXISTS idx_tier_increases_item ON tier_increases (item_name);
CREATE INDEX IF NOT EXISTS idx_hunt_sessions_start ON hunt_sessions (start_time);
CREATE INDEX IF NOT EXISTS idx_hunts_session ON hunts (session_id);
CREATE INDEX IF NOT EXISTS idx_mob_encounters_session ON mob_encounters (session_id);
CREATE INDEX IF NOT EXISTS idx_encounter_tool_stats_encounter ON encounter_tool_stats (encounter_id);
CREATE INDEX IF NOT EXISTS idx_session_loadouts_session ON session_loadouts (session_id);
CREATE INDEX IF NOT EXISTS idx_screenshots_path ON screenshots (file_path);
CREATE INDEX IF NOT EXISTS idx_screenshots_global ON screenshots (global_id);
CREATE INDEX IF NOT EXISTS idx_loot_events_timestamp ON loot_events (timestamp);
)sql";

struct ColumnAddition {
    const char* table;
    const char* column;
    const char* declaration;
};

// Columns that older files lack, added in this order; a column that exists already (or a table
// that does not) makes the engine refuse, and the step goes on.
constexpr ColumnAddition COLUMN_ADDITIONS[] = {
    {"mob_encounters", "hunt_id", "TEXT REFERENCES hunts(id)"},
    {"mob_encounters", "is_global", "INTEGER DEFAULT 0"},
    {"mob_encounters", "is_hof", "INTEGER DEFAULT 0"},
    {"mob_encounters", "cost", "REAL DEFAULT 0"},
    {"mob_encounters", "player_avoids", "INTEGER DEFAULT 0"},
    {"mob_encounters", "target_avoids", "INTEGER DEFAULT 0"},
    {"mob_encounters", "mob_misses", "INTEGER DEFAULT 0"},
    {"mob_encounters", "deflects", "INTEGER DEFAULT 0"},
    {"mob_encounters", "blocks", "INTEGER DEFAULT 0"},
    {"mob_encounters", "outcome", "TEXT DEFAULT 'kill'"},
    {"mob_encounters", "death_count", "INTEGER DEFAULT 0"},
    {"mob_encounters", "killed_by_mob", "TEXT"},
    {"mob_encounters", "is_open_ended", "INTEGER DEFAULT 0"},
    {"mob_encounters", "merged_into", "TEXT"},
    {"mob_encounters", "merged_from", "TEXT"},
    {"mob_encounters", "mob_id", "INTEGER"},
    {"mob_encounters", "is_shared_loot", "INTEGER"},
    {"encounter_loot_items", "item_id", "INTEGER"},
    {"encounter_loot_items", "is_enhancer_shrapnel", "INTEGER DEFAULT 0"},
    {"encounter_tool_stats", "tool_id", "INTEGER"},
    {"session_loadouts", "crit_damage", "REAL DEFAULT 1.0"},
    {"parser_state", "file_hash", "TEXT"},
    {"screenshots", "file_hash", "TEXT"},
    {"custom_dailies", "planet", "TEXT DEFAULT ''"},
    {"hunt_sessions", "enhancer_inference_state", "TEXT"},
    {"hunt_sessions", "shrapnel_buffer", "TEXT"},
    {"hunt_sessions", "break_buffer", "TEXT"},
    {"hunt_sessions", "config_signature", "TEXT"},
    {"hunt_sessions", "session_item_markups", "TEXT"},
    // Set for a session whose loadout was never known: its shots are stored without cost.
    {"hunt_sessions", "no_cost_data", "INTEGER DEFAULT 0"},
    {"session_loadout_events", "anchor_encounter_id", "TEXT"},
    {"session_loadout_events", "anchor_kind", "TEXT"},
    // Set instead of deleting an uploaded global that a capture still shows (see
    // delete_ingested_globals); such a global has left the upload queue.
    {"globals", "is_uploaded", "INTEGER NOT NULL DEFAULT 0"},
    // The user whose inventory a pending import is; none for imports saved before it was kept.
    {"pending_inventory_import", "user_id", "INTEGER"},
};

struct DedupIndex {
    const char* name;
    const char* table;
    const char* columns;
};

constexpr DedupIndex DEDUP_INDEXES[] = {
    {"idx_globals_dedup", "globals", "timestamp, global_type, player_name, target_name, value"},
    {"idx_trade_messages_dedup", "trade_messages", "timestamp, channel, username, message"},
};

constexpr std::string_view POST_MIGRATION_INDEXES = R"sql(
CREATE INDEX IF NOT EXISTS idx_skill_gains_covering ON skill_gains (ts, skill_id, amount);
CREATE INDEX IF NOT EXISTS idx_skill_snapshots_name_id ON skill_snapshots (skill_name, id);
CREATE INDEX IF NOT EXISTS idx_mob_encounters_hunt ON mob_encounters (hunt_id);
CREATE INDEX IF NOT EXISTS idx_trade_messages_timestamp ON trade_messages (timestamp);
CREATE INDEX IF NOT EXISTS idx_screenshots_hash ON screenshots (file_hash);
)sql";

bool schema_is_table_constraint(std::string_view item) {
    for (std::string_view keyword : {"FOREIGN KEY", "PRIMARY KEY", "UNIQUE", "CHECK", "CONSTRAINT"}) {
        if (item.substr(0, keyword.size()) == keyword) return true;
    }
    return false;
}

std::string_view schema_trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == ',' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// The schema script with every column of the additions written into its table, after the
// table's own columns and before its constraints: the layout a file reaches through the
// additions, made in one go. Each addition to an existing file makes the engine read the whole
// schema again, which for a new file cost far more than everything else its opening does.
std::string schema_script_for_new_file() {
    constexpr std::string_view TABLE_START = "CREATE TABLE IF NOT EXISTS ";
    std::string out;
    out.reserve(SCHEMA_SCRIPT.size() + 4096);
    std::string_view rest = SCHEMA_SCRIPT;
    std::string table;
    std::vector<std::string_view> columns;
    std::vector<std::string_view> constraints;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (table.empty()) {
            if (line.substr(0, TABLE_START.size()) == TABLE_START) {
                const auto name = line.substr(TABLE_START.size());
                table = std::string(name.substr(0, name.find(' ')));
                columns.clear();
                constraints.clear();
            }
            out.append(line).push_back('\n');
            continue;
        }
        if (line.substr(0, 1) != ")") {
            const auto item = schema_trimmed(line);
            if (item.empty()) continue;
            (schema_is_table_constraint(item) ? constraints : columns).push_back(item);
            continue;
        }
        std::vector<std::string> items(columns.begin(), columns.end());
        for (const auto& addition : COLUMN_ADDITIONS) {
            if (table != addition.table) continue;
            const std::string_view column = addition.column;
            const bool present = std::any_of(columns.begin(), columns.end(), [&](std::string_view item) {
                return item.substr(0, column.size()) == column &&
                       (item.size() == column.size() || item[column.size()] == ' ');
            });
            if (!present) items.push_back(std::string(column) + " " + addition.declaration);
        }
        items.insert(items.end(), constraints.begin(), constraints.end());
        for (std::size_t i = 0; i < items.size(); ++i) {
            out.append("    ").append(items[i]).append(i + 1 < items.size() ? ",\n" : "\n");
        }
        out.append(line).push_back('\n');
        table.clear();
    }
    return out;
}

}  // namespace

void Database::create_schema() {
    const bool new_file = conn_->int_value("SELECT COUNT(*) FROM sqlite_master").value_or(0) == 0;
    const std::string script = new_file ? schema_script_for_new_file() : std::string(SCHEMA_SCRIPT);
    transaction([&] { conn_->exec(script); });
}

void Database::run_migrations() {
    // One unit, so that a file is not synced once per column; a refused addition fails only its
    // own statement. The columns are looked up first, so a current file (a new one among them)
    // runs no statement that the engine refuses: each refusal is an exception, and unwinding one
    // costs about as much as the rest of a store's opening.
    transaction([&] {
        std::map<std::string_view, std::vector<std::string>> columns_of;
        for (const auto& addition : COLUMN_ADDITIONS) {
            auto [entry, looked_up] = columns_of.try_emplace(addition.table);
            if (looked_up) entry->second = conn_->table_columns(addition.table);
            auto& columns = entry->second;
            if (columns.empty()) continue;  // no such table: nothing to add to
            if (std::find(columns.begin(), columns.end(), addition.column) != columns.end()) continue;
            try {
                conn_->exec(std::string("ALTER TABLE ") + addition.table + " ADD COLUMN " + addition.column + " " +
                            addition.declaration);
                columns.emplace_back(addition.column);
            } catch (const OperationalError&) {
                // Refused (a declaration an older engine cannot add): the file goes on without it.
            }
        }
    });

    std::vector<std::string> index_names;
    {
        auto stmt = conn_->prepare_fresh("SELECT name FROM sqlite_master WHERE type = 'index'");
        while (stmt.step()) index_names.push_back(stmt.text_at(0));
    }
    for (const auto& index : DEDUP_INDEXES) {
        if (std::find(index_names.begin(), index_names.end(), index.name) != index_names.end()) continue;
        try {
            transaction([&] {
                conn_->exec(std::string("DELETE FROM ") + index.table + " WHERE id NOT IN (SELECT MIN(id) FROM " +
                            index.table + " GROUP BY " + index.columns + ")");
                conn_->exec(std::string("CREATE UNIQUE INDEX ") + index.name + " ON " + index.table + " (" +
                            index.columns + ")");
            });
        } catch (const DatabaseError&) {
            // A duplicate that a capture still links to: the file stays without the index until a
            // later opening finds the duplicates gone.
        }
    }

    if (const auto shot_columns = conn_->table_columns("screenshots");
        std::find(shot_columns.begin(), shot_columns.end(), "youtube_url") != shot_columns.end()) {
        try {
            conn_->exec("ALTER TABLE screenshots RENAME COLUMN youtube_url TO video_url");
        } catch (const OperationalError&) {
            // Both names there: the older column stays as it is.
        }
    }

    rewrite_legacy_skill_gains();
    resolve_named_skill_gains();
    fold_gear_override_names();
    pack_combat_event_details();
    key_loot_items_by_encounter();

    // No query reads loot by item name, and that index cost a catch-up about half of each
    // loot row's writing (an insert at a random place of the index for every row). No query
    // reads combat lines by time across encounters either: an encounter's lines are found by its
    // id and put in time order among themselves, so their time index was a quarter of what a
    // live hunt stored for each line.
    conn_->exec(
        "DROP INDEX IF EXISTS idx_skill_gains_ts; DROP INDEX IF EXISTS idx_skill_gains_skill; "
        "DROP INDEX IF EXISTS idx_loot_events_item_name; DROP INDEX IF EXISTS idx_combat_event_details_timestamp;");
    conn_->exec(POST_MIGRATION_INDEXES);
}

// Older files kept a row for every combat line (combat_event_details, keyed by the line's id, with
// an index by encounter); the current layout packs an encounter's lines into a row of its own
// (core/store/combat_lines.h). Every line moves over with every value it had, in its encounter's
// order, and the old table goes, all in one unit. Foreign keys are not checked while the lines
// move: a line the old table kept for an encounter that is gone moves as well.
void Database::pack_combat_event_details() {
    if (conn_->table_columns("combat_event_details").empty()) return;
    conn_->exec("PRAGMA foreign_keys=OFF");
    struct ForeignKeysBack {
        sqlite::Connection& conn;
        ~ForeignKeysBack() {
            try {
                conn.exec("PRAGMA foreign_keys=ON");
            } catch (const DatabaseError&) {
                // The connection is unusable: the store does not open anyway.
            }
        }
    } foreign_keys_back{*conn_};
    transaction([&] {
        constexpr std::size_t LINES_PER_PART = 4096;  // as the hunt tables write them at most
        auto insert = conn_->prepare_fresh(
            "INSERT INTO encounter_combat_lines (encounter_id, part, lines) "
            "VALUES (?, (SELECT COALESCE(MAX(part) + 1, 0) FROM encounter_combat_lines "
            "WHERE encounter_id = ?), ?)");
        std::string encounter;
        std::vector<CombatLine> lines;
        auto flush = [&] {
            if (lines.empty()) return;
            const std::string packed = pack_combat_lines(lines);
            insert.bind_static(1, encounter);
            insert.bind_static(2, encounter);
            insert.bind_blob_static(3, packed);
            insert.run();
            insert.reset();
            lines.clear();
        };
        auto select = conn_->prepare_fresh(
            "SELECT encounter_id, id, timestamp, event_type, amount, tool_name, tool_source, inferred_confidence "
            "FROM combat_event_details ORDER BY encounter_id, rowid");
        while (select.step()) {
            std::string of = select.text_at(0);
            if (of != encounter || lines.size() == LINES_PER_PART) {
                flush();
                encounter = std::move(of);
            }
            CombatLine& line = lines.emplace_back();
            line.id = select.text_at(1);
            line.timestamp = select.text_at(2);
            line.event_type = select.text_at(3);
            line.amount = select.opt_real_at(4);
            line.tool_name = select.opt_text_at(5);
            line.tool_source = select.opt_text_at(6);
            line.confidence = select.opt_real_at(7);
        }
        flush();
        conn_->exec("DROP TABLE combat_event_details");
    });
}

// Older files numbered loot items across the store, with an index by encounter beside them; the
// current layout keys them by encounter and number (the only way they are read), so the table is
// its own index. Every row moves over with its number and every value, in one unit.
void Database::key_loot_items_by_encounter() {
    std::optional<std::string> sql;
    {
        auto stmt = conn_->prepare_fresh("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?");
        stmt.bind(1, std::string_view("encounter_loot_items"));
        if (stmt.step()) sql = stmt.opt_text_at(0);
    }
    if (!sql || sql->find("WITHOUT ROWID") != std::string::npos) return;
    // The table as a new file makes it (its added columns folded in), and the columns both hold.
    const std::string script = schema_script_for_new_file();
    const auto start = script.find("CREATE TABLE IF NOT EXISTS encounter_loot_items (");
    const std::string create = script.substr(start, script.find(";\n", start) - start);
    std::string columns;
    for (const std::string& column : conn_->table_columns("encounter_loot_items")) {
        if (!columns.empty()) columns += ", ";
        columns += sqlite::quote_identifier(column);
    }
    conn_->exec("PRAGMA foreign_keys=OFF");
    struct ForeignKeysBack {
        sqlite::Connection& conn;
        ~ForeignKeysBack() {
            try {
                conn.exec("PRAGMA foreign_keys=ON");
            } catch (const DatabaseError&) {
                // The connection is unusable: the store does not open anyway.
            }
        }
    } foreign_keys_back{*conn_};
    transaction([&] {
        conn_->exec("ALTER TABLE encounter_loot_items RENAME TO encounter_loot_items_numbered");
        conn_->exec(create);
        conn_->exec("INSERT INTO encounter_loot_items (" + columns + ") SELECT " + columns +
                    " FROM encounter_loot_items_numbered");
        conn_->exec("DROP TABLE encounter_loot_items_numbered");
    });
}

void Database::fold_gear_override_names() {
    transaction([&] {
        conn_->exec(
            "DELETE FROM gear_overrides WHERE EXISTS (SELECT 1 FROM gear_overrides AS newer "
            "WHERE lower(newer.item_name) = lower(gear_overrides.item_name) AND "
            "(newer.updated_at > gear_overrides.updated_at OR "
            "(newer.updated_at = gear_overrides.updated_at AND newer.rowid > gear_overrides.rowid)))");
        conn_->exec("CREATE UNIQUE INDEX IF NOT EXISTS idx_gear_overrides_folded ON gear_overrides (lower(item_name))");
    });
}

// Older files keyed skill gains by name and ISO time; the current layout keys them by skill id and
// Unix seconds. Rows whose name has no id, or whose time does not read, cannot be kept.
void Database::rewrite_legacy_skill_gains() {
    std::vector<std::string> columns;
    try {
        columns = conn_->table_columns("skill_gains");
    } catch (const DatabaseError&) {
        return;
    }
    if (std::find(columns.begin(), columns.end(), "skill_name") == columns.end()) return;

    const auto& ids = name_to_id_map();

    struct Gain {
        std::int64_t ts;
        std::int64_t skill_id;
        Json amount;
    };
    std::vector<Gain> kept;
    {
        auto stmt = conn_->prepare_fresh("SELECT timestamp, skill_name, amount FROM skill_gains ORDER BY rowid");
        while (stmt.step()) {
            auto when = stmt.opt_text_at(0);
            auto name = stmt.opt_text_at(1);
            if (!when || !name) continue;
            auto id = ids.find(*name);
            if (id == ids.end()) continue;
            auto ts = parse_iso_unix_seconds(*when);
            if (!ts) continue;
            kept.push_back({*ts, id->second, stmt.value_at(2)});
        }
    }

    transaction([&] {
        conn_->exec(
            "DROP TABLE IF EXISTS skill_gains_v2;"
            "CREATE TABLE skill_gains_v2 (id INTEGER PRIMARY KEY AUTOINCREMENT, ts INTEGER NOT NULL,"
            " skill_id INTEGER NOT NULL, amount REAL NOT NULL);");
        {
            auto insert = conn_->prepare_fresh("INSERT INTO skill_gains_v2 (ts, skill_id, amount) VALUES (?, ?, ?)");
            for (const auto& gain : kept) {
                insert.bind_all(gain.ts, gain.skill_id, gain.amount);
                insert.run();
                insert.reset();
            }
        }
        conn_->exec(
            "DROP INDEX IF EXISTS idx_skill_gains_timestamp;"
            "DROP INDEX IF EXISTS idx_skill_gains_name;"
            "DROP TABLE skill_gains;"
            "ALTER TABLE skill_gains_v2 RENAME TO skill_gains;");
    });
}

void Database::insert_named_skill_gain(std::int64_t ts, const std::string& skill_name, double amount) {
    auto guard = lock();
    begin_batched_write();
    conn_->run("INSERT INTO skill_gains_by_name (ts, skill_name, amount) VALUES (?, ?, ?)", ts, skill_name, amount);
    end_batched_write();
}

std::int64_t Database::resolve_named_skill_gains() {
    auto guard = lock();
    if (conn_->int_value("SELECT COUNT(*) FROM skill_gains_by_name").value_or(0) == 0) return 0;
    const std::map<std::string, std::int64_t>* ids = nullptr;
    try {
        ids = &name_to_id_map();
    } catch (const SkillReferenceError&) {
        return 0;  // still no table: the gains wait
    }
    std::int64_t moved = 0;
    transaction([&] {
        auto select = conn_->prepare_fresh("SELECT ts, skill_name, amount FROM skill_gains_by_name ORDER BY id");
        auto insert = conn_->prepare_fresh("INSERT INTO skill_gains (ts, skill_id, amount) VALUES (?, ?, ?)");
        while (select.step()) {
            const auto id = ids->find(select.text_at(1));
            if (id == ids->end()) continue;
            insert.bind_all(select.int_at(0), id->second, select.real_at(2));
            insert.run();
            insert.reset();
            ++moved;
        }
        conn_->exec("DELETE FROM skill_gains_by_name");
    });
    return moved;
}

}  // namespace quillane
