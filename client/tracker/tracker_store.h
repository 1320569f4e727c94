#pragma once
// The tracker's working list and how it is kept: loaded from the store at construction (after
// moving a legacy list out of the configuration), written whole 500 ms after the last change
// (the missions, the custom dailies, then the configuration, which holds the event reminders),
// and written at once by flush at shutdown. A write the store refuses is logged; the list stays
// in memory and the next change writes everything again. GUI thread only.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tracker/tracked_mission.h"
#include "tracker/tracker_timer.h"

namespace quillane {

class Database;
class SharedConfig;

inline constexpr std::chrono::milliseconds TRACKER_SAVE_DELAY{500};

class TrackerStore {
public:
    // Loads the list at once. The timer factory makes the save timer.
    TrackerStore(Database& db, SharedConfig& config, const TrackerTimerFactory& timers);
    ~TrackerStore();
    TrackerStore(const TrackerStore&) = delete;
    TrackerStore& operator=(const TrackerStore&) = delete;

    // The working list in list order: the stored missions, then the custom dailies.
    std::vector<TrackedMission>& entries() { return entries_; }
    const std::vector<TrackedMission>& entries() const { return entries_; }
    // The entry with this id, or null.
    TrackedMission* find(const Json& id);

    // (Re)starts the save timer: a burst of changes is written once, after the last.
    void schedule_save();
    bool save_pending() const;
    // Writes everything now: the missions, the custom dailies, then the configuration.
    void persist();
    // At shutdown: a pending save is written at once.
    void flush();

private:
    void migrate_config();
    void load();

    Database& db_;
    SharedConfig& config_;
    std::vector<TrackedMission> entries_;
    // Whether the stored lists were read; rows that could not be read are never written over.
    bool loaded_ = false;
    std::unique_ptr<TrackerTimer> save_timer_;
};

}  // namespace quillane
