/*
 * Keeps the current hunt and reports when the next kill or position no longer fits it. A finished
 * encounter goes through the mob window first and joins the hunt only if no boundary comes back;
 * positions take a separate path through the centroid. A boundary is only a report: the hunt stays
 * current until the caller ends it and starts another, which also resets both trackers.
 */
#include "hunt/hunt_detector.h"

#include <cmath>
#include <map>

#include "core/config.h"
#include "core/logging.h"
#include "hunt/hunt_id.h"

namespace quillane {

namespace {

const Logger& hunt_detector_log() {
    static const Logger& logger = get_logger("HuntDetector");
    return logger;
}

}  // namespace

// Emptying the window means a full window of new kills must pass before the next split by mob
// kind.
void MobTypeTracker::reset(std::optional<std::string> dominant) {
    dominant_ = std::move(dominant);
    window_.clear();
}

// A boundary changes neither the window nor the dominant mob, so further kills can report one
// again until reset is called.
std::optional<HuntBoundaryEvent> MobTypeTracker::observe(const std::string& mob_name) {
    if (window_size_ < 1) return std::nullopt;  // no window: never splits by mob kind
    window_.push_back(mob_name);
    while (static_cast<std::int64_t>(window_.size()) > window_size_) window_.pop_front();
    if (static_cast<std::int64_t>(window_.size()) < window_size_) return std::nullopt;
    // One kill of the dominant mob anywhere in the window is enough to keep the hunt together.
    if (dominant_ && std::find(window_.begin(), window_.end(), *dominant_) != window_.end()) return std::nullopt;

    std::vector<std::pair<std::string, std::int64_t>> counts;  // first-appearance order
    for (const auto& name : window_) {
        auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == name; });
        if (it == counts.end()) counts.emplace_back(name, 1);
        else ++it->second;
    }
    if (counts.size() == 1) return HuntBoundaryEvent{"mob_type_change", counts.front().first};
    // With a window of 5, a mob needs 3 kills: B B C B D splits to B, while B B C C D does not
    // split. Two names cannot both reach 60 percent, so the order of counting does not affect the
    // result.
    for (const auto& [name, count] : counts)
        if (static_cast<double>(count) >= 0.6 * static_cast<double>(window_size_))
            return HuntBoundaryEvent{"mob_type_change", name};
    return std::nullopt;  // mixed spawn
}

void LocationTracker::reset() {
    positions_.clear();
    centroid_.reset();
    kill_count_ = 0;
}

std::optional<HuntBoundaryEvent> LocationTracker::observe(double lon, double lat) {
    auto remember = [&] {
        positions_.emplace_back(lon, lat);
        while (positions_.size() > POSITION_WINDOW) positions_.pop_front();
        // Counts every position since the reset, also those that have already left the window.
        ++kill_count_;
    };
    if (!centroid_) {
        centroid_ = std::make_pair(lon, lat);
        remember();
        return std::nullopt;
    }
    // Measured before the new position enters the average, which would otherwise pull the centre
    // toward itself.
    const double distance = std::hypot(lon - centroid_->first, lat - centroid_->second);
    remember();
    // The count already includes this position. With a minimum of 3, (0,0) then (3000,0) does not
    // split but moves the centroid to (1500,0); another (3000,0) is 1500 away as the third kill
    // and splits.
    if (distance > DISTANCE_THRESHOLD && kill_count_ >= min_kills_) {
        hunt_detector_log().info("Location split: distance {:.0f} (threshold {:.0f}) after {} kills", distance,
                                 DISTANCE_THRESHOLD, kill_count_);
        return HuntBoundaryEvent{"location_change", std::nullopt};
    }
    double sum_lon = 0.0, sum_lat = 0.0;
    for (const auto& [x, y] : positions_) {
        sum_lon += x;
        sum_lat += y;
    }
    const auto n = static_cast<double>(positions_.size());
    centroid_ = std::make_pair(sum_lon / n, sum_lat / n);
    return std::nullopt;
}

HuntDetector::HuntDetector(const SharedConfig& config, HuntClock clock)
    : clock_(clock ? std::move(clock) : system_hunt_clock()),
      mobs_(config.get(&AppConfig::hunt_split_mob_threshold)),
      location_(config.get(&AppConfig::hunt_split_min_remote_kills)) {}

// Replaces the current hunt without giving it an end time, so end_current_hunt comes first. The
// returned hunt is the same object later encounters are added to.
std::shared_ptr<Hunt> HuntDetector::start_hunt(const std::string& session_id, const EncounterPtr& first,
                                               std::optional<HuntTime> time) {
    auto hunt = std::make_shared<Hunt>();
    hunt->id = new_hunt_id();
    hunt->session_id = session_id;
    hunt->start_time = time ? *time : clock_();
    if (first) {
        hunt->primary_mob = first->mob_name;
        hunt->encounters.push_back(first);
        first->hunt_id = hunt->id;
    }
    current_ = hunt;
    // The first mob becomes the dominant one but is not put in the window, which holds only kills
    // observed afterwards.
    mobs_.reset(hunt->primary_mob);
    location_.reset();
    hunt_detector_log().info("Hunt started: {} (mob: {})", hunt->id.substr(0, 8), hunt->primary_mob.value_or("None"));
    return hunt;
}

std::optional<HuntBoundaryEvent> HuntDetector::on_encounter_ended(const EncounterPtr& encounter) {
    if (!current_ || !encounter) return std::nullopt;
    // Must come before the encounter is added: on a boundary its hunt_id and the current hunt's
    // list stay untouched, ready for start_hunt to take it.
    if (auto boundary = mobs_.observe(encounter->mob_name)) {
        hunt_detector_log().info("Hunt split detected: {} → {} (reason: {})", current_->primary_mob.value_or("None"),
                                 boundary->new_hunt_mob.value_or("None"), boundary->split_reason);
        return boundary;
    }
    current_->encounters.push_back(encounter);
    encounter->hunt_id = current_->id;
    return std::nullopt;
}

std::optional<HuntBoundaryEvent> HuntDetector::observe_location(double lon, double lat) {
    return location_.observe(lon, lat);
}

std::shared_ptr<Hunt> HuntDetector::end_current_hunt(std::optional<HuntTime> time,
                                                     std::optional<std::int64_t> kill_count) {
    if (!current_) return nullptr;
    // Ownership moves to the caller, and the detector has no current hunt until the next start or
    // resume.
    auto hunt = std::move(current_);
    current_.reset();
    hunt->end_time = time ? *time : clock_();
    mobs_.reset();
    location_.reset();
    hunt_detector_log().info("Hunt ended: {} ({} kills)", hunt->id.substr(0, 8),
                             kill_count ? *kill_count : hunt->totals().kill_count);
    return hunt;
}

void HuntDetector::resume_hunt(std::shared_ptr<Hunt> hunt, const std::vector<std::string>& recent_mobs) {
    current_ = std::move(hunt);
    if (current_ && current_->primary_mob) mobs_.reset(current_->primary_mob);
    // Replayed only to refill the window, so the results are dropped. This has to follow the reset
    // above, which empties it.
    for (const auto& name : recent_mobs) mobs_.observe(name);
    // Positions are not restored: the first one observed after a resume becomes the new centroid.
    location_.reset();
}

// Drops the hunt without an end time or a log line, unlike end_current_hunt.
void HuntDetector::reset() {
    current_.reset();
    mobs_.reset();
    location_.reset();
}

}  // namespace quillane
