#pragma once
// The scan regions of the game's SKILLS window: pixel offsets from the top-left corner of the
// window's title ("SKILLS") at the title template's native size, the user's overrides of them, and
// the detector's debug payload that shows the match and every resolved region.
#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "ocr/frames/pixel_rect.h"

namespace quillane {

// The title template's size, at which the native offsets hold.
inline constexpr int NATIVE_TEMPLATE_W = 66;
inline constexpr int NATIVE_TEMPLATE_H = 15;
inline constexpr int MAX_VISIBLE_ROWS = 12;

inline constexpr std::array<std::string_view, 10> ROI_NAMES{
    "first_row", "total",      "indicator",  "name_column_offset", "rank_column_offset", "points_column_offset",
    "rank_bar",  "points_bar", "bar_offset", "row_offset"};

// In ROI_NAMES order. Fields a region's role does not name are not read: first_row is a corner;
// the column and bar regions give x from the first row's x and a width; bar_offset the bars' top
// below a row's top and their height; row_offset the row pitch (y) and the row height (h).
inline constexpr std::array<std::pair<std::string_view, PixelRect>, 10> DEFAULT_ROI_PIXELS{{
    {"first_row", {-174, 71, 0, 0}},
    {"total", {365, 384, 100, 12}},
    {"indicator", {-399, 36, 3, 16}},
    {"name_column_offset", {0, 0, 249, 0}},
    {"rank_column_offset", {313, 0, 195, 0}},
    {"points_column_offset", {528, 0, 94, 0}},
    {"rank_bar", {313, 0, 195, 0}},
    {"points_bar", {528, 0, 94, 0}},
    {"bar_offset", {0, 18, 0, 4}},
    {"row_offset", {0, 25, 0, 22}},
}};

std::optional<PixelRect> default_roi_pixels(std::string_view name);

// Region name to native rectangle; a name outside ROI_NAMES is held but never read.
using ScanRoiMap = std::map<std::string, PixelRect, std::less<>>;

// The configured overrides (scan_roi_overrides): every entry that is a list of four whole numbers;
// any other entry is skipped with a warning naming it, and the others still apply.
ScanRoiMap roi_overrides_from_json(const Json& overrides);

// Column and bar ranges: (start x, end x).
using PixelRange = std::pair<int, int>;

struct ColumnRanges {
    PixelRange name;
    PixelRange rank;
    PixelRange points;

    bool operator==(const ColumnRanges&) const = default;
};

struct BarRanges {
    PixelRange rank;
    PixelRange points;

    bool operator==(const BarRanges&) const = default;
};

// The payload of EVENT_SKILLS_TEMPLATE_DEBUG. Positions are screen pixels; the matched form also
// carries the panel, the game origin, every region (first_row, total and indicator moved onto
// the screen, the other seven scaled native rectangles), the column and bar ranges and the row
// layout.
struct SkillsTemplateDebug {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    double confidence = 0.0;
    bool matched = false;
    std::optional<PixelRect> panel;
    std::optional<std::pair<int, int>> game_origin;
    std::vector<std::pair<std::string, PixelRect>> rois;  // in ROI_NAMES order
    std::optional<ColumnRanges> col_ranges;
    std::optional<BarRanges> bar_ranges;
    std::optional<int> table_width;  // absent when 0
    std::optional<int> row_height;
    std::optional<int> row_pitch;
};

inline Json pixel_rect_json(const PixelRect& r) { return Json::array({r.x, r.y, r.width, r.height}); }

// Keys of the matched form are left out in the no-match form.
inline void to_json(Json& j, const SkillsTemplateDebug& d) {
    j = Json{{"x", d.x}, {"y", d.y}, {"w", d.w}, {"h", d.h}, {"confidence", d.confidence}, {"matched", d.matched}};
    if (d.panel) j["panel"] = pixel_rect_json(*d.panel);
    if (d.game_origin) j["game_origin"] = Json::array({d.game_origin->first, d.game_origin->second});
    if (d.matched) {
        Json rois = Json::object();
        for (const auto& [name, rect] : d.rois) rois[name] = pixel_rect_json(rect);
        j["rois"] = std::move(rois);
    }
    auto range = [](const PixelRange& r) { return Json::array({r.first, r.second}); };
    if (d.col_ranges)
        j["col_ranges"] = Json{{"name", range(d.col_ranges->name)},
                               {"rank", range(d.col_ranges->rank)},
                               {"points", range(d.col_ranges->points)}};
    if (d.bar_ranges)
        j["bar_ranges"] = Json{{"rank", range(d.bar_ranges->rank)}, {"points", range(d.bar_ranges->points)}};
    if (d.table_width) j["table_width"] = *d.table_width;
    if (d.row_height) j["row_height"] = *d.row_height;
    if (d.row_pitch) j["row_pitch"] = *d.row_pitch;
}

}  // namespace quillane
