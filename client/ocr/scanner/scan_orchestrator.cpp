/*
 * Reads an in-game skills table continuously: waits for the panel, lets it settle, works out a
 * layout, then polls frames and reads the table whenever the page changes. run_continuous holds
 * the outer loop; window_wait, settle, compute_layout and run_monitor_loop are its stages.
 * decide_page gates scan_table_image, which runs parse_skill_row on each row strip and publishes
 * the accepted readings on the event bus. ensure_ready has to succeed first, as it builds the
 * detector and matchers the stages dereference. mutex_ guards the stop flag, bounds and capture
 * backend; layout_mutex_ guards the ROI overrides and the cached layout.
 */
#include "ocr/scanner/scan_orchestrator.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string_view>

#include <opencv2/imgproc.hpp>

#include "core/civil_time.h"
#include "core/config.h"
#include "core/error_text.h"
#include "core/event_bus.h"
#include "core/logging.h"
#include "core/rounding.h"
#include "image_io/image_file.h"
#include "ocr/frames/screen_capturer.h"
#include "ocr/scanner/image_preprocessor.h"
#include "ocr/scanner/progress_bar_reader.h"
#include "ocr/scanner/skill_matcher.h"
#include "ocr/scanner/skills_window_detector.h"
#include "platform/platform.h"

namespace quillane {
namespace {

const Logger& scan_log() { return get_logger("ScanOrchestrator"); }

double seconds_of(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }
double seconds_of(std::chrono::milliseconds d) { return std::chrono::duration<double>(d).count(); }

std::string rect_text(const PixelRect& r) { return fmt::format("({},{}) {}x{}", r.x, r.y, r.width, r.height); }

cv::Mat gray_of(const cv::Mat& bgr) {
    // cvtColor throws on an empty image, and cut hands out empty cells for ranges that hold no
    // pixel, so emptiness is passed through here.
    if (bgr.empty()) return {};
    cv::Mat gray;
    cv::cvtColor(bgr, gray, cv::COLOR_BGR2GRAY);
    return gray;
}

// Taking a sub-image with a rectangle that leaves the image throws, so callers test with this
// first. Unlike cut, it trims nothing: a rectangle one pixel over the edge is refused.
bool inside(const cv::Rect& r, const cv::Mat& image) {
    return r.width > 0 && r.height > 0 && r.x >= 0 && r.y >= 0 && r.x + r.width <= image.cols &&
           r.y + r.height <= image.rows;
}

// A sub-image of columns [start, end) and rows [top, bottom), empty when it holds no pixel.
cv::Mat cut(const cv::Mat& image, int start, int end, int top, int bottom) {
    start = std::max(0, start);
    top = std::max(0, top);
    end = std::min(end, image.cols);
    bottom = std::min(bottom, image.rows);
    if (end <= start || bottom <= top) return {};
    // The result is a view that shares pixels with the image, so drawing on it would change the
    // image too.
    return image(cv::Rect(start, top, end - start, bottom - top));
}

// Counts pixels strictly above gray level 80. Both scan_table_image and parse_skill_row compare
// the count with MIN_BRIGHT_PIXELS to tell a row with text from a blank one.
int bright_pixels(const cv::Mat& gray) { return gray.empty() ? 0 : cv::countNonZero(gray > 80); }

// Hashes at most the first 4096 bytes from the top: a crop 400 pixels wide with 3 bytes per pixel
// gives three rows of 1200 bytes and 496 bytes of the fourth. The value only feeds the count of
// identical captures that is logged; no scan decision depends on it.
std::size_t fingerprint(const cv::Mat& crop) {
    std::string bytes;
    bytes.reserve(4096);
    const std::size_t row_bytes = crop.cols * crop.elemSize();
    for (int y = 0; y < crop.rows && bytes.size() < 4096; ++y) {
        // A crop is a view whose rows need not follow each other in memory, so the bytes are
        // gathered row by row.
        const auto* row = crop.ptr<char>(y);
        bytes.append(row, std::min(row_bytes, 4096 - bytes.size()));
    }
    return std::hash<std::string>{}(bytes);
}

std::string percent_text(double p) { return fmt::format("{:.2f}%", p); }

}  // namespace

// What a row's debug images show: the strip, its zones and cell ranges (row-local) and what was
// read from it.
struct ScanOrchestrator::RowDebugImage {
    // parse_skill_row fills this struct by position, so a field added, moved or removed here needs
    // the same change in that initialiser.
    cv::Mat row;
    // bar_bottom is exclusive, which is why the drawing stops at bar_bottom - 1; text_h is the
    // height of the text zone counted from the top of the strip.
    int text_h = 0, bar_top = 0, bar_bottom = 0;
    int name_end = 0, rank_start = 0, rank_end = 0, points_start = 0, points_end = 0;
    std::pair<int, int> rank_bar, points_bar;
    cv::Mat name_cell, rank_cell, points_cell;
    int index = 0;
    std::string name;
    double name_score = 0;
    std::string rank;  // "?" when none
    double rank_score = 0;
    std::string points;  // "?" when none
    double rank_bar_pct = 0, points_bar_pct = 0;
    bool low_confidence = false;
};

namespace {

// The skill name as a file-name part: every run of characters other than ASCII letters and digits
// becomes one "_", without "_" at the ends; "unknown" when nothing is left.
std::string file_name_part(std::string_view name) {
    std::string out;
    for (const char c : name) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // Leading separators are dropped because out is still empty, and repeated ones because out
        // already ends in "_": " Fire-Magic (II)" becomes "Fire_Magic_II" once the last "_" is
        // popped below.
        if (keep) out += c;
        else if (!out.empty() && out.back() != '_') out += '_';
    }
    while (!out.empty() && out.back() == '_') out.pop_back();
    return out.empty() ? "unknown" : out;
}

// Local time as YYYYMMDD_HHMMSS_mmm.
std::string file_time_part() {
    const auto now = std::chrono::system_clock::now();
    // The milliseconds keep apart two images of the same row and skill that are saved within one
    // second.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    const std::tm local = local_parts(t);
    return fmt::format("{:04d}{:02d}{:02d}_{:02d}{:02d}{:02d}_{:03d}", local.tm_year + 1900, local.tm_mon + 1,
                       local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, ms);
}

// A three-channel image is returned as it is, sharing its pixels. A gray one is expanded, because
// copying into a region of a CV_8UC3 canvas needs the same type.
cv::Mat as_bgr(const cv::Mat& image) {
    if (image.empty()) return {};
    if (image.channels() == 3) return image;
    cv::Mat bgr;
    cv::cvtColor(image, bgr, cv::COLOR_GRAY2BGR);
    return bgr;
}

}  // namespace

// Writes up to two images for one row and is called only while tracing. Drawing and saving are
// best effort: each image has its own try block, so a failure is logged at debug level, costs no
// reading, and a failure of the first image does not stop the second. An empty debug folder turns
// both off.
void ScanOrchestrator::save_row_debug(const RowDebugImage& r) const {
    const std::filesystem::path folder = detector_->debug_dir();
    if (folder.empty() || r.row.empty()) return;
    const cv::Scalar light(200, 200, 200);
    try {
        // The row on a black canvas 20 pixels taller, its zones and ranges marked, the reading below.
        cv::Mat canvas(r.row.rows + 20, r.row.cols, CV_8UC3, cv::Scalar(0, 0, 0));
        r.row.copyTo(canvas(cv::Rect(0, 0, r.row.cols, r.row.rows)));
        const int bottom = r.row.rows - 1;
        for (const int x : {r.name_end, r.rank_start, r.rank_end, r.points_start, r.points_end})
            cv::line(canvas, {x, 0}, {x, bottom}, cv::Scalar(255, 160, 0));
        // Marks where the text zone ends; the short vertical lines drawn next sit in the bar zone
        // and show where each bar crop starts and ends.
        cv::line(canvas, {0, r.text_h}, {r.row.cols - 1, r.text_h}, cv::Scalar(0, 200, 255));
        for (const auto& [start, end] : {r.rank_bar, r.points_bar})
            for (const int x : {start, end})
                cv::line(canvas, {x, r.bar_top}, {x, std::max(r.bar_top, r.bar_bottom - 1)}, cv::Scalar(0, 0, 255));
        cv::putText(canvas,
                    fmt::format("{} ({:.3f})  |  {} ({:.3f})  |  {}  |  bars: rank={:.1f}% pts={:.1f}%", r.name,
                                r.name_score, r.rank, r.rank_score, r.points, r.rank_bar_pct, r.points_bar_pct),
                    {2, r.row.rows + 14}, cv::FONT_HERSHEY_SIMPLEX, 0.35, light);
        const auto rows = folder / "rows";
        std::filesystem::create_directories(rows);
        // The name holds just the row index, so the same row of a later scan uses the same file
        // name. The low-confidence images below carry the skill and the time instead.
        write_image(rows / fmt::format("row_{:02d}.png", r.index), canvas);
    } catch (...) {
        scan_log().debug("Failed to save row debug: {}", current_error_text());
    }
    // Rows read with enough confidence need only the strip image; the second one exists to judge a
    // doubtful name.
    if (!r.low_confidence) return;
    try {
        // The strip; below it the three cells side by side under their titles; then two lines.
        constexpr int gap = 6;
        constexpr int title_band = 14;
        constexpr int line_h = 14;
        const cv::Mat rank_cell =
            FontMatcher::detect_orange(r.rank_cell) ? as_bgr(FontMatcher::orange_grayscale(r.rank_cell)) : r.rank_cell;
        const std::vector<std::pair<const char*, cv::Mat>> cells{
            {"NAME", r.name_cell}, {"RANK", rank_cell}, {"POINTS", r.points_cell}};
        int cells_w = 0;
        int cells_h = 0;
        for (const auto& [title, cell] : cells) {
            // A cell narrower than 40 pixels still takes 40, which leaves room for its title.
            // Cells of 120, 30 and 60 pixels need 126 + 46 + 66 = 238. The drawing loop below has
            // to advance by the same amount, or the last cell may not fit the canvas.
            cells_w += std::max(cell.cols, 40) + gap;
            cells_h = std::max(cells_h, cell.rows);
        }
        const int width = std::max({r.row.cols, cells_w, 360});
        // Strip, title band, tallest cell, two text lines and a margin of 8: a strip of 30 with
        // cells of 22 gives 30 + 14 + 22 + 28 + 8 = 102.
        const int height = r.row.rows + title_band + cells_h + 2 * line_h + 8;
        cv::Mat canvas(height, width, CV_8UC3, cv::Scalar(0, 0, 0));
        r.row.copyTo(canvas(cv::Rect(0, 0, r.row.cols, r.row.rows)));
        int x = 0;
        const int cells_top = r.row.rows + title_band;
        for (const auto& [title, cell] : cells) {
            cv::putText(canvas, title, {x, cells_top - 3}, cv::FONT_HERSHEY_SIMPLEX, 0.35, light);
            const cv::Mat bgr = as_bgr(cell);
            // Lower cells are centred within cells_h, so the region stays inside the band reserved
            // for the cells. An empty cell keeps its title and its place but draws nothing.
            if (!bgr.empty()) bgr.copyTo(canvas(cv::Rect(x, cells_top + (cells_h - bgr.rows) / 2, bgr.cols, bgr.rows)));
            x += std::max(cell.cols, 40) + gap;
        }
        const int text_top = cells_top + cells_h;
        cv::putText(canvas,
                    fmt::format("row={} match='{}' score={:.3f} < {:.2f}", r.index, r.name, r.name_score,
                                FALLBACK_LOW_CONFIDENCE),
                    {2, text_top + line_h}, cv::FONT_HERSHEY_SIMPLEX, 0.35, light);
        cv::putText(canvas,
                    fmt::format("rank={} points={} bars rank={:.2f}% pts={:.2f}%", r.rank, r.points, r.rank_bar_pct,
                                r.points_bar_pct),
                    {2, text_top + 2 * line_h}, cv::FONT_HERSHEY_SIMPLEX, 0.35, light);
        const auto low = folder / "low_confidence";
        std::filesystem::create_directories(low);
        const auto path = low / fmt::format("row_{:02d}_{}_{}.png", r.index, file_name_part(r.name), file_time_part());
        // write_image reports failure through its result; throwing hands that case to the catch
        // below, so all failures of this image are logged in one place.
        if (!write_image(path, canvas)) throw std::runtime_error("cannot write " + path.string());
        scan_log().debug("Saved low-confidence OCR debug image: {}", path.string());
    } catch (...) {
        scan_log().debug("Failed to save low-confidence debug image: {}", current_error_text());
    }
}

// Lives for one run_monitor_loop call and is passed to decide_page, which advances the confirm and
// unreadable counters between ticks.
struct ScanOrchestrator::MonitorState {
    // First rows of the last accepted scan, by position. While this is empty, decide_page asks for
    // a scan at once, so clearing it is the way to force one.
    std::vector<AnchorRow> anchors;
    // Ticks on which rows were readable but none agreed with its anchor. An unreadable tick leaves
    // this count as it is, whereas a readable one that reaches the count sets unreadable back to
    // 0.
    int confirm = 0;
    int unreadable = 0;
    // Failures of quick_adjust in a row; a success or the start of a re-detection sets it back to
    // 0. Failed captures are not counted.
    int failed_adjust = 0;
    // Empty until the first crop has been hashed, so the first frame cannot pass for a repeated
    // one.
    std::optional<std::size_t> fingerprint;
    int stale = 0;
    // These two names only feed the PAGE trace line. They stay empty for the first scan, because
    // decide_page returns before setting them when there are no anchors.
    std::string last_anchor;
    std::string current_name;
};

ScanOrchestrator::ScanOrchestrator(SharedConfig& config, EventBus& bus, Database& db,
                                   std::shared_ptr<FrameDistributor> frame_distributor, ScanOrchestratorParts parts)
    : config_(config),
      bus_(bus),
      db_(db),
      frame_distributor_(std::move(frame_distributor)),
      parts_(std::move(parts)),
      backend_(config.get(&AppConfig::ocr_capture_backend)) {
    // tracer_ is dereferenced without a null check throughout, so it has to stay non-null; without
    // a tracer in the parts, the member keeps the one it has.
    if (parts_.tracer) tracer_ = parts_.tracer;
    tracer_->set_enabled(config.get(&AppConfig::ocr_trace_enabled));
    roi_overrides_ = roi_overrides_from_json(config.get(&AppConfig::scan_roi_overrides));
    // The tokens are stored under the same lock that stop() holds when it takes them back.
    std::lock_guard lock(subscription_mutex_);
    roi_token_ = bus_.subscribe(EVENT_ROI_CONFIG_CHANGED, [this](const Json& map) { on_roi_config_changed(map); });
    cancel_token_ =
        bus_.subscribe(EVENT_OCR_CANCEL.name, [this](const Payload& payload) { on_cancel(payload.get<Json>()); });
}

// Both bus handlers capture this, so they have to be unsubscribed before the object goes away;
// stop() does that.
ScanOrchestrator::~ScanOrchestrator() { stop(); }

// Builds the working parts once; after a success further calls return at once. An exception on the
// way is logged, sets setup_failed_ and gives false, and ready_ stays false so that the next call
// tries again.
bool ScanOrchestrator::ensure_ready() {
    if (ready_) return true;
    // Built afresh on every attempt: a failed one may have left some parts behind.
    all_names_.clear();
    expected_names_.clear();
    visible_names_.clear();
    hidden_names_.clear();
    try {
        preprocessor_ = std::make_unique<ImagePreprocessor>();
        if (parts_.skills) skill_matcher_ = std::make_unique<SkillMatcher>(*parts_.skills);
        else if (parts_.skills_file) skill_matcher_ = std::make_unique<SkillMatcher>(parts_.skills_file->string());
        else skill_matcher_ = std::make_unique<SkillMatcher>();
        rank_verifier_ =
            parts_.ranks ? std::make_unique<RankVerifier>(*parts_.ranks) : std::make_unique<RankVerifier>();
        progress_reader_ = std::make_unique<ProgressBarReader>();
        progress_reader_->set_tracer(tracer_);
        FrameCapturer* source = capturer();
        // Throwing sends a missing capturer down the same failure path as the other setup errors.
        if (!source) throw std::runtime_error("no screen capture on this desktop");
        SkillsWindowDetector::Options options{source, parts_.platform ? parts_.platform : &backend(), &bus_, &config_,
                                              frame_distributor_};
        if (parts_.template_path) options.template_path = *parts_.template_path;
        auto detector = std::make_unique<SkillsWindowDetector>(std::move(options));
        detector->set_tracer(tracer_);
        for (const auto& skill : skill_matcher_->get_all_skills()) {
            all_names_.push_back(skill.name);
            // Excluded skills stay in all_names_, from which the font matcher is built, but are
            // not expected. Such a row can thus be recognised without counting towards progress.
            // Hidden skills are expected, yet are kept out of the visible list.
            if (EXCLUDED_SKILL_NAMES.contains(skill.name)) continue;
            expected_names_.push_back(skill.name);
            if (skill.hidden) hidden_names_.insert(skill.name);
            else visible_names_.push_back(skill.name);
        }
        font_matcher_ = parts_.font_folders ? std::make_unique<FontMatcher>(all_names_, rank_verifier_->rank_names(),
                                                                            *parts_.font_folders)
                                            : std::make_unique<FontMatcher>(all_names_, rank_verifier_->rank_names());
        font_matcher_->set_tracer(tracer_);
        font_matcher_->pre_initialize();
        // detector_ is set last and under the lock, because on_roi_config_changed takes a non-null
        // detector_ as ready for use. Overrides that came in earlier wait in roi_overrides_ and
        // are handed over under the same lock, so none is lost in between.
        std::lock_guard lock(layout_mutex_);
        detector->set_roi_overrides(roi_overrides_);
        detector_ = std::move(detector);
    } catch (...) {
        setup_failed_.store(true);
        scan_log().error("OCR init failed: {}", current_error_text());
        return false;
    }
    setup_failed_.store(false);
    ready_ = true;
    return true;
}

// Wakes a run that is parked in run_continuous after a failed setup. Because this is a counter and
// not a flag, a retry that arrives while ensure_ready is still working is noticed too: the run
// compares it with the value it read before the attempt.
void ScanOrchestrator::retry_setup() {
    {
        std::lock_guard lock(mutex_);
        ++setup_retries_;
    }
    stop_wake_.notify_all();
}

// Takes the capturer from the parts, else the distributor's, else an own one that is created on
// first need. The pointer is not owned by the caller. A failed creation is remembered in
// capturer_failed_ and not repeated; the result is then null.
FrameCapturer* ScanOrchestrator::capturer() {
    if (parts_.capturer) return parts_.capturer;
    if (frame_distributor_) return &frame_distributor_->capturer();
    std::lock_guard lock(mutex_);
    if (!own_capturer_ && !capturer_failed_) {
        try {
            own_capturer_ = std::make_unique<ScreenCapturer>(backend_);
        } catch (...) {
            capturer_failed_ = true;
            scan_log().warning("No screen capture: {}", current_error_text());
        }
    }
    return own_capturer_.get();
}

// Timeouts have to be measured through this method: with a clock in the parts, pause moves that
// clock forward and the steady clock would not show the time that passed.
ScanClock::TimePoint ScanOrchestrator::now() {
    return parts_.clock ? parts_.clock->now() : std::chrono::steady_clock::now();
}

// Returns true if the stop flag is up, be it before or during the wait. With a clock in the parts
// nothing sleeps; the clock is advanced by the duration, unless a stop is already pending.
bool ScanOrchestrator::pause(std::chrono::milliseconds duration) {
    if (parts_.clock) {
        if (!interrupted()) parts_.clock->advance(duration);
        return interrupted();
    }
    std::unique_lock lock(mutex_);
    // The predicate is tested before waiting and after each wake-up, so a raised flag returns at
    // once, and a notification from retry_setup does not cut the pause short.
    return stop_wake_.wait_for(lock, duration, [this] { return stop_flag_; });
}

// Unlike pause, this waits in real time even when the parts hold a clock.
bool ScanOrchestrator::wait_for_interrupt(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return stop_wake_.wait_for(lock, timeout, [this] { return stop_flag_; });
}

void ScanOrchestrator::interrupt() {
    {
        // Setting the flag under the lock keeps a waiter from missing the notification between its
        // test of the predicate and its sleep.
        std::lock_guard lock(mutex_);
        stop_flag_ = true;
    }
    stop_wake_.notify_all();
}

// run_continuous does not lower the flag itself. A run started with it still raised skips its scan
// loop, so this has to be called before a new run.
void ScanOrchestrator::clear_interrupt() {
    std::lock_guard lock(mutex_);
    stop_flag_ = false;
}

bool ScanOrchestrator::interrupted() const {
    std::lock_guard lock(mutex_);
    return stop_flag_;
}

// The bounds are set once a settled panel is accepted and dropped at the end of run_continuous, so
// this stays true while the same run waits for a closed window to reopen.
bool ScanOrchestrator::is_monitoring() const {
    std::lock_guard lock(mutex_);
    return current_bounds_.has_value();
}

void ScanOrchestrator::set_current_bounds(std::optional<PixelRect> bounds) {
    std::lock_guard lock(mutex_);
    current_bounds_ = bounds;
}

// Has no effect when frames come from the distributor or from a capturer in the parts, since no
// own capturer is used then. Otherwise the name is kept even before a capturer exists, and
// capturer() creates it with that name. A failed switch is only logged.
void ScanOrchestrator::set_capture_backend(std::optional<std::string> name) {
    if (frame_distributor_ || parts_.capturer) return;
    std::lock_guard lock(mutex_);
    backend_ = std::move(name);
    if (!own_capturer_) return;
    try {
        own_capturer_->set_capture_backend(backend_.value_or(""));
    } catch (...) {
        scan_log().warning("Failed to update OCR capture backend: {}", current_error_text());
    }
}

std::optional<std::string> ScanOrchestrator::capture_backend() const {
    std::lock_guard lock(mutex_);
    return backend_;
}

// Raises shut_down_ before the interrupt, so that code woken by the stop flag already sees that
// the shutdown is final. A second call, such as the destructor's, finds the tokens reset and
// unsubscribes nothing.
void ScanOrchestrator::stop() {
    shut_down_.store(true);
    interrupt();
    std::lock_guard lock(subscription_mutex_);
    if (roi_token_) bus_.unsubscribe(EVENT_ROI_CONFIG_CHANGED.name, *roi_token_);
    if (cancel_token_) bus_.unsubscribe(EVENT_OCR_CANCEL.name, *cancel_token_);
    roi_token_.reset();
    cancel_token_.reset();
}

// Parses the overrides before taking the lock. The cached layout came from the old regions and is
// dropped, so the next compute_layout resolves them again. Before setup has finished there is no
// detector; the overrides then wait in roi_overrides_ for ensure_ready.
void ScanOrchestrator::on_roi_config_changed(const Json& overrides) {
    ScanRoiMap map = roi_overrides_from_json(overrides);
    std::lock_guard lock(layout_mutex_);
    roi_overrides_ = map;
    cached_local_.reset();
    if (detector_) {
        detector_->set_roi_overrides(std::move(map));
        detector_->republish_roi_debug();
    }
}

// A missing payload, one that is no object, or a key that is absent or not a boolean all count as
// "do not pause". A plain cancel therefore also withdraws a pause that an earlier cancel asked
// for.
void ScanOrchestrator::on_cancel(const Json* payload) {
    const bool pause = payload && payload->is_object() && payload->contains("pause_until_reopen") &&
                       (*payload)["pause_until_reopen"].is_boolean() && (*payload)["pause_until_reopen"].get<bool>();
    // Stored before the interrupt, so the value is in place when the stopped run ends and a
    // following one looks at it.
    pause_until_reopen_.store(pause);
    if (pause) scan_log().info("Scan cancelled via EVENT_OCR_CANCEL (pause until reopen)");
    else scan_log().info("Scan cancelled via EVENT_OCR_CANCEL");
    interrupt();
}

// Gives no result when setup failed or the wait for a reopened window was stopped. In the other
// cases, including an interrupt or a detection timeout, it returns what was gathered and publishes
// EVENT_OCR_COMPLETE.
std::optional<SkillScanResult> ScanOrchestrator::run_continuous(bool auto_resume) {
    std::uint64_t retries_seen = 0;
    {
        std::lock_guard lock(mutex_);
        // Read before ensure_ready, so that a retry requested during the attempt makes the wait
        // below end at once.
        retries_seen = setup_retries_;
    }
    if (!ensure_ready()) {
        // Without its parts the run waits for the stop signal (a scan request, a settings change,
        // stop) or a retry_setup since the attempt began; the next run builds the parts again.
        std::unique_lock lock(mutex_);
        stop_wake_.wait(lock, [&] { return stop_flag_ || setup_retries_ != retries_seen; });
        if (setup_retries_ != retries_seen) scan_log().info("Skill reference updated, setting up the scanner again");
        return std::nullopt;
    }
    // reopen_wait uses detector_, so this has to follow the setup.
    if (pause_until_reopen_.load() && !reopen_wait()) return std::nullopt;

    SkillScanResult result;
    result.scan_start = std::chrono::system_clock::now();
    result.total_expected = static_cast<int>(expected_names_.size());
    // Found names and last readings build up over the whole run, also across closed and reopened
    // windows, and are emptied only here.
    found_names_.clear();
    last_readings_.clear();
    int page_reads = 0;
    // A run never trusts a panel remembered from an earlier one.
    detector_->invalidate_cache();

    while (!interrupted()) {
        const auto bounds = window_wait();
        // No bounds means a timeout or a stop; either ends the run, and the result is still
        // completed below.
        if (!bounds) break;
        const Settling settled = settle(*bounds);
        if (settled == Settling::Stopped) break;
        if (settled == Settling::TimedOut) {
            // Without the remembered panel, the next window_wait has to find the window afresh.
            detector_->invalidate_cache();
            continue;
        }
        scan_log().info("Skills window found at ({},{}) {}x{}", bounds->x, bounds->y, bounds->width, bounds->height);
        const BgrFrame frame = detector_->last_game_image();
        const ScanLayout layout = compute_layout(*bounds);
        // Checks the title again at the settled place. A missing or empty frame skips this check
        // and does not count as a failure. The panel position is given relative to the frame,
        // hence panel_ix and panel_iy instead of the bounds.
        if (frame && !frame->empty() &&
            !detector_->quick_verify(*frame, layout.panel_ix, layout.panel_iy, layout.ww, layout.wh)) {
            scan_log().warning("Window title is not 'SKILLS', re-detecting...");
            detector_->invalidate_cache();
            continue;
        }
        // Has to come before monitoring: while the font matcher is not calibrated, parse_skill_row
        // finds no name and drops the row.
        font_matcher_->calibrate(bounds->height);
        scan_log().debug("Layout: table=({},{}) {}x{}, cols=name({},{}) rank({},{}) points({},{})", layout.table_sx,
                         layout.table_sy, layout.table_lw, layout.table_lh, layout.col_ranges.name.first,
                         layout.col_ranges.name.second, layout.col_ranges.rank.first, layout.col_ranges.rank.second,
                         layout.col_ranges.points.first, layout.col_ranges.points.second);
        set_current_bounds(*bounds);
        publish_regions(layout);
        // The page count goes in and comes back, so scan numbers continue after the window was
        // closed and reopened. closed is false when the stop flag ended the loop.
        const auto [closed, reads] = run_monitor_loop(result, *bounds, layout, page_reads);
        page_reads = reads;
        if (!closed) break;
        if (!auto_resume) {
            bus_.publish(EVENT_OCR_OVERLAYS_HIDE);
            break;
        }
        scan_log().info("Skills window closed, waiting for it to reopen...");
        bus_.publish(EVENT_OCR_OVERLAYS_HIDE);
    }

    result.scan_end = std::chrono::system_clock::now();
    // found_names_ may hold excluded skills, which the matcher also knows. They are left out of
    // the count here and of the missing list below, to match total_expected.
    result.total_found =
        static_cast<int>(std::count_if(found_names_.begin(), found_names_.end(),
                                       [](const std::string& name) { return !EXCLUDED_SKILL_NAMES.contains(name); }));
    for (const auto& name : all_names_)
        if (!found_names_.contains(name) && !EXCLUDED_SKILL_NAMES.contains(name)) result.missing_skills.push_back(name);
    set_current_bounds(std::nullopt);
    // The event gets its own copy, because the result is also returned to the caller.
    bus_.publish(EVENT_OCR_COMPLETE, SkillScanResult(result));
    scan_log().info("Monitoring stopped: {}/{} skills found", result.total_found, result.total_expected);
    scan_log().info("Captured templates: {} skills, {} ranks, {} digits", font_matcher_->captured_skill_count(),
                    font_matcher_->captured_rank_count(), font_matcher_->captured_digit_count());
    return result;
}

// Waits until the panel has been seen closed and then open again; a panel that was open all along
// does not count. When the wait is stopped, pause_until_reopen_ stays set, so the next run waits
// again.
bool ScanOrchestrator::reopen_wait() {
    scan_log().info("OCR resume paused until SKILLS window is reopened");
    bool seen_closed = false;
    while (!interrupted() && !is_shut_down()) {
        // With the game in the background a missing panel proves nothing, so such a tick must not
        // count as closed.
        if (!detector_->is_game_foreground()) {
            pause(DETECT_POLL_INTERVAL);
            continue;
        }
        // Dropped on each tick, so that a panel remembered from before cannot stand in for a fresh
        // look.
        detector_->invalidate_cache();
        if (!detector_->detect()) {
            seen_closed = true;
        } else if (seen_closed) {
            pause_until_reopen_.store(false);
            scan_log().info("SKILLS window reopened, resuming scan");
            return true;
        }
        pause(DETECT_POLL_INTERVAL);
    }
    return false;
}

// Polls until the panel is found. Timeout and stop both return no bounds. Time and attempts also
// run on while the game is in the background, although detection is not tried then.
std::optional<PixelRect> ScanOrchestrator::window_wait() {
    scan_log().info("Waiting for skills window... Open it in-game to begin scanning.");
    const auto start = now();
    int attempt = 0;
    while (!interrupted()) {
        ++attempt;
        const auto elapsed = now() - start;
        // Tested before detection, so a panel that opens after the limit is no longer looked for.
        if (elapsed >= DETECT_TIMEOUT) {
            scan_log().debug("Timed out after {:.0f}s — skills window not found", seconds_of(elapsed));
            return std::nullopt;
        }
        if (!detector_->is_game_foreground()) {
            pause(DETECT_POLL_INTERVAL);
            continue;
        }
        if (const auto bounds = detector_->detect()) {
            scan_log().info("Skills window detected at {} (attempt {}, {:.1f}s)", rect_text(*bounds), attempt,
                            seconds_of(elapsed));
            return bounds;
        }
        if (attempt == 1)
            scan_log().debug("Not found yet, retrying every {:.0f}s (timeout {:.0f}s)...",
                             seconds_of(DETECT_POLL_INTERVAL), seconds_of(DETECT_TIMEOUT));
        if (attempt % 10 == 0)
            scan_log().debug("Still waiting... ({:.0f}s elapsed, {:.0f}s remaining)", seconds_of(elapsed),
                             seconds_of(DETECT_TIMEOUT) - seconds_of(elapsed));
        pause(DETECT_POLL_INTERVAL);
    }
    return std::nullopt;
}

// Needs STABILITY_TICKS good frames in a row at the same bounds; a failed capture or check starts
// the count again. The timeout runs from the start of the call, so a panel that keeps moving ends
// in TimedOut and cannot hold the run here.
ScanOrchestrator::Settling ScanOrchestrator::settle(const PixelRect& bounds) {
    scan_log().debug("Stability check: waiting for {} ticks at {}", STABILITY_TICKS, rect_text(bounds));
    const auto start = now();
    int count = 0;
    while (!interrupted() && count < STABILITY_TICKS) {
        // The pause comes first, so even the first check is made one interval after detection.
        if (pause(STABILITY_POLL_INTERVAL)) {
            scan_log().debug("Stability check: stopped");
            return Settling::Stopped;
        }
        if (now() - start >= STABILITY_TIMEOUT) {
            scan_log().info("Stability check: no steady window after {:.0f}s, waiting for it again",
                            seconds_of(STABILITY_TIMEOUT));
            return Settling::TimedOut;
        }
        const BgrFrame frame = detector_->capture_game();
        if (!frame || frame->empty()) {
            count = 0;
            scan_log().debug("Stability check: capture failed, reset count");
            continue;
        }
        // The bounds are measured in another system than the frame, whose corner lies at the game
        // origin. Bounds at (500,300) with origin (100,50) are checked at (400,250).
        const auto [ox, oy] = detector_->game_origin();
        if (detector_->quick_verify(*frame, bounds.x - ox, bounds.y - oy, bounds.width, bounds.height)) {
            ++count;
            scan_log().debug("Stability check: tick {}/{}", count, STABILITY_TICKS);
        } else {
            count = 0;
            scan_log().debug("Stability check: verify failed, reset count");
        }
    }
    const bool stable = count >= STABILITY_TICKS;
    scan_log().debug("Stability check: {}", stable ? "STABLE" : "UNSTABLE");
    // The loop is left with too few ticks only if the stop flag went up, hence Stopped for the
    // unstable case.
    return stable ? Settling::Stable : Settling::Stopped;
}

// Splits the layout into a panel-local part, which is cached by panel size, and a part that
// depends on position and is filled in on each call. A panel that was merely moved reuses the
// cache; another size or new ROI overrides cause a rebuild.
ScanLayout ScanOrchestrator::compute_layout(const PixelRect& bounds) {
    std::lock_guard lock(layout_mutex_);
    ScanLayout layout;
    if (cached_local_ && cached_local_->ww == bounds.width && cached_local_->wh == bounds.height) {
        layout = *cached_local_;
        scan_log().debug("Using cached local layout for panel at ({},{})", bounds.x, bounds.y);
    } else {
        layout.col_ranges = detector_->get_column_ranges();
        layout.bar_ranges = detector_->get_bar_ranges();
        if (const auto first = detector_->resolve_roi("first_row")) {
            layout.table_lx = first->x;
            layout.table_ly = first->y;
        }
        // A width or height that cannot be resolved becomes 0; inside then refuses the table crop
        // and the monitor loop reads nothing.
        layout.table_lw = detector_->resolve_table_width().value_or(0);
        layout.table_lh = detector_->resolve_table_height().value_or(0);
        layout.pag_lx = layout.table_lx;
        layout.pag_lw = layout.table_lw;
        if (const auto total = detector_->resolve_roi("total")) {
            layout.total_lx = total->x;
            layout.total_ly = total->y;
            layout.total_lw = total->width;
            layout.total_lh = total->height;
            // The page indicator is looked for from 4 pixels under the Total region down to the
            // panel's bottom edge. Total at y 600 with height 20 in a panel of 700 gives a strip
            // from 624 with height 76. Its left edge and width are those of the table.
            layout.pag_ly = total->y + total->height + 4;
            layout.pag_lh = bounds.height - layout.pag_ly;
        }
        layout.ww = bounds.width;
        layout.wh = bounds.height;
        cached_local_ = layout;
        scan_log().debug("Cached local layout for {}x{} panel", bounds.width, bounds.height);
    }
    const auto [ox, oy] = detector_->game_origin();
    // From here on everything depends on where the panel is. With bounds.x 500, origin 100 and
    // table_lx 20, panel_ix is 400 for work inside the frame, where the table starts at 420, and
    // table_sx is 520 in the coordinates of the bounds.
    layout.window_bounds = bounds;
    layout.panel_ix = bounds.x - ox;
    layout.panel_iy = bounds.y - oy;
    layout.table_sx = bounds.x + layout.table_lx;
    layout.table_sy = bounds.y + layout.table_ly;
    return layout;
}

void ScanOrchestrator::publish_regions(const ScanLayout& layout) {
    bus_.publish(EVENT_DEBUG_REGIONS,
                 Json{{"table", Json::array({layout.table_sx, layout.table_sy, layout.table_lw, layout.table_lh})}});
}

// Returns true with the page count when the panel is gone, false when the run was stopped. Each
// tick captures a frame, finds the panel in it, crops the table and lets decide_page choose
// whether to scan. bounds and layout are working copies that follow the panel as it moves.
std::pair<bool, int> ScanOrchestrator::run_monitor_loop(SkillScanResult& result, PixelRect bounds, ScanLayout layout,
                                                        int page_reads) {
    scan_log().info("Monitoring skills window. Navigate in-game; scans happen automatically.");
    MonitorState state;
    const auto reset_counts = [&state] {
        state.confirm = 0;
        state.unreadable = 0;
    };
    // The pause sits in the loop header, so each continue below still waits one interval before
    // the next capture.
    for (; !interrupted(); pause(MONITOR_INTERVAL)) {
        // exchange takes the request and clears it in one step, so one made while a scan is
        // running is kept for the next tick. Without anchors, decide_page then asks for a scan.
        if (rescan_requested_.exchange(false)) {
            state.anchors.clear();
            reset_counts();
            scan_log().info("Manual re-scan requested, clearing anchors");
        }
        BgrFrame frame = detector_->capture_game();
        // A failed capture says nothing about the panel, so it does not count towards
        // VERIFY_FAIL_THRESHOLD.
        if (!frame || frame->empty()) {
            scan_log().warning("Game window capture failed, retrying...");
            continue;
        }
        auto adjusted = detector_->quick_adjust(*frame);
        if (!adjusted) {
            // Misses below the threshold just wait for the next tick; only an unbroken series of
            // them leads to the costly re-detection.
            if (++state.failed_adjust < VERIFY_FAIL_THRESHOLD) {
                scan_log().debug("quick_adjust failed ({}/{}), retrying...", state.failed_adjust,
                                 VERIFY_FAIL_THRESHOLD);
                continue;
            }
            scan_log().warning("Skills panel lost ({} consecutive failures), re-detecting...", state.failed_adjust);
            state.failed_adjust = 0;
            bus_.publish(EVENT_OCR_OVERLAYS_HIDE);
            // Clearing the anchors makes sure the page is read again once the panel is back, even
            // if it shows the same rows.
            state.anchors.clear();
            reset_counts();
            detector_->invalidate_cache();
            const auto lost_at = now();
            while (!interrupted()) {
                // Detection comes before the time check, so it is tried at least once unless the
                // run is stopped.
                adjusted = detector_->detect();
                if (adjusted) break;
                if (now() - lost_at >= REDETECT_TIMEOUT) {
                    scan_log().info("Panel not found after {:.0f}s — assuming closed", seconds_of(REDETECT_TIMEOUT));
                    break;
                }
                scan_log().debug("Skills panel not found, waiting...");
                pause(REDETECT_POLL_INTERVAL);
            }
            // No panel after the wait means closed if the time ran out, or stopped if the flag
            // went up; the flag tells the two apart.
            if (!adjusted) return {!interrupted(), page_reads};
            const Settling settled = settle(*adjusted);
            if (settled == Settling::Stopped) return {false, page_reads};
            // A panel that never holds still counts as closed: the run waits for the window again.
            if (settled == Settling::TimedOut) return {true, page_reads};
            // The frame of the failed adjustment did not show the panel: read the settled one.
            if (BgrFrame fresh = detector_->capture_game(); fresh && !fresh->empty()) frame = std::move(fresh);
        }
        // A panel that moved or changed size needs new offsets before the table is cropped, and
        // the font matcher depends on the panel height.
        if (*adjusted != bounds) {
            layout = compute_layout(*adjusted);
            bounds = *adjusted;
            set_current_bounds(bounds);
            font_matcher_->calibrate(bounds.height);
            publish_regions(layout);
        }
        state.failed_adjust = 0;

        // Frame coordinates: the panel's place in the image plus the table's place in the panel.
        const cv::Rect table(layout.panel_ix + layout.table_lx, layout.panel_iy + layout.table_ly, layout.table_lw,
                             layout.table_lh);
        if (!inside(table, *frame)) {
            scan_log().warning("Table crop out of bounds: ({},{})-({},{}) in {}x{} image", table.x, table.y,
                               table.x + table.width, table.y + table.height, frame->cols, frame->rows);
            continue;
        }
        const cv::Mat crop = (*frame)(table);
        const std::size_t print = fingerprint(crop);
        if (state.fingerprint == print) {
            // The equality test logs once, when the count reaches the threshold, and not again for
            // each further identical frame.
            if (++state.stale == STALE_FRAME_THRESHOLD)
                scan_log().debug("Stale frames detected ({} identical captures)", state.stale);
        } else {
            state.stale = 0;
        }
        state.fingerprint = print;

        const PageDecision decision = decide_page(crop, layout, state);
        // One matching tick discards earlier doubts, so scattered misreadings cannot add up to a
        // page change.
        if (decision == PageDecision::Same) reset_counts();
        if (decision != PageDecision::Changed) continue;

        bus_.publish(EVENT_OCR_PAGE_CHANGED);
        // Counts scans that were begun, so one that is discarded below uses up a number too.
        ++page_reads;
        if (tracer_->enabled()) {
            tracer_->log("PAGE",
                         fmt::format("anchor={}->{} scan=#{}", state.last_anchor, state.current_name, page_reads));
            // The crop is a view into the frame and is read right after this, so the label is
            // drawn on a copy.
            cv::Mat page = crop.clone();
            cv::putText(page, fmt::format("Scan #{}", page_reads), cv::Point(4, 14), cv::FONT_HERSHEY_SIMPLEX, 0.4,
                        cv::Scalar(0, 255, 255));
            tracer_->save_image("page", page);
        }
        auto readings = scan_table_image(crop, layout);
        reset_counts();
        if (!readings) {
            // With no anchors left after a discarded scan, the next tick reads the page again.
            state.anchors.clear();
            continue;
        }
        // Built after the scan, so that the matcher already has the templates this scan captured.
        state.anchors = build_anchors(crop, layout);
        // Each accepted scan is appended, so a skill seen on several scans appears several times
        // here; last_readings_ keeps just the latest reading of each.
        result.skills.insert(result.skills.end(), readings->begin(), readings->end());
        read_page_indicator(*frame, layout);
        publish_progress(page_reads);
        const auto found = std::count_if(expected_names_.begin(), expected_names_.end(),
                                         [this](const std::string& n) { return found_names_.contains(n); });
        scan_log().info("Scan #{}: {}/{} skills found", page_reads, found, expected_names_.size());
        if (tracer_->enabled())
            tracer_->log("SCAN", fmt::format("#{} matched={} found={}/{}", page_reads, readings->size(), found,
                                             expected_names_.size()));
        // An empty verdict means that the total could not be compared, which is neither a match
        // nor a mismatch.
        if (const auto verdict = verify_total(*frame, layout)) {
            if (*verdict) scan_log().info("Points total verified against in-game display");
            else scan_log().warning("Points total does NOT match in-game display");
        }
        if (tracer_->enabled()) {
            const auto [ox, oy] = detector_->game_origin();
            detector_->save_debug_image(*frame, ox, oy, bounds);
        }
    }
    // Reached only through the stop flag; a closed panel returns from inside the loop.
    return {false, page_reads};
}

// One anchor row that still agrees, by exact key or by name, makes the page the same. Rows are
// compared by position, so scrolling by a single row already makes them differ. A change has to
// last for several ticks before Changed is returned; until then the answer is Undecided.
ScanOrchestrator::PageDecision ScanOrchestrator::decide_page(const cv::Mat& crop, const ScanLayout& layout,
                                                             MonitorState& state) {
    if (state.anchors.empty()) return PageDecision::Changed;
    const int rh = detector_->get_row_height();
    const int nw = layout.col_ranges.name.second - layout.col_ranges.name.first;
    bool readable = false;
    std::optional<std::string> current;
    if (rh > 0 && nw > 0 && nw <= crop.cols) {
        const int n = std::min({static_cast<int>(state.anchors.size()), MAX_ANCHOR_FALLBACK_ROWS, crop.rows / rh});
        for (int i = 0; i < n; ++i) {
            const AnchorRow& anchor = state.anchors[i];
            // A row that had no match when the anchors were built offers nothing to compare with.
            if (!anchor.name && !anchor.key) continue;
            if ((i + 1) * rh > crop.rows) break;
            // The cell must be cut just as in build_anchors, at i * rh and with the width of the
            // name column, or keys taken from unchanged pixels would no longer be equal.
            const cv::Mat cell = crop(cv::Rect(0, i * rh, nw, rh));
            const cv::Mat gray = gray_of(cell);
            // The exact key settles an unchanged cell without template matching.
            const auto key = FontMatcher::to_lookup_key(gray);
            if (key && anchor.key && *key == *anchor.key) return PageDecision::Same;
            const auto match = font_matcher_->match_skill_name(gray, cell, false);
            // With neither a key nor a name the row tells nothing; if all rows end here, the tick
            // counts as unreadable.
            if (!key && !match) continue;
            readable = true;
            if (!current && match) current = match->name;
            if (match && anchor.name && match->name == *anchor.name) return PageDecision::Same;
        }
    }
    std::string first_anchor;
    for (const auto& anchor : state.anchors)
        if (anchor.name) {
            first_anchor = *anchor.name;
            break;
        }
    state.last_anchor = first_anchor;
    state.current_name = current.value_or("");
    if (!readable) {
        // Unreadable ticks have their own limit, so a page that cannot be read at all is in the
        // end scanned instead of leaving the loop undecided for good.
        if (++state.unreadable < PAGE_UNKNOWN_RESCAN_TICKS) return PageDecision::Undecided;
        scan_log().debug("Anchor rows unreadable for {} ticks; forcing re-scan", state.unreadable);
        return PageDecision::Changed;
    }
    state.unreadable = 0;
    // If the limit were 2, the first tick with differing rows would give Undecided and the second
    // Changed.
    if (++state.confirm < PAGE_CHANGE_CONFIRM_TICKS) return PageDecision::Undecided;
    scan_log().debug("Page change detected (anchor: '{}' -> '{}')", first_anchor, state.current_name);
    return PageDecision::Changed;
}

// Each row gets an entry, an empty one when no name matched, so that index i means the same row
// here and in decide_page. A key is stored only together with a name.
std::vector<ScanOrchestrator::AnchorRow> ScanOrchestrator::build_anchors(const cv::Mat& crop,
                                                                         const ScanLayout& layout) {
    std::vector<AnchorRow> anchors;
    const int rh = detector_->get_row_height();
    const int nw = std::min(layout.col_ranges.name.second - layout.col_ranges.name.first, crop.cols);
    if (rh <= 0 || nw <= 0) return anchors;
    const int k = std::min(MAX_ANCHOR_FALLBACK_ROWS, crop.rows / rh);
    for (int i = 0; i < k; ++i) {
        if ((i + 1) * rh > crop.rows) break;
        const cv::Mat cell = crop(cv::Rect(0, i * rh, nw, rh));
        const cv::Mat gray = gray_of(cell);
        if (const auto match = font_matcher_->match_skill_name(gray, cell, false))
            anchors.push_back({match->name, FontMatcher::to_lookup_key(gray)});
        else anchors.push_back({});
    }
    return anchors;
}

// Returns the height of the text zone and the top and exclusive bottom of the bar zone in a row of
// height h. Without a configured offset the bar is the last 4 pixels: h 30 gives 26, 26, 30. An
// offset of 25 with height 3 gives 25, 25, 28.
std::tuple<int, int, int> ScanOrchestrator::resolve_row_vertical_regions(int h) const {
    int top = std::max(1, h - 4);
    int bottom = h;
    if (const auto offset = detector_->resolve_bar_offset()) {
        // An offset beyond the row is pulled back to its last line: 40 in a row of 30 becomes 29,
        // with the bottom at 30.
        top = std::clamp(offset->first, 0, std::max(0, h - 1));
        const int height = std::max(1, offset->second);
        bottom = std::min(h, top + height);
        if (bottom <= top) bottom = std::min(h, top + 1);
    }
    // The text zone keeps at least one line, even when the bar starts at the top of the row.
    return {std::max(1, std::min(top, h)), top, bottom};
}

// Works in two phases: first all rows are parsed into a list, then the share of missed rows
// decides about the page as a whole. Before that, no reading enters last_readings_ or found_names_
// or goes out as EVENT_SKILL_SCANNED. Returns nothing for a discarded page, and an empty list for
// one whose rows are all blank.
std::optional<std::vector<SkillReading>> ScanOrchestrator::scan_table_image(const cv::Mat& crop,
                                                                            const ScanLayout& layout) {
    const int rh = detector_->get_row_height();
    const int pitch = detector_->resolve_row_pitch().value_or(rh);
    const std::vector<cv::Mat> rows = preprocessor_->extract_rows(crop, rh, pitch);
    const auto [text_h, bar_top, bar_bottom] = resolve_row_vertical_regions(rh);
    const int nw = layout.col_ranges.name.second - layout.col_ranges.name.first;
    // parse_skill_row appends to this list, so it has to start empty for each page.
    pending_captures_.clear();
    int text_rows = 0;
    int missed = 0;
    std::vector<SkillReading> readings;
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const cv::Mat& row = rows[i];
        // Uses the same brightness test on the name cell as parse_skill_row, so a blank row that
        // gives no reading is not counted as missed.
        const bool has_text = bright_pixels(gray_of(cut(row, 0, nw, 0, text_h))) >= MIN_BRIGHT_PIXELS;
        if (has_text) ++text_rows;
        auto reading = parse_skill_row(row, layout, layout.table_sy + i * pitch, rh, i);
        if (reading) readings.push_back(std::move(*reading));
        else if (has_text) ++missed;
    }
    // The first test keeps the division away from zero. With 10 rows of text and 4 without a
    // reading, the rate compared with the limit is 0.4.
    if (text_rows > 0 && static_cast<double>(missed) / text_rows >= MAX_MISS_FRACTION) {
        scan_log().warning("Scan discarded: {}/{} content rows unmatched ({:.0f}% miss rate >= {:.0f}% threshold)",
                           missed, text_rows, 100.0 * missed / text_rows, MAX_MISS_FRACTION * 100);
        pending_captures_.clear();
        return std::nullopt;
    }
    for (const SkillReading& reading : readings) {
        if (const auto old = last_readings_.find(reading.skill_name); old != last_readings_.end()) {
            const double delta = std::abs(reading.current_points - old->second.current_points);
            // Readings that are already flagged are left out: an unreadable value holds just the
            // bar fraction, so its difference would mean nothing. The check only warns; the new
            // reading replaces the old one in either case.
            if (!reading.is_mismatch && !old->second.is_mismatch && !reading.points_unreadable &&
                !old->second.points_unreadable && delta > SKILL_VALUE_JUMP_WARNING_DELTA)
                scan_log().warning(
                    "Large OCR jump for '{}' without mismatch warning: {:.2f} -> {:.2f} (delta={:.2f} > "
                    "{:.2f})",
                    reading.skill_name, old->second.current_points, reading.current_points, delta,
                    SKILL_VALUE_JUMP_WARNING_DELTA);
        }
        last_readings_[reading.skill_name] = reading;
        found_names_.insert(reading.skill_name);
        bus_.publish(EVENT_SKILL_SCANNED, SkillReading(reading));
    }
    // Templates are taken only now, after the page was accepted, so a discarded page teaches the
    // matcher no names.
    for (const auto& [name, cell] : pending_captures_) {
        if (!font_matcher_->capture_skill(name, cell)) continue;
        // Matches the cell against the matcher again right after the capture; another name, or
        // none, is reported but the template stays.
        const auto again = font_matcher_->match_skill_name(cell, cv::Mat(), false);
        if (!again || again->name != name)
            scan_log().warning("Post-capture verification failed for '{}': got {}", name,
                               again ? again->name : std::string("nothing"));
    }
    pending_captures_.clear();
    return readings;
}

// Cuts the strip into name, rank and points cells and two bars, reads them and builds one reading.
// Without a bright enough name cell or an acceptable name it returns nothing. An unreadable rank
// or number still gives a reading, marked with UNKNOWN_RANK or points_unreadable.
std::optional<SkillReading> ScanOrchestrator::parse_skill_row(const cv::Mat& row, const ScanLayout& layout, int row_sy,
                                                              int row_h, int row_index) {
    const auto [text_h, bar_top, bar_bottom] = resolve_row_vertical_regions(row.rows);
    // The strip begins at the name column, while the column ranges count from further left, so
    // each range is shifted by this origin: name 20..220 and rank 230..330 become 0..200 and
    // 210..310.
    const int origin = layout.col_ranges.name.first;
    const auto& cols = layout.col_ranges;
    const auto& bars = layout.bar_ranges;
    const cv::Mat name_bgr = cut(row, 0, cols.name.second - origin, 0, text_h);
    const cv::Mat rank_bgr = cut(row, cols.rank.first - origin, cols.rank.second - origin, 0, text_h);
    const cv::Mat points_bgr =
        cut(row, cols.points.first - origin, cols.points.second - POINTS_COL_RIGHT_TRIM - origin, 0, text_h);
    const cv::Mat rank_bar = cut(row, bars.rank.first - origin, bars.rank.second - origin, bar_top, bar_bottom);
    const cv::Mat points_bar = cut(row, bars.points.first - origin, bars.points.second - origin, bar_top, bar_bottom);
    const cv::Mat name_gray = gray_of(name_bgr);

    const int bright = bright_pixels(name_gray);
    if (bright < MIN_BRIGHT_PIXELS) {
        double max_level = 0;
        if (!name_gray.empty()) cv::minMaxLoc(name_gray, nullptr, &max_level);
        scan_log().debug("Row {}: brightness check failed ({} < {} bright px, cell {}x{}, max={})", row_index, bright,
                         MIN_BRIGHT_PIXELS, name_gray.cols, name_gray.rows, static_cast<int>(max_level));
        return std::nullopt;
    }
    const bool calibrated = font_matcher_->calibrated();
    const bool tracing = tracer_->enabled();
    std::optional<NameMatch> name;
    bool used_fallback = false;
    bool low_confidence = false;
    Json attempt = nullptr;
    // Names go through three steps: a regular match is taken as it is; else the best candidate is
    // used as a fallback; a candidate with too low a score is rejected. With the limits 0.60 and
    // 0.70 that the trace texts give, 0.75 passes, 0.65 passes flagged as low confidence, and 0.55
    // drops the row.
    if (calibrated) {
        name = font_matcher_->match_skill_name(name_gray, name_bgr);
        if (name) {
            attempt = Json{{"name", name->name}, {"score", name->confidence}};
        } else if (const auto best = font_matcher_->best_skill_match(name_gray, name_bgr)) {
            attempt = Json{{"name", best->name}, {"score", best->confidence}};
            scan_log().debug("Row {}: font match below threshold, best='{}' (score={:.3f})", row_index, best->name,
                             best->confidence);
            if (tracing)
                tracer_->log("FALLBACK", fmt::format("[{:02d}] below_threshold best='{}'({:.3f})", row_index,
                                                     best->name, best->confidence));
            if (best->confidence < FALLBACK_FAILURE_CONFIDENCE) {
                scan_log().warning("Row {}: rejecting fallback skill match '{}' (score={:.3f} < {:.2f})", row_index,
                                   best->name, best->confidence, FALLBACK_FAILURE_CONFIDENCE);
                if (tracing) {
                    // The limit is written out in this text and in the LOW_CONF one below, so both
                    // have to follow when the constants change.
                    tracer_->log("FALLBACK", fmt::format("[{:02d}] REJECTED '{}'({:.3f}) < 0.60", row_index, best->name,
                                                         best->confidence));
                    tracer_->save_image("fallback_reject", name_gray, fmt::format("{:02d}_{}", row_index, best->name));
                }
                return std::nullopt;
            }
            scan_log().debug("Row {}: using best font match '{}' (score={:.3f}) as fallback", row_index, best->name,
                             best->confidence);
            name = best;
            used_fallback = true;
            if (best->confidence < FALLBACK_LOW_CONFIDENCE) {
                low_confidence = true;
                scan_log().warning("Row {}: low-confidence skill fallback '{}' (score={:.3f} < {:.2f})", row_index,
                                   best->name, best->confidence, FALLBACK_LOW_CONFIDENCE);
                if (tracing)
                    tracer_->log("FALLBACK", fmt::format("[{:02d}] LOW_CONF '{}'({:.3f}) < 0.70", row_index, best->name,
                                                         best->confidence));
            }
        } else {
            scan_log().debug("Row {}: no font match at all (cell {}x{})", row_index, name_gray.cols, name_gray.rows);
            if (tracing)
                tracer_->log("FALLBACK",
                             fmt::format("[{:02d}] no_match cell={}x{}", row_index, name_gray.cols, name_gray.rows));
        }
    }
    if (!name) return std::nullopt;

    const cv::Mat rank_gray = gray_of(rank_bgr);
    const cv::Mat points_gray = gray_of(points_bgr);
    std::optional<NameMatch> rank;
    std::optional<std::string> digits;
    if (calibrated) {
        // A rank without a template of its own is captured before match_rank runs, so the new
        // template can already serve this row. Unlike skill names, ranks do not wait until the
        // page is accepted.
        if (const auto best = font_matcher_->best_rank_match(rank_gray, rank_bgr);
            best && !font_matcher_->has_captured_rank(best->name))
            font_matcher_->capture_rank(best->name, rank_gray);
        rank = font_matcher_->match_rank(rank_gray, rank_bgr);
        digits = font_matcher_->read_points(points_gray, points_bgr);
        // Only queued here; scan_table_image captures the names once it has accepted the page, or
        // drops them with it.
        pending_captures_.emplace_back(name->name, name_gray.clone());
    }
    // Digits that cannot be read give no value: the row is published flagged, never as 0 points.
    std::optional<long long> whole;
    if (digits) {
        long long value = 0;
        const auto [end, error] = std::from_chars(digits->data(), digits->data() + digits->size(), value);
        // The whole text has to be a number that fits: trailing characters such as in "12a", or an
        // overflow, leave whole empty.
        if (error == std::errc() && end == digits->data() + digits->size()) whole = value;
        else scan_log().debug("Points parse failed for '{}' (skill={}), defaulting to 0.0", *digits, name->name);
    }
    const double bar = progress_reader_->read_progress(points_bar);
    const double rank_bar_pct = progress_reader_->read_progress(rank_bar);
    // The bar shows the progress within the current point, so it is added as a fraction: 412 and a
    // bar at 37.50% give 412.375. With unreadable digits only the fraction remains, and the
    // reading is flagged below.
    const double points = static_cast<double>(whole.value_or(0)) + bar / 100.0;
    const std::string rank_text = rank ? rank->name : std::string();
    const std::string points_text = digits.value_or("?");
    if (tracing) {
        const auto local = [origin](std::pair<int, int> range) {
            return std::pair(range.first - origin, range.second - origin);
        };
        // The values follow the order of the fields in RowDebugImage, with all column positions
        // already shifted to the strip.
        save_row_debug({row,
                        text_h,
                        bar_top,
                        bar_bottom,
                        cols.name.second - origin,
                        cols.rank.first - origin,
                        cols.rank.second - origin,
                        cols.points.first - origin,
                        cols.points.second - POINTS_COL_RIGHT_TRIM - origin,
                        local(bars.rank),
                        local(bars.points),
                        name_bgr,
                        rank_bgr,
                        points_bgr,
                        row_index,
                        name->name,
                        name->confidence,
                        rank ? rank->name : "?",
                        rank ? rank->confidence : 0.0,
                        points_text,
                        rank_bar_pct,
                        bar,
                        low_confidence});
        tracer_->log("ROW", fmt::format("[{:02d}] name={}({:.2f}){} rank={}({:.2f}) pts={} bar={:.1f}%", row_index,
                                        name->name, name->confidence, used_fallback ? " FALLBACK" : "",
                                        rank ? rank->name : "?", rank ? rank->confidence : 0.0, points_text, bar));
        // The strip shares its pixels with the frame, from which the anchors and the total are
        // read later, so the label goes on a copy.
        cv::Mat labelled = row.clone();
        cv::putText(labelled,
                    fmt::format("{}({:.2f}){} rank={} pts={}", name->name, name->confidence,
                                used_fallback ? " FALLBACK" : "", rank ? rank->name : "?", points_text),
                    {2, labelled.rows - 4}, cv::FONT_HERSHEY_SIMPLEX, 0.35, cv::Scalar(0, 255, 255));
        tracer_->save_image("row", labelled, fmt::format("{:02d}_{}", row_index, name->name));
    }

    const RankVerification check = rank_verifier_->verify(rank_text, points, rank_bar_pct);
    // Warns only if a rank was read and there are points to derive an expected one from; otherwise
    // the difference says nothing about the reading.
    if (!check.rank_matches && rank && points > 0) {
        scan_log().warning("Rank mismatch: '{}' vs expected '{}' for {} pts", rank_text, check.expected_rank, points);
        if (tracing)
            tracer_->log("VERIFY", fmt::format("[{:02d}] rank_mismatch actual='{}' expected='{}' pts={}", row_index,
                                               rank_text, check.expected_rank, points));
    }
    // Only rows with an accepted name get this far; the early returns above publish no row event.
    Json debug{{"type", "matched"},
               {"raw_text", name->name},
               {"matched_name", name->name},
               {"rank", rank ? rank->name : "?"},
               {"points", points_text},
               {"progress", percent_text(bar)},
               {"rank_bar", percent_text(rank_bar_pct)},
               {"rank_verified", check.rank_matches},
               {"expected_rank", check.expected_rank.empty() ? "?" : check.expected_rank},
               {"row_idx", row_index},
               {"y", row_sy},
               {"h", row_h},
               {"used_fallback", used_fallback},
               {"low_confidence_fallback", low_confidence}};
    if (!attempt.is_null()) debug["font_attempt"] = attempt;
    if (used_fallback) debug["fallback_score"] = name->confidence;
    bus_.publish(EVENT_DEBUG_ROW, std::move(debug));

    SkillReading reading;
    reading.skill_name = name->name;
    reading.rank = rank ? rank->name : std::string(UNKNOWN_RANK);
    reading.current_points = points;
    reading.progress_percent = bar;
    reading.rank_bar_percent = rank_bar_pct;
    reading.scan_timestamp = std::chrono::system_clock::now();
    reading.points_unreadable = !whole.has_value();
    // Runs after rank, points and rank bar are filled in, because the reading is what it works on.
    // The mismatch flag tested next is looked at only after this call.
    enrich_skill_reading(reading, rank_verifier_->ranks());
    if (reading.points_unreadable) {
        // Without readable digits the points are just the bar fraction, so a mismatch drawn from
        // them would be meaningless and is withdrawn. In the other branch whole is known to hold a
        // value, which the log line dereferences.
        reading.is_mismatch = false;
    } else if (reading.is_mismatch) {
        scan_log().warning("Points mismatch for {}: estimated={:.1f}, OCR={} (rank={}, rank_bar={:.2f}%)",
                           reading.skill_name, reading.estimated_points, *whole, reading.rank,
                           reading.rank_bar_percent);
    }
    return reading;
}

// Counts over expected_names_ and not over found_names_, so excluded skills that were recognised
// do not raise the number found.
void ScanOrchestrator::publish_progress(int page_reads) {
    std::vector<std::string> missing;
    int found = 0;
    for (const auto& name : expected_names_) {
        if (found_names_.contains(name)) ++found;
        else missing.push_back(name);
    }
    ScanProgress progress;
    progress.total_skills_expected = static_cast<int>(expected_names_.size());
    progress.skills_found = found;
    progress.current_page = page_reads;
    progress.total_pages = 0;
    progress.missing_names = progress_missing_names(missing);
    progress.total_visible_skills = static_cast<int>(visible_names_.size());
    progress.hidden_skill_names = hidden_names_;
    bus_.publish(EVENT_OCR_PROGRESS, std::move(progress));
}

// Serves the debug event only: the parsed numbers influence neither the page decision nor the
// progress. A strip that is empty or leaves the frame is skipped without an event, while
// unreadable text is published as "FAILED".
void ScanOrchestrator::read_page_indicator(const cv::Mat& frame, const ScanLayout& layout) {
    const cv::Rect strip(layout.panel_ix + layout.pag_lx, layout.panel_iy + layout.pag_ly, layout.pag_lw,
                         layout.pag_lh);
    if (!inside(strip, frame)) return;
    const auto text = read_pagination(frame(strip));
    const auto parsed = SkillsNavigator::parse_pagination_text(text.value_or(""));
    bus_.publish(EVENT_DEBUG_ROW,
                 Json{{"type", "pagination"},
                      {"raw_text", text.value_or("")},
                      {"parsed", parsed ? fmt::format("{}/{}", parsed->first, parsed->second) : "FAILED"},
                      {"category", std::string(MANUAL_CATEGORY)}});
}

// Reads the strip as a whole, then tries to split it at the first dark column after the first lit
// one and joins both readings with "/". Columns 5..12 and 20..30 lit, reading 3 and 7, are cut at
// 13 and 20 and give "3/7". If there is no split, or one side is unreadable, the reading of the
// whole strip is returned.
std::optional<std::string> ScanOrchestrator::read_pagination(const cv::Mat& strip_bgr) {
    if (!font_matcher_->calibrated()) return std::nullopt;
    const cv::Mat gray = gray_of(strip_bgr);
    const auto whole = font_matcher_->read_points(gray, strip_bgr);
    if (!whole) return std::nullopt;
    const cv::Mat binary = FontMatcher::to_binary(gray);
    std::vector<bool> lit(binary.cols, false);
    for (int x = 0; x < binary.cols; ++x) lit[x] = cv::countNonZero(binary.col(x)) > 0;
    // Each search starts where the one before it stopped. On a dark strip all three end at
    // lit.end(), so the single test below covers the cases of no text, no gap and no second block.
    const auto first_lit = std::find(lit.begin(), lit.end(), true);
    const auto gap = std::find(first_lit, lit.end(), false);
    const auto second = std::find(gap, lit.end(), true);
    if (first_lit == lit.end() || gap == lit.end() || second == lit.end()) return whole;
    const int gap_x = static_cast<int>(gap - lit.begin());
    const int second_x = static_cast<int>(second - lit.begin());
    const auto cols = [&](int from, int to) {
        return std::pair(cut(gray, from, to, 0, gray.rows), cut(strip_bgr, from, to, 0, gray.rows));
    };
    const auto [second_gray, second_bgr] = cols(second_x, gray.cols);
    const auto after = font_matcher_->read_points(second_gray, second_bgr);
    if (!after) return whole;
    const auto [first_gray, first_bgr] = cols(0, gap_x);
    const auto before = font_matcher_->read_points(first_gray, first_bgr);
    if (!before) return whole;
    return *before + "/" + *after;
}

// Reads the number in the right half of the Total region. An unresolved region has size 0 and
// returns nothing without a log line; a region outside the frame, unreadable digits and a failed
// parse are logged at debug level.
std::optional<long long> ScanOrchestrator::read_total_value(const cv::Mat& frame, const ScanLayout& layout) {
    const cv::Rect region(layout.panel_ix + layout.total_lx, layout.panel_iy + layout.total_ly, layout.total_lw,
                          layout.total_lh);
    if (region.width <= 0 || region.height <= 0) return std::nullopt;
    if (!inside(region, frame)) {
        scan_log().debug("Total region out of bounds");
        return std::nullopt;
    }
    // The width is the remainder and not half, so an odd width loses no column: 101 pixels give a
    // crop from 50 with width 51.
    const cv::Mat right = frame(region)(cv::Rect(region.width / 2, 0, region.width - region.width / 2, region.height));
    const auto digits = font_matcher_->read_points(gray_of(right), right);
    if (!digits) {
        scan_log().debug("Total value not readable via FontMatcher");
        return std::nullopt;
    }
    long long value = 0;
    const auto [end, error] = std::from_chars(digits->data(), digits->data() + digits->size(), value);
    // As with the points of a row, the entire text has to parse; a partly numeric one gives no
    // value.
    if (error != std::errc() || end != digits->data() + digits->size()) {
        scan_log().debug("Total value parse failed: '{}'", *digits);
        return std::nullopt;
    }
    scan_log().debug("Total value read: {}", value);
    return value;
}

// Compares the sum of the latest readings with the displayed total. Empty means not comparable: a
// filtered category shows only part of the skills, and the total may be unreadable. The sum covers
// the pages read so far in this run, so it can fall short until all have been seen.
std::optional<bool> ScanOrchestrator::verify_total(const cv::Mat& frame, const ScanLayout& layout) {
    if (!detector_->is_all_categories_selected(frame, layout.panel_ix, layout.panel_iy, layout.ww, layout.wh)) {
        scan_log().debug("Total verification skipped: ALL CATEGORIES not selected");
        return std::nullopt;
    }
    const auto shown = read_total_value(frame, layout);
    if (!shown) {
        scan_log().debug("Total verification skipped: couldn't read Total value");
        return std::nullopt;
    }
    double sum = 0;
    for (const auto& [name, reading] : last_readings_) sum += reading.current_points;
    // The fractions from the bars are summed first and rounded once: 412.375 + 10.25 = 422.625
    // becomes 423, whereas rounding each skill first would give 422.
    const long long total = round_half_even(sum);
    if (total == *shown) {
        scan_log().info("Total verified: {} matches displayed Total", total);
        return true;
    }
    scan_log().warning("Total mismatch: OCR found {} points, display shows {} (diff: {})", total, *shown,
                       std::llabs(total - *shown));
    return false;
}

}  // namespace quillane
