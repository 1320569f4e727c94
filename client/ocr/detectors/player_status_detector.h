#pragma once
// Follows the player's heart icon on the game's HUD and reads, relative to it, the fill of the
// health and reload bars and the name of the equipped tool. It publishes the bars on every
// processed frame (EVENT_PLAYER_STATUS_UPDATE), EVENT_PLAYER_STATUS_LOST once when the icon is gone
// for three searches, and EVENT_ACTIVE_TOOL_CHANGED whenever the recognised tool changes.
//
// The heart is searched on every fourth frame (and every frame while its place is unknown); in
// between the bars are read at the last place. A blank tool-name line moves both bars 8 pixels
// down. Tool names are read only when the line's pixels changed since the last read against a
// loaded model and a ready tool-name index (a tool shown while they load is read once they are),
// through the recogniser's steps: when the first word alone names exactly one item of the active
// loadout, the second inference is never run. The active loadout arrives on the GUI thread and is swapped in as one snapshot.
#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/event_bus.h"
#include "ocr/detectors/detector_readings.h"
#include "ocr/detectors/screen_detector.h"

namespace quillane {

class TextRecogniser;
class ToolNameMatcher;

inline constexpr DetectorConstants PLAYER_STATUS_DETECTOR{
    .template_file = "player_heart.png",
    .name = "player-status",
    .hz = 4.0,
    .poll_interval_s = 0.25,
    .enable_field = &AppConfig::player_status_enabled,
    .threshold_field = &AppConfig::player_status_match_threshold,
    .limits = {.min_inside_brightness = 180, .min_contrast = 30},
    .roi_policy = RoiPolicy::Strict,
    .idle_throttling = true,
    .logger_name = "PlayerStatus",
};

inline constexpr int TEMPLATE_TICKS = 4;
inline constexpr int PLAYER_STATUS_LOST_TICKS = 3;
inline constexpr int COLOR_TOLERANCE = 25;
inline constexpr int TOOL_BRIGHTNESS_THRESHOLD = 100;
inline constexpr double TOOL_TEXT_MIN_RATIO = 0.05;
inline constexpr int NO_TOOL_BAR_OFFSET = 8;
inline constexpr double MIN_TOOL_OCR_CONFIDENCE = 0.5;
// Blue, green, red.
inline constexpr std::array<int, 3> HEALTH_HEALTHY_BGR{158, 177, 80};
inline constexpr std::array<int, 3> HEALTH_LOW_BGR{151, 230, 237};
inline constexpr std::array<int, 3> HEALTH_CRITICAL_BGR{87, 83, 233};
inline constexpr std::array<int, 3> RELOAD_BGR{151, 230, 237};

// A colour with COLOR_TOLERANCE on every channel, clipped to 0..255, bounds inclusive.
struct BgrRange {
    std::array<int, 3> lower{};
    std::array<int, 3> upper{};
};
BgrRange colour_range(const std::array<int, 3>& bgr);

// The bar fill of a BGR region: 0.0 for a region without width or without a pixel inside any
// range; else min(1, (r + 1 + end_marker) / width) with r the rightmost column holding such a pixel.
double measure_bar_fill(const cv::Mat& region, const std::vector<BgrRange>& ranges, bool end_marker);

// The item names of an ActiveLoadoutEvent's JSON form: the trimmed Name of every record in
// loadout.Gear (weapon, healing tool, pet; armour without a name and lists give nothing) and the
// trimmed weapon_name, blanks left out.
std::set<std::string> loadout_item_names(const Json& event);

struct PlayerStatusDetectorOptions {
    // The recogniser of tool names; null: the process's.
    TextRecogniser* recogniser = nullptr;
    // A matcher to use instead of one built from the data client.
    std::shared_ptr<const ToolNameMatcher> tool_matcher;
};

class PlayerStatusDetector : public ScreenDetector {
public:
    PlayerStatusDetector(SharedConfig& config, EventBus& bus, std::shared_ptr<FrameDistributor> frame_distributor,
                         DataClient* data_client, const std::filesystem::path& assets_dir,
                         PlayerStatusDetectorOptions options = {});
    ~PlayerStatusDetector() override;
    std::string worker_name() const override { return "PlayerStatusDetector"; }

    // Also follows the active loadout again after a stop.
    void start() override;
    // Also stops following the active loadout.
    void stop() override;

    // The loadout items whose normalised name starts with the normalised text.
    std::vector<std::string> loadout_prefix_matches(const std::string& text) const;
    const std::shared_ptr<const ToolNameMatcher>& tool_matcher() const { return tool_matcher_; }

protected:
    void process_image(const cv::Mat& frame) override;

private:
    // One active loadout: its item names and each normalised name's item, replaced whole.
    struct LoadoutItems {
        std::set<std::string> names;
        std::map<std::string, std::string> by_normalized;
    };

    void follow_loadout();
    void on_loadout_changed(const Json& event);
    std::optional<double> read_bar(const cv::Mat& frame, int x, int y, const Json& roi,
                                   const std::vector<BgrRange>& ranges, bool end_marker) const;
    void update_tool_presence(const cv::Mat& frame, int x, int y);
    void read_tool_name(const cv::Mat& region);
    void publish_tool(std::optional<std::string> name, std::vector<std::string> candidates, double confidence,
                      std::string raw);

    PlayerStatusDetectorOptions options_;
    TextRecogniser& recogniser_;
    std::shared_ptr<const ToolNameMatcher> tool_matcher_;
    std::vector<BgrRange> health_ranges_;
    std::vector<BgrRange> reload_ranges_;
    std::atomic<std::shared_ptr<const LoadoutItems>> loadout_;

    mutable std::mutex loadout_subscription_mutex_;  // guards loadout_subscription_
    std::optional<SubscriptionId> loadout_subscription_;

    // The reading's state, touched only on the detector's thread.
    TemplateTracker tracker_;
    int miss_count_ = 0;
    bool lost_published_ = false;
    double last_confidence_ = 0.0;
    std::optional<double> health_;
    std::optional<double> reload_;
    bool tool_equipped_ = true;
    std::optional<double> last_health_;  // of the previous processed frame, for idle counting
    std::optional<double> last_reload_;
    std::optional<std::string> last_tool_name_;
    cv::Mat last_tool_pixels_;
};

}  // namespace quillane
