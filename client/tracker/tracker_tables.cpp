/*
 * Translates between JSON records and the rows of two SQLite tables, one for missions and one for
 * custom dailies. The list functions read a table in sort order or replace its contents inside one
 * transaction; the others upsert or delete a single row by id. Missing fields get defaults while
 * values are bound, but a record without an id throws. A custom daily's id is "c_7" in JSON and
 * the number 7 in its table. The table functions take the lock before they use the connection.
 */
#include "tracker/tracker_tables.h"

#include <algorithm>
#include <stdexcept>

#include "core/json_field.h"
#include "core/json_parse.h"
#include "core/store/sqlite_connection.h"

namespace quillane {
namespace {

// One day, 24 × 60 × 60 × 1000 ms, in step with the "1 day" text that save_custom_dailies falls
// back to.
constexpr std::int64_t DEFAULT_COOLDOWN_MS = 86'400'000;
constexpr std::string_view CUSTOM_PREFIX = "c_";

// A flag may come as a boolean or as a number (0 is false); a missing, null or other value keeps
// the default.
bool flag(const Json& entry, const char* key, bool fallback) {
    if (const auto value = json_field<bool>(entry, key)) return *value;
    if (const auto number = json_field<double>(entry, key)) return *number != 0;
    return fallback;
}

// Throws instead of making up an id, so one record without an id fails the whole save and is not
// silently dropped.
Json required_id(const Json& entry) {
    auto id = json_field<Json>(entry, "id");
    if (!id) throw std::invalid_argument("Tracker entry without id");
    return std::move(*id);
}

// An empty map is stored as null, like an absent one.
Json stored_location(const Json& entry) {
    const auto location = json_field<Json>(entry, "start_location");
    if (!location || (location->is_object() && location->empty())) return nullptr;
    return location->dump();
}

// Absent, empty or malformed text all give null, so a damaged location costs its row only the
// location and does not make the whole read fail.
Json decoded_location(const std::optional<std::string>& text) {
    if (!text || text->empty()) return nullptr;
    try {
        return parse_json_or_throw(*text);
    } catch (const Json::exception&) {
        return nullptr;
    }
}

// The row id of a custom daily's id: the number after "c_", or the id as given.
Json custom_row_id(const Json& id) {
    if (!id.is_string()) return id;
    const auto& text = id.get_ref<const std::string&>();
    if (text.rfind(CUSTOM_PREFIX, 0) != 0) return id;
    std::string digits = text.substr(CUSTOM_PREFIX.size());
    bool whole =
        !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!whole) throw std::invalid_argument("Custom daily id is not a whole number: " + text);
    // "c_12" gives 12. std::stoll throws for a number beyond its range, so such an id fails the
    // save just as a malformed one does.
    return std::stoll(digits);
}

// Thirteen columns, in the order in which bind_mission binds its values; both insert statements
// add thirteen placeholders. A new column needs a change in all of these places, and in the SELECT
// if it is to be read back.
constexpr std::string_view MISSION_COLUMNS =
    "mission_id, name, planet, cooldown_duration, cooldown_starts_on, cooldown_ms, sort_order, cooldown_started_at, "
    "notify, notify_minutes_before, start_location, has_expiry, created_at";

// Without a value, planet, duration, start time and location become null, while the other fields
// get a working default, such as 5 for the minutes of notice. The record's "order" is the column
// sort_order.
void bind_mission(sqlite::Statement& stmt, const Json& m, const std::string& stamp) {
    stmt.bind_all(
        required_id(m), json_field<Json>(m, "name").value_or("?"), json_field<Json>(m, "planet").value_or(nullptr),
        json_field<Json>(m, "cooldown_duration").value_or(nullptr),
        json_field<Json>(m, "cooldown_starts_on").value_or("Completion"),
        json_field<Json>(m, "cooldown_ms").value_or(DEFAULT_COOLDOWN_MS), json_field<Json>(m, "order").value_or(0),
        json_field<Json>(m, "cooldown_started_at").value_or(nullptr), flag(m, "notify", true),
        json_field<Json>(m, "notify_minutes_before").value_or(5), stored_location(m), flag(m, "has_expiry", false),
        stamp);
}

}  // namespace

// The reads below use zero-based positions in this SELECT, so the two must change together. Rows
// with equal sort_order are ordered by id, which keeps ties in the same order from one read to the
// next.
std::vector<Json> TrackerTables::get_tracked_missions() {
    auto guard = lock();
    auto stmt = conn_->prepare(
        "SELECT mission_id, name, planet, cooldown_duration, cooldown_starts_on, cooldown_ms, sort_order, "
        "cooldown_started_at, notify, notify_minutes_before, start_location, has_expiry FROM tracker_missions "
        "ORDER BY sort_order, id");
    std::vector<Json> out;
    while (stmt.step()) {
        Json m = Json::object();
        m["id"] = stmt.int_at(0);
        m["name"] = stmt.text_at(1);
        m["planet"] = stmt.value_at(2);
        m["cooldown_duration"] = stmt.value_at(3);
        m["cooldown_starts_on"] = stmt.value_at(4);
        m["cooldown_ms"] = stmt.int_at(5);
        m["order"] = stmt.int_at(6);
        m["cooldown_started_at"] = stmt.value_at(7);
        m["notify"] = stmt.int_at(8) != 0;
        m["notify_minutes_before"] = stmt.int_at(9);
        m["start_location"] = decoded_location(stmt.opt_text_at(10));
        m["has_expiry"] = stmt.int_at(11) != 0;
        out.push_back(std::move(m));
    }
    return out;
}

void TrackerTables::save_tracked_missions(const std::vector<Json>& missions) {
    auto guard = lock();
    std::string stamp = format_utc_stamp(now());
    // Clearing and refilling share one transaction, so that a record that throws halfway does not
    // leave the table empty or half filled. An empty list clears the table.
    transaction([&] {
        conn_->run("DELETE FROM tracker_missions");
        for (const auto& m : missions) {
            auto stmt = conn_->prepare("INSERT INTO tracker_missions (" + std::string(MISSION_COLUMNS) +
                                       ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
            bind_mission(stmt, m, stamp);
            stmt.run();
        }
    });
}

// An unknown mission_id inserts a row; a known one updates its row in place. "excluded" is
// SQLite's name for the row that the insert tried to add. created_at is not in the update list, so
// an existing row keeps its stamp.
void TrackerTables::upsert_tracked_mission(const Json& mission) {
    auto guard = lock();
    auto stmt = conn_->prepare(
        "INSERT INTO tracker_missions (" + std::string(MISSION_COLUMNS) +
        ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (mission_id) DO UPDATE SET "
        "name = excluded.name, planet = excluded.planet, cooldown_duration = excluded.cooldown_duration, "
        "cooldown_starts_on = excluded.cooldown_starts_on, cooldown_ms = excluded.cooldown_ms, "
        "sort_order = excluded.sort_order, cooldown_started_at = excluded.cooldown_started_at, "
        "notify = excluded.notify, notify_minutes_before = excluded.notify_minutes_before, "
        "start_location = excluded.start_location, has_expiry = excluded.has_expiry");
    bind_mission(stmt, mission, format_utc_stamp(now()));
    stmt.run();
}

void TrackerTables::delete_tracked_mission(std::int64_t mission_id) {
    auto guard = lock();
    conn_->run("DELETE FROM tracker_missions WHERE mission_id = ?", mission_id);
}

std::vector<Json> TrackerTables::get_custom_dailies() {
    auto guard = lock();
    auto stmt = conn_->prepare(
        "SELECT id, name, planet, cooldown_duration, cooldown_starts_on, cooldown_ms, sort_order, cooldown_started_at, "
        "notify, notify_minutes_before, waypoint, enabled FROM custom_dailies ORDER BY sort_order, id");
    std::vector<Json> out;
    while (stmt.step()) {
        Json d = Json::object();
        // Row 7 becomes "c_7", the reverse of custom_row_id, so a record read here can go back
        // into save_custom_dailies with its id unchanged.
        d["id"] = std::string(CUSTOM_PREFIX) + std::to_string(stmt.int_at(0));
        d["is_custom"] = true;
        d["name"] = stmt.text_at(1);
        d["planet"] = stmt.opt_text_at(2).value_or("");
        d["cooldown_duration"] = stmt.text_at(3);
        d["cooldown_starts_on"] = stmt.text_at(4);
        d["cooldown_ms"] = stmt.int_at(5);
        d["order"] = stmt.int_at(6);
        d["cooldown_started_at"] = stmt.value_at(7);
        d["notify"] = stmt.int_at(8) != 0;
        d["notify_minutes_before"] = stmt.int_at(9);
        d["waypoint"] = stmt.opt_text_at(10).value_or("");
        d["enabled"] = stmt.int_at(11) != 0;
        // Not read from the table: the fixed value gives custom records the same key that mission
        // records have.
        d["has_expiry"] = false;
        out.push_back(std::move(d));
    }
    return out;
}

void TrackerTables::save_custom_dailies(const std::vector<Json>& dailies) {
    auto guard = lock();
    std::string stamp = format_utc_stamp(now());
    transaction([&] {
        conn_->run("DELETE FROM custom_dailies");
        for (const auto& d : dailies) {
            conn_->run(
                "INSERT INTO custom_dailies (id, name, planet, cooldown_duration, cooldown_starts_on, cooldown_ms, "
                "sort_order, cooldown_started_at, notify, notify_minutes_before, waypoint, enabled, created_at) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                custom_row_id(required_id(d)), json_field<Json>(d, "name").value_or("?"),
                json_field<Json>(d, "planet").value_or(""), json_field<Json>(d, "cooldown_duration").value_or("1 day"),
                json_field<Json>(d, "cooldown_starts_on").value_or("Completion"),
                json_field<Json>(d, "cooldown_ms").value_or(DEFAULT_COOLDOWN_MS),
                json_field<Json>(d, "order").value_or(0), json_field<Json>(d, "cooldown_started_at").value_or(nullptr),
                flag(d, "notify", true), json_field<Json>(d, "notify_minutes_before").value_or(5),
                json_field<Json>(d, "waypoint").value_or(""), flag(d, "enabled", true), stamp);
        }
    });
}

// Takes the bare row number: for the entry "c_7" the caller passes 7.
void TrackerTables::delete_custom_daily(std::int64_t row_id) {
    auto guard = lock();
    conn_->run("DELETE FROM custom_dailies WHERE id = ?", row_id);
}

}  // namespace quillane
