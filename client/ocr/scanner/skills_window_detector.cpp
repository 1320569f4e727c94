/*
 * Locates the skills panel in the game's picture by matching an image of its title, then derives
 * the panel's regions from where the title was found. detect() must succeed in finding the game
 * window first, because it stores the window's origin, which later steps use to convert between
 * frame and screen coordinates. After that, quick_verify, quick_adjust and quick_relocate work on
 * frames passed in by the caller. The last title match, the panel bounds and the region overrides
 * are shared under one mutex, and region queries compute from a Layout, a snapshot of the
 * overrides and the title. New matches are also published on the event bus for display.
 */
#include "ocr/scanner/skills_window_detector.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "core/assets_dir.h"
#include "core/config.h"
#include "core/error_text.h"
#include "core/event_bus.h"
#include "core/logging.h"
#include "core/text_format.h"
#include "image_io/image_file.h"
#include "ocr/common/ocr_tracer.h"
#include "ocr/frames/frame_capturer.h"
#include "ocr/frames/frame_distributor.h"
#include "ocr/scanner/scanner_events.h"
#include "platform/game_window.h"

namespace quillane {
namespace {

const Logger& detector_log() { return get_logger("Detector"); }

// Halves go to the even neighbour (the default rounding mode).
int detector_round(double value) { return static_cast<int>(std::nearbyint(value)); }

// A single-channel image is returned as it is and shares its pixels with the argument, so the
// result must not be drawn on.
cv::Mat detector_gray(const cv::Mat& image) {
    if (image.channels() == 1) return image;
    cv::Mat gray;
    cv::cvtColor(image, gray, image.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
    return gray;
}

// The position is the match's top-left corner within the image that was searched, so a caller that
// searched a cut-out has to add the cut-out's own offset.
struct BestMatch {
    double score = 0.0;
    cv::Point at;
};

// TM_CCOEFF_NORMED over the whole image; the first highest score in OpenCV's scan order. A flat
// window (no variance) scores 0, never NaN.
BestMatch detector_best(const cv::Mat& gray, const cv::Mat& templ) {
    cv::Mat scores;
    // The score map has one entry for each placement, (W-w+1) by (H-h+1), so the template must fit
    // inside the image. The callers check this beforehand.
    cv::matchTemplate(gray, templ, scores, cv::TM_CCOEFF_NORMED);
    cv::patchNaNs(scores, 0.0);
    BestMatch best;
    cv::minMaxLoc(scores, nullptr, &best.score, nullptr, &best.at);
    return best;
}

}  // namespace

std::optional<PixelRect> default_roi_pixels(std::string_view name) {
    for (const auto& [n, rect] : DEFAULT_ROI_PIXELS)
        if (n == name) return rect;
    return std::nullopt;
}

// Each entry is judged alone: a bad one is logged and skipped while the rest still apply, and
// input that is not an object gives an empty table. The four numbers are x, y, width and height in
// the template's native pixels; their range is not checked.
ScanRoiMap roi_overrides_from_json(const Json& overrides) {
    ScanRoiMap map;
    if (!overrides.is_object()) return map;
    for (const auto& [name, value] : overrides.items()) {
        std::array<int, 4> v{};
        bool good = value.is_array() && value.size() == 4;
        // The loop condition tests the flag first, so an array of the wrong length is never
        // indexed and the first bad number ends the check.
        for (std::size_t i = 0; good && i < 4; ++i) {
            const auto whole = value[i].is_number() ? json_whole<int>(value[i]) : std::nullopt;
            if (whole) v[i] = *whole;
            good = whole.has_value();
        }
        if (!good) {
            detector_log().warning("Scan region override '{}' skipped: not four whole numbers ({})", excerpt(name),
                                   excerpt(value.dump()));
            continue;
        }
        map[name] = {v[0], v[1], v[2], v[3]};
    }
    return map;
}

std::filesystem::path default_skills_template_path() { return std::filesystem::path(assets_dir()) / TEMPLATE_FILE; }

std::optional<GameWindow> find_game_window(PlatformBackend& platform) {
    const auto id = platform.find_window_by_title_prefix(GAME_TITLE_PREFIX);
    if (!id) {
        detector_log().warning("No matching window found");
        return std::nullopt;
    }
    const auto geometry = platform.get_window_geometry(*id);
    // A window without a positive size cannot be captured, so it is treated like a missing one.
    // The log shows 0x0 when there was no geometry to read.
    if (!geometry || geometry->width <= 0 || geometry->height <= 0) {
        detector_log().warning("Invalid window geometry: {}x{}", geometry ? geometry->width : 0,
                               geometry ? geometry->height : 0);
        return std::nullopt;
    }
    return GameWindow{*id, *geometry};
}

// The regions' inputs at one moment: the override table and the title match.
struct SkillsWindowDetector::Layout {
    // Holding a shared pointer to a constant table lets this snapshot outlive a swap by
    // set_roi_overrides. It is dereferenced without a check, so it must point to a table even when
    // there are no overrides.
    std::shared_ptr<const ScanRoiMap> overrides;
    std::optional<PixelRect> title;

    // An override replaces the default rectangle as a whole. No title is needed, since nothing is
    // scaled yet.
    std::optional<PixelRect> native(std::string_view name) const {
        if (const auto o = overrides->find(name); o != overrides->end()) return o->second;
        return default_roi_pixels(name);
    }
    // The scale is the matched title's size against its native size, separately for each axis.
    // Both functions dereference the title, so callers have to check it first.
    double sx() const { return title->width / static_cast<double>(NATIVE_TEMPLATE_W); }
    double sy() const { return title->height / static_cast<double>(NATIVE_TEMPLATE_H); }

    // The result is relative to the panel, as the title is. With the title at x 30, a scale of 1.5
    // and a native x of 11, the sum is 46.5, which rounds to the even 46.
    std::optional<PixelRect> resolve(std::string_view name) const {
        if (!title) return std::nullopt;
        const auto r = native(name);
        if (!r) return std::nullopt;
        return PixelRect{detector_round(title->x + r->x * sx()), detector_round(title->y + r->y * sy()),
                         detector_round(r->width * sx()), detector_round(r->height * sy())};
    }
    // The native rectangle scaled, not moved (the debug payload's form of the offset regions).
    std::optional<PixelRect> scaled(std::string_view name) const {
        if (!title) return std::nullopt;
        const auto r = native(name).value_or(PixelRect{});
        return PixelRect{detector_round(r.x * sx()), detector_round(r.y * sy()), detector_round(r.width * sx()),
                         detector_round(r.height * sy())};
    }
    // Column and bar offsets count from the left edge of first_row, not from the title. With that
    // edge at 30, a scale of 1.5, an offset of 100 and a width of 50, the range is 180 to 255. An
    // unknown name gives a zero-width range at the edge.
    std::optional<PixelRange> range(std::string_view name) const {
        const auto base = resolve("first_row");
        if (!base) return std::nullopt;
        const auto r = native(name).value_or(PixelRect{});
        const int start = base->x + detector_round(r.x * sx());
        return PixelRange{start, start + detector_round(r.width * sx())};
    }
    std::optional<ColumnRanges> columns() const {
        if (!title) return std::nullopt;
        // The ranges are dereferenced unchecked. That relies on the title test above and on
        // first_row being present in the overrides or the defaults.
        return ColumnRanges{*range("name_column_offset"), *range("rank_column_offset"), *range("points_column_offset")};
    }
    std::optional<BarRanges> bars() const {
        if (!title) return std::nullopt;
        return BarRanges{*range("rank_bar"), *range("points_bar")};
    }
    // Row height comes from the height of row_offset, and row pitch from its y. Both are kept at
    // 20 pixels or more: a native 30 at half scale gives 15 and is raised to 20.
    std::optional<int> row_height() const {
        if (!title) return std::nullopt;
        return std::max(20, detector_round(native("row_offset").value_or(PixelRect{}).height * sy()));
    }
    std::optional<int> row_pitch() const {
        if (!title) return std::nullopt;
        return std::max(20, detector_round(native("row_offset").value_or(PixelRect{}).y * sy()));
    }
    std::optional<std::pair<int, int>> bar_offset() const {
        if (!title) return std::nullopt;
        const auto r = native("bar_offset").value_or(PixelRect{});
        // The first value is the scaled y, not below 0, and the second the scaled height, at least
        // 1, so a small scale cannot shrink the bar to nothing.
        return std::pair{std::max(0, detector_round(r.y * sy())), std::max(1, detector_round(r.height * sy()))};
    }
    // The width reaches from first_row's left edge to the end of the points column. It is rounded
    // once, while range() rounds start and width separately, so they can differ by a pixel: x 103
    // and width 51 at half scale give 77 here but 52 + 26 = 78 there.
    std::optional<int> table_width() const {
        if (!title) return std::nullopt;
        const auto r = native("points_column_offset").value_or(PixelRect{});
        return detector_round((r.x + r.width) * sx());
    }
    std::optional<int> table_height() const {
        const auto pitch = row_pitch();
        if (!pitch) return std::nullopt;
        // Multiplying the rounded pitch keeps the height an exact number of rows, including when
        // the 20-pixel minimum applies.
        return *pitch * MAX_VISIBLE_ROWS;
    }
};

struct SkillsWindowDetector::TitleHit {
    PixelRect bounds;  // screen
    PixelRect title;   // panel-relative
    double score = 0.0;
};

// A template that is missing or unreadable leaves template_ empty and does not throw. The matching
// functions test for that, so the object stays usable and simply finds nothing.
SkillsWindowDetector::SkillsWindowDetector(Options options) : options_(std::move(options)) {
    const auto& path = options_.template_path;
    std::error_code error;
    if (path.empty() || !std::filesystem::exists(path, error)) {
        detector_log().warning("Template not found: {}", path.string());
        return;
    }
    const cv::Mat image = read_image(path, ImageReadMode::unchanged);
    if (image.empty() || image.depth() != CV_8U) {
        detector_log().warning("Failed to read template: {}", path.string());
        return;
    }
    if (image.channels() == 4) {
        // With an alpha channel, the alpha itself becomes the template and the colours are
        // ignored. Any alpha above 0 counts as inside the lettering, and the inverse mask covers
        // the fully transparent rest; mask_test compares the two areas.
        cv::extractChannel(image, template_, 3);
        template_mask_ = template_ > 0;
        cv::bitwise_not(template_mask_, template_inv_);
        detector_log().info("Loaded template: {} ({}x{}, {}/{} opaque)", path.filename().string(), template_.cols,
                            template_.rows, cv::countNonZero(template_mask_), template_.total());
    } else {
        // Without alpha both masks stay empty, and mask_test then accepts every position.
        template_ = detector_gray(image);
        detector_log().warning("Template has no alpha channel, using grayscale: {}", path.string());
    }
    search_ = TemplateSearch(template_);
}

SkillsWindowDetector::~SkillsWindowDetector() = default;

void SkillsWindowDetector::set_tracer(std::shared_ptr<OcrTracer> tracer) { tracer_ = std::move(tracer); }

bool SkillsWindowDetector::tracing() const { return tracer_ && tracer_->enabled(); }

bool SkillsWindowDetector::is_game_foreground() const {
    auto& platform = *options_.platform;
    // Where the platform cannot report focus, the game is taken to be in front, so a caller that
    // waits for focus is not held up forever.
    if (!platform.supports_focus_detection()) return true;
    return platform.get_foreground_window_title().starts_with(GAME_TITLE_PREFIX);
}

std::optional<PixelRect> SkillsWindowDetector::cached_bounds() const {
    std::lock_guard lock(mutex_);
    return cached_bounds_;
}

std::optional<PixelRect> SkillsWindowDetector::title_match() const {
    std::lock_guard lock(mutex_);
    return title_match_;
}

// Overrides and title are copied under one lock, so they belong to the same moment. The arithmetic
// then runs on the copy without holding the mutex.
SkillsWindowDetector::Layout SkillsWindowDetector::layout() const {
    std::lock_guard lock(mutex_);
    return {overrides_, title_match_};
}

// Every failure returns the last known bounds, so a value does not prove that the panel is visible
// now. The result is absent only when nothing was found and nothing is cached.
std::optional<PixelRect> SkillsWindowDetector::detect() {
    const auto window = find_game_window(*options_.platform);
    if (!window) {
        detector_log().warning("Game window not found (looking for '{}...')", GAME_TITLE_PREFIX);
        return cached_bounds();
    }
    // These are stored before the capture: match_title needs the origin to form screen
    // coordinates, and capture_game needs the handle and geometry. They stay set even when this
    // detection fails.
    game_hwnd_ = window->id;
    game_origin_ = {window->geometry.x, window->geometry.y};
    game_geometry_ = window->geometry;

    BgrFrame frame = options_.capturer->capture_window(window->id, window->geometry);
    if (!frame) {
        detector_log().warning("Window capture failed, grabbing the screen region instead");
        const auto& g = window->geometry;
        // The region has the window's own origin and size, so positions in the frame still become
        // screen positions by adding game_origin_.
        frame = options_.capturer->capture_region(g.x, g.y, g.width, g.height);
    }
    if (!frame) return cached_bounds();
    last_game_image_ = frame;
    const cv::Mat gray = detector_gray(*frame);
    const double brightness = cv::mean(gray)[0];
    detector_log().debug("Capture brightness: {:.1f}", brightness);
    // The mean grey level runs from 0 to 255. A frame this dark is dropped before matching, so no
    // miss is published and no debug image is saved, though last_game_image_ already holds it.
    if (brightness < BLACK_FRAME_LIMIT) {
        detector_log().warning(
            "Captured image is black! The game may be running as Administrator. Try running the client as "
            "Administrator too.");
        return cached_bounds();
    }

    std::optional<TitleHit> hit;
    if (template_.empty()) {
        detector_log().warning("No template loaded — cannot detect skills window");
    } else {
        hit = match_title(gray, true);
    }
    if (hit) {
        const auto& found = hit->bounds;
        detector_log().info("Template match found panel at ({},{}) {}x{} (score={:.3f})", found.x, found.y, found.width,
                            found.height, hit->score);
        save_debug_image(*frame, game_origin_.first, game_origin_.second, hit->bounds);
        if (tracing()) {
            const auto& b = hit->bounds;
            tracer_->log("DETECT", fmt::format("panel_found=({}, {}, {}, {})", b.x, b.y, b.width, b.height));
            cv::Mat drawn = frame->clone();
            // The bounds are in screen coordinates, so the window's origin is subtracted to draw
            // on the frame.
            cv::rectangle(drawn, cv::Rect(b.x - game_origin_.first, b.y - game_origin_.second, b.width, b.height),
                          cv::Scalar(0, 255, 0), 2);
            tracer_->save_image("detect", drawn);
        }
        return hit->bounds;
    }
    save_debug_image(*frame, game_origin_.first, game_origin_.second, std::nullopt);
    if (tracing()) tracer_->log("DETECT", "no_panel");
    return cached_bounds();
}

PixelRect SkillsWindowDetector::panel_from_title(int tx, int ty, int width, int height, const cv::Mat& gray) const {
    // The title's offset inside the panel comes from the panel's full size, never from a size cut
    // at the frame's edge: a panel cut at the right would otherwise jump sideways when it moves.
    const int full_w = static_cast<int>(template_.cols / TEMPLATE_WIDTH_RATIO);
    const int full_h = static_cast<int>(template_.rows / TEMPLATE_HEIGHT_RATIO);
    // The title sits a fixed share of the full panel size in from the corner. With a full width of
    // 400 and a share of 0.25, a title at x 150 puts the left edge at 50, while one at x 60 would
    // give -40 and is held at 0.
    const int left = std::max(0, tx - static_cast<int>(full_w * TEMPLATE_OFFSET_X));
    const int top = std::max(0, ty - static_cast<int>(full_h * TEMPLATE_OFFSET_Y));
    // The size is cut at the frame's edge: a left edge of 900 and a width of 400 in a frame 1200
    // wide leave 300.
    if (left + width > gray.cols) width = gray.cols - left;
    if (top + height > gray.rows) height = gray.rows - top;
    return {left, top, width, height};
}

// On success this stores the title and bounds and publishes them through take_match; on failure
// the previously stored match stays untouched. The size range and the mask are tested only here.
std::optional<SkillsWindowDetector::TitleHit> SkillsWindowDetector::match_title(const cv::Mat& gray,
                                                                                bool publish_misses) {
    const int tw = template_.cols;
    const int th = template_.rows;
    // The template must be smaller than the frame in both directions; equal size is refused too.
    // Neither this exit nor an empty search result publishes a miss, since there is no position to
    // report.
    if (tw >= gray.cols || th >= gray.rows) return std::nullopt;
    // The whole frame, coarse to fine; below the threshold it is the best position the search saw.
    const auto found = search_.best(gray, TEMPLATE_MATCH_THRESHOLD);
    if (!found) return std::nullopt;
    const BestMatch best{found->confidence, {found->x, found->y}};
    detector_log().debug("Template match: score={:.3f} at ({},{}) (threshold={:.1f})", best.score, best.at.x, best.at.y,
                         TEMPLATE_MATCH_THRESHOLD);
    auto miss = [&] {
        if (publish_misses) publish_miss(best.at.x, best.at.y, best.score);
        return std::nullopt;
    };
    if (best.score < TEMPLATE_MATCH_THRESHOLD) return miss();
    // Size first, then the mask: detection tells the two failures apart in its log.
    const PixelRect panel = panel_from_title(best.at.x, best.at.y, static_cast<int>(tw / TEMPLATE_WIDTH_RATIO),
                                             static_cast<int>(th / TEMPLATE_HEIGHT_RATIO), gray);
    // The size tested is the one already cut at the frame's edge, so a panel that is mostly
    // outside the frame is refused here. The limits themselves are allowed.
    if (panel.width < MIN_PANEL_WIDTH || panel.width > MAX_PANEL_WIDTH || panel.height < MIN_PANEL_HEIGHT ||
        panel.height > MAX_PANEL_HEIGHT) {
        detector_log().debug("Panel size {}x{} out of range", panel.width, panel.height);
        return miss();
    }
    if (!mask_test(gray, best.at.x, best.at.y)) return miss();
    TitleHit hit;
    // Two coordinate systems meet here. A title at frame (250,120) with the panel at (100,80) and
    // the window at (10,20) gives a title of (150,40) inside the panel and bounds starting at
    // (110,100) on the screen.
    hit.title = {best.at.x - panel.x, best.at.y - panel.y, tw, th};
    hit.bounds = {game_origin_.first + panel.x, game_origin_.second + panel.y, panel.width, panel.height};
    hit.score = best.score;
    take_match(hit.bounds, hit.title, hit.score);
    return hit;
}

// Correlation compares shapes, so this looks at real brightness. The area under the lettering must
// be bright enough and also brighter than its surroundings by a minimum: means of 200 inside and
// 190 outside leave a contrast of only 10.
bool SkillsWindowDetector::mask_test(const cv::Mat& gray, int tx, int ty) const {
    if (template_mask_.empty()) return true;
    const cv::Rect region(tx, ty, template_.cols, template_.rows);
    if (tx < 0 || ty < 0 || region.br().x > gray.cols || region.br().y > gray.rows) return false;
    const cv::Mat patch = gray(region);
    const double inside = cv::mean(patch, template_mask_)[0];
    const double outside = cv::mean(patch, template_inv_)[0];
    detector_log().debug(
        "Template validation: inside={:.0f} outside={:.0f} contrast={:.0f} (min_inside={} min_contrast={})", inside,
        outside, inside - outside, TEMPLATE_MIN_INSIDE, TEMPLATE_MIN_CONTRAST);
    return inside >= TEMPLATE_MIN_INSIDE && inside - outside >= TEMPLATE_MIN_CONTRAST;
}

void SkillsWindowDetector::take_match(const PixelRect& bounds, const PixelRect& title, double score) {
    {
        std::lock_guard lock(mutex_);
        title_match_ = title;
        cached_bounds_ = bounds;
    }
    publish_matched(bounds, title, score);
}

// Gives nothing until detect() has found the game window. The shared frame provider is asked
// first, and a direct capture with the last known geometry fills in when it has no frame. A failed
// capture leaves last_game_image_ as it was.
BgrFrame SkillsWindowDetector::capture_game() {
    if (!game_hwnd_) return nullptr;
    BgrFrame frame;
    if (options_.frame_provider) frame = options_.frame_provider->get_latest_frame();
    if (!frame) frame = options_.capturer->capture_window(*game_hwnd_, game_geometry_);
    if (frame) last_game_image_ = frame;
    return frame;
}

// Checks that the title is still somewhere in the top of the given panel without changing any
// stored match. The panel's position is in image coordinates, and a panel that reaches outside the
// image fails at once.
bool SkillsWindowDetector::quick_verify(const cv::Mat& image, int panel_ix, int panel_iy, int ww, int wh) const {
    if (template_.empty() || image.empty()) return false;
    if (panel_ix < 0 || panel_iy < 0 || ww <= 0 || wh <= 0 || panel_ix + ww > image.cols || panel_iy + wh > image.rows)
        return false;
    // Only the top 12 % of the panel is searched: a height of 510 gives 61 rows. The template has
    // to be lower than this band, or the check fails whatever the picture shows.
    const int band_h = static_cast<int>(0.12 * wh);
    if (band_h <= 0) return false;
    if (template_.cols >= ww || template_.rows >= band_h) return false;
    const cv::Mat band = detector_gray(image(cv::Rect(panel_ix, panel_iy, ww, band_h)));
    const BestMatch best = detector_best(band, template_);
    const bool ok = best.score >= TEMPLATE_MATCH_THRESHOLD;
    detector_log().debug("quick_verify: score={:.3f} threshold={:.1f} -> {}", best.score, TEMPLATE_MATCH_THRESHOLD, ok);
    return ok;
}

// Follows a moved panel cheaply by searching only around the last title position, and hands over
// to the full-frame search when there is no earlier match, no room or too low a score. Unlike
// detect(), it does not fall back to the cached bounds when the full search fails as well.
std::optional<PixelRect> SkillsWindowDetector::quick_adjust(const cv::Mat& image) {
    std::optional<PixelRect> cached;
    std::optional<PixelRect> title;
    {
        std::lock_guard lock(mutex_);
        cached = cached_bounds_;
        title = title_match_;
    }
    if (template_.empty() || !cached || !title || image.empty()) return quick_relocate(image);
    // This turns the stored match back into a frame position: bounds at 110, a window origin of 10
    // and a title offset of 150 give 250.
    const int last_x = cached->x - game_origin_.first + title->x;
    const int last_y = cached->y - game_origin_.second + title->y;
    int margin = ADJUST_MARGIN;
    if (options_.config)
        margin = static_cast<int>(
            std::clamp<std::int64_t>(options_.config->get(&AppConfig::ocr_adjust_margin), 0, 1'000'000));
    // The window is the old title rectangle grown by the margin and cut to the image. A title at x
    // 250, 90 wide, with a margin of 20 gives 230 to 360, which leaves 41 horizontal placements.
    const int x0 = std::max(0, last_x - margin);
    const int y0 = std::max(0, last_y - margin);
    const int x1 = std::min(image.cols, last_x + template_.cols + margin);
    const int y1 = std::min(image.rows, last_y + template_.rows + margin);
    // The template must fit in the window; an exact fit is allowed and leaves one placement.
    if (x1 - x0 < template_.cols || y1 - y0 < template_.rows) {
        detector_log().debug("quick_adjust: search window too small, relocating");
        return quick_relocate(image);
    }
    const cv::Mat window = detector_gray(image(cv::Rect(x0, y0, x1 - x0, y1 - y0)));
    const BestMatch best = detector_best(window, template_);
    if (best.score < TEMPLATE_MATCH_THRESHOLD) {
        detector_log().debug("quick_adjust: score={:.3f} below threshold, relocating", best.score);
        return quick_relocate(image);
    }
    const int tx = x0 + best.at.x;
    const int ty = y0 + best.at.y;
    // An unmoved title returns the cached bounds without storing or publishing anything, so a
    // still panel causes no events.
    if (tx == last_x && ty == last_y) {
        detector_log().debug("quick_adjust: no movement (score={:.3f})", best.score);
        return cached;
    }
    // The panel keeps its size as last clipped.
    const PixelRect panel = panel_from_title(tx, ty, cached->width, cached->height, image);
    // Frame coordinates become screen coordinates again for the bounds, while the title is stored
    // relative to the panel, the same forms match_title uses.
    const PixelRect bounds{game_origin_.first + panel.x, game_origin_.second + panel.y, panel.width, panel.height};
    const PixelRect new_title{tx - panel.x, ty - panel.y, template_.cols, template_.rows};
    take_match(bounds, new_title, best.score);
    detector_log().info("quick_adjust: panel shifted by ({:+d},{:+d}) → ({},{}) {}x{} (score={:.3f})",
                        bounds.x - cached->x, bounds.y - cached->y, bounds.x, bounds.y, bounds.width, bounds.height,
                        best.score);
    if (tracing())
        tracer_->log("ADJUST", fmt::format("({},{})->({},{}) score={:.2f}", cached->x, cached->y, bounds.x, bounds.y,
                                           best.score));
    return bounds;
}

std::optional<PixelRect> SkillsWindowDetector::quick_relocate(const cv::Mat& image) {
    if (template_.empty() || image.empty()) return std::nullopt;
    // Misses are not published on this path. A hit has already updated the stored match and been
    // published inside match_title.
    const auto hit = match_title(detector_gray(image), false);
    if (!hit) return std::nullopt;
    const auto& b = hit->bounds;
    detector_log().info("quick_relocate: panel found at ({},{}) {}x{} (score={:.3f})", b.x, b.y, b.width, b.height,
                        hit->score);
    return b;
}

// Only the bounds are dropped. The title match stays, so regions still resolve, while quick_adjust
// now goes straight to the full-frame search.
void SkillsWindowDetector::invalidate_cache() {
    std::lock_guard lock(mutex_);
    cached_bounds_.reset();
}

bool SkillsWindowDetector::is_all_categories_selected(const cv::Mat& image, int panel_ix, int panel_iy, int,
                                                      int) const {
    const auto roi = resolve_roi("indicator");
    if (!roi) return false;
    // The region is relative to the panel and is widened by 4 pixels to the right. A strip that
    // leaves the image is refused, not cut, so the ratio below always refers to the full area.
    const cv::Rect strip(panel_ix + roi->x, panel_iy + roi->y, roi->width + 4, roi->height);
    if (strip.width <= 0 || strip.height <= 0 || strip.x < 0 || strip.y < 0 || strip.br().x > image.cols ||
        strip.br().y > image.rows)
        return false;
    cv::Mat hsv;
    cv::cvtColor(image(strip), hsv, cv::COLOR_BGR2HSV);
    cv::Mat orange;
    // OpenCV stores hue in half degrees, so 8 to 25 covers roughly 16 to 50 degrees. The lower
    // limits on saturation and value leave out grey and dark pixels.
    cv::inRange(hsv, cv::Scalar(8, 100, 120), cv::Scalar(25, 255, 255), orange);
    // For a strip of 24 by 10 pixels, 36 orange pixels give exactly 0.15 and fail, while 37 pass.
    const double ratio = cv::countNonZero(orange) / static_cast<double>(strip.area());
    // Exactly 15 % is not selected.
    const bool selected = ratio > 0.15;
    detector_log().debug("ALL CATEGORIES check: orange_ratio={:.3f} → {}", ratio,
                         selected ? "selected" : "not selected");
    return selected;
}

void SkillsWindowDetector::set_roi_overrides(ScanRoiMap overrides) {
    // The new table is built outside the lock and replaces the old one as a whole, without
    // merging. Snapshots already taken keep the old table, and an empty map brings back the
    // defaults. Nothing is published here; republish_roi_debug does that.
    auto table = std::make_shared<const ScanRoiMap>(std::move(overrides));
    std::lock_guard lock(mutex_);
    overrides_ = std::move(table);
}

// Returns the native, unscaled rectangle, so it works before any title match. An unknown name
// gives an all-zero rectangle.
PixelRect SkillsWindowDetector::get_roi_pixels(std::string_view name) const {
    return layout().native(name).value_or(PixelRect{});
}

std::optional<PixelRect> SkillsWindowDetector::resolve_roi(std::string_view name) const {
    return layout().resolve(name);
}

std::optional<ColumnRanges> SkillsWindowDetector::resolve_columns() const { return layout().columns(); }

// The get_ variants log a warning and return a fallback when there is no title match, whereas the
// resolve_ variants return an absent value. Callers that must tell "not matched yet" from a real
// result need the latter.
ColumnRanges SkillsWindowDetector::get_column_ranges() const {
    if (auto c = resolve_columns()) return *c;
    detector_log().warning("get_column_ranges: no ROI resolved, template not matched yet");
    return {};
}

std::optional<BarRanges> SkillsWindowDetector::resolve_bars() const { return layout().bars(); }

BarRanges SkillsWindowDetector::get_bar_ranges() const {
    if (auto b = resolve_bars()) return *b;
    detector_log().warning("get_bar_ranges: no ROI resolved, template not matched yet");
    return {};
}

std::optional<int> SkillsWindowDetector::resolve_row_height() const { return layout().row_height(); }

int SkillsWindowDetector::get_row_height() const {
    if (auto h = resolve_row_height()) return *h;
    detector_log().warning("get_row_height: no ROI resolved, template not matched yet");
    return 25;
}

std::optional<int> SkillsWindowDetector::resolve_row_pitch() const { return layout().row_pitch(); }

std::optional<std::pair<int, int>> SkillsWindowDetector::resolve_bar_offset() const { return layout().bar_offset(); }

std::optional<int> SkillsWindowDetector::resolve_table_width() const { return layout().table_width(); }

std::optional<int> SkillsWindowDetector::resolve_table_height() const { return layout().table_height(); }

int SkillsWindowDetector::get_table_top() const {
    if (auto r = resolve_roi("first_row")) return r->y;
    detector_log().warning("get_table_top: no ROI resolved, template not matched yet");
    return 0;
}

PixelRect SkillsWindowDetector::get_table_region(const PixelRect& bounds) const {
    // One snapshot serves all three parts, so a match or override arriving in between cannot mix
    // two layouts. The result uses the same coordinates as the bounds passed in, and a size of 0
    // by 0 means that nothing was resolved.
    const Layout l = layout();
    const auto first = l.resolve("first_row");
    const auto width = l.table_width();
    const auto height = l.table_height();
    if (!first || !width || !height || *width == 0 || *height == 0) {
        detector_log().warning("get_table_region: no ROI resolved");
        return {bounds.x, bounds.y, 0, 0};
    }
    return {bounds.x + first->x, bounds.y + first->y, *width, *height};
}

PixelRect SkillsWindowDetector::get_title_region(const PixelRect& bounds) {
    // Calculated from the panel size alone, so no title match is needed. The position is relative
    // to the panel: a height of 510 gives y 10 and a height of 30.
    return {0, static_cast<int>(0.02 * bounds.height), bounds.width, static_cast<int>(0.06 * bounds.height)};
}

// Reports the best position that was refused, moved to screen coordinates. The panel and region
// fields keep their defaults, as no panel was accepted.
void SkillsWindowDetector::publish_miss(int x, int y, double score) {
    if (!options_.bus) return;
    SkillsTemplateDebug d;
    d.x = game_origin_.first + x;
    d.y = game_origin_.second + y;
    d.w = template_.cols;
    d.h = template_.rows;
    d.confidence = score;
    d.matched = false;
    options_.bus->publish(EVENT_SKILLS_TEMPLATE_DEBUG, d);
}

void SkillsWindowDetector::publish_matched(const PixelRect& bounds, const PixelRect& title, double score) {
    if (!options_.bus) return;
    Layout l = layout();
    l.title = title;  // the match being published, whatever another thread stored since
    SkillsTemplateDebug d;
    d.x = bounds.x + title.x;
    d.y = bounds.y + title.y;
    d.w = title.width;
    d.h = title.height;
    d.confidence = score;
    d.matched = true;
    d.panel = bounds;
    d.game_origin = game_origin_;
    for (const auto name : ROI_NAMES) {
        // These three are published as screen rectangles. The other regions hold offsets, so they
        // are only scaled and keep their meaning relative to their own base.
        if (name == "first_row" || name == "total" || name == "indicator") {
            const auto r = l.resolve(name).value_or(PixelRect{});
            d.rois.emplace_back(std::string(name), PixelRect{bounds.x + r.x, bounds.y + r.y, r.width, r.height});
        } else {
            d.rois.emplace_back(std::string(name), l.scaled(name).value_or(PixelRect{}));
        }
    }
    auto on_screen = [&](PixelRange r) { return PixelRange{bounds.x + r.first, bounds.x + r.second}; };
    // The title was set above, so columns() and bars() have a value here. Their ranges are
    // relative to the panel, and on_screen adds the panel's left edge.
    const auto columns = *l.columns();
    d.col_ranges = ColumnRanges{on_screen(columns.name), on_screen(columns.rank), on_screen(columns.points)};
    const auto bar_ranges = *l.bars();
    d.bar_ranges = BarRanges{on_screen(bar_ranges.rank), on_screen(bar_ranges.points)};
    if (const auto width = l.table_width(); width && *width != 0) d.table_width = width;
    d.row_height = l.row_height();
    d.row_pitch = l.row_pitch();
    options_.bus->publish(EVENT_SKILLS_TEMPLATE_DEBUG, d);
}

// Publishes the stored match again with the current overrides, so changed regions can be shown
// without a new search. The score is not stored, so 1.0 is sent in its place.
void SkillsWindowDetector::republish_roi_debug() {
    if (!options_.bus) return;
    std::optional<PixelRect> bounds;
    std::optional<PixelRect> title;
    {
        std::lock_guard lock(mutex_);
        bounds = cached_bounds_;
        title = title_match_;
    }
    if (!bounds || !title) return;
    publish_matched(*bounds, *title, 1.0);
}

std::filesystem::path SkillsWindowDetector::debug_dir() const {
    return tracer_ ? tracer_->log_path().parent_path() / "debug_output" : std::filesystem::path();
}

// Draws the panel, title, regions and column lines on a copy, so the captured frame stays
// unmarked. The offset is the image's origin on the screen. Any failure is only logged, so
// detection carries on without the picture.
void SkillsWindowDetector::save_debug_image(const cv::Mat& image, int offset_x, int offset_y,
                                            const std::optional<PixelRect>& bounds) {
    if (!tracing() || image.empty()) return;
    try {
        const auto folder = debug_dir();
        std::filesystem::create_directories(folder);
        cv::Mat drawn = image.clone();
        if (bounds) {
            const Layout l = layout();
            const cv::Point panel(bounds->x - offset_x, bounds->y - offset_y);
            cv::rectangle(drawn, cv::Rect(panel.x, panel.y, bounds->width, bounds->height), cv::Scalar(0, 255, 0), 2);
            cv::putText(drawn, fmt::format("Panel: ({},{}) {}x{}", bounds->x, bounds->y, bounds->width, bounds->height),
                        panel + cv::Point(0, -10), cv::FONT_HERSHEY_SIMPLEX, 0.5, cv::Scalar(0, 255, 0));
            if (l.title) {
                const cv::Rect t(panel.x + l.title->x, panel.y + l.title->y, l.title->width, l.title->height);
                cv::rectangle(drawn, t, cv::Scalar(255, 255, 255), 1);
                cv::putText(drawn, "SKILLS", t.tl() + cv::Point(0, -3), cv::FONT_HERSHEY_SIMPLEX, 0.4,
                            cv::Scalar(255, 255, 255));
            }
            const std::array<std::pair<std::string_view, cv::Scalar>, 3> marked{
                {{"first_row", {0, 255, 255}}, {"total", {0, 200, 255}}, {"indicator", {0, 140, 255}}}};
            for (const auto& [name, colour] : marked) {
                if (const auto r = l.resolve(name)) {
                    const cv::Rect box(panel.x + r->x, panel.y + r->y, r->width, r->height);
                    cv::rectangle(drawn, box, colour, 1);
                    cv::putText(drawn, std::string(name), box.tl() + cv::Point(0, -2), cv::FONT_HERSHEY_SIMPLEX, 0.35,
                                colour);
                }
            }
            if (const auto columns = l.columns()) {
                const auto first = l.resolve("first_row");
                const auto height = l.table_height();
                // Column lines span the table's rows when these resolve, and otherwise the whole
                // panel height.
                const int top = first && height ? panel.y + first->y : panel.y;
                const int bottom = first && height ? top + *height : panel.y + bounds->height;
                for (const auto& r : {columns->name, columns->rank, columns->points}) {
                    for (const int x : {r.first, r.second})
                        cv::line(drawn, {panel.x + x, top}, {panel.x + x, bottom}, cv::Scalar(255, 100, 0), 1);
                }
            }
        }
        const auto path = folder / "detection.png";
        // The file name is fixed, so each save replaces the previous picture. The exception is
        // caught just below and ends up in the log.
        if (!write_image(path, drawn)) throw std::runtime_error("cannot write " + path.string());
        detector_log().info("Debug image saved: {}", path.string());
    } catch (...) {
        detector_log().error("Failed to save debug image: {}", current_error_text());
    }
}

}  // namespace quillane
