// Item markups (global and per hunt session), gear overrides and inventory imports queued while the
// service could not be reached.
#include "hunt/markup_tables.h"

#include "core/json_parse.h"
#include "core/store/sqlite_connection.h"

namespace quillane {
namespace {

// Changes only the bytes A to Z, so multi-byte UTF-8 characters pass through intact. SQLite's
// built-in lower() folds the same ASCII range by default, which lets the gear queries compare the
// two.
std::string fold(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Absent, empty, malformed and non-object text all give an empty object, so callers can index or
// erase keys without checking the kind.
Json decode_markups(const std::optional<std::string>& text) {
    if (!text || text->empty()) return Json::object();
    try {
        Json parsed = parse_json_or_throw(*text);
        if (parsed.is_object()) return parsed;
    } catch (const Json::exception&) {
    }
    return Json::object();
}

}  // namespace

std::optional<RowRecord> MarkupTables::get_custom_markup(const std::string& item_name) {
    auto guard = lock();
    return conn_->first_row("SELECT * FROM custom_item_markups WHERE item_name = ?", item_name);
}

// Inserts or overwrites in one statement. The ON CONFLICT clause needs a unique constraint on
// item_name; without it SQLite rejects the statement.
void MarkupTables::set_custom_markup(const std::string& item_name, double markup_value, const std::string& markup_type,
                                     const std::string& updated_at) {
    auto guard = lock();
    conn_->run(
        "INSERT INTO custom_item_markups (item_name, markup_value, markup_type, updated_at) VALUES (?, ?, ?, ?) "
        "ON CONFLICT (item_name) DO UPDATE SET markup_value = excluded.markup_value, "
        "markup_type = excluded.markup_type, updated_at = excluded.updated_at",
        item_name, markup_value, markup_type, updated_at);
}

void MarkupTables::remove_custom_markup(const std::string& item_name) {
    auto guard = lock();
    conn_->run("DELETE FROM custom_item_markups WHERE item_name = ?", item_name);
}

std::vector<RowRecord> MarkupTables::get_all_custom_markups() {
    auto guard = lock();
    return conn_->rows("SELECT * FROM custom_item_markups ORDER BY item_name");
}

// An unknown session gives an empty object, the same as a session without markups.
Json MarkupTables::get_session_item_markups(const std::string& session_id) {
    auto guard = lock();
    auto stmt = conn_->prepare("SELECT session_item_markups FROM hunt_sessions WHERE id = ?");
    stmt.bind_all(session_id);
    if (!stmt.step()) return Json::object();
    return decode_markups(stmt.opt_text_at(0));
}

void MarkupTables::set_session_item_markup(const std::string& session_id, const std::string& item_name,
                                           std::optional<double> markup_value, const std::string& markup_type) {
    // Read, change and write under one lock hold, so two edits of one session keep both entries.
    auto guard = lock();
    // This call takes the lock a second time, so lock() has to let the thread that holds it enter
    // again.
    Json markups = get_session_item_markups(session_id);
    std::string key = fold(item_name);
    if (markup_value) markups[key] = Json{{"value", *markup_value}, {"type", markup_type}, {"display_name", item_name}};
    else markups.erase(key);
    // Removing the last entry writes a null instead of the text "{}"; decode_markups reads either
    // as no markups. An unknown session id matches no row, so nothing is stored.
    Json stored = markups.empty() ? Json() : Json(markups.dump());
    conn_->run("UPDATE hunt_sessions SET session_item_markups = ? WHERE id = ?", stored, session_id);
}

std::optional<RowRecord> MarkupTables::get_gear_override(const std::string& item_name) {
    auto guard = lock();
    return conn_->first_row("SELECT * FROM gear_overrides WHERE lower(item_name) = ? LIMIT 1", fold(item_name));
}

// Keyed by folded name, so a look-up in the result must use the lower-case form.
std::map<std::string, RowRecord> MarkupTables::get_all_gear_overrides() {
    auto guard = lock();
    std::map<std::string, RowRecord> out;
    // Rows come in rowid order, so if two names fold alike the one with the higher rowid stays.
    for (auto& row : conn_->rows("SELECT * FROM gear_overrides WHERE item_name != '' ORDER BY rowid")) {
        // The key is copied out before the row is moved into the map on the next line.
        std::string key = fold(row["item_name"].get<std::string>());
        out[key] = std::move(row);
    }
    return out;
}

// The conflict target is the lower-cased name, so saving "Sword" over "sword" updates that row and
// takes the new spelling. It needs a unique index on lower(item_name). Every column is
// overwritten, so the caller must pass the full override, not just the changed fields.
void MarkupTables::set_gear_override(const std::string& item_name, const GearOverride& v) {
    auto guard = lock();
    conn_->run(
        "INSERT INTO gear_overrides (item_name, decay_pec_per_use, ammo_use_per_shot, custom_markup, custom_markup_type, "
        "note, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (lower(item_name)) DO UPDATE SET "
        "item_name = excluded.item_name, decay_pec_per_use = excluded.decay_pec_per_use, ammo_use_per_shot = excluded.ammo_use_per_shot, "
        "custom_markup = excluded.custom_markup, custom_markup_type = excluded.custom_markup_type, "
        "note = excluded.note, updated_at = excluded.updated_at",
        item_name, v.decay_pec_per_use, v.ammo_use_per_shot, v.custom_markup, v.custom_markup_type, v.note,
        format_utc_stamp_no_offset(now()));
}

// Deletes whatever the letter case of the stored name; no match is not an error.
void MarkupTables::delete_gear_override(const std::string& item_name) {
    auto guard = lock();
    conn_->run("DELETE FROM gear_overrides WHERE lower(item_name) = ?", fold(item_name));
}

}  // namespace quillane
