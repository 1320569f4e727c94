/*
 * Turns a digit pack file into binary digit grids grouped by size, and separately renders
 * character grids from a font through ScaleformRenderer. Loading builds the new pack in local
 * variables and stores it at the end; lookups by size then fall back to the nearest stored size.
 * Rendered templates are made on request and cached until set_font_size changes the size.
 * render_templates also writes the rendered grid size, which the code that renders several sizes
 * has to save and put back.
 */
#include "ocr/radar/radar_digit_templates.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <exception>
#include <system_error>

#include <opencv2/core.hpp>

#include "core/assets_dir.h"
#include "core/logging.h"
#include "ocr/common/stpk.h"
#include "ocr/radar/scaleform_renderer.h"

namespace quillane {
namespace {

const Logger& radar_templates_log() {
    static const Logger& log = get_logger("Radar");
    return log;
}

bool is_radar_digit(char c) { return c >= '0' && c <= '9'; }

bool all_radar_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), is_radar_digit);
}

// Returns a view into the caller's text, so the result must not outlive it.
std::string_view strip_spaces(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

std::optional<int> radar_size_of(std::string_view digits) {
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole text has to be a number that fits an int. Callers pass digits only, so a failure
    // here means the number is too large.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return std::max(8, value);
}

// The pack sizes sorted by distance from the hint, the smaller first on equal distance.
std::vector<int> radar_sizes_by_distance(const std::vector<int>& sizes, int hint) {
    std::vector<int> sorted = sizes;
    // For sizes 18, 20, 22, 24 and hint 21 the distances are 3, 1, 1, 3, which gives the order 20,
    // 22, 18, 24.
    std::stable_sort(sorted.begin(), sorted.end(), [hint](int a, int b) {
        const int da = std::abs(a - hint);
        const int db = std::abs(b - hint);
        return da != db ? da < db : a < b;
    });
    return sorted;
}

}  // namespace

std::optional<std::pair<int, char>> parse_radar_stpk_text(std::string_view text, int default_size) {
    // A lone digit has no separator and is settled first. A default of 0 gives size 22, a default
    // of 5 gives 8.
    if (text.size() == 1 && is_radar_digit(text[0]))
        return std::pair{std::max(8, default_size > 0 ? default_size : 22), text[0]};
    // A separator that is found but does not lead to a valid pair does not end the search; the
    // next one is still tried.
    for (char separator : {'|', ':', '@'}) {
        const auto at = text.find(separator);
        if (at == std::string_view::npos) continue;
        const std::string_view left = strip_spaces(text.substr(0, at));
        const std::string_view right = strip_spaces(text.substr(at + 1));
        // The size-first reading wins when both fit: "4:2" is digit 2 at size 4, raised to 8. In
        // "4:22" the right side is too long for a digit, so the second reading gives digit 4 at
        // size 22.
        if (all_radar_digits(left) && right.size() == 1 && is_radar_digit(right[0])) {
            if (const auto size = radar_size_of(left)) return std::pair{*size, right[0]};
        }
        if (all_radar_digits(right) && left.size() == 1 && is_radar_digit(left[0])) {
            if (const auto size = radar_size_of(right)) return std::pair{*size, left[0]};
        }
    }
    return std::nullopt;
}

std::filesystem::path radar_stpk_dir() { return std::filesystem::path(assets_dir()) / "stpk"; }

std::filesystem::path radar_font_path() {
    // The search runs once per process, so a font file that appears later is not noticed.
    static const std::filesystem::path path = [] {
        const std::vector<std::filesystem::path> candidates{
            std::filesystem::path(assets_dir()) / "arial-unicode-ms.ttf", "C:\\Windows\\Fonts\\ARIALUNI.TTF",
            "C:\\Windows\\Fonts\\arialuni.ttf"};
        for (const auto& candidate : candidates) {
            // The error_code overload does not throw for a path that can't be checked; such a
            // candidate counts as not existing.
            std::error_code error;
            if (std::filesystem::exists(candidate, error)) return candidate;
        }
        return candidates.front();
    }();
    return path;
}

RadarDigitTemplates::RadarDigitTemplates(const std::filesystem::path& pack_path, std::filesystem::path font_path)
    : font_path_(std::move(font_path)) {
    load(pack_path);
}

void RadarDigitTemplates::load(const std::filesystem::path& pack_path) {
    std::error_code exists_error;
    if (!std::filesystem::exists(pack_path, exists_error)) {
        radar_templates_log().info("Radar digit STPK not found: {}", pack_path.string());
        return;
    }
    try {
        const auto [header, entries] = read_stpk(pack_path);
        // Zero and negative header sizes both become 0, which the parser replaces with its own
        // default.
        const int default_size = header.font_size > 0 ? header.font_size : 0;
        std::map<int, RadarTemplates> by_size;
        for (const auto& entry : entries) {
            const auto parsed = parse_radar_stpk_text(strip_spaces(entry.text), default_size);
            if (!parsed || entry.grid.empty()) continue;
            // The grid gets its own pixels, so nothing is shared with the entry, and any non-zero
            // level becomes 15.
            cv::Mat grid = cv::Mat::zeros(entry.grid.size(), CV_8UC1);
            grid.setTo(15, entry.grid != 0);
            auto& templates = by_size[parsed->first];
            // A repeated digit replaces the earlier grid instead of being added. The number of
            // templates is therefore the number of different digits, which the test for ten below
            // depends on.
            const auto same = std::find_if(templates.begin(), templates.end(),
                                           [&](const auto& t) { return t.first == parsed->second; });
            if (same != templates.end()) same->second = grid;
            else templates.emplace_back(parsed->second, grid);
        }
        std::map<int, RadarTemplates> complete;
        for (auto& [size, templates] : by_size) {
            if (templates.size() == 10) complete.emplace(size, std::move(templates));
        }
        // The members change only from here on, after reading and parsing are done, so an
        // exception thrown earlier leaves the old pack whole.
        pack_grid_w_ = header.grid_w;
        pack_grid_h_ = header.grid_h;
        pack_ = std::move(complete);
        // Must list the same sizes as pack_: resolve_template_sets picks a size from this list and
        // looks it up with at().
        pack_sizes_.clear();
        for (const auto& [size, templates] : pack_) pack_sizes_.push_back(size);
        pack_missing_logged_ = false;
        radar_templates_log().info("Radar digit STPK loaded: {} sizes ({}x{} grid) from {}", pack_sizes_.size(),
                                   pack_grid_w_, pack_grid_h_, pack_path.filename().string());
    } catch (const std::exception& e) {
        radar_templates_log().warning("Failed to load radar digit STPK {}: {}", pack_path.string(), e.what());
    }
}

// The pointer leads into pack_ and is no longer valid once load stores another pack.
const RadarTemplates* RadarDigitTemplates::pack_templates(int size) const {
    const auto found = pack_.find(size);
    return found == pack_.end() ? nullptr : &found->second;
}

std::vector<int> RadarDigitTemplates::candidate_sizes(int hint, std::size_t count) const {
    std::vector<int> sorted = radar_sizes_by_distance(pack_sizes_, hint);
    if (sorted.size() > count) sorted.resize(count);
    return sorted;
}

std::vector<RadarTemplateSet> RadarDigitTemplates::resolve_template_sets(int size) const {
    // Without this check front() below would be called on an empty list.
    if (pack_sizes_.empty()) return {};
    const int chosen = pack_.count(size) != 0 ? size : radar_sizes_by_distance(pack_sizes_, size).front();
    return {RadarTemplateSet{pack_.at(chosen), pack_grid_w_, pack_grid_h_, static_cast<double>(chosen)}};
}

void RadarDigitTemplates::set_font_size(int font_size) {
    if (font_size == font_size_) return;
    font_size_ = font_size;
    rendered_tried_ = false;
    rendered_.reset();
    rendered_sets_.reset();
}

const std::optional<RadarTemplates>& RadarDigitTemplates::rendered_templates() {
    // The flag is separate from the result so that a failed rendering is remembered too and not
    // repeated on each call.
    if (!rendered_tried_) {
        rendered_tried_ = true;
        rendered_ = render_templates(font_size_);
    }
    return rendered_;
}

const std::vector<RadarTemplateSet>& RadarDigitTemplates::rendered_template_sets() {
    if (!rendered_sets_) {
        std::vector<RadarTemplateSet> sets;
        std::vector<double> done;
        for (double delta : {-1.0, -0.5, 0.0, 0.5, 1.0}) {
            const double size = std::max(8.0, font_size_ + delta);
            // Raising to 8 can make sizes equal: font size 8 gives 8, 8, 8, 8.5 and 9, so three
            // sets are rendered.
            if (std::find(done.begin(), done.end(), size) != done.end()) continue;
            done.push_back(size);
            // render_templates overwrites the grid size members, so they are saved and put back;
            // otherwise they would describe the last size tried.
            const int previous_w = rendered_grid_w_;
            const int previous_h = rendered_grid_h_;
            auto templates = render_templates(size);
            const int grid_w = rendered_grid_w_;
            const int grid_h = rendered_grid_h_;
            rendered_grid_w_ = previous_w;
            rendered_grid_h_ = previous_h;
            if (templates && !templates->empty()) sets.push_back({std::move(*templates), grid_w, grid_h, size});
        }
        rendered_sets_ = std::move(sets);
        // Renders at the font size itself if that was not tried yet, so the grid size members
        // describe that size.
        rendered_templates();
    }
    return *rendered_sets_;
}

std::optional<RadarTemplates> RadarDigitTemplates::render_templates(double size) {
    std::optional<ScaleformRenderer> renderer;
    try {
        renderer.emplace(font_path_, size, SCALEFORM_X_OFFSET, SCALEFORM_Y_OFFSET);
    } catch (const std::exception& e) {
        radar_templates_log().error("ScaleformRenderer init failed: {}", e.what());
        return std::nullopt;
    }
    RadarTemplates templates;
    for (char ch : RADAR_CHARS) {
        // A character that fails is skipped and the others are kept, so the result can hold fewer
        // characters than RADAR_CHARS.
        try {
            const cv::Mat bitmap = renderer->render_char_image(static_cast<char32_t>(ch));
            if (bitmap.empty()) continue;
            cv::Mat grid(bitmap.size(), CV_8UC1);
            for (int r = 0; r < bitmap.rows; ++r) {
                const auto* src = bitmap.ptr<std::uint8_t>(r);
                auto* dst = grid.ptr<std::uint8_t>(r);
                // Brings 0..255 down to 0..15: 40 becomes 2, and levels below 16 become 0.
                for (int c = 0; c < bitmap.cols; ++c) dst[c] = static_cast<std::uint8_t>(std::min(src[c] / 16, 15));
            }
            if (cv::countNonZero(grid) > 0) templates.emplace_back(ch, grid);
        } catch (const std::exception& e) {
            radar_templates_log().debug("Scaleform template render failed for '{}': {}", ch, e.what());
        }
    }
    if (templates.empty()) return std::nullopt;
    const auto first_digit =
        std::find_if(templates.begin(), templates.end(), [](const auto& t) { return is_radar_digit(t.first); });
    // If no digit was rendered, the grid size keeps its earlier value.
    if (first_digit != templates.end()) {
        rendered_grid_w_ = first_digit->second.cols;
        rendered_grid_h_ = first_digit->second.rows;
    }
    radar_templates_log().info("Rendered {} radar templates via Scaleform (font_size={}, grid={}x{})", templates.size(),
                               static_cast<int>(size), rendered_grid_w_, rendered_grid_h_);
    return templates;
}

}  // namespace quillane
