/*
 * Keeps the tracker's list in memory and writes it back to the database as a whole, after a delay.
 * Construction first moves entries left in the configuration into the tables and then reads both
 * tables, so the moved entries are part of the list. Callers change the list directly and then
 * call schedule_save, whose timer ends in persist. After a failed read persist writes nothing,
 * because a save replaces the stored rows.
 */
#include "tracker/tracker_store.h"

#include <set>

#include "core/config.h"
#include "core/logging.h"
#include "core/store/database.h"
#include "tracker/tracker_rules.h"
#include "tracker/tracker_tables.h"

namespace quillane {
namespace {

const Logger& log() {
    static const Logger& logger = get_logger("Tracker");
    return logger;
}

// Whether a custom daily's id can name its row: "c_<n>" or a whole number.
bool custom_id_usable(const Json& id) {
    if (id.is_number_integer() || id.is_number_unsigned()) return true;
    if (!id.is_string()) return false;
    const auto& text = id.get_ref<const std::string&>();
    // After the prefix come 1 to 18 digits: "c_" and 18 digits make 20 characters. An 18-digit
    // number fits a signed 64-bit integer, so the later conversion to a row id can't overflow.
    if (text.size() < 3 || text.compare(0, 2, "c_") != 0 || text.size() > 20) return false;
    return text.find_first_not_of("0123456789", 2) == std::string::npos;
}

}  // namespace

TrackerStore::TrackerStore(Database& db, SharedConfig& config, const TrackerTimerFactory& timers)
    : db_(db), config_(config) {
    save_timer_ = timers(TRACKER_SAVE_DELAY, TimerKind::SingleShot, [this] { persist(); });
    migrate_config();
    load();
}

// Writes nothing itself; a pending save has to be written by flush beforehand.
TrackerStore::~TrackerStore() = default;

// The pointer leads into the vector, so adding or removing entries can invalidate it. Ids compare
// as JSON values: the number 7 does not find "c_7".
TrackedMission* TrackerStore::find(const Json& id) {
    for (auto& entry : entries_) {
        if (entry.id == id) return &entry;
    }
    return nullptr;
}

// A legacy list in the configuration joins the stored rows by id; a row already stored is newer
// and stays. The configuration's list is emptied once the rows are written, so the move happens
// once; a store that refuses the rows leaves the list where it is, to be moved at the next start.
void TrackerStore::migrate_config() {
    const Json legacy = config_.get(&AppConfig::tracker_missions);
    if (!legacy.is_array() || legacy.empty()) return;
    log().info("Migrating {} tracked missions from config to database", legacy.size());
    TrackerTables tables(db_);
    try {
        db_.transaction([&] {
            // The saves below replace whole tables, so the stored rows are read first and the
            // legacy entries added to them; saving those alone would delete the rest.
            std::vector<Json> missions = tables.get_tracked_missions();
            std::vector<Json> customs = tables.get_custom_dailies();
            std::set<std::string> known;
            for (const auto& row : missions) known.insert(entry_key(row.value("id", Json())));
            for (const auto& row : customs) known.insert(entry_key(row.value("id", Json())));
            bool missions_changed = false, customs_changed = false;
            for (const Json& record : legacy) {
                auto entry = read_tracked_mission(record);
                if (!entry || (entry->is_custom && !custom_id_usable(entry->id))) {
                    log().warning("Skipped a tracked mission of the configuration without a usable id");
                    continue;
                }
                // Stored custom dailies come back with ids such as "c_7", so a legacy 7 is brought
                // into that form before the two are compared.
                if (entry->is_custom && !entry->id.is_string()) entry->id = "c_" + entry->id.dump();
                if (!known.insert(entry_key(*entry)).second) continue;
                if (entry->is_custom) {
                    customs.push_back(Json(*entry));
                    customs_changed = true;
                } else {
                    missions.push_back(Json(*entry));
                    missions_changed = true;
                }
            }
            if (missions_changed) tables.save_tracked_missions(missions);
            if (customs_changed) tables.save_custom_dailies(customs);
        });
    } catch (const std::exception& error) {
        log().error("Could not move the tracked missions out of the configuration: {}", error.what());
        return;
    }
    // Comes after the transaction: if the program ends in between, the next start finds these ids
    // already stored and adds none of them twice.
    config_.set(&AppConfig::tracker_missions, Json::array());
}

void TrackerStore::load() {
    TrackerTables tables(db_);
    // Filled apart from entries_, so a read that fails halfway leaves no partial list behind.
    std::vector<TrackedMission> loaded;
    try {
        for (const Json& row : tables.get_tracked_missions()) {
            if (auto entry = read_tracked_mission(row)) {
                entry->is_custom = false;
                loaded.push_back(std::move(*entry));
            }
        }
        for (const Json& row : tables.get_custom_dailies()) {
            auto entry = read_tracked_mission(row);
            if (!entry) continue;
            entry->is_custom = true;
            // The custom dailies' table holds the waypoint text but no start location, which is
            // therefore derived again at each load. A stored planet wins over the parsed one.
            ParsedWaypoint parsed = parse_waypoint(entry->waypoint);
            entry->start_location = std::move(parsed.start_location);
            if (entry->planet.empty()) entry->planet = parsed.planet;
            loaded.push_back(std::move(*entry));
        }
    } catch (const std::exception& error) {
        // Nothing is written over rows that could not be read.
        log().error("Could not read the tracked missions: {}", error.what());
        loaded_ = false;
        return;
    }
    entries_ = std::move(loaded);
    loaded_ = true;
}

void TrackerStore::schedule_save() { save_timer_->start(); }

bool TrackerStore::save_pending() const { return save_timer_->active(); }

void TrackerStore::persist() {
    save_timer_->stop();
    if (loaded_) {
        std::vector<Json> missions, customs;
        for (const auto& entry : entries_) (entry.is_custom ? customs : missions).push_back(Json(entry));
        TrackerTables tables(db_);
        // Each list has its own try block, so a refused write of the missions does not keep the
        // custom dailies from being saved.
        try {
            tables.save_tracked_missions(missions);
        } catch (const std::exception& error) {
            log().error("Could not save the tracked missions: {}", error.what());
        }
        try {
            tables.save_custom_dailies(customs);
        } catch (const std::exception& error) {
            log().error("Could not save the custom dailies: {}", error.what());
        }
    } else {
        log().warning("Tracked missions not saved: the stored list could not be read at start");
    }
}

void TrackerStore::flush() {
    if (save_timer_->active()) persist();
}

}  // namespace quillane
