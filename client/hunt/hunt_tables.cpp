// Hunt persistence: sessions, hunts, mob encounters with their tool totals, combat lines and loot,
// loadout snapshots, gear-change events and per-session crash-recovery data. The text values
// (outcomes, sources, event kinds) belong to the hunt model and pass through unchanged.
#include "hunt/hunt_tables.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <sqlite3.h>

#include "core/store/sqlite_connection.h"

namespace quillane {
namespace {

// Loot items in one statement a chunk: a statement an item costs each item its own lookup, bind
// round and step.
constexpr std::size_t LOOT_ROWS_PER_STATEMENT = 16;

const std::string& loot_rows_sql(std::size_t n) {
    // Built once, on the first call, and kept for the life of the program, so the returned
    // reference stays valid. The index is the row count: n must lie between 1 and
    // LOOT_ROWS_PER_STATEMENT, and entry 0 is left empty.
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> all(LOOT_ROWS_PER_STATEMENT + 1);
        for (std::size_t rows = 1; rows <= LOOT_ROWS_PER_STATEMENT; ++rows) {
            std::string sql =
                "INSERT INTO encounter_loot_items (encounter_id, id, item_name, quantity, value_ped, is_blacklisted, "
                "is_refining_output, is_in_loot_table, is_enhancer_shrapnel) VALUES ";
            for (std::size_t i = 0; i < rows; ++i)
                sql += i == 0 ? "(?, ?, ?, ?, ?, ?, ?, ?, ?)" : ", (?, ?, ?, ?, ?, ?, ?, ?, ?)";
            all[rows] = std::move(sql);
        }
        return all;
    }();
    return texts[n];
}

// An encounter's items are numbered from 1 in the order they are stored, on after those it has.
void insert_loot(sqlite::Connection& conn, const std::string& encounter_id,
                 const std::vector<EncounterLootItem>& items) {
    // Nothing to store, so the lookup of the highest number is spared too.
    if (items.empty()) return;
    // COALESCE turns the NULL that MAX gives for an encounter without items into 0. If the highest
    // stored number is 5, the first new item becomes 6. The caller must hold the lock from this
    // read to the last insert, or two writers could pick the same numbers.
    std::int64_t number =
        conn.int_value("SELECT COALESCE(MAX(id), 0) FROM encounter_loot_items WHERE encounter_id = ?", encounter_id)
            .value_or(0);
    // 35 items go out as statements of 16, 16 and 3 rows. Since number runs on across the chunks,
    // the numbering has no gap between them.
    for (std::size_t start = 0; start < items.size(); start += LOOT_ROWS_PER_STATEMENT) {
        const std::size_t n = std::min(LOOT_ROWS_PER_STATEMENT, items.size() - start);
        auto stmt = conn.prepare(loot_rows_sql(n));
        // One running index serves all rows of the statement: nine parameters a row, so row two
        // starts at parameter 10. The binds must follow the column order in loot_rows_sql.
        int index = 0;
        for (std::size_t i = start; i < start + n; ++i) {
            const EncounterLootItem& item = items[i];
            stmt.bind_static(++index, encounter_id);
            stmt.bind(++index, ++number);
            stmt.bind_static(++index, item.item_name);
            stmt.bind(++index, item.quantity);
            stmt.bind(++index, item.value_ped);
            stmt.bind(++index, item.is_blacklisted);
            stmt.bind(++index, item.is_refining_output);
            stmt.bind(++index, item.is_in_loot_table);
            stmt.bind(++index, item.is_enhancer_shrapnel);
        }
        stmt.run();
    }
}

// Runs "<sql_head> IN (?, ...)" over ids chunk by chunk, after the leading parameters.
void run_for_ids(sqlite::Connection& conn, const std::string& sql_head, const std::string& leading,
                 const std::vector<std::string>& ids) {
    // An empty id list runs no statement at all. A list longer than one chunk takes several
    // statements, so a caller that needs all or nothing has to open a transaction around the call,
    // as split_hunt does.
    for (std::size_t start = 0; start < ids.size(); start += sqlite::IN_LIST_CHUNK) {
        std::size_t n = std::min(sqlite::IN_LIST_CHUNK, ids.size() - start);
        auto stmt = conn.prepare_fresh(sql_head + " IN (" + sqlite::placeholders(n) + ")");
        // The head must contain exactly one placeholder of its own, which takes parameter 1.
        // SQLite counts parameters from 1, so the ids begin at 2.
        stmt.bind(1, leading);
        for (std::size_t i = 0; i < n; ++i) stmt.bind(static_cast<int>(i + 2), ids[start + i]);
        stmt.run();
    }
}

}  // namespace

// Updates the given columns of the row with that key, taking column names from the keys of a JSON
// object. Only the column names are quoted; table and key_column enter the text as they are, and
// the callers here pass literals. A key that matches no row changes nothing and raises no error.
void HuntTables::update_columns(std::string_view table, std::string_view key_column, const Json& key,
                                const Json& values) {
    // Without a column the SET clause would be empty and the statement invalid, so an empty object
    // is simply no work.
    if (!values.is_object() || values.empty()) return;
    std::string sets;
    for (const auto& [column, value] : values.items()) {
        if (!sets.empty()) sets += ", ";
        sets += sqlite::quote_identifier(column) + " = ?";
    }
    auto guard = lock();
    // Kept prepared: the same few column lists come back with every persisted encounter.
    auto stmt =
        conn_->prepare("UPDATE " + std::string(table) + " SET " + sets + " WHERE " + std::string(key_column) + " = ?");
    int index = 0;
    // Walks the object in the same order as the loop that built the SET list, which is what pairs
    // each value with its placeholder. The key comes last because WHERE follows SET.
    for (const auto& [column, value] : values.items()) stmt.bind(++index, value);
    stmt.bind(++index, key);
    stmt.run();
}

// ---- Sessions ------------------------------------------------------------------------------------

void HuntTables::insert_hunt_session(const std::string& session_id, const std::string& start_time,
                                     const std::optional<std::string>& loadout_id,
                                     const std::optional<std::string>& primary_mob) {
    auto guard = lock();
    conn_->run("INSERT INTO hunt_sessions (id, start_time, loadout_id, primary_mob) VALUES (?, ?, ?, ?)", session_id,
               start_time, loadout_id, primary_mob);
}

void HuntTables::end_hunt_session(const std::string& session_id, const std::string& end_time,
                                  const std::optional<std::string>& notes) {
    // Notes are written along with the end time, so whatever was stored there is replaced by what
    // this call passes.
    auto guard = lock();
    conn_->run("UPDATE hunt_sessions SET end_time = ?, notes = ? WHERE id = ?", end_time, notes, session_id);
}

void HuntTables::save_session_recovery_state(const std::string& session_id, const SessionRecoveryState& state) {
    // An absent blob never clears a stored one.
    Json values = Json::object();
    // Only present parts become columns of the update. If all four are absent, the object stays
    // empty and update_columns returns without touching the store.
    if (state.enhancer_inference_state) values["enhancer_inference_state"] = *state.enhancer_inference_state;
    if (state.shrapnel_buffer) values["shrapnel_buffer"] = *state.shrapnel_buffer;
    if (state.break_buffer) values["break_buffer"] = *state.break_buffer;
    if (state.config_signature) values["config_signature"] = *state.config_signature;
    update_columns("hunt_sessions", "id", session_id, values);
}

SessionRecoveryState HuntTables::get_session_recovery_state(const std::string& session_id) {
    auto guard = lock();
    auto stmt = conn_->prepare(
        "SELECT enhancer_inference_state, shrapnel_buffer, break_buffer, config_signature FROM hunt_sessions WHERE id = ?");
    stmt.bind_all(session_id);
    SessionRecoveryState state;
    // An unknown session gives a state with nothing set, the same result as a session for which
    // nothing was ever saved.
    if (!stmt.step()) return state;
    // The positions follow the column list of the SELECT; a change to one needs the same change to
    // the other.
    state.enhancer_inference_state = stmt.opt_text_at(0);
    state.shrapnel_buffer = stmt.opt_text_at(1);
    state.break_buffer = stmt.opt_text_at(2);
    state.config_signature = stmt.opt_text_at(3);
    return state;
}

std::optional<RowRecord> HuntTables::get_hunt_session(const std::string& session_id) {
    auto guard = lock();
    return conn_->first_row("SELECT * FROM hunt_sessions WHERE id = ?", session_id);
}

// A session counts as incomplete while its end_time is NULL. If several were left open, the one
// with the latest start is returned and the others stay as they are.
std::optional<RowRecord> HuntTables::get_incomplete_session() {
    auto guard = lock();
    return conn_->first_row("SELECT * FROM hunt_sessions WHERE end_time IS NULL ORDER BY start_time DESC LIMIT 1");
}

std::vector<Json> HuntTables::list_hunt_sessions(int limit) {
    auto guard = lock();
    return conn_->rows(
        "SELECT s.id, s.start_time, s.end_time, s.primary_mob, "
        "COALESCE(SUM(CASE WHEN e.outcome = 'kill' THEN 1 ELSE 0 END), 0) AS kill_count, "
        "COALESCE(SUM(e.loot_total_ped), 0.0) AS loot_total, COALESCE(SUM(e.cost), 0.0) AS cost_total "
        "FROM hunt_sessions s LEFT JOIN mob_encounters e ON e.session_id = s.id "
        "GROUP BY s.id ORDER BY s.start_time DESC LIMIT ?",
        limit);
}

// The conditions on the outcome belong to the join, not to a WHERE clause: there they would drop
// sessions without a matching encounter, which now appear with zeros. Encounters still without an
// outcome add nothing. deaths counts encounters with at least one death, so an encounter with a
// death_count of 3 adds 1.
std::vector<RowRecord> HuntTables::get_recent_sessions(int limit) {
    auto guard = lock();
    return conn_->rows(
        "SELECT s.*, COALESCE(SUM(CASE WHEN e.outcome = 'kill' THEN 1 ELSE 0 END), 0) AS kills, "
        "COALESCE(SUM(CASE WHEN e.death_count > 0 THEN 1 ELSE 0 END), 0) AS deaths, "
        "COALESCE(SUM(e.cost), 0.0) AS total_cost, COALESCE(SUM(e.loot_total_ped), 0.0) AS total_loot "
        "FROM hunt_sessions s LEFT JOIN mob_encounters e ON e.session_id = s.id AND e.outcome IS NOT NULL "
        "AND e.outcome != 'merged' GROUP BY s.id ORDER BY s.start_time DESC LIMIT ?",
        limit);
}

void HuntTables::delete_hunt_session(const std::string& session_id) {
    auto guard = lock();
    transaction([&] {
        // The detail rows carry only an encounter id, so they are found through mob_encounters.
        // They must go while the encounters still exist, or the subquery would find nothing and
        // leave them behind.
        constexpr std::string_view OWNED =
            " WHERE encounter_id IN (SELECT id FROM mob_encounters WHERE session_id = ?)";
        conn_->run("DELETE FROM encounter_loot_items" + std::string(OWNED), session_id);
        conn_->run("DELETE FROM encounter_combat_lines" + std::string(OWNED), session_id);
        conn_->run("DELETE FROM encounter_tool_stats" + std::string(OWNED), session_id);
        conn_->run("DELETE FROM session_loadouts WHERE session_id = ?", session_id);
        conn_->run("DELETE FROM session_loadout_events WHERE session_id = ?", session_id);
        // Encounters refer to hunts, so they go before the hunts, and the session row goes last.
        conn_->run("DELETE FROM mob_encounters WHERE session_id = ?", session_id);
        conn_->run("DELETE FROM hunts WHERE session_id = ?", session_id);
        conn_->run("DELETE FROM hunt_sessions WHERE id = ?", session_id);
    });
}

// ---- Hunts ---------------------------------------------------------------------------------------

void HuntTables::insert_hunt(const std::string& hunt_id, const std::string& session_id, const std::string& start_time,
                             const std::optional<std::string>& primary_mob,
                             const std::optional<std::string>& location_label) {
    auto guard = lock();
    conn_->run("INSERT INTO hunts (id, session_id, start_time, primary_mob, location_label) VALUES (?, ?, ?, ?, ?)",
               hunt_id, session_id, start_time, primary_mob, location_label);
}

void HuntTables::end_hunt(const std::string& hunt_id, const std::string& end_time, double total_cost) {
    // The total is taken from the caller as it is; recompute_hunt and refresh_hunt_costs are the
    // places that derive it from the stored encounters.
    auto guard = lock();
    conn_->run("UPDATE hunts SET end_time = ?, total_cost = ? WHERE id = ?", end_time, total_cost, hunt_id);
}

std::vector<RowRecord> HuntTables::get_session_hunts(const std::string& session_id) {
    auto guard = lock();
    return conn_->rows("SELECT * FROM hunts WHERE session_id = ? ORDER BY start_time", session_id);
}

// As in get_recent_sessions, the outcome conditions sit in the join, so a hunt with no finished
// encounter still comes back, with zeros.
std::vector<RowRecord> HuntTables::get_session_hunts_with_stats(const std::string& session_id) {
    auto guard = lock();
    return conn_->rows(
        "SELECT h.*, COALESCE(SUM(CASE WHEN e.outcome = 'kill' THEN 1 ELSE 0 END), 0) AS kills, "
        "COALESCE(SUM(e.cost), 0.0) AS total_cost, COALESCE(SUM(e.loot_total_ped), 0.0) AS total_loot "
        "FROM hunts h LEFT JOIN mob_encounters e ON e.hunt_id = h.id AND e.outcome IS NOT NULL "
        "AND e.outcome != 'merged' WHERE h.session_id = ? GROUP BY h.id ORDER BY h.start_time",
        session_id);
}

std::vector<RowRecord> HuntTables::get_hunt_encounters(const std::string& hunt_id) {
    auto guard = lock();
    return conn_->rows("SELECT * FROM mob_encounters WHERE hunt_id = ? ORDER BY start_time", hunt_id);
}

// Moves the encounters of the source hunts into the target, deletes the emptied sources and
// derives the target's figures again. A source id that does not exist passes through without
// effect. With an empty source list only the recomputation runs.
void HuntTables::merge_hunts(const std::string& target_hunt_id, const std::vector<std::string>& source_hunt_ids) {
    auto guard = lock();
    transaction([&] {
        // A target that does not exist fails on the move (the encounters' key), undoing the unit.
        const std::optional<Json> target =
            conn_->first_row("SELECT session_id FROM hunts WHERE id = ?", target_hunt_id);
        // All sources are checked before the first one is moved. The throw leaves the transaction
        // body with nothing changed yet.
        for (const auto& source : source_hunt_ids) {
            const std::optional<Json> row = conn_->first_row("SELECT session_id FROM hunts WHERE id = ?", source);
            if (target && row && (*row)["session_id"] != (*target)["session_id"])
                throw HuntEditRefused("Hunts of different sessions cannot be merged.");
        }
        for (const auto& source : source_hunt_ids) {
            // The target may appear among the sources. Without this skip its encounters would be
            // moved onto themselves and the target row then deleted.
            if (source == target_hunt_id) continue;
            // The encounters move first, since they must not refer to a hunt that is already
            // deleted.
            conn_->run("UPDATE mob_encounters SET hunt_id = ? WHERE hunt_id = ?", target_hunt_id, source);
            conn_->run("DELETE FROM hunts WHERE id = ?", source);
        }
        // Once for all sources, after the last move, so the totals and times cover the complete
        // set.
        recompute_hunt(target_hunt_id);
    });
}

// Creates the new hunt in the old one's session, moves the chosen encounters to it and recomputes
// both. The start time and mob passed in are only starting values: as soon as encounters have
// moved, recompute_hunt replaces them with the earliest start and the first encounter's mob.
void HuntTables::split_hunt(const std::string& hunt_id, const std::string& new_hunt_id,
                            const std::string& new_hunt_start_time, const std::vector<std::string>& encounter_ids,
                            const std::optional<std::string>& primary_mob) {
    auto guard = lock();
    transaction([&] {
        // An unknown hunt inserts nothing, so moving the encounters to the new id then fails.
        // The new hunt ends when the old one has ended: it holds the old hunt's later encounters.
        conn_->run(
            "INSERT INTO hunts (id, session_id, start_time, end_time, primary_mob) "
            "SELECT ?, session_id, ?, end_time, ? FROM hunts WHERE id = ?",
            new_hunt_id, new_hunt_start_time, primary_mob, hunt_id);
        // The head ends in "WHERE id", and run_for_ids adds the IN list to it. The new hunt row
        // has to exist by now because the encounters refer to it.
        run_for_ids(*conn_, "UPDATE mob_encounters SET hunt_id = ? WHERE id", new_hunt_id, encounter_ids);
        recompute_hunt(hunt_id);
        recompute_hunt(new_hunt_id);
    });
}

// Takes no lock and opens no transaction; merge_hunts and split_hunt call it with both in place.
// COALESCE around the outcome matters because NULL <> 'merged' is NULL in SQL, which would drop
// encounters that have no outcome yet. The filter applies to the cost alone: start, end and mob
// look at merged encounters too. MAX skips NULL, so an ended hunt with an unfinished encounter
// takes the latest end that is known. Equal start times are settled by id, which keeps the chosen
// mob stable.
void HuntTables::recompute_hunt(const std::string& hunt_id) {
    // Cost counts what the engine's hunt totals count (merged encounters' figures live in the
    // encounter they were merged into); the primary mob is the first encounter's, as when the
    // engine starts a hunt. A hunt without encounters keeps its start and mob; an open hunt stays open.
    conn_->run(
        "UPDATE hunts SET "
        "total_cost = (SELECT COALESCE(SUM(cost), 0) FROM mob_encounters e WHERE e.hunt_id = hunts.id "
        "  AND COALESCE(e.outcome, '') <> 'merged'), "
        "start_time = COALESCE((SELECT MIN(start_time) FROM mob_encounters e WHERE e.hunt_id = hunts.id), "
        "  start_time), "
        "end_time = CASE WHEN end_time IS NULL THEN NULL ELSE COALESCE((SELECT MAX(end_time) FROM mob_encounters e "
        "  WHERE e.hunt_id = hunts.id), end_time) END, "
        "primary_mob = COALESCE((SELECT mob_name FROM mob_encounters e WHERE e.hunt_id = hunts.id "
        "  ORDER BY start_time, id LIMIT 1), primary_mob) "
        "WHERE id = ?",
        hunt_id);
}

// Changes the encounter's row alone. The stored cost, times and mob of the two hunts stay as they
// were, unlike after merge_hunts or split_hunt.
void HuntTables::update_encounter_hunt(const std::string& encounter_id, const std::string& hunt_id) {
    auto guard = lock();
    conn_->run("UPDATE mob_encounters SET hunt_id = ? WHERE id = ?", hunt_id, encounter_id);
}

// ---- Encounters and their details ----------------------------------------------------------------

void HuntTables::insert_mob_encounter(const std::string& encounter_id, const std::string& session_id,
                                      const std::string& mob_name, const std::string& mob_name_source,
                                      const std::string& start_time, const std::optional<std::string>& hunt_id) {
    // Writes only what is known when an encounter starts. Its end_time is not set, and that is how
    // delete_partial_encounters later tells an unfinished encounter.
    auto guard = lock();
    conn_->run(
        "INSERT INTO mob_encounters (id, session_id, mob_name, mob_name_source, start_time, hunt_id) "
        "VALUES (?, ?, ?, ?, ?, ?)",
        encounter_id, session_id, mob_name, mob_name_source, start_time, hunt_id);
}

// Touches just the columns named in values, while write_encounter_figures overwrites the full set
// of figures.
void HuntTables::update_mob_encounter(const std::string& encounter_id, const Json& values) {
    update_columns("mob_encounters", "id", encounter_id, values);
}

namespace {

// Binds the figures from the index on, in the order both statements below list their columns; returns
// the last index bound.
int bind_figures(sqlite::Statement& stmt, int i, const EncounterFigures& f) {
    // Binds 25 values, each one place after the last. The order here, in the UPDATE and in the
    // INSERT must agree; a figure added to one has to be added to all three at the same position.
    stmt.bind_static(++i, f.hunt_id);
    stmt.bind_static(++i, f.end_time);
    stmt.bind_static(++i, f.mob_name);
    stmt.bind_static(++i, f.mob_name_source);
    stmt.bind(++i, f.mob_id);
    stmt.bind(++i, f.damage_dealt);
    stmt.bind(++i, f.damage_taken);
    stmt.bind(++i, f.heals_received);
    stmt.bind(++i, f.loot_total_ped);
    stmt.bind(++i, f.shots_fired);
    stmt.bind(++i, f.critical_hits);
    stmt.bind(++i, f.cost);
    stmt.bind(++i, f.confidence);
    stmt.bind(++i, f.player_avoids);
    stmt.bind(++i, f.target_avoids);
    stmt.bind(++i, f.mob_misses);
    stmt.bind(++i, f.deflects);
    stmt.bind(++i, f.blocks);
    stmt.bind_static(++i, f.outcome);
    stmt.bind(++i, f.death_count);
    stmt.bind_static(++i, f.killed_by_mob);
    stmt.bind(++i, f.is_open_ended);
    stmt.bind(++i, f.is_shared_loot);
    stmt.bind_static(++i, f.merged_into);
    stmt.bind_static(++i, f.merged_from);
    return i;
}

}  // namespace

// Replaces all figures of an existing encounter at once, so f must be complete: a field left at
// its default overwrites the stored value. The session and the start time are not part of the
// statement and stay as inserted.
void HuntTables::write_encounter_figures(const std::string& encounter_id, const EncounterFigures& f) {
    auto guard = lock();
    auto stmt = conn_->prepare(
        "UPDATE mob_encounters SET hunt_id = ?, end_time = ?, mob_name = ?, mob_name_source = ?, mob_id = ?, "
        "damage_dealt = ?, damage_taken = ?, heals_received = ?, loot_total_ped = ?, shots_fired = ?, "
        "critical_hits = ?, cost = ?, confidence = ?, player_avoids = ?, target_avoids = ?, mob_misses = ?, "
        "deflects = ?, blocks = ?, outcome = ?, death_count = ?, killed_by_mob = ?, is_open_ended = ?, "
        "is_shared_loot = ?, merged_into = ?, merged_from = ? WHERE id = ?");
    // Starting from 0, the figures take parameters 1 to 25, which leaves 26 for the id in the
    // WHERE clause.
    const int i = bind_figures(stmt, 0, f);
    stmt.bind_static(i + 1, encounter_id);
    stmt.run();
}

// Stores an encounter and its figures in a single statement, for one that has no row yet. It gives
// the same row as insert_mob_encounter followed by write_encounter_figures.
void HuntTables::insert_mob_encounter_with_figures(const std::string& encounter_id, const std::string& session_id,
                                                   const std::string& start_time, const EncounterFigures& f) {
    auto guard = lock();
    auto stmt = conn_->prepare(
        "INSERT INTO mob_encounters (id, session_id, start_time, hunt_id, end_time, mob_name, mob_name_source, "
        "mob_id, damage_dealt, damage_taken, heals_received, loot_total_ped, shots_fired, critical_hits, cost, "
        "confidence, player_avoids, target_avoids, mob_misses, deflects, blocks, outcome, death_count, "
        "killed_by_mob, is_open_ended, is_shared_loot, merged_into, merged_from) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    stmt.bind_static(1, encounter_id);
    stmt.bind_static(2, session_id);
    stmt.bind_static(3, start_time);
    // The three values above fill parameters 1 to 3, so the figures run from 4 to 28.
    bind_figures(stmt, 3, f);
    stmt.run();
}

std::vector<RowRecord> HuntTables::get_session_encounters(const std::string& session_id) {
    auto guard = lock();
    return conn_->rows("SELECT * FROM mob_encounters WHERE session_id = ? ORDER BY start_time", session_id);
}

// Removes the encounters of a session that never got an end time, with their details, and returns
// how many there were. Ended encounters and the hunts themselves are left alone.
std::int64_t HuntTables::delete_partial_encounters(const std::string& session_id) {
    auto guard = lock();
    std::int64_t removed = 0;
    transaction([&] {
        // Counted inside the transaction and under the same lock as the deletes, so the number
        // returned matches the rows removed.
        removed =
            conn_
                ->int_value("SELECT COUNT(*) FROM mob_encounters WHERE session_id = ? AND end_time IS NULL", session_id)
                .value_or(0);
        // Leaves only the lambda; the method still goes on to return 0.
        if (removed == 0) return;
        constexpr std::string_view PARTIAL =
            " WHERE encounter_id IN (SELECT id FROM mob_encounters WHERE session_id = ? AND end_time IS NULL)";
        // Details first, for the same reason as in delete_hunt_session: the subquery needs the
        // encounter rows to find them.
        conn_->run("DELETE FROM encounter_loot_items" + std::string(PARTIAL), session_id);
        conn_->run("DELETE FROM encounter_tool_stats" + std::string(PARTIAL), session_id);
        conn_->run("DELETE FROM encounter_combat_lines" + std::string(PARTIAL), session_id);
        conn_->run("DELETE FROM mob_encounters WHERE session_id = ? AND end_time IS NULL", session_id);
    });
    return removed;
}

void HuntTables::upsert_encounter_tool_stat(const std::string& encounter_id, const std::string& tool_name,
                                            std::int64_t shots_delta, double damage_delta, std::int64_t crits_delta) {
    // One lock hold: two threads adding to the same tool cannot both insert.
    auto guard = lock();
    // Adds the deltas to the stored row and learns from the number of changed rows whether there
    // was one. With 10 shots stored and a delta of 3 the row holds 13. If there is no row, 0 comes
    // back and the deltas become the first values.
    std::int64_t updated = conn_->update(
        "UPDATE encounter_tool_stats SET shots_fired = shots_fired + ?, damage_dealt = damage_dealt + ?, "
        "critical_hits = critical_hits + ? WHERE encounter_id = ? AND tool_name = ?",
        shots_delta, damage_delta, crits_delta, encounter_id, tool_name);
    if (updated == 0)
        conn_->run(
            "INSERT INTO encounter_tool_stats (encounter_id, tool_name, shots_fired, damage_dealt, critical_hits) "
            "VALUES (?, ?, ?, ?, ?)",
            encounter_id, tool_name, shots_delta, damage_delta, crits_delta);
}

// Takes totals, not deltas, and does not look for an existing row; upsert_encounter_tool_stat is
// the one that adds to a row.
void HuntTables::insert_encounter_tool_stat(const std::string& encounter_id, const std::string& tool_name,
                                            std::int64_t shots_fired, double damage_dealt, std::int64_t critical_hits) {
    auto guard = lock();
    conn_->run(
        "INSERT INTO encounter_tool_stats (encounter_id, tool_name, shots_fired, damage_dealt, critical_hits) "
        "VALUES (?, ?, ?, ?, ?)",
        encounter_id, tool_name, shots_fired, damage_dealt, critical_hits);
}

std::vector<RowRecord> HuntTables::get_encounter_tool_stats(const std::string& encounter_id) {
    auto guard = lock();
    return conn_->rows("SELECT * FROM encounter_tool_stats WHERE encounter_id = ? ORDER BY damage_dealt DESC",
                       encounter_id);
}

// ---- Combat lines --------------------------------------------------------------------------------

namespace {

// Lines of one stored row at most: a part of an encounter's lines is read and written whole.
constexpr std::size_t COMBAT_LINES_PER_PART = 4096;

// The packed parts of an encounter, in order: (part number, packed lines).
std::vector<std::pair<std::int64_t, std::string>> stored_parts(sqlite::Connection& conn,
                                                               const std::string& encounter_id) {
    // Everything is read into memory before the function returns, so a caller can write to the
    // same table while going through the parts. The blob is copied into a string because SQLite's
    // pointer to it does not outlive the next step.
    std::vector<std::pair<std::int64_t, std::string>> parts;
    auto stmt = conn.prepare("SELECT part, lines FROM encounter_combat_lines WHERE encounter_id = ? ORDER BY part");
    stmt.bind_static(1, encounter_id);
    while (stmt.step()) parts.emplace_back(stmt.int_at(0), std::string(stmt.blob_at(1)));
    return parts;
}

// Lines are packed inside a blob, so no index of the table can see their ids. The uniqueness check
// is therefore made in code, and a duplicate is reported in the form of a SQLite constraint error.
[[noreturn]] void refuse_line(const std::string& id) {
    throw IntegrityError(SQLITE_CONSTRAINT, "UNIQUE constraint failed: combat line " + id);
}

// Refuses lines whose id is among the known ones or another line's; adds theirs to the known.
void check_new_ids(std::unordered_set<std::string_view>& known, const std::vector<CombatLine>& lines) {
    // known holds views, not copies, so the lines behind it must stay alive and unmoved while the
    // set is in use. Because each id is added as it is checked, two equal ids within the new lines
    // are caught as well.
    for (const CombatLine& line : lines)
        if (!known.insert(line.id).second) refuse_line(line.id);
}

void insert_parts(sqlite::Connection& conn, const std::string& encounter_id, std::int64_t first_part,
                  const std::vector<CombatLine>& lines) {
    // One statement serves all parts. A list of 10,000 lines becomes parts of 4096, 4096 and 1808
    // lines, numbered from first_part on.
    auto stmt = conn.prepare("INSERT INTO encounter_combat_lines (encounter_id, part, lines) VALUES (?, ?, ?)");
    std::int64_t part = first_part;
    for (std::size_t start = 0; start < lines.size(); start += COMBAT_LINES_PER_PART) {
        const std::size_t n = std::min(COMBAT_LINES_PER_PART, lines.size() - start);
        // When everything fits in one part, the list is packed directly; only a split list pays
        // for copying its slice.
        const std::string packed =
            n == lines.size()
                ? pack_combat_lines(lines)
                : pack_combat_lines(std::vector<CombatLine>(lines.begin() + static_cast<std::ptrdiff_t>(start),
                                                            lines.begin() + static_cast<std::ptrdiff_t>(start + n)));
        stmt.bind_static(1, encounter_id);
        stmt.bind(2, part++);
        stmt.bind_blob_static(3, packed);
        stmt.run();
        // SQLite refuses new bindings on a statement that has run and was not reset, so the next
        // part depends on this call.
        stmt.reset();
    }
}

// Optional fields that are absent are written as null, so the rows have the same keys whatever the
// kind of event.
Json combat_row(const std::string& encounter_id, const CombatLine& line) {
    Json row = Json::object();
    row["id"] = line.id;
    row["encounter_id"] = encounter_id;
    row["timestamp"] = line.time_text();
    row["event_type"] = line.event_type;
    row["amount"] = line.amount ? Json(*line.amount) : Json(nullptr);
    row["tool_name"] = line.tool_name ? Json(*line.tool_name) : Json(nullptr);
    row["tool_source"] = line.tool_source ? Json(*line.tool_source) : Json(nullptr);
    row["inferred_confidence"] = line.confidence ? Json(*line.confidence) : Json(nullptr);
    return row;
}

}  // namespace

void HuntTables::insert_combat_event_detail(const std::string& event_id, const std::string& encounter_id,
                                            const std::string& timestamp, const std::string& event_type, double amount,
                                            const std::optional<std::string>& tool_name,
                                            const std::optional<std::string>& tool_source, double confidence) {
    // Wraps the single event in a line and hands it to the batch insert, so the id check and part
    // numbering live in one place. The timestamp is stored as text and time is not set, a case
    // get_encounter_combat_events allows for.
    CombatLine line;
    line.id = event_id;
    line.timestamp = timestamp;
    line.event_type = event_type;
    line.amount = amount;
    line.tool_name = tool_name;
    line.tool_source = tool_source;
    line.confidence = confidence;
    insert_combat_event_details(encounter_id, {line});
}

// Appends lines as new parts after the stored ones; a last part that is not full is not topped up.
// Setting first_lines is a promise that the encounter has no stored lines: the read is skipped,
// numbering starts at 0 and ids are compared only within the new lines. The refusal of a duplicate
// comes before the first write, so a refused batch stores nothing.
void HuntTables::insert_combat_event_details(const std::string& encounter_id, const std::vector<CombatLine>& lines,
                                             bool first_lines) {
    if (lines.empty()) return;
    // Held from reading the last part number to writing the new parts, so two threads cannot
    // choose the same number.
    auto guard = lock();
    std::int64_t next_part = 0;
    std::vector<std::pair<std::int64_t, std::string>> parts;
    std::vector<std::vector<CombatLine>> stored;
    if (!first_lines) {
        parts = stored_parts(*conn_, encounter_id);
        for (const auto& [part, packed] : parts) stored.push_back(unpack_combat_lines(packed));
        // Parts come back in ascending order, so the last one has the highest number: after parts
        // 0 and 1 the next is 2.
        if (!parts.empty()) next_part = parts.back().first + 1;
    }
    // The set views the ids inside stored and lines. It is filled only after stored is complete,
    // and neither is changed while the set is in use.
    std::unordered_set<std::string_view> known;
    for (const auto& part_lines : stored)
        for (const CombatLine& line : part_lines) known.insert(line.id);
    check_new_ids(known, lines);
    // One statement a part (one part for any encounter's usual count): no unit of its own needed
    // unless there are several.
    if (lines.size() <= COMBAT_LINES_PER_PART) insert_parts(*conn_, encounter_id, next_part, lines);
    else unit([&] { insert_parts(*conn_, encounter_id, next_part, lines); });
}

// Reassigns one combat line to another tool. The line sits inside a packed part, so parts are
// unpacked in order until one holds the id, and that part alone is packed again and written back.
// An id that is not found changes nothing and raises no error.
void HuntTables::update_combat_event_tool(const std::string& encounter_id, const std::string& event_id,
                                          const std::optional<std::string>& tool_name,
                                          const std::optional<std::string>& tool_source, double confidence) {
    auto guard = lock();
    for (auto& [part, packed] : stored_parts(*conn_, encounter_id)) {
        std::vector<CombatLine> lines = unpack_combat_lines(packed);
        bool changed = false;
        for (CombatLine& line : lines) {
            // Tool, source and confidence are replaced together; the amount, time and type of the
            // line are kept.
            if (line.id != event_id) continue;
            line.tool_name = tool_name;
            line.tool_source = tool_source;
            line.confidence = confidence;
            changed = true;
        }
        if (!changed) continue;
        const std::string repacked = pack_combat_lines(lines);
        auto stmt = conn_->prepare("UPDATE encounter_combat_lines SET lines = ? WHERE encounter_id = ? AND part = ?");
        stmt.bind_blob_static(1, repacked);
        stmt.bind_static(2, encounter_id);
        stmt.bind(3, part);
        stmt.run();
        // Line ids are unique within an encounter, as checked on insert, so the remaining parts
        // need no look.
        return;
    }
}

// Returns the lines in the order they were stored, by part and then by place within the part,
// which need not be time order.
std::vector<CombatLine> HuntTables::get_encounter_combat_lines(const std::string& encounter_id) {
    auto guard = lock();
    std::vector<CombatLine> lines;
    for (const auto& [part, packed] : stored_parts(*conn_, encounter_id)) {
        auto part_lines = unpack_combat_lines(packed);
        lines.insert(lines.end(), std::make_move_iterator(part_lines.begin()),
                     std::make_move_iterator(part_lines.end()));
    }
    return lines;
}

std::vector<RowRecord> HuntTables::get_encounter_combat_events(const std::string& encounter_id) {
    // The lock is taken and released inside this call; sorting and building the rows then work on
    // a local copy.
    std::vector<CombatLine> lines = get_encounter_combat_lines(encounter_id);
    for (CombatLine& line : lines) {
        if (!line.time) continue;
        // Lines may carry a parsed time or only a text. Writing the time out as text gives the
        // sort below one field it can compare for all of them.
        line.timestamp = line.time_text();
        line.time.reset();
    }
    // Compares timestamps as text, so time order relies on one uniform format. Lines with equal
    // timestamps keep their stored order.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const CombatLine& a, const CombatLine& b) { return a.timestamp < b.timestamp; });
    std::vector<RowRecord> rows;
    rows.reserve(lines.size());
    for (const CombatLine& line : lines) rows.push_back(combat_row(encounter_id, line));
    return rows;
}

void HuntTables::insert_encounter_loot_items(const std::string& encounter_id,
                                             const std::vector<EncounterLootItem>& items) {
    // An empty list adds nothing and leaves the stored items alone, whereas
    // replace_encounter_loot_items treats it as a request to clear them.
    if (items.empty()) return;
    auto guard = lock();
    unit([&] { insert_loot(*conn_, encounter_id, items); });
}

void HuntTables::replace_encounter_loot_items(const std::string& encounter_id,
                                              const std::vector<EncounterLootItem>& items) {
    auto guard = lock();
    // The delete and the inserts form one transaction, so a failed insert does not cost the
    // encounter its old loot. The delete comes first, which also makes the numbering in
    // insert_loot start again at 1.
    transaction([&] {
        conn_->run("DELETE FROM encounter_loot_items WHERE encounter_id = ?", encounter_id);
        insert_loot(*conn_, encounter_id, items);
    });
}

std::vector<RowRecord> HuntTables::get_encounter_loot_items(const std::string& encounter_id) {
    auto guard = lock();
    // Ordered by value, not by the number given on insert, so the order of the drops has to be
    // taken from the id column.
    return conn_->rows("SELECT * FROM encounter_loot_items WHERE encounter_id = ? ORDER BY value_ped DESC",
                       encounter_id);
}

// ---- Loadout snapshots and loadout events --------------------------------------------------------

std::int64_t HuntTables::insert_session_loadout(const std::string& session_id, const std::string& timestamp,
                                                const std::string& loadout_data,
                                                const std::optional<std::string>& weapon_name, double cost_per_shot,
                                                double damage_min, double damage_max, const std::string& source,
                                                double crit_damage) {
    // Held until the row id has been read. SQLite keeps the last id per connection, so an insert
    // by another thread in between would hand this caller the wrong one.
    auto guard = lock();
    conn_->run(
        "INSERT INTO session_loadouts (session_id, timestamp, loadout_data, weapon_name, cost_per_shot, damage_min, "
        "damage_max, source, crit_damage) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        session_id, timestamp, loadout_data, weapon_name, cost_per_shot, damage_min, damage_max, source, crit_damage);
    return conn_->last_insert_rowid();
}

void HuntTables::update_session_loadout(std::int64_t snapshot_id, const Json& values) {
    update_columns("session_loadouts", "id", snapshot_id, values);
}

std::vector<RowRecord> HuntTables::get_session_loadouts(const std::string& session_id) {
    auto guard = lock();
    return conn_->rows("SELECT * FROM session_loadouts WHERE session_id = ? ORDER BY timestamp", session_id);
}

// Latest by timestamp, not by row id, so a snapshot added afterwards with an earlier time does not
// take its place.
std::optional<RowRecord> HuntTables::get_latest_session_loadout(const std::string& session_id) {
    auto guard = lock();
    return conn_->first_row("SELECT * FROM session_loadouts WHERE session_id = ? ORDER BY timestamp DESC LIMIT 1",
                            session_id);
}

std::int64_t HuntTables::insert_loadout_event(const std::string& session_id, const std::string& timestamp,
                                              const std::string& event_type, const LoadoutEventDetails& d) {
    // The guard covers the insert and the id read together, as in insert_session_loadout. The
    // anchor columns are not named here; insert_anchored_loadout_event is the variant that fills
    // them.
    auto guard = lock();
    conn_->run(
        "INSERT INTO session_loadout_events (session_id, timestamp, event_type, description, loadout_data, "
        "enhancer_delta, tool_name, cost_per_shot, damage_min, damage_max) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        session_id, timestamp, event_type, d.description, d.loadout_data, d.enhancer_delta, d.tool_name,
        d.cost_per_shot, d.damage_min, d.damage_max);
    return conn_->last_insert_rowid();
}

// Stores an event tied to a place in the session through anchor_kind and, where there is one, an
// encounter id. It carries no loadout data, cost or damage range.
std::int64_t HuntTables::insert_anchored_loadout_event(const std::string& session_id, const std::string& timestamp,
                                                       const std::string& event_type, const std::string& anchor_kind,
                                                       const std::optional<std::string>& anchor_encounter_id,
                                                       const std::optional<std::string>& description,
                                                       const std::optional<std::string>& enhancer_delta,
                                                       const std::optional<std::string>& tool_name) {
    auto guard = lock();
    conn_->run(
        "INSERT INTO session_loadout_events (session_id, timestamp, event_type, description, enhancer_delta, "
        "tool_name, anchor_encounter_id, anchor_kind) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        session_id, timestamp, event_type, description, enhancer_delta, tool_name, anchor_encounter_id, anchor_kind);
    return conn_->last_insert_rowid();
}

std::vector<RowRecord> HuntTables::get_session_loadout_events(const std::string& session_id) {
    auto guard = lock();
    return conn_->rows("SELECT * FROM session_loadout_events WHERE session_id = ? ORDER BY timestamp", session_id);
}

// The presence of an anchor_kind marks an anchored event; the encounter id cannot serve for that
// because it may be absent.
std::vector<RowRecord> HuntTables::get_anchored_loadout_events(const std::string& session_id) {
    auto guard = lock();
    return conn_->rows(
        "SELECT * FROM session_loadout_events WHERE session_id = ? AND anchor_kind IS NOT NULL ORDER BY timestamp",
        session_id);
}

void HuntTables::update_loadout_event(std::int64_t event_id, const Json& values) {
    update_columns("session_loadout_events", "id", event_id, values);
}

void HuntTables::delete_loadout_event(std::int64_t event_id) {
    auto guard = lock();
    conn_->run("DELETE FROM session_loadout_events WHERE id = ?", event_id);
}

// ---- Pricing again ------------------------------------------------------------------------------

std::vector<StoredShot> HuntTables::get_encounter_shots(const std::vector<std::string>& encounter_ids) {
    // Each shot returned names its encounter by position in encounter_ids, not by id. The result
    // is ordered by that position and, within an encounter, by the stored order of the lines.
    std::vector<StoredShot> shots;
    std::vector<CombatShotLine> lines;
    auto guard = lock();
    for (std::size_t start = 0; start < encounter_ids.size(); start += sqlite::IN_LIST_CHUNK) {
        const std::size_t n = std::min(sqlite::IN_LIST_CHUNK, encounter_ids.size() - start);
        std::unordered_map<std::string_view, std::size_t> place;
        // Maps an id back to its position in the full list, hence start + i. The keys are views
        // into encounter_ids, which outlives the map. If an id is repeated within a chunk, emplace
        // keeps the first position.
        for (std::size_t i = 0; i < n; ++i) place.emplace(encounter_ids[start + i], start + i);
        auto stmt = conn_->prepare("SELECT encounter_id, lines FROM encounter_combat_lines WHERE encounter_id IN (" +
                                   sqlite::placeholders(n) + ") ORDER BY encounter_id, part");
        for (std::size_t i = 0; i < n; ++i) stmt.bind(static_cast<int>(i + 1), encounter_ids[start + i]);
        // Marks where this chunk's shots begin, so that only they are sorted below.
        const std::size_t first = shots.size();
        while (stmt.step()) {
            const auto it = place.find(stmt.text_at(0));
            if (it == place.end()) continue;
            // One buffer serves all rows, so it is emptied before the next part is unpacked.
            lines.clear();
            unpack_combat_shots(stmt.blob_at(1), lines);
            // A line without an amount counts as 0.0. The tool name is moved out, which is fine
            // because the buffer is cleared before its next use.
            for (auto& line : lines)
                shots.push_back(
                    StoredShot{it->second, line.critical, line.amount.value_or(0.0), std::move(line.tool_name)});
        }
        // Rows arrive ordered by id text, not in the caller's order. For the ids "b", "a" the
        // shots of "a" come first with position 1, and the sort puts those of "b", position 0,
        // ahead of them. Being stable, it keeps the line order within an encounter. Sorting chunk
        // by chunk is enough since later chunks hold only higher positions.
        std::stable_sort(shots.begin() + static_cast<std::ptrdiff_t>(first), shots.end(),
                         [](const StoredShot& a, const StoredShot& b) { return a.encounter < b.encounter; });
    }
    return shots;
}

// Derives the cost of the session's ended hunts from their encounters again, for use after
// encounter costs have changed. IS NOT treats NULL as an ordinary value, so an encounter without
// an outcome is counted, as in recompute_hunt. Open hunts are skipped; end_hunt writes their total
// when they end. A hunt without encounters gets 0.0.
void HuntTables::refresh_hunt_costs(const std::string& session_id) {
    auto guard = lock();
    conn_->run(
        "UPDATE hunts SET total_cost = (SELECT COALESCE(SUM(e.cost), 0.0) FROM mob_encounters e WHERE e.hunt_id = "
        "hunts.id AND e.outcome IS NOT 'merged') WHERE session_id = ? AND end_time IS NOT NULL",
        session_id);
}

void HuntTables::set_session_no_cost_data(const std::string& session_id, bool no_cost_data) {
    // The flag is stored as the integer 1 or 0, so queries can compare it as a number.
    update_columns("hunt_sessions", "id", session_id, Json{{"no_cost_data", no_cost_data ? 1 : 0}});
}

}  // namespace quillane
