/*
 * Runs one frame step per incoming frame, whether pushed by the distributor or captured by the
 * poll loop, and both paths end in process_frame. That step holds the circle as its central state:
 * it searches for one only when none is known, announces it, lets the reader read the numbers at
 * it, and publishes the result. Failed reads are counted, and a long enough run of them triggers a
 * new search that may replace the circle. A circle change goes through set_circle, which keeps
 * font size, calibration and the stored value in step. start and stop may alternate, under one
 * lifecycle lock.
 */
#include "ocr/radar/radar_detector.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "core/error_text.h"
#include "core/logging.h"
#include "core/rounding.h"
#include "core/threads.h"
#include "hotkeys/hotkey_events.h"
#include "ocr/frames/frame_distributor.h"
#include "ocr/frames/screen_capturer.h"
#include "ocr/radar/radar_events.h"
#include "platform/game_window.h"
#include "platform/platform.h"

namespace quillane {
namespace {

constexpr int HOUGH_PARAM1 = 100;
// The search stops at the first hit, so the order of this sweep and of the brightness levels below
// decides which circle wins.
constexpr std::array<int, 3> HOUGH_PARAM2_BIN_SWEEP{18, 22, 26};
// Starts at 170 and works outwards in both directions, so the middle levels are tried before the
// extremes.
constexpr std::array<int, 6> RADAR_CIRCLE_BINARY_THRESHOLDS{170, 180, 160, 190, 150, 200};
constexpr int WHITE_BORDER_BRIGHTNESS = 220;
constexpr double WHITE_BORDER_MIN_FRAC = 0.12;
constexpr double INTERIOR_RING_BRIGHTNESS = 40;
constexpr double RADAR_HZ = 2.0;

const Logger& detector_log() {
    static const Logger& log = get_logger("Radar");
    return log;
}

// Each pixel's largest channel: the grey level of the frame with its saturation removed.
cv::Mat value_channel(const cv::Mat& frame) {
    // The returned Mat shares its pixels with the frame here, so callers may only read from it.
    if (frame.channels() == 1) return frame;
    std::vector<cv::Mat> channels;
    cv::split(frame, channels);
    cv::Mat value = cv::max(channels[0], channels[1]);
    // Only the first three channels count, so a fourth one is ignored. A BGR pixel of (200, 40,
    // 10) becomes 200.
    return cv::max(value, channels[2]);
}

// The grey values on the one-pixel circle that OpenCV draws, inside the image.
std::vector<int> circle_values(const cv::Mat& grey, int cx, int cy, int radius) {
    // Drawing into a mask lets OpenCV clip the circle at the image edge. A circle wholly outside
    // leaves the mask blank and the result empty, which callers must check before dividing by its
    // size. The grey image must be 8-bit with one channel, as the pixel access below assumes.
    cv::Mat mask = cv::Mat::zeros(grey.size(), CV_8UC1);
    cv::circle(mask, cv::Point(cx, cy), radius, cv::Scalar(255), 1);
    std::vector<cv::Point> points;
    cv::findNonZero(mask, points);
    std::vector<int> values;
    values.reserve(points.size());
    for (const auto& p : points) values.push_back(grey.at<std::uint8_t>(p));
    return values;
}

// Accepts only a JSON array of exactly three numbers, in the order cx, cy, r that set_circle
// writes. Anything else counts as no stored circle, so a malformed setting leads to a fresh search
// instead of an error. Fractions are cut off: 412.9 becomes 412.
std::optional<RadarCircle> circle_of(const std::optional<Json>& value) {
    try {
        if (!value || !value->is_array() || value->size() != 3) return std::nullopt;
        for (const auto& v : *value)
            if (!v.is_number()) return std::nullopt;
        return RadarCircle{static_cast<int>((*value)[0].get<double>()), static_cast<int>((*value)[1].get<double>()),
                           static_cast<int>((*value)[2].get<double>())};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

// Members are initialised in the order the class declares them, not the order written here.
// templates_ reads options_ and reader_ takes templates_, so those declarations must keep their
// relative order. init() runs in the body, when every member exists.
RadarDetector::RadarDetector(SharedConfig& config, EventBus& bus, std::shared_ptr<FrameDistributor> distributor,
                             RadarDetectorOptions options)
    : config_(config),
      bus_(bus),
      options_(std::move(options)),
      distributor_(std::move(distributor)),
      templates_(options_.pack_path.empty() ? radar_stpk_dir() / config.get(&AppConfig::radar_digit_stpk)
                                            : options_.pack_path),
      reader_(templates_) {
    init();
}

RadarDetector::RadarDetector(SharedConfig& config, EventBus& bus, std::shared_ptr<FrameCapturer> capturer,
                             std::shared_ptr<PlatformBackend> platform, RadarDetectorOptions options)
    : config_(config),
      bus_(bus),
      options_(std::move(options)),
      capturer_(std::move(capturer)),
      platform_(std::move(platform)),
      templates_(options_.pack_path.empty() ? radar_stpk_dir() / config.get(&AppConfig::radar_digit_stpk)
                                            : options_.pack_path),
      reader_(templates_) {
    init();
}

void RadarDetector::init() {
    // The value has just come from the config, so it is applied without being written back.
    if (const auto restored = circle_of(config_.get(&AppConfig::radar_last_circle))) {
        set_circle(*restored, false);
        detector_log().info("Restored persisted radar circle: cx={} cy={} r={}", restored->cx, restored->cy,
                            restored->r);
    }
    // The handler captures this, so the token has to be handed back before the object goes away;
    // stop() does that.
    hotkey_token_ = bus_.subscribe(EVENT_HOTKEY_TRIGGERED, [this](const HotkeyTrigger& trigger) {
        if (trigger.action == "radar_recalibrate") trigger_recalibrate();
    });
    hotkey_subscribed_ = true;
    if (options_.collect_samples) samples_ = std::make_unique<RadarSampleCollector>(options_.samples);
}

RadarDetector::~RadarDetector() {
    // Joins the poll thread while the members it uses still exist. stop() takes and releases
    // lifecycle_mutex_ itself, so it must be called before the lock below, not under it.
    stop();
    if (distributor_) {
        std::lock_guard lock(lifecycle_mutex_);
        // stop() merely disables the subscription so that a later start can reuse it; here it is
        // removed for good.
        if (subscription_) distributor_->unsubscribe(subscription_);
        subscription_.reset();
    }
}

// Only differences between two results mean anything. The steady clock does not jump when the
// system time is changed, so the lost timing does not either.
double RadarDetector::now() const {
    if (options_.clock) return options_.clock();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void RadarDetector::start() {
    std::lock_guard lock(lifecycle_mutex_);
    // A second start while running does nothing. The flag is raised before the thread or the
    // subscription is set going, because poll_loop ends at once when it finds the flag down.
    if (running_.exchange(true)) return;
    if (distributor_) {
        if (!subscription_) {
            subscription_ = distributor_->subscribe(
                "radar",
                [this](const BgrFrame& frame, double) {
                    // The setting is read for each frame, so switching the radar on or off takes
                    // effect without a restart.
                    if (!running_.load() || !frame || !config_.get(&AppConfig::radar_enabled)) return;
                    const auto geometry = distributor_->game_geometry();
                    try {
                        // Without a known window geometry the origin is (0, 0), and the published
                        // positions are then relative to the frame.
                        process_frame(*frame, geometry ? std::pair{geometry->x, geometry->y} : std::pair{0, 0});
                    } catch (const std::exception& e) {
                        detector_log().error("Radar tick error: {}", e.what());
                    }
                },
                RADAR_HZ);
        }
        // Needed on the first start as well as after a stop, since the existing subscription is
        // kept and only switched.
        subscription_->enabled = true;
        detector_log().info("Radar detector started (push mode)");
    } else {
        if (!capturer_) {
            try {
                capturer_ = std::make_shared<ScreenCapturer>(config_.get(&AppConfig::ocr_capture_backend));
            } catch (...) {
                detector_log().warning("Radar detector has no screen capture: {}", current_error_text());
                // Takes the flag back, so that a later start can try again to make the capturer.
                running_ = false;
                return;
            }
        }
        // The backend belongs to the process, so this shared_ptr gets a deleter that does nothing.
        if (!platform_) platform_ = std::shared_ptr<PlatformBackend>(&backend(), [](PlatformBackend*) {});
        thread_ = start_thread("RadarDetector", [this] { poll_loop(); });
        detector_log().info("Radar detector started (poll mode)");
    }
}

// The order matters: the flag goes down first, then the sleeper is woken, then the thread is
// joined. The join happens under lifecycle_mutex_, which the poll thread does not take itself;
// stop must come from a different thread, since a thread cannot join itself.
void RadarDetector::stop() {
    std::lock_guard lock(lifecycle_mutex_);
    running_ = false;
    if (subscription_) subscription_->enabled = false;
    {
        // Taking wake_mutex_ closes the gap between the poll thread's check of running_ and its
        // going to sleep. Without it the notification could fall into that gap, and stop would
        // wait out the whole pause.
        std::lock_guard wake_lock(wake_mutex_);
        wake_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
    // The exchange makes the unsubscription happen once, although the destructor calls stop again.
    if (hotkey_subscribed_.exchange(false)) bus_.unsubscribe(EVENT_HOTKEY_TRIGGERED.name, hotkey_token_);
}

void RadarDetector::poll_loop() {
    while (running_.load()) {
        try {
            poll_step();
        } catch (...) {
            // One failed step is logged and the loop goes on to the next.
            detector_log().error("Radar tick error: {}", current_error_text());
        }
        std::unique_lock lock(wake_mutex_);
        // The pause begins after the step, so the period is the step's own time plus the interval.
        // The predicate sends spurious wake-ups back to sleep.
        wake_.wait_for(lock, std::chrono::duration<double>(RADAR_DETECT_INTERVAL_S),
                       [this] { return !running_.load(); });
    }
}

void RadarDetector::poll_step() {
    if (!capturer_ || !platform_ || !config_.get(&AppConfig::radar_enabled)) return;
    if (!game_window_ || !platform_->is_window_visible(*game_window_)) {
        const auto found = platform_->find_window_by_title_prefix(GAME_TITLE_PREFIX);
        if (!found) return;
        game_window_ = found;
        game_geometry_ = platform_->get_window_geometry(*found);
    }
    BgrFrame frame;
    try {
        frame = capturer_->capture_window(*game_window_, game_geometry_);
    } catch (...) {
        return;  // a capture that fails skips the step
    }
    if (!frame || frame->empty()) return;
    process_frame(*frame, game_geometry_ ? std::pair{game_geometry_->x, game_geometry_->y} : std::pair{0, 0});
}

void RadarDetector::trigger_recalibrate() {
    recalibrate_requested_ = true;
    detector_log().info("Radar recalibration triggered");
}

void RadarDetector::process_frame(const cv::Mat& frame, std::pair<int, int> origin) {
    const auto started = std::chrono::steady_clock::now();
    // Stored because circle_fields needs it to turn frame positions into screen positions.
    origin_ = origin;
    // The exchange consumes the request, so one key press gives one reset, and a press during this
    // step is served by the next. The stored value is cleared too, or a restart would bring the
    // old circle back.
    if (recalibrate_requested_.exchange(false)) {
        circle_.reset();
        config_.set(&AppConfig::radar_last_circle, std::optional<Json>());
        reader_.forget_calibration();
    }
    if (!circle_) {
        const auto found = find_radar_circle(frame);
        if (!found) {
            handle_no_circle();
            return;
        }
        set_circle(*found, true);
    }
    // Comes before the read, so listeners learn the circle even when no numbers can be read at it.
    publish_circle_update();

    const auto reading = reader_.read(frame, *circle_, font_size_);
    if (!reading) {
        // With the default of 120 and pushed frames at 2 Hz this comes after about 60 seconds of
        // failures. background_rescan sets the count back to zero, so the next rescan needs
        // another full run.
        if (++consecutive_fails_ >= options_.fails_before_scan) background_rescan(frame);
        return;
    }
    consecutive_fails_ = 0;
    lost_since_.reset();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    // The first successful read with a calibration is timed separately and kept out of the
    // average. This happens once per detector: a recalibration does not clear the stored time.
    if (!first_calibration_ms_ && reader_.calibration()) {
        first_calibration_ms_ = ms;
        detector_log().info("Radar benchmark: first calibration run {:.1f} ms", ms);
    } else {
        later_total_ms_ += ms;
        ++later_count_;
        if (later_count_ % RADAR_BENCHMARK_LOG_EVERY == 0)
            detector_log().info("Radar benchmark: subsequent avg {:.1f} ms over {} runs",
                                later_total_ms_ / later_count_, later_count_);
    }
    // The two timings are null until there is something to report.
    Json payload{{"lon", reading->lon},
                 {"lat", reading->lat},
                 {"confidence", reading->confidence},
                 {"scale", circle_->r / static_cast<double>(BASE_RADAR_RADIUS_PX)},
                 {"first_calibration_ms", first_calibration_ms_ ? Json(*first_calibration_ms_) : Json()},
                 {"avg_subsequent_ms", later_count_ > 0 ? Json(later_total_ms_ / later_count_) : Json()}};
    const Json fields = circle_fields();
    for (const auto& [key, value] : fields.items()) payload[key] = value;
    bus_.publish(EVENT_RADAR_COORDINATES, std::move(payload));
    if (samples_) samples_->offer(frame, *circle_, *reading);
}

void RadarDetector::set_circle(const RadarCircle& circle, bool persist) {
    // Must be worked out before circle_ is overwritten on the next line.
    const bool changed = !circle_ || *circle_ != circle;
    circle_ = circle;
    const double scale = circle.r / static_cast<double>(BASE_RADAR_RADIUS_PX);
    // At the base radius the scale is 1 and 10.87 rounds to 11, which equals BASE_FONT_SIZE_PX; at
    // scale 2, 23.74 gives 24. Small circles stop at 8: scale 0.6 would give 6.
    const int font_size = std::max(8, static_cast<int>(round_half_even(-2 + 12.87 * scale)));
    if (font_size != font_size_) {
        font_size_ = font_size;
        templates_.set_font_size(font_size);
    }
    // A calibration belongs to one circle, so setting the same circle again keeps it.
    if (changed) reader_.forget_calibration();
    detector_log().info("Radar circle set: cx={} cy={} r={} scale={:.2f} font_size={}", circle.cx, circle.cy, circle.r,
                        scale, font_size_);
    if (!persist) return;
    config_.set(&AppConfig::radar_last_circle, std::optional<Json>(Json::array({circle.cx, circle.cy, circle.r})));
}

// The first miss only starts the timer. A miss at least LOST_TIMEOUT_S later publishes the event
// and restarts the timer: with misses from t = 10 on, the events come at 15 and 20 at the
// earliest. A successful read clears it.
void RadarDetector::handle_no_circle() {
    const double t = now();
    if (!lost_since_) {
        lost_since_ = t;
    } else if (t - *lost_since_ >= LOST_TIMEOUT_S) {
        bus_.publish(EVENT_RADAR_LOST);
        lost_since_ = t;
    }
}

// Needs a known circle, because it compares the new one with it. If the search finds nothing, the
// old circle stays and reading goes on with it.
void RadarDetector::background_rescan(const cv::Mat& frame) {
    const auto found = find_radar_circle(frame);
    if (!found) {
        handle_no_circle();
        consecutive_fails_ = 0;
        return;
    }
    const RadarCircle old = *circle_;
    const double distance = std::hypot(found->cx - old.cx, found->cy - old.cy);
    // Small differences count as search jitter and keep the old circle together with its
    // calibration. A shift of (20, 20) is 28.3 pixels and is ignored; (30, 10) is 31.6 and
    // replaces the circle.
    if (distance > RECAL_DIST_THRESHOLD || std::abs(found->r - old.r) > RECAL_RADIUS_THRESHOLD) {
        detector_log().info("Radar circle auto-updated: ({},{},r{}) → ({},{},r{})", old.cx, old.cy, old.r, found->cx,
                            found->cy, found->r);
        set_circle(*found, true);
    }
    publish_circle_update();
    consecutive_fails_ = 0;
}

// Needs a known circle. The circle is held in frame coordinates, so the origin is added to its
// centre: with an origin of (100, 50), cx 400 is published as 500. The radius needs no shift.
Json RadarDetector::circle_fields() const {
    const auto [lon_roi, lat_roi] = radar_screen_rois(*circle_, origin_);
    return Json{{"circle_cx", origin_.first + circle_->cx},
                {"circle_cy", origin_.second + circle_->cy},
                {"circle_r", circle_->r},
                {"game_origin", Json::array({origin_.first, origin_.second})},
                {"lon_roi", lon_roi},
                {"lat_roi", lat_roi}};
}

void RadarDetector::publish_circle_update() {
    Json payload{{"needs_recalibrate", false}};
    const Json fields = circle_fields();
    for (const auto& [key, value] : fields.items()) payload[key] = value;
    bus_.publish(EVENT_RADAR_DEBUG, std::move(payload));
}

std::optional<RadarCircle> RadarDetector::find_radar_circle(const cv::Mat& frame) {
    if (frame.empty()) return std::nullopt;
    const cv::Mat grey = value_channel(frame);
    const int min_r = std::max(20, static_cast<int>(BASE_RADAR_RADIUS_PX * 0.6));
    // Half the shorter side is the largest radius that can still fit in the frame.
    const int max_r = std::min(std::min(grey.rows, grey.cols) / 2, static_cast<int>(BASE_RADAR_RADIUS_PX * 2.1));
    cv::Mat binary;
    for (int level : RADAR_CIRCLE_BINARY_THRESHOLDS) {
        cv::threshold(grey, binary, level, 255, cv::THRESH_BINARY);
        for (int param2 : HOUGH_PARAM2_BIN_SWEEP) {
            std::vector<cv::Vec3f> circles;
            // The minimum distance of two smallest radii keeps one disc from being reported
            // several times with slightly different centres.
            cv::HoughCircles(binary, circles, cv::HOUGH_GRADIENT, 1, 2.0 * min_r, HOUGH_PARAM1, param2, min_r, max_r);
            if (circles.empty()) continue;
            const auto& c = circles.front();
            return RadarCircle{static_cast<int>(round_half_even(c[0])), static_cast<int>(round_half_even(c[1])),
                               static_cast<int>(round_half_even(c[2]))};
        }
    }
    return std::nullopt;
}

// Measures the share of white pixels on each circle from 0.85 to 1.55 times the hint. The radius
// returned is the innermost with a sufficient share, or else the one with the highest; the share
// returned is the highest over all radii and may belong to another one. With 0.15 at radius 95 and
// 0.60 at 100 the result is (95, 0.60).
std::pair<int, double> RadarDetector::find_white_border(const cv::Mat& grey, int cx, int cy, int r_hint) {
    int best_r = r_hint;
    // Starts below zero so that a share of 0 still counts as measured. If no circle touches the
    // image, the hint comes back with a share of 0.
    double best_share = -1;
    std::optional<int> first_enough;
    for (int radius = static_cast<int>(0.85 * r_hint); radius <= static_cast<int>(1.55 * r_hint); ++radius) {
        const auto values = circle_values(grey, cx, cy, radius);
        if (values.empty()) continue;
        const double share = static_cast<double>(std::count_if(values.begin(), values.end(),
                                                               [](int v) { return v > WHITE_BORDER_BRIGHTNESS; })) /
                             static_cast<double>(values.size());
        if (share > best_share) {
            best_share = share;
            best_r = radius;
        }
        if (!first_enough && share >= WHITE_BORDER_MIN_FRAC) first_enough = radius;
    }
    return {first_enough.value_or(best_r), std::max(best_share, 0.0)};
}

// Takes the mean brightness of each circle from 0.1 to 0.9 of the radius and counts the peaks in
// that profile.
int RadarDetector::count_interior_rings(const cv::Mat& grey, int cx, int cy, int r) {
    std::vector<double> means;
    for (int radius = std::max(3, static_cast<int>(0.1 * r)); radius <= static_cast<int>(0.9 * r); ++radius) {
        const auto values = circle_values(grey, cx, cy, radius);
        double sum = 0;
        for (int v : values) sum += v;
        means.push_back(values.empty() ? 0.0 : sum / static_cast<double>(values.size()));
    }
    int rings = 0;
    // A peak must exceed both neighbours strictly: means of 10, 60, 30 give one ring, but 10, 60,
    // 60, 30 give none. Writing i + 1 < size, not i < size - 1, avoids unsigned wrap-around when
    // the list is empty.
    for (std::size_t i = 1; i + 1 < means.size(); ++i)
        rings += means[i] > INTERIOR_RING_BRIGHTNESS && means[i] > means[i - 1] && means[i] > means[i + 1];
    return rings;
}

}  // namespace quillane
