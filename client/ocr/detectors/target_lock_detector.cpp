/*
 * Turns each captured frame into a reading of the locked target and publishes it on the event bus.
 * process_image finds the marker, drops it if it lies on the player's heart, has read_rois read
 * the regions placed relative to it, and passes the resulting name to check_name_change. Frames
 * without a usable marker or bar go to count_miss, which ends the target after a run of them. The
 * heart rectangle arrives through bus handlers and is shared under heart_mutex_; the match, HP and
 * name state is used by the frame reading alone and carries over from frame to frame.
 */
#include "ocr/detectors/target_lock_detector.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "api/data_client.h"
#include "core/error_text.h"
#include "core/logging.h"
#include "ocr/detectors/detector_events.h"
#include "ocr/recogniser/crnn_pipeline.h"
#include "ocr/recogniser/text_recogniser.h"
#include "platform/platform.h"

namespace quillane {
namespace {

// Hue 0 to 179 (half degrees), saturation and value 0 to 255.
const cv::Scalar HP_RED_LOW1(0, 60, 80), HP_RED_HIGH1(12, 255, 255);
// Red lies at both ends of the hue circle, so it takes two ranges. Hue stops at 179, so the bound
// of 180 simply includes the top end.
const cv::Scalar HP_RED_LOW2(168, 60, 80), HP_RED_HIGH2(180, 255, 255);
const cv::Scalar HP_GREEN_LOW(35, 80, 80), HP_GREEN_HIGH(85, 255, 255);
const cv::Scalar SHARED_GREEN_LOW(35, 80, 80), SHARED_GREEN_HIGH(85, 255, 255);
// Saturation separates the two name ranges: up to 60 is white, from 80 is tinted, and bright
// pixels between them belong to neither.
const cv::Scalar NAME_WHITE_LOW(0, 0, 180), NAME_WHITE_HIGH(179, 60, 255);
const cv::Scalar NAME_TINTED_LOW(0, 80, 180), NAME_TINTED_HIGH(179, 255, 255);
constexpr std::string_view CORPSE_SUFFIX = " Corpse";

cv::Mat to_hsv(const cv::Mat& bgr) {
    cv::Mat hsv;
    cv::cvtColor(bgr, hsv, cv::COLOR_BGR2HSV);
    return hsv;
}

}  // namespace

// For a region 80 pixels wide, at least max(3, 10) = 10 coloured pixels are needed, counted over
// all rows. If the rightmost red column is then 59, the fraction is 60 / 80 = 0.75.
HpReading read_hp_bar(const cv::Mat& region) {
    if (region.empty() || region.cols == 0) return {};
    const cv::Mat hsv = to_hsv(region);
    cv::Mat red, red_high, green;
    cv::inRange(hsv, HP_RED_LOW1, HP_RED_HIGH1, red);
    cv::inRange(hsv, HP_RED_LOW2, HP_RED_HIGH2, red_high);
    red |= red_high;
    cv::inRange(hsv, HP_GREEN_LOW, HP_GREEN_HIGH, green);
    const int red_count = cv::countNonZero(red);
    const int green_count = cv::countNonZero(green);
    if (red_count + green_count < std::max(3, region.cols / 8)) return {};
    if (green_count > 2 * red_count) return {"green", 1.0};
    cv::Mat columns;
    // Collapses the rows into one, so a column counts as red when a single pixel in it is red.
    // Gaps further left, such as text over the bar, do not shorten the reading.
    cv::reduce(red, columns, 0, cv::REDUCE_MAX);
    // Some red is certain here: with no red pixels, the green test above would already have
    // returned.
    for (int x = columns.cols - 1; x >= 0; --x) {
        if (columns.at<std::uint8_t>(0, x) > 0) return {"red", std::min(1.0, static_cast<double>(x + 1) / region.cols)};
    }
    return {};
}

// The comparison is strict: a 20x20 region has 400 pixels, so 20 green ones are not enough and 21
// are.
bool read_shared_icon(const cv::Mat& region) {
    if (region.empty()) return false;
    cv::Mat green;
    cv::inRange(to_hsv(region), SHARED_GREEN_LOW, SHARED_GREEN_HIGH, green);
    return cv::countNonZero(green) > SHARED_GREEN_MIN_RATIO * static_cast<double>(region.total());
}

cv::Mat name_white_mask(const cv::Mat& region) {
    const cv::Mat hsv = to_hsv(region);
    cv::Mat white, tinted;
    cv::inRange(hsv, NAME_WHITE_LOW, NAME_WHITE_HIGH, white);
    cv::inRange(hsv, NAME_TINTED_LOW, NAME_TINTED_HIGH, tinted);
    white |= tinted;
    cv::Mat out;
    cv::cvtColor(white, out, cv::COLOR_GRAY2BGR);
    return out;
}

// Removes one suffix, matched with its exact case and leading blank. The result can be empty,
// which read_mob_name treats as no name.
std::string strip_corpse(const std::string& text) {
    if (text.size() >= CORPSE_SUFFIX.size() &&
        std::string_view(text).substr(text.size() - CORPSE_SUFFIX.size()) == CORPSE_SUFFIX) {
        return crnn::trim_blanks(std::string_view(text).substr(0, text.size() - CORPSE_SUFFIX.size()));
    }
    return crnn::trim_blanks(text);
}

// The name confidence and the debounce count are read from the configuration once, here, so later
// changes do not reach an existing detector. A matcher that cannot be built is not fatal: names
// are then reported as recognised, without mob details.
TargetLockDetector::TargetLockDetector(SharedConfig& config, EventBus& bus,
                                       std::shared_ptr<FrameDistributor> frame_distributor, DataClient* data_client,
                                       const std::filesystem::path& assets_dir, TargetLockDetectorOptions options)
    : ScreenDetector(config, bus, std::move(frame_distributor), data_client, assets_dir, TARGET_LOCK_DETECTOR),
      recogniser_(options.recogniser ? *options.recogniser : text_recogniser()),
      matcher_(std::move(options.matcher)),
      name_min_confidence_(config.get(&AppConfig::target_lock_name_min_confidence)),
      debounce_(config.get(&AppConfig::target_lock_name_debounce)),
      tracker_(masked_template(), TARGET_LOCK_DETECTOR.limits) {
    follow_heart();
    if (!matcher_ && data_client_) {
        try {
            // The loader captures a plain pointer, so the data client has to stay alive for as
            // long as the matcher may call it.
            DataClient* client = data_client_;
            matcher_ = std::make_shared<NameplateMatcher>([client] { return client->get_mobs(); });
        } catch (...) {
            log().warning("Nameplate matcher unavailable: {}", current_error_text());
        }
    }
    if (matcher_ && (options.current_planet || data_client_)) {
        const std::optional<std::string> planet =
            options.current_planet ? options.current_planet() : backend().get_current_planet();
        if (planet) {
            matcher_->set_planet(planet);
            log().info("Nameplate matcher restricted to planet '{}'", *planet);
        }
    }
}

// Frame delivery must end first, because a frame still being read uses the members about to be
// destroyed. stop() then removes the bus handlers, which capture this.
TargetLockDetector::~TargetLockDetector() {
    release_frames();
    stop();
}

// Both the constructor and start() call this; a non-empty list means the handlers are already in
// place, so they are not subscribed twice.
void TargetLockDetector::follow_heart() {
    std::lock_guard lock(heart_mutex_);
    if (!heart_subscriptions_.empty()) return;
    heart_subscriptions_.emplace_back(EVENT_PLAYER_STATUS_UPDATE.name,
                                      bus_.subscribe(EVENT_PLAYER_STATUS_UPDATE, [this](const PlayerStatusUpdate& u) {
                                          // An update without an area leaves the last known
                                          // rectangle in force.
                                          if (u.w <= 0 || u.h <= 0) return;
                                          std::lock_guard inner(heart_mutex_);
                                          heart_ = std::array<int, 4>{u.x, u.y, u.w, u.h};
                                      }));
    heart_subscriptions_.emplace_back(EVENT_PLAYER_STATUS_LOST.name, bus_.subscribe(EVENT_PLAYER_STATUS_LOST, [this] {
        std::lock_guard inner(heart_mutex_);
        heart_.reset();
    }));
}

void TargetLockDetector::start() {
    follow_heart();
    ScreenDetector::start();
}

// The list is swapped out under the lock and unsubscribed outside it, because the handlers take
// heart_mutex_ too and could otherwise block against an unsubscribe that waits for them. A second
// call finds an empty list. The last heart rectangle is kept.
void TargetLockDetector::stop() {
    ScreenDetector::stop();
    std::vector<std::pair<std::string_view, SubscriptionId>> subscriptions;
    {
        std::lock_guard lock(heart_mutex_);
        subscriptions.swap(heart_subscriptions_);
    }
    for (const auto& [event, id] : subscriptions) {
        try {
            bus_.unsubscribe(event, id);
        } catch (...) {
            // The bus may already be going; nothing is left to undo.
        }
    }
}

// Makes the next bar an "initial" read. last_mob_name_ is deliberately not cleared here, so
// locking the same mob again after a loss publishes no second name change.
void TargetLockDetector::reset_match_state() {
    last_match_.reset();
    last_hp_kind_ = "none";
    last_hp_fraction_.reset();
    frames_since_match_ = 0;
}

// Misses one and two only count; the third publishes the loss, and later ones return early until a
// readable bar clears lost_published_. Three misses right after start publish a loss as well, even
// if no target was ever found.
void TargetLockDetector::count_miss() {
    ++miss_count_;
    if (miss_count_ < TARGET_LOCK_LOST_TICKS || lost_published_) return;
    lost_published_ = true;
    announced_ = false;
    tracker_.forget();
    reset_match_state();
    bus_.publish(EVENT_TARGET_LOCK_LOST);
}

void TargetLockDetector::process_image(const cv::Mat& frame) {
    const int margin = static_cast<int>(config_.get(&AppConfig::ocr_search_margin));
    std::optional<TemplateMatch> found = tracker_.find(frame, match_threshold(), margin);
    const auto origin = game_origin();
    if (found) {
        // Copied under the lock so that the bus handlers wait only for the copy.
        std::optional<std::array<int, 4>> heart;
        {
            std::lock_guard lock(heart_mutex_);
            heart = heart_;
        }
        const int sx = origin.first + found->x;
        const int sy = origin.second + found->y;
        // Tests the marker's top-left corner in screen coordinates, bounds included: a heart at x
        // = 100 with width 40 excludes 90 to 150. A rejected marker takes the same path as one not
        // found.
        if (heart && sx >= (*heart)[0] - HEART_EXCLUSION_MARGIN &&
            sx <= (*heart)[0] + (*heart)[2] + HEART_EXCLUSION_MARGIN && sy >= (*heart)[1] - HEART_EXCLUSION_MARGIN &&
            sy <= (*heart)[1] + (*heart)[3] + HEART_EXCLUSION_MARGIN) {
            found.reset();
        }
    }
    if (!found) {
        set_idle_ticks(idle_ticks() + 1);
        count_miss();
        return;
    }
    // Idle throttling depends on the marker alone: a marker without a bar resets the idle ticks
    // although it counts as a miss below.
    set_idle_ticks(0);
    const MaskedTemplate& marker = masked_template();
    // The tick test logs the first frame after a restart too, when announced_ may still be set
    // from the previous run.
    if (!announced_ || frame_tick() <= 1) {
        announced_ = true;
        log().info("Target lock found at ({},{}) in {}x{} image, template={}x{}", found->x, found->y, frame.cols,
                   frame.rows, marker.width, marker.height);
    }
    TargetLockUpdate reading = read_rois(frame, found->x, found->y);
    if (reading.hp_kind == "none") {
        count_miss();
        return;
    }
    miss_count_ = 0;
    lost_published_ = false;
    reading.x = origin.first + found->x;
    reading.y = origin.second + found->y;
    reading.w = marker.width;
    reading.h = marker.height;
    reading.confidence = found->confidence;
    reading.game_origin = {origin.first, origin.second};
    // Taken before reading is moved into the event. The matched name is preferred because raw text
    // can vary between recognitions of the same nameplate.
    const std::string stable = reading.mob_name.value_or(reading.raw_name);
    bus_.publish(EVENT_TARGET_LOCK_UPDATE, std::move(reading));
    check_name_change(stable);
}

// The order decides which reason is reported. Without a matcher or a match the answer is
// "initial", so the name is recognised on each such frame. HP is compared with the previous bar
// reading, not with the one at the match: a jump from 0.50 to 0.60 rereads, while steps of 0.04 do
// not.
std::string TargetLockDetector::reread_decision(const HpReading& hp) const {
    if (!last_match_ || !matcher_) return "initial";
    if (hp.kind != last_hp_kind_) return "kind_change";
    if (last_hp_fraction_ && hp.fraction - *last_hp_fraction_ > HP_UP_REREAD_THRESHOLD) return "hp_up";
    if (frames_since_match_ >= NAME_PERIODIC_RECHECK) return "periodic";
    return "skip";
}

TargetLockUpdate TargetLockDetector::read_rois(const cv::Mat& frame, int x, int y) {
    TargetLockUpdate reading;
    const auto [hp_roi, shared_roi, name_roi, debug] = config_.read([](const AppConfig& c) {
        return std::tuple{c.target_lock_roi_hp, c.target_lock_roi_shared, c.target_lock_roi_name, c.scan_overlay_debug};
    });
    const cv::Mat hp_region = get_roi_region(frame, x, y, hp_roi);
    if (hp_region.empty()) return reading;
    const HpReading hp = read_hp_bar(hp_region);
    reading.hp_kind = hp.kind;
    reading.hp_pct = hp.fraction;
    if (hp.kind == "none") {
        reading.hp_pct.reset();
        return reading;
    }
    if (const cv::Mat shared = get_roi_region(frame, x, y, shared_roi); !shared.empty())
        reading.is_shared = read_shared_icon(shared);

    // Must come before last_hp_kind_ and last_hp_fraction_ are overwritten below, or no change
    // would be seen.
    const std::string decision = reread_decision(hp);
    const cv::Mat name_region = get_roi_region(frame, x, y, name_roi);
    if (decision != "skip" && !name_region.empty()) {
        const std::optional<std::string> text = read_mob_name(name_region);
        if (text) {
            reading.raw_name = *text;
            if (matcher_) {
                // Text that matches nothing leaves the earlier match and its counter alone, so a
                // periodic reread that fails is tried again on the next frame.
                if (auto match = matcher_->match(*text)) {
                    last_match_ = std::move(match);
                    frames_since_match_ = 0;
                }
            } else {
                frames_since_match_ = 0;
            }
        }
        // Logs on ticks 1, 41, 81 and so on, provided the name was due for reading on that tick.
        if (frame_tick() % NAME_LOG_PERIOD == 1) {
            log().info("Target name OCR ({}): raw={} match={}", decision, text ? "'" + *text + "'" : "None",
                       last_match_ ? "'" + last_match_->nameplate + "'" : "None");
        }
    } else {
        // After a match eight frames are skipped, bringing the counter to 8, and the ninth reads
        // the name again.
        ++frames_since_match_;
    }
    if (last_match_) {
        reading.mob_name = last_match_->mob_name;
        if (!last_match_->maturity_name.empty()) reading.maturity_name = last_match_->maturity_name;
        reading.level = last_match_->level;
        reading.match_score = last_match_->score;
        if (reading.raw_name.empty()) reading.raw_name = last_match_->nameplate;
    }
    last_hp_kind_ = hp.kind;
    last_hp_fraction_ = hp.fraction;
    if (debug && !name_region.empty()) {
        // A region can be a view into the wider frame, with gaps between its rows. Cloning packs
        // the rows so that total * 3 bytes can be copied as one block, and the string then owns
        // them.
        const cv::Mat pixels = name_region.isContinuous() ? name_region : name_region.clone();
        reading.name_crop = NameCrop{pixels.cols, pixels.rows,
                                     std::string(reinterpret_cast<const char*>(pixels.data), pixels.total() * 3)};
    }
    return reading;
}

// An unavailable recogniser, a rejected result, a blank name and an exception all give nullopt, so
// a failed name read does not cost the frame its HP reading.
std::optional<std::string> TargetLockDetector::read_mob_name(const cv::Mat& region) {
    if (region.empty() || !recogniser_.is_available()) return std::nullopt;
    try {
        const auto result = recogniser_.recognize_text_wide(name_white_mask(region), name_min_confidence_);
        if (!result) return std::nullopt;
        std::string name = strip_corpse(result->text);
        if (name.empty()) return std::nullopt;
        return name;
    } catch (...) {
        log().debug("Mob name OCR failed: {}", current_error_text());
        return std::nullopt;
    }
}

// With a debounce of 3, a new name is published on its third reading in a row; a different name
// restarts the count, and an empty or already published one clears it. Frames that reuse the last
// match count as readings, and frames without a bar do not reach this point, so they leave the
// count as it is.
void TargetLockDetector::check_name_change(const std::string& name) {
    if (name.empty() || name == last_mob_name_) {
        name_candidate_.clear();
        confirm_count_ = 0;
        return;
    }
    if (name == name_candidate_) {
        ++confirm_count_;
    } else {
        name_candidate_ = name;
        confirm_count_ = 1;
    }
    if (confirm_count_ < debounce_) return;
    last_mob_name_ = name;
    name_candidate_.clear();
    confirm_count_ = 0;
    MobTargetChange change{.mob_name = name, .confidence = DEFAULT_CHANGE_CONFIDENCE, .source = "ocr"};
    // Match details are added only if the confirmed name is the matcher's. A raw name goes out
    // unmatched with the default confidence, having no match score.
    if (last_match_ && last_match_->mob_name == name) {
        change.matched = true;
        if (!last_match_->maturity_name.empty()) change.maturity_name = last_match_->maturity_name;
        change.level = last_match_->level;
        change.nameplate = last_match_->nameplate;
        change.confidence = last_match_->score;
    }
    bus_.publish(EVENT_MOB_TARGET_CHANGED, std::move(change));
}

}  // namespace quillane
