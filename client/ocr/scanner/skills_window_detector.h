#pragma once
// Finds the game's SKILLS window inside the game window by its title and keeps it tracked while the
// user pages through it: a whole-frame match of a masked title template (detect, relocate), a
// local re-match around the last title position (adjust) and a title test at a stored position
// (verify). The window's rectangle (the panel) follows from where the title lies; the scan regions
// are offsets from the title, resolved at the matched size.
//
// Panel bounds are screen pixels (game origin plus image position); regions, column and bar
// ranges are panel-local. The scan thread makes every call except set_roi_overrides and
// republish_roi_debug, which may come from another thread.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <opencv2/core/mat.hpp>

#include "ocr/common/template_search.h"
#include "ocr/frames/bgr_frame.h"
#include "ocr/scanner/scan_regions.h"
#include "platform/platform_backend.h"

namespace quillane {

class EventBus;
class FrameCapturer;
class FrameDistributor;
class OcrTracer;
class SharedConfig;

inline constexpr double TEMPLATE_MATCH_THRESHOLD = 0.7;
inline constexpr int TEMPLATE_MIN_INSIDE = 170;
inline constexpr int TEMPLATE_MIN_CONTRAST = 30;
inline constexpr double TEMPLATE_WIDTH_RATIO = 0.075;
inline constexpr double TEMPLATE_HEIGHT_RATIO = 0.036;
inline constexpr double TEMPLATE_OFFSET_X = 0.46;
inline constexpr double TEMPLATE_OFFSET_Y = 0.023;
inline constexpr int MIN_PANEL_WIDTH = 350;
inline constexpr int MAX_PANEL_WIDTH = 1200;
inline constexpr int MIN_PANEL_HEIGHT = 250;
inline constexpr int MAX_PANEL_HEIGHT = 900;
inline constexpr int ADJUST_MARGIN = 8;
inline constexpr double BLACK_FRAME_LIMIT = 2.0;
inline constexpr const char* TEMPLATE_FILE = "skills_label.PNG";

// The game window as the platform backend finds it: the window the frame distributor captures.
struct GameWindow {
    WindowId id = 0;
    WindowGeometry geometry;
};

// TEMPLATE_FILE in the assets folder.
std::filesystem::path default_skills_template_path();

// The first window whose title begins with GAME_TITLE_PREFIX; absent (with a warning) when none.
std::optional<GameWindow> find_game_window(PlatformBackend& platform);

class SkillsWindowDetector {
public:
    struct Options {
        FrameCapturer* capturer = nullptr;                 // direct captures; required
        PlatformBackend* platform = nullptr;               // the game window and the foreground; required
        EventBus* bus = nullptr;                           // debug payloads; none: nothing is published
        SharedConfig* config = nullptr;                    // ocr_adjust_margin; none: ADJUST_MARGIN
        std::shared_ptr<FrameDistributor> frame_provider;  // the latest frame; none: direct captures
        std::filesystem::path template_path = default_skills_template_path();
    };

    // Loads the template (warnings when it is missing, unreadable or without alpha).
    explicit SkillsWindowDetector(Options options);
    ~SkillsWindowDetector();
    SkillsWindowDetector(const SkillsWindowDetector&) = delete;
    SkillsWindowDetector& operator=(const SkillsWindowDetector&) = delete;

    void set_tracer(std::shared_ptr<OcrTracer> tracer);

    std::optional<WindowId> game_hwnd() const { return game_hwnd_; }
    std::pair<int, int> game_origin() const { return game_origin_; }
    const BgrFrame& last_game_image() const { return last_game_image_; }
    bool has_template() const { return !template_.empty(); }

    // True where the desktop cannot tell the foreground window.
    bool is_game_foreground() const;

    // Full detection: the panel's screen bounds, or after a failed attempt the last success.
    std::optional<PixelRect> detect();
    // The provider's latest frame, else a direct capture; null before a game window was found.
    BgrFrame capture_game();
    // Whether the title lies in the top 12 % of the panel at that image position.
    bool quick_verify(const cv::Mat& image, int panel_ix, int panel_iy, int ww, int wh) const;
    // Follows a small movement of the panel; relocates when the title left the search window.
    std::optional<PixelRect> quick_adjust(const cv::Mat& image);
    // Finds the panel anywhere in the frame.
    std::optional<PixelRect> quick_relocate(const cv::Mat& image);
    // Forgets the cached bounds; the title match stays, so regions keep resolving.
    void invalidate_cache();
    bool is_all_categories_selected(const cv::Mat& image, int panel_ix, int panel_iy, int ww, int wh) const;

    void set_roi_overrides(ScanRoiMap overrides);
    // The override, else the default, else zeros.
    PixelRect get_roi_pixels(std::string_view name) const;
    std::optional<PixelRect> resolve_roi(std::string_view name) const;
    std::optional<ColumnRanges> resolve_columns() const;
    ColumnRanges get_column_ranges() const;
    std::optional<BarRanges> resolve_bars() const;
    BarRanges get_bar_ranges() const;
    std::optional<int> resolve_row_height() const;
    int get_row_height() const;
    std::optional<int> resolve_row_pitch() const;
    // (bar top within a row, bar height).
    std::optional<std::pair<int, int>> resolve_bar_offset() const;
    std::optional<int> resolve_table_width() const;
    std::optional<int> resolve_table_height() const;
    int get_table_top() const;
    PixelRect get_table_region(const PixelRect& bounds) const;
    static PixelRect get_title_region(const PixelRect& bounds);

    std::optional<PixelRect> cached_bounds() const;
    // x and y relative to the panel, w and h the matched size.
    std::optional<PixelRect> title_match() const;

    void republish_roi_debug();
    // The debug image folder: "debug_output" in the trace folder (empty without a tracer).
    std::filesystem::path debug_dir() const;
    // "detection.png" in debug_dir, only while tracing.
    void save_debug_image(const cv::Mat& image, int offset_x, int offset_y, const std::optional<PixelRect>& bounds);

private:
    struct Layout;
    struct TitleHit;

    Layout layout() const;
    std::optional<TitleHit> match_title(const cv::Mat& gray, bool publish_misses);
    bool mask_test(const cv::Mat& gray, int tx, int ty) const;
    PixelRect panel_from_title(int tx, int ty, int width, int height, const cv::Mat& gray) const;
    void take_match(const PixelRect& bounds, const PixelRect& title, double score);
    void publish_miss(int x, int y, double score);
    void publish_matched(const PixelRect& bounds, const PixelRect& title, double score);
    bool tracing() const;

    Options options_;
    std::optional<WindowId> game_hwnd_;
    std::pair<int, int> game_origin_{0, 0};
    WindowGeometry game_geometry_;
    BgrFrame last_game_image_;
    cv::Mat template_;       // 8-bit grey; empty without a template
    cv::Mat template_mask_;  // 255 where alpha is above 0; empty without alpha
    cv::Mat template_inv_;
    TemplateSearch search_;  // whole-frame matches of template_
    std::shared_ptr<OcrTracer> tracer_;

    mutable std::mutex mutex_;  // guards overrides_, cached_bounds_ and title_match_
    std::shared_ptr<const ScanRoiMap> overrides_ = std::make_shared<const ScanRoiMap>();
    std::optional<PixelRect> cached_bounds_;
    std::optional<PixelRect> title_match_;
};

}  // namespace quillane
