// Skills, local-first: every gain from the chat log, hourly and daily sums of them for long chart
// spans, the latest known points of each skill with a flag for values not yet sent, their history,
// and the user's goals.
#include "skills/skill_store.h"

#include <cmath>

#include <fmt/format.h>

#include "core/logging.h"
#include "core/store/sqlite_connection.h"

namespace quillane {
namespace {

// The SQL in refresh_skill_rollups spells 3600 and 86400 out again, so a change here must be made
// there too, or reads would look for bucket times the tables do not hold.
constexpr std::int64_t HOUR = 3600;
constexpr std::int64_t DAY = 86'400;
constexpr std::int64_t WEEK = 604'800;

std::int64_t floor_to(std::int64_t value, std::int64_t step) {
    std::int64_t q = value / step;
    // C++ division cuts toward zero, so a negative value off the grid needs one step more: -1 with
    // step 3600 gives q = 0, then -1, and returns -3600, while 7300 gives q = 2 and returns 7200.
    if (value % step != 0 && value < 0) --q;
    return q * step;
}

// Which table answers a span, and the range of its key column.
struct SeriesSource {
    // These names are formatted straight into SQL text, which cannot bind names, so they must stay
    // literals from series_source.
    const char* table;
    const char* ts_column;
    const char* amount_column;
    // Rounded down for the summed tables; otherwise the bucket that from_ts falls inside would be
    // left out, as its key lies before from_ts.
    std::int64_t from;
};

// From 100000 to 200000 is 100000 seconds, at least a day but below a week, so hourly sums are
// read from floor_to(100000, 3600) = 97200. The whole first bucket counts, with gains shortly
// before from_ts. An end before the start gives a negative span, which reads raw gains and matches
// no row.
SeriesSource series_source(std::int64_t from_ts, std::int64_t to_ts) {
    std::int64_t span = to_ts - from_ts;
    if (span < DAY) return {"skill_gains", "ts", "amount", from_ts};
    if (span < WEEK) return {"skill_gains_hourly", "hour_ts", "total_amount", floor_to(from_ts, HOUR)};
    return {"skill_gains_daily", "day_ts", "total_amount", floor_to(from_ts, DAY)};
}

// Reads by column position, so the SELECT in get_active_goals must keep this order. start_value
// and completed_at go through value_at because both can be null: add_goal may get no start value
// and sets no completion time.
Json goal_from(const sqlite::Statement& stmt) {
    Json goal = Json::object();
    goal["id"] = stmt.int_at(0);
    goal["goal_type"] = stmt.text_at(1);
    goal["target_name"] = stmt.text_at(2);
    goal["target_value"] = stmt.real_at(3);
    goal["start_value"] = stmt.value_at(4);
    goal["created_at"] = stmt.text_at(5);
    goal["completed_at"] = stmt.value_at(6);
    goal["sort_order"] = stmt.int_at(7);
    return goal;
}

// Per skill, the sum of the gains a one-parameter query selects.
std::map<std::int64_t, double> summed_gains(sqlite::Connection& conn, std::string_view sql, std::int64_t ts) {
    // The query must yield skill_id and then the sum, and the caller must hold the lock. A skill
    // without a matching gain has no entry, rather than one of 0.
    auto stmt = conn.prepare(sql);
    stmt.bind_all(ts);
    std::map<std::int64_t, double> out;
    while (stmt.step()) out[stmt.int_at(0)] = stmt.real_at(1);
    return out;
}

}  // namespace

std::optional<double> skill_points_from_json(const Json& value) {
    if (value.is_number()) return value.get<double>();
    if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        try {
            std::size_t used = 0;
            // stod stops at the first character it cannot use, so the rest is checked: "12.5 " has
            // used = 4, steps over the space and passes, while "12abc" stops at 2 and is refused.
            // Empty text or a number out of range makes stod throw, which ends in nullopt too.
            double parsed = std::stod(text, &used);
            while (used < text.size() && std::isspace(static_cast<unsigned char>(text[used]))) ++used;
            if (used == text.size()) return parsed;
        } catch (const std::exception&) {
        }
    }
    return std::nullopt;
}

// The bound is inclusive here and exclusive in get_skill_gains_before, so for one time the two
// split the stored gains with no gain in both or in neither.
std::map<std::int64_t, double> SkillStore::get_skill_gains_since(std::int64_t since_ts) {
    auto guard = lock();
    return summed_gains(*conn_, "SELECT skill_id, SUM(amount) FROM skill_gains WHERE ts >= ? GROUP BY skill_id",
                        since_ts);
}

std::map<std::int64_t, double> SkillStore::get_skill_gains_before(std::int64_t before_ts) {
    auto guard = lock();
    return summed_gains(*conn_, "SELECT skill_id, SUM(amount) FROM skill_gains WHERE ts < ? GROUP BY skill_id",
                        before_ts);
}

std::vector<SkillGainPoint> SkillStore::get_skill_gains_raw(std::int64_t since_ts) {
    auto guard = lock();
    auto stmt = conn_->prepare("SELECT ts, skill_id, amount FROM skill_gains WHERE ts >= ? ORDER BY ts");
    stmt.bind_all(since_ts);
    std::vector<SkillGainPoint> out;
    while (stmt.step()) out.push_back({stmt.int_at(0), stmt.int_at(1), stmt.real_at(2)});
    return out;
}

void SkillStore::refresh_skill_rollups() {
    auto guard = lock();
    // Sums and marks change together: a mark saved without its sums would leave gains out, and
    // hourly sums saved without their mark would be added again on the next run.
    transaction([&] {
        conn_->run(
            "INSERT OR IGNORE INTO skill_gains_rollup_state (id, last_hourly_id, last_daily_hour_ts) VALUES (1, 0, 0)");
        auto state =
            conn_->first_row("SELECT last_hourly_id, last_daily_hour_ts FROM skill_gains_rollup_state WHERE id = 1");
        // The marks say what the sums hold already. One that is not a whole number the mark can be
        // (a damaged row, a real out of range) says nothing: the sums are rebuilt from every gain,
        // as adding the gains again on top of them would count them twice.
        auto marks = state ? std::pair{json_whole<std::int64_t>((*state)["last_hourly_id"]),
                                       json_whole<std::int64_t>((*state)["last_daily_hour_ts"])}
                           : std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>{};
        if (!marks.first || !marks.second) {
            get_logger("SkillStore")
                .warning("Skill rollup marks unreadable ({}); rebuilding the hourly and daily sums",
                         state ? state->dump() : std::string("none"));
            conn_->run("DELETE FROM skill_gains_hourly");
            conn_->run("DELETE FROM skill_gains_daily");
            conn_->run("UPDATE skill_gains_rollup_state SET last_hourly_id = 0, last_daily_hour_ts = 0 WHERE id = 1");
            // The steps below work from these local copies, so they must follow the stored reset;
            // with 0 and 0 this same call sums everything again.
            marks = {0, 0};
        }
        std::int64_t last_id = *marks.first;
        std::int64_t last_hour = *marks.second;

        // Hourly step: only the gains above the mark, so each gain is counted once.
        auto max_id = conn_->int_value("SELECT MAX(id) FROM skill_gains WHERE id > ?", last_id);
        if (max_id) {
            // With the mark at 40 and max_id 45, ids 41 to 45 are summed and 45 becomes the mark.
            // A gain at ts 7300 goes to hour 7200; if that row held 1.5 from 3 gains and 0.5 from
            // 2 more arrive, it becomes 2.0 from 5, since the conflict branch adds.
            conn_->run(
                "INSERT INTO skill_gains_hourly (hour_ts, skill_id, total_amount, event_count) "
                "SELECT (ts / 3600) * 3600 AS hour, skill_id, SUM(amount), COUNT(*) FROM skill_gains "
                "WHERE id > ? AND id <= ? GROUP BY hour, skill_id "
                "ON CONFLICT (hour_ts, skill_id) DO UPDATE SET "
                "total_amount = total_amount + excluded.total_amount, event_count = event_count + excluded.event_count",
                last_id, *max_id);
            conn_->run("UPDATE skill_gains_rollup_state SET last_hourly_id = ? WHERE id = 1", *max_id);
        }

        // Daily step: re-sum every day from the one that holds the last rolled-up hour.
        std::int64_t day_start = last_hour == 0 ? 0 : floor_to(last_hour, DAY);
        auto groups = conn_->int_value("SELECT COUNT(*) FROM skill_gains_hourly WHERE hour_ts >= ?", day_start);
        if (groups.value_or(0) > 0) {
            // Unlike the hourly step this replaces the stored sum, because the SELECT covers every
            // stored hour of each day it touches. Adding here would count the hours of the first
            // day twice.
            conn_->run(
                "INSERT INTO skill_gains_daily (day_ts, skill_id, total_amount, event_count) "
                "SELECT (hour_ts / 86400) * 86400 AS day, skill_id, SUM(total_amount), SUM(event_count) "
                "FROM skill_gains_hourly WHERE hour_ts >= ? GROUP BY day, skill_id "
                "ON CONFLICT (day_ts, skill_id) DO UPDATE SET "
                "total_amount = excluded.total_amount, event_count = excluded.event_count",
                day_start);
            // The mark is the newest hour present, which may still grow; the next run starts at
            // the beginning of its day, not after it.
            conn_->run(
                "UPDATE skill_gains_rollup_state SET last_daily_hour_ts = "
                "(SELECT COALESCE(MAX(hour_ts), 0) FROM skill_gains_hourly) WHERE id = 1");
        }
    });
}

std::vector<SkillGainPoint> SkillStore::get_skill_gains_timeseries(
    const std::optional<std::vector<std::int64_t>>& skill_ids, std::int64_t from_ts,
    std::optional<std::int64_t> to_ts) {
    std::int64_t to =
        to_ts ? *to_ts : std::chrono::duration_cast<std::chrono::seconds>(now().time_since_epoch()).count();
    SeriesSource source = series_source(from_ts, to);
    // Only names from series_source are formatted in; times and ids are bound. Both ends are
    // inclusive, and for sums the key is the bucket's start, so a bucket that begins at or before
    // the end counts whole.
    std::string base = fmt::format("SELECT {0}, skill_id, {1} FROM {2} WHERE {0} >= ? AND {0} <= ?", source.ts_column,
                                   source.amount_column, source.table);
    auto guard = lock();
    std::vector<SkillGainPoint> out;
    auto read = [&](sqlite::Statement& stmt) {
        while (stmt.step()) out.push_back({stmt.int_at(0), stmt.int_at(1), stmt.real_at(2)});
    };
    if (!skill_ids || skill_ids->empty()) {
        auto stmt = conn_->prepare(base + fmt::format(" ORDER BY {}", source.ts_column));
        stmt.bind_all(source.from, to);
        read(stmt);
        return out;
    }
    // Long skill lists are looked up chunk by chunk and merged into one time order.
    const auto& ids = *skill_ids;
    // Each pass takes at most IN_LIST_CHUNK ids and the last one the rest, so a list one longer
    // than that takes two queries.
    for (std::size_t start = 0; start < ids.size(); start += sqlite::IN_LIST_CHUNK) {
        std::size_t n = std::min(sqlite::IN_LIST_CHUNK, ids.size() - start);
        auto stmt = conn_->prepare_fresh(base + " AND skill_id IN (" + sqlite::placeholders(n) + ")" +
                                         fmt::format(" ORDER BY {}", source.ts_column));
        // Placeholders 1 and 2 hold the time range in the base text, so the ids follow from 3 on.
        stmt.bind(1, source.from);
        stmt.bind(2, to);
        for (std::size_t i = 0; i < n; ++i) stmt.bind(static_cast<int>(i + 3), ids[start + i]);
        read(stmt);
    }
    // Each chunk arrives in time order, but the next one starts over from the earliest time. The
    // stable sort keeps rows of equal time in the order they were read.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.ts < b.ts; });
    return out;
}

// Picks its table as get_skill_gains_timeseries does, so from a span of a day on it ranks what
// refresh_skill_rollups has summed so far. Skills without a row in the range are absent, so fewer
// than limit entries may come back.
std::vector<TopSkillEntry> SkillStore::get_top_gaining_skills(std::int64_t from_ts, std::optional<std::int64_t> to_ts,
                                                              int limit) {
    std::int64_t to =
        to_ts ? *to_ts : std::chrono::duration_cast<std::chrono::seconds>(now().time_since_epoch()).count();
    SeriesSource source = series_source(from_ts, to);
    auto guard = lock();
    auto stmt = conn_->prepare(
        fmt::format("SELECT skill_id, SUM({1}) AS total FROM {2} WHERE {0} >= ? AND {0} <= ? GROUP BY skill_id "
                    "ORDER BY total DESC LIMIT ?",
                    source.ts_column, source.amount_column, source.table));
    stmt.bind_all(source.from, to, limit);
    std::vector<TopSkillEntry> out;
    while (stmt.step()) out.push_back({stmt.int_at(0), stmt.real_at(1)});
    return out;
}

std::int64_t SkillStore::count_waiting_skill_gains() {
    auto guard = lock();
    return conn_->int_value("SELECT COUNT(*) FROM skill_gains_by_name").value_or(0);
}

SkillGainSpan SkillStore::get_skill_gain_span() {
    auto guard = lock();
    auto stmt = conn_->prepare("SELECT COUNT(*), MIN(ts), MAX(ts) FROM skill_gains");
    SkillGainSpan span;
    // On an empty table COUNT still returns a row, with 0 and null times; the test keeps the zeros
    // the span starts with instead of reading the nulls.
    if (stmt.step() && stmt.int_at(0) > 0) span = {stmt.int_at(0), stmt.int_at(1), stmt.int_at(2)};
    return span;
}

// updated_at is text, so it is turned into Unix seconds before MAX, which passes over the null
// that unreadable text gives. Values that came in unchanged count too, since
// upsert_local_skill_values renews their time.
std::optional<std::int64_t> SkillStore::get_last_scan_timestamp() {
    auto guard = lock();
    return conn_->int_value("SELECT MAX(CAST(strftime('%s', updated_at) AS INTEGER)) FROM local_skill_values");
}

std::optional<std::int64_t> SkillStore::get_last_sync_timestamp() { return get_last_scan_timestamp(); }

// Compares the incoming values with the stored ones, sorts them into new, changed and unchanged,
// then writes each group. Stored skills that values does not name are left alone.
std::int64_t SkillStore::upsert_local_skill_values(const Json& values, const std::string& source, bool dirty,
                                                   const std::optional<std::string>& imported_at) {
    if (!values.is_object() || values.empty()) return 0;
    std::string stamp = imported_at && !imported_at->empty() ? *imported_at : format_utc_stamp(now());
    const std::int64_t dirty_value = dirty ? 1 : 0;

    struct Entry {
        std::string name;
        double value;
        std::optional<double> old;
    };
    auto guard = lock();
    std::int64_t changed = 0;
    transaction([&] {
        std::map<std::string, double> stored;
        {
            // The block ends this read statement before the writes to the same table begin.
            auto stmt = conn_->prepare("SELECT skill_name, current_points FROM local_skill_values");
            while (stmt.step()) stored[stmt.text_at(0)] = stmt.real_at(1);
        }
        std::vector<Entry> added, updated;
        std::vector<std::string> unchanged;
        for (const auto& [name, raw] : values.items()) {
            auto value = skill_points_from_json(raw);
            if (!value) continue;
            // With 12.5 stored, 12.5000000001 differs by 1e-10 and counts as unchanged, so the
            // stored number stays; 12.6 is a change and takes 12.5 along as its old value. Without
            // the tolerance, tiny floating-point differences would add history rows.
            auto found = stored.find(name);
            if (found == stored.end()) added.push_back({name, *value, std::nullopt});
            else if (std::abs(found->second - *value) > 1e-9) updated.push_back({name, *value, found->second});
            else unchanged.push_back(name);
        }
        // History ids of new values come before those of changed values.
        for (const auto& e : added)
            conn_->run(
                "INSERT INTO local_skill_values (skill_name, current_points, updated_at, dirty) VALUES (?, ?, ?, ?)",
                e.name, e.value, stamp, dirty_value);
        for (const auto& e : added)
            conn_->run(
                "INSERT INTO local_skill_history (imported_at, skill_name, old_value, new_value, source) "
                "VALUES (?, ?, NULL, ?, ?)",
                stamp, e.name, e.value, source);
        for (const auto& e : updated)
            conn_->run(
                "UPDATE local_skill_values SET current_points = ?, updated_at = ?, dirty = ? WHERE skill_name = ?",
                e.value, stamp, dirty_value, e.name);
        for (const auto& e : updated)
            conn_->run(
                "INSERT INTO local_skill_history (imported_at, skill_name, old_value, new_value, source) "
                "VALUES (?, ?, ?, ?, ?)",
                stamp, e.name, e.old, e.value, source);
        // Unchanged values still take the new time and flag, but they get no history row and are
        // not counted in the result.
        for (const auto& name : unchanged)
            conn_->run("UPDATE local_skill_values SET updated_at = ?, dirty = ? WHERE skill_name = ?", stamp,
                       dirty_value, name);
        changed = static_cast<std::int64_t>(added.size() + updated.size());
    });
    return changed;
}

std::map<std::string, double> SkillStore::get_local_skill_values() {
    auto guard = lock();
    auto stmt = conn_->prepare("SELECT skill_name, current_points FROM local_skill_values ORDER BY skill_name");
    std::map<std::string, double> out;
    while (stmt.step()) out[stmt.text_at(0)] = stmt.real_at(1);
    return out;
}

std::map<std::string, double> SkillStore::get_latest_skill_values() { return get_local_skill_values(); }

std::map<std::string, double> SkillStore::get_dirty_local_skill_values() {
    auto guard = lock();
    auto stmt =
        conn_->prepare("SELECT skill_name, current_points FROM local_skill_values WHERE dirty = 1 ORDER BY skill_name");
    std::map<std::string, double> out;
    while (stmt.step()) out[stmt.text_at(0)] = stmt.real_at(1);
    return out;
}

// An empty list clears every flag just as an absent one does, so a caller left with no names must
// skip the call.
void SkillStore::mark_local_skill_values_clean(const std::optional<std::vector<std::string>>& skill_names) {
    auto guard = lock();
    if (!skill_names || skill_names->empty()) {
        conn_->run("UPDATE local_skill_values SET dirty = 0");
        return;
    }
    const auto& names = *skill_names;
    // One transaction over all chunks, so a failure does not leave a long list half cleared.
    transaction([&] {
        for (std::size_t start = 0; start < names.size(); start += sqlite::IN_LIST_CHUNK) {
            std::size_t n = std::min(sqlite::IN_LIST_CHUNK, names.size() - start);
            auto stmt = conn_->prepare_fresh("UPDATE local_skill_values SET dirty = 0 WHERE skill_name IN (" +
                                             sqlite::placeholders(n) + ")");
            for (std::size_t i = 0; i < n; ++i) stmt.bind(static_cast<int>(i + 1), names[start + i]);
            stmt.run();
        }
    });
}

std::vector<Json> SkillStore::get_local_skill_history(const std::optional<std::vector<std::string>>& skill_names,
                                                      const std::optional<std::string>& from_date,
                                                      const std::optional<std::string>& to_date) {
    std::string base =
        "SELECT imported_at, skill_name, new_value, datetime(imported_at) AS sort_key, id FROM local_skill_history "
        "WHERE 1 = 1";
    // datetime() brings both sides to UTC text, so noon at +02:00 compares as 10:00:00. A bare
    // date stands for its midnight, at either end. A row whose time cannot be read compares as
    // null and drops out once a bound is set.
    if (from_date) base += " AND datetime(imported_at) >= datetime(?)";
    if (to_date) base += " AND datetime(imported_at) <= datetime(?)";

    struct Row {
        Json record;
        std::optional<std::string> sort_key;
        std::int64_t id;
    };
    std::vector<Row> rows;
    auto read = [&](sqlite::Statement& stmt) {
        int index = 1;
        if (from_date) stmt.bind(index++, *from_date);
        if (to_date) stmt.bind(index++, *to_date);
        while (stmt.step()) {
            Json record = Json::object();
            record["imported_at"] = stmt.text_at(0);
            record["skill_name"] = stmt.text_at(1);
            record["new_value"] = stmt.real_at(2);
            rows.push_back({std::move(record), stmt.opt_text_at(3), stmt.int_at(4)});
        }
    };

    auto guard = lock();
    // First placeholder after the dates: 1 without bounds, 2 with one, 3 with both. The names must
    // be bound before read is called, because read starts stepping right after it has bound the
    // dates.
    const int name_index = 1 + (from_date ? 1 : 0) + (to_date ? 1 : 0);
    if (!skill_names || skill_names->empty()) {
        auto stmt = conn_->prepare_fresh(base);
        read(stmt);
    } else {
        const auto& names = *skill_names;
        for (std::size_t start = 0; start < names.size(); start += sqlite::IN_LIST_CHUNK) {
            std::size_t n = std::min(sqlite::IN_LIST_CHUNK, names.size() - start);
            auto stmt = conn_->prepare_fresh(base + " AND skill_name IN (" + sqlite::placeholders(n) + ")");
            for (std::size_t i = 0; i < n; ++i) stmt.bind(static_cast<int>(name_index + i), names[start + i]);
            read(stmt);
        }
    }
    // Newest first by the engine's UTC form of the time, then by id; a time it cannot read sorts last.
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        // The keys run from year to second in fixed widths, so comparing text compares time. An
        // empty optional ranks below every value, so under > it goes last. Times within one second
        // are equal here and leave the order to the id.
        if (a.sort_key != b.sort_key) return a.sort_key > b.sort_key;
        return a.id > b.id;
    });
    std::vector<Json> out;
    out.reserve(rows.size());
    for (auto& row : rows) out.push_back(std::move(row.record));
    return out;
}

// Equal sort_order falls back to id, so the order is fixed. complete_goal clears is_active, which
// takes a goal off this list.
std::vector<Json> SkillStore::get_active_goals() {
    auto guard = lock();
    auto stmt = conn_->prepare(
        "SELECT id, goal_type, target_name, target_value, start_value, created_at, completed_at, sort_order "
        "FROM skill_goals WHERE is_active = 1 ORDER BY sort_order, id");
    std::vector<Json> out;
    while (stmt.step()) out.push_back(goal_from(stmt));
    return out;
}

// is_active and sort_order are not given, so the table's defaults apply. The new id is read under
// the same lock as the insert, so an insert by another holder of the lock cannot come between.
std::int64_t SkillStore::add_goal(const std::string& goal_type, const std::string& target_name, double target_value,
                                  std::optional<double> start_value) {
    auto guard = lock();
    conn_->run(
        "INSERT INTO skill_goals (goal_type, target_name, target_value, start_value, created_at) VALUES (?, ?, ?, ?, ?)",
        goal_type, target_name, target_value, start_value, format_utc_stamp(now()));
    return conn_->last_insert_rowid();
}

// Column names come from ALLOWED and not from the keys in values, so input reaches the statement
// only as bound values. {"sort_order": 2, "title": "x"} gives "sort_order = ?" and title is
// ignored.
void SkillStore::update_goal(std::int64_t goal_id, const Json& values) {
    static constexpr const char* ALLOWED[] = {"is_active", "sort_order", "start_value", "completed_at", "target_value"};
    std::string sets;
    std::vector<const Json*> bound;
    if (values.is_object()) {
        for (const char* column : ALLOWED) {
            auto found = values.find(column);
            if (found == values.end()) continue;
            if (!sets.empty()) sets += ", ";
            sets += std::string(column) + " = ?";
            // Kept in the same order as the placeholders in sets; the pointers lead into values,
            // which stays in place during the call.
            bound.push_back(&*found);
        }
    }
    // An UPDATE with nothing after SET would not parse.
    if (sets.empty()) return;
    auto guard = lock();
    auto stmt = conn_->prepare_fresh("UPDATE skill_goals SET " + sets + " WHERE id = ?");
    int index = 0;
    for (const Json* value : bound) stmt.bind(++index, *value);
    stmt.bind(++index, goal_id);
    stmt.run();
}

void SkillStore::delete_goal(std::int64_t goal_id) {
    auto guard = lock();
    conn_->run("DELETE FROM skill_goals WHERE id = ?", goal_id);
}

// The row stays, with its completion time; update_goal accepts both columns and can undo this.
void SkillStore::complete_goal(std::int64_t goal_id) {
    auto guard = lock();
    conn_->run("UPDATE skill_goals SET completed_at = ?, is_active = 0 WHERE id = ?", format_utc_stamp(now()), goal_id);
}

}  // namespace quillane
