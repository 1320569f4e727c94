#pragma once
// Splits a hunt session into hunts: stretches of fighting one kind of mob at one place. For each
// finished encounter it decides whether it still belongs to the current hunt, or whether the mob
// kind changed (the dominant mob left the recent kills and one other mob took over; mixed spawns
// never split) or the player moved far away.
//
// No lock: the hunt tracker serialises every call.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hunt/hunt_clock.h"
#include "hunt/hunt_session.h"

namespace quillane {

class SharedConfig;

struct HuntBoundaryEvent {
    std::string split_reason;  // "mob_type_change" or "location_change"
    std::optional<std::string> new_hunt_mob;
};

// The recent kills in a fixed-size window and the hunt's dominant mob.
class MobTypeTracker {
public:
    explicit MobTypeTracker(std::int64_t window_size) : window_size_(window_size) {}
    void reset(std::optional<std::string> dominant = {});
    std::optional<HuntBoundaryEvent> observe(const std::string& mob_name);
    const std::optional<std::string>& dominant_mob() const { return dominant_; }

private:
    std::int64_t window_size_;
    std::optional<std::string> dominant_;
    std::deque<std::string> window_;
};

// Where the hunt's encounters took place: the centroid of the last positions.
class LocationTracker {
public:
    static constexpr double DISTANCE_THRESHOLD = 1000.0;
    static constexpr std::size_t POSITION_WINDOW = 20;

    explicit LocationTracker(std::int64_t min_kills) : min_kills_(min_kills) {}
    void reset();
    std::optional<HuntBoundaryEvent> observe(double lon, double lat);
    const std::optional<std::pair<double, double>>& centroid() const { return centroid_; }

private:
    std::int64_t min_kills_;
    std::deque<std::pair<double, double>> positions_;
    std::optional<std::pair<double, double>> centroid_;
    std::int64_t kill_count_ = 0;
};

class HuntDetector {
public:
    // Reads hunt_split_mob_threshold and hunt_split_min_remote_kills once.
    explicit HuntDetector(const SharedConfig& config, HuntClock clock = system_hunt_clock());

    const std::shared_ptr<Hunt>& current_hunt() const { return current_; }
    std::shared_ptr<Hunt> start_hunt(const std::string& session_id, const EncounterPtr& first,
                                     std::optional<HuntTime> time = {});
    // A boundary means the encounter was not added: the caller starts the next hunt with it.
    std::optional<HuntBoundaryEvent> on_encounter_ended(const EncounterPtr& encounter);
    std::optional<HuntBoundaryEvent> observe_location(double lon, double lat);
    // kill_count is for the log (the hunt's list may hold only its newest encounters); absent:
    // counted from the list.
    std::shared_ptr<Hunt> end_current_hunt(std::optional<HuntTime> time = {},
                                           std::optional<std::int64_t> kill_count = {});
    // After a restart: the restored hunt and the mob names of its last encounters, oldest first.
    void resume_hunt(std::shared_ptr<Hunt> hunt, const std::vector<std::string>& recent_mobs);
    void reset();

private:
    HuntClock clock_;
    MobTypeTracker mobs_;
    LocationTracker location_;
    std::shared_ptr<Hunt> current_;
};

}  // namespace quillane
