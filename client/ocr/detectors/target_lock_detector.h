#pragma once
// Follows the marker the game draws over the locked target and reads, relative to it, the
// target's HP bar, the shared-loot icon and the nameplate. It publishes a reading on every frame
// with a recognisable bar (EVENT_TARGET_LOCK_UPDATE), EVENT_TARGET_LOCK_LOST once after three
// misses (a marker without a bar counts as one), and EVENT_MOB_TARGET_CHANGED when the target's
// name has been read the same on enough frames in a row.
//
// The nameplate, the costly read, is recognised on the first frame of a target, when the bar's
// colour changes, when HP rises and every 8 frames; a falling bar reuses the last match. Markers
// found on the player's heart icon (from the player status detector's events) are ignored.
#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/event_bus.h"
#include "ocr/detectors/nameplate_matcher.h"
#include "ocr/detectors/screen_detector.h"
#include "ocr/detectors/target_lock_readings.h"

namespace quillane {

class TextRecogniser;

inline constexpr DetectorConstants TARGET_LOCK_DETECTOR{
    .template_file = "target_lock.png",
    .name = "target-lock",
    .hz = 2.0,
    .poll_interval_s = 0.5,
    .enable_field = &AppConfig::target_lock_enabled,
    .threshold_field = &AppConfig::target_lock_match_threshold,
    .limits = {.min_inside_brightness = 200, .min_contrast = 10},
    .roi_policy = RoiPolicy::Clipped,
    .idle_throttling = true,
    .logger_name = "TargetLock",
};

inline constexpr int TARGET_LOCK_LOST_TICKS = 3;
inline constexpr double SHARED_GREEN_MIN_RATIO = 0.05;
inline constexpr double HP_UP_REREAD_THRESHOLD = 0.05;
inline constexpr int NAME_PERIODIC_RECHECK = 8;
inline constexpr int HEART_EXCLUSION_MARGIN = 10;
inline constexpr std::uint64_t NAME_LOG_PERIOD = 40;
inline constexpr double DEFAULT_CHANGE_CONFIDENCE = 0.8;

struct HpReading {
    std::string kind = "none";  // "red", "green" or "none"
    double fraction = 0.0;
};
// The HP bar of a BGR region in HSV: fewer than max(3, width / 8) red or green pixels is "none";
// green above twice red is ("green", 1.0); else the rightmost red column r gives (r + 1) / width.
HpReading read_hp_bar(const cv::Mat& region);
// Whether green pixels make up more than SHARED_GREEN_MIN_RATIO of the region.
bool read_shared_icon(const cv::Mat& region);
// The nameplate's near-white pixels, and the bright saturated ones of the level token, as white
// on black.
cv::Mat name_white_mask(const cv::Mat& region);
// The text without a trailing " Corpse", trimmed.
std::string strip_corpse(const std::string& text);

struct TargetLockDetectorOptions {
    // The recogniser of nameplates; null: the process's.
    TextRecogniser* recogniser = nullptr;
    // A matcher to use instead of one built from the data client.
    std::shared_ptr<NameplateMatcher> matcher;
    // The player's planet, asked once at construction when a matcher is built; null: the platform's.
    std::function<std::optional<std::string>()> current_planet;
};

class TargetLockDetector : public ScreenDetector {
public:
    TargetLockDetector(SharedConfig& config, EventBus& bus, std::shared_ptr<FrameDistributor> frame_distributor,
                       DataClient* data_client, const std::filesystem::path& assets_dir,
                       TargetLockDetectorOptions options = {});
    ~TargetLockDetector() override;
    std::string worker_name() const override { return "TargetLockDetector"; }

    // Also follows the player's heart again after a stop.
    void start() override;
    // Also stops following the player's heart.
    void stop() override;

    const std::shared_ptr<NameplateMatcher>& matcher() const { return matcher_; }

protected:
    void process_image(const cv::Mat& frame) override;

private:
    void follow_heart();
    void count_miss();
    void reset_match_state();
    TargetLockUpdate read_rois(const cv::Mat& frame, int x, int y);
    std::string reread_decision(const HpReading& hp) const;
    std::optional<std::string> read_mob_name(const cv::Mat& region);
    void check_name_change(const std::string& name);

    TextRecogniser& recogniser_;
    std::shared_ptr<NameplateMatcher> matcher_;
    const double name_min_confidence_;
    const std::int64_t debounce_;

    mutable std::mutex heart_mutex_;           // guards heart_ and heart_subscriptions_
    std::optional<std::array<int, 4>> heart_;  // x, y, w, h on the screen
    std::vector<std::pair<std::string_view, SubscriptionId>> heart_subscriptions_;

    // The reading's state, touched only on the detector's thread.
    TemplateTracker tracker_;
    int miss_count_ = 0;
    bool lost_published_ = false;
    bool announced_ = false;  // the find after a loss was logged
    std::string last_mob_name_;
    std::string name_candidate_;
    std::int64_t confirm_count_ = 0;
    std::optional<NameplateMatch> last_match_;
    std::string last_hp_kind_ = "none";
    std::optional<double> last_hp_fraction_;
    int frames_since_match_ = 0;
};

}  // namespace quillane
