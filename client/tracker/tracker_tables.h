#pragma once
// The tracker's tables in the one store: recurring missions (tracker_missions, keyed by the
// mission's id) and custom dailies (custom_dailies, whose row id is the n of the entry's "c_<n>").
// The tracker keeps both lists in memory and writes each whole after an edit. Records are
// TrackedMission maps (tracker/tracked_mission.h reads and writes them).
#include <cstdint>
#include <vector>

#include "core/json.h"
#include "core/store/store_tables.h"

namespace quillane {

class TrackerTables : public StoreTables {
public:
    explicit TrackerTables(Database& db) : StoreTables(db) {}

    // By stored order, then row id.
    std::vector<Json> get_tracked_missions();
    // Replaces every mission with the list, as one unit.
    void save_tracked_missions(const std::vector<Json>& missions);
    void upsert_tracked_mission(const Json& mission);
    void delete_tracked_mission(std::int64_t mission_id);
    // By stored order, then row id; without start_location (the waypoint gives it).
    std::vector<Json> get_custom_dailies();
    // Replaces every custom daily with the list, as one unit.
    void save_custom_dailies(const std::vector<Json>& dailies);
    void delete_custom_daily(std::int64_t row_id);
};

}  // namespace quillane
