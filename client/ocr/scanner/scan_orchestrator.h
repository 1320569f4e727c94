#pragma once
// The skill scanner: waits for the game's SKILLS window, lets it settle, derives its layout and
// then follows the user paging through it by hand. Every newly shown page is read row by row into
// SkillReading records, progress is published after each page and the run's SkillScanResult when
// the run ends. The scanner never clicks or types into the game.
//
// One instance per process, driven by the start-up code on the thread "ocr-scan". Construction is
// cheap: the reference lists, the template packs and the detector are loaded on the scan thread
// when the first run begins. Every wait sleeps on the stop signal, so interrupt ends any wait at
// once; the waits measure time through a ScanClock, which tests replace by one that jumps.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "core/json.h"
#include "core/worker.h"
#include "ocr/common/ocr_tracer.h"
#include "ocr/frames/frame_distributor.h"
#include "ocr/frames/pixel_rect.h"
#include "ocr/scanner/excluded_skills.h"
#include "ocr/scanner/font_matcher.h"
#include "ocr/scanner/scan_regions.h"
#include "ocr/scanner/scanner_events.h"
#include "ocr/scanner/skill_reference.h"

namespace quillane {

class Database;
class EventBus;
class ImagePreprocessor;
class PlatformBackend;
class ProgressBarReader;
class RankVerifier;
class SharedConfig;
class SkillMatcher;
class SkillsWindowDetector;

using namespace std::chrono_literals;

inline constexpr std::chrono::milliseconds DETECT_POLL_INTERVAL = 1000ms;
inline constexpr std::chrono::milliseconds DETECT_TIMEOUT = 120'000ms;
inline constexpr std::chrono::milliseconds MONITOR_INTERVAL = 100ms;
inline constexpr int STABILITY_TICKS = 3;
inline constexpr std::chrono::milliseconds STABILITY_POLL_INTERVAL = 100ms;
// Settling gives up after this long and the run goes back to the window wait.
inline constexpr std::chrono::milliseconds STABILITY_TIMEOUT = 10'000ms;
inline constexpr int VERIFY_FAIL_THRESHOLD = 2;
inline constexpr std::chrono::milliseconds REDETECT_POLL_INTERVAL = 300ms;
inline constexpr std::chrono::milliseconds REDETECT_TIMEOUT = 10'000ms;
inline constexpr int STALE_FRAME_THRESHOLD = 15;
inline constexpr int PAGE_CHANGE_CONFIRM_TICKS = 2;
inline constexpr int PAGE_UNKNOWN_RESCAN_TICKS = 20;
inline constexpr int MAX_ANCHOR_FALLBACK_ROWS = 3;
inline constexpr int MIN_BRIGHT_PIXELS = 50;
inline constexpr int POINTS_COL_RIGHT_TRIM = 30;
inline constexpr double MAX_MISS_FRACTION = 0.5;
inline constexpr double SKILL_VALUE_JUMP_WARNING_DELTA = 30.0;
inline constexpr double FALLBACK_FAILURE_CONFIDENCE = 0.6;
inline constexpr double FALLBACK_LOW_CONFIDENCE = 0.7;

// The scanner's sense of time. The real one reads the steady clock and sleeps on the stop signal;
// a test clock jumps forward instead of sleeping.
class ScanClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~ScanClock() = default;
    virtual TimePoint now() = 0;
    // Lets the time pass instead of sleeping; the scanner checks the stop signal afterwards.
    virtual void advance(std::chrono::milliseconds duration) = 0;
};

// What the scanner is built from. Anything left empty comes from the program's own files and
// desktop: the distributor's or an own capturer, the desktop's platform backend, the skill
// reference and rank files (fetched when stale), the template packs and the title template.
struct ScanOrchestratorParts {
    FrameCapturer* capturer = nullptr;
    PlatformBackend* platform = nullptr;
    std::optional<std::vector<SkillRefRecord>> skills;
    std::optional<std::filesystem::path> skills_file;  // read when skills is empty; else the program's own
    std::optional<std::vector<RankThreshold>> ranks;
    std::optional<FontMatcherFolders> font_folders;
    std::optional<std::filesystem::path> template_path;
    std::shared_ptr<ScanClock> clock;
    std::shared_ptr<OcrTracer> tracer;  // empty: one of the user's trace folder
};

// The geometry of one panel position, whole pixels. Column and bar ranges and the l-fields are
// panel-local; window_bounds, table_sx/sy and panel_ix/iy depend on the panel's position.
struct ScanLayout {
    PixelRect window_bounds;
    ColumnRanges col_ranges;
    BarRanges bar_ranges;
    int table_lx = 0, table_ly = 0, table_lw = 0, table_lh = 0;
    int table_sx = 0, table_sy = 0;
    int total_lx = 0, total_ly = 0, total_lw = 0, total_lh = 0;
    int pag_lx = 0, pag_ly = 0, pag_lw = 0, pag_lh = 0;
    int panel_ix = 0, panel_iy = 0;
    int ww = 0, wh = 0;
};

class ScanOrchestrator : public Worker {
public:
    // frame_distributor null: the scanner captures the game window itself, through a stand-alone
    // capturer made on first use (unless parts names a capturer).
    ScanOrchestrator(SharedConfig& config, EventBus& bus, Database& db,
                     std::shared_ptr<FrameDistributor> frame_distributor, ScanOrchestratorParts parts = {});
    ~ScanOrchestrator() override;

    std::string worker_name() const override { return "ScanOrchestrator"; }

    // One monitoring run on the calling thread. Absent only when the run was stopped during the
    // wait for the window to reopen (or the scanner could not be set up); otherwise the result,
    // which has also been published as EVENT_OCR_COMPLETE.
    virtual std::optional<SkillScanResult> run_continuous(bool auto_resume = true);

    // The stop signal: ends the current run at its next check, and every wait at once.
    void interrupt();
    void clear_interrupt();
    bool interrupted() const;
    // The monitoring loop forgets its anchor rows on its next tick and reads the page again.
    void request_rescan() { rescan_requested_.store(true); }
    bool rescan_requested() const { return rescan_requested_.load(); }
    // Whether current window bounds are present: from the first time a run reaches monitoring
    // until that run ends.
    virtual bool is_monitoring() const;
    bool paused_until_reopen() const { return pause_until_reopen_.load(); }

    // Ignored while the frames come from the shared frame distributor, which owns the backend;
    // otherwise passed on to the stand-alone capturer.
    void set_capture_backend(std::optional<std::string> name);
    std::optional<std::string> capture_backend() const;
    void set_trace_enabled(bool enabled) { tracer_->set_enabled(enabled); }
    bool trace_enabled() const { return tracer_->enabled(); }
    const std::shared_ptr<OcrTracer>& tracer() const { return tracer_; }

    // Shut down for good: sets the stop signal and unsubscribes the bus handlers. Does not wait
    // for a run. Safe twice and from two threads at once.
    void stop() override;
    bool is_shut_down() const { return shut_down_.load(); }
    // Whether the last attempt to build the scanner's parts failed (a run then waits for the stop
    // signal, and the next run tries again).
    bool setup_failed() const { return setup_failed_.load(); }
    // A part the scanner lacked may be there now (the skill reference file was written): a run
    // waiting after a failed set-up ends without a result, and the next run builds the parts
    // again. Changes nothing once the parts are built.
    void retry_setup();

protected:
    // Waits on the stop signal, whatever the scanner's clock; true when it was set, false after
    // timeout.
    bool wait_for_interrupt(std::chrono::milliseconds timeout);

private:
    struct AnchorRow {
        std::optional<std::string> name;
        std::optional<std::string> key;
    };
    struct MonitorState;
    struct RowDebugImage;
    enum class PageDecision { Same, Undecided, Changed };
    enum class Settling { Stable, Stopped, TimedOut };

    bool ensure_ready();
    FrameCapturer* capturer();
    ScanClock::TimePoint now();
    // Lets the duration pass on the stop signal; true when the stop signal is set afterwards.
    bool pause(std::chrono::milliseconds duration);

    void on_roi_config_changed(const Json& overrides);
    void on_cancel(const Json* payload);

    bool reopen_wait();
    std::optional<PixelRect> window_wait();
    Settling settle(const PixelRect& bounds);
    ScanLayout compute_layout(const PixelRect& bounds);
    void publish_regions(const ScanLayout& layout);
    void set_current_bounds(std::optional<PixelRect> bounds);

    std::pair<bool, int> run_monitor_loop(SkillScanResult& result, PixelRect bounds, ScanLayout layout, int page_reads);
    PageDecision decide_page(const cv::Mat& crop, const ScanLayout& layout, MonitorState& state);
    std::vector<AnchorRow> build_anchors(const cv::Mat& crop, const ScanLayout& layout);
    std::optional<std::vector<SkillReading>> scan_table_image(const cv::Mat& crop, const ScanLayout& layout);
    void save_row_debug(const RowDebugImage& row) const;
    std::optional<SkillReading> parse_skill_row(const cv::Mat& row, const ScanLayout& layout, int row_sy, int row_h,
                                                int row_index);
    // (text zone height, bar top, bar bottom).
    std::tuple<int, int, int> resolve_row_vertical_regions(int row_height) const;
    void publish_progress(int page_reads);
    void read_page_indicator(const cv::Mat& frame, const ScanLayout& layout);
    std::optional<std::string> read_pagination(const cv::Mat& strip_bgr);
    std::optional<long long> read_total_value(const cv::Mat& frame, const ScanLayout& layout);
    std::optional<bool> verify_total(const cv::Mat& frame, const ScanLayout& layout);

    SharedConfig& config_;
    EventBus& bus_;
    Database& db_;
    std::shared_ptr<FrameDistributor> frame_distributor_;
    ScanOrchestratorParts parts_;

    // Built on the scan thread by the first run.
    bool ready_ = false;
    std::atomic<bool> setup_failed_{false};
    std::unique_ptr<ImagePreprocessor> preprocessor_;
    std::unique_ptr<SkillMatcher> skill_matcher_;
    std::unique_ptr<RankVerifier> rank_verifier_;
    std::unique_ptr<ProgressBarReader> progress_reader_;
    std::unique_ptr<SkillsWindowDetector> detector_;
    std::unique_ptr<FontMatcher> font_matcher_;
    std::vector<std::string> all_names_;
    std::vector<std::string> expected_names_;
    std::vector<std::string> visible_names_;
    std::set<std::string> hidden_names_;

    // Per run, written by the page reader.
    std::set<std::string> found_names_;
    std::map<std::string, SkillReading> last_readings_;
    std::vector<std::pair<std::string, cv::Mat>> pending_captures_;

    // guards stop_flag_, setup_retries_, backend_, own_capturer_, capturer_failed_, current_bounds_
    mutable std::mutex mutex_;
    std::condition_variable stop_wake_;
    bool stop_flag_ = false;
    std::uint64_t setup_retries_ = 0;
    std::optional<std::string> backend_;
    std::unique_ptr<FrameCapturer> own_capturer_;
    bool capturer_failed_ = false;
    std::optional<PixelRect> current_bounds_;

    // Held by a layout computation and by a region change, so a layout is computed wholly before
    // or wholly after the change.
    std::mutex layout_mutex_;  // guards cached_local_, roi_overrides_
    std::optional<ScanLayout> cached_local_;
    ScanRoiMap roi_overrides_;

    std::atomic<bool> rescan_requested_{false};
    std::atomic<bool> pause_until_reopen_{false};
    std::shared_ptr<OcrTracer> tracer_ = std::make_shared<OcrTracer>();
    std::atomic<bool> shut_down_{false};
    std::mutex subscription_mutex_;  // guards the two tokens
    std::optional<std::uint64_t> roi_token_;
    std::optional<std::uint64_t> cancel_token_;
};

}  // namespace quillane
