#pragma once
// The records and rules of a custom grid, free of widgets: a grid's entry of custom_grids and its
// placed tiles (the same records in the configuration, the presets and layout files), the tile
// lattice (overlaps, free positions, rounding, edge hits and resizes), layout files and presets.
#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/rounding.h"

namespace quillane {

// Pixels per tile by tile size index, with the size buttons' labels and tooltips.
inline constexpr std::array<int, 3> GRID_TILE_PIXELS = {20, 30, 40};
inline constexpr std::array<const char*, 3> GRID_TILE_LABELS = {"S", "M", "L"};
inline constexpr std::array<const char*, 3> GRID_TILE_TOOLTIPS = {"Small (20 px/tile)", "Medium (30 px/tile)",
                                                                  "Large (40 px/tile)"};
inline constexpr int GRID_TITLE_HEIGHT = 24;
inline constexpr int GRID_MIN_COLS = 4;
inline constexpr int GRID_MAX_COLS = 50;
inline constexpr int GRID_MIN_ROWS = 1;
inline constexpr int GRID_MAX_ROWS = 50;
inline constexpr int GRID_EDGE_MARGIN = 8;
// The most tiles one grid holds: one per cell of the largest canvas. Stored or imported tiles past
// it are refused.
inline constexpr std::size_t GRID_MAX_TILES = static_cast<std::size_t>(GRID_MAX_COLS) * GRID_MAX_ROWS;
inline constexpr const char* GRID_LAYOUT_FILE_NAME = "custom_grid_layout.json";

// The pixels of a tile size index; an index outside 0..2 takes the nearest end.
int grid_tile_pixels(int tile_size);

// One placed tile as stored. Spans of 0 mean "the class's defaults" (a stored slot without them).
struct GridLayoutSlot {
    std::string id;
    int col = 0;
    int row = 0;
    int colspan = 0;
    int rowspan = 0;
    Json config = Json::object();

    bool operator==(const GridLayoutSlot&) const = default;
};

// Keys in their fixed order: id, col, row, colspan, rowspan, config.
Json slot_to_json(const GridLayoutSlot& slot);
// Absent for an entry that is no object or has no id (or an empty one), and for values of the wrong
// type: such a slot is never placed.
std::optional<GridLayoutSlot> slot_from_json(const Json& value);

// One grid of custom_grids.
struct CustomGridEntry {
    std::string id;
    std::string name = "Custom Grid";
    int x = 200;
    int y = 200;
    int cols = 12;
    int rows = 12;
    int tile_size = 0;
    std::vector<Json> widgets;  // the stored slots, as stored

    bool operator==(const CustomGridEntry&) const = default;
};

// Keys in their fixed order: id, name, position, cols, rows, tile_size, widgets.
Json entry_to_json(const CustomGridEntry& entry);
// Missing or ill-typed keys take the defaults.
CustomGridEntry entry_from_json(const Json& value);

// A rectangle of tiles.
struct GridRect {
    int col = 0;
    int row = 0;
    int colspan = 1;
    int rowspan = 1;
    bool operator==(const GridRect&) const = default;
};

// Rectangles that only touch don't overlap.
bool grid_rects_overlap(const GridRect& a, const GridRect& b);
// Whether r overlaps any of others but the one at index skip (none skipped when out of range).
bool grid_overlaps_any(const GridRect& r, const std::vector<GridRect>& others, std::size_t skip = SIZE_MAX);
// The topmost, then leftmost (col, row) where a colspan x rowspan block covers no tile.
std::optional<std::pair<int, int>> grid_free_position(const std::vector<GridRect>& tiles, int cols, int rows,
                                                      int colspan, int rowspan);

// Pixels to tiles, rounded to the nearest whole tile with ties to the even one.
inline int pixels_to_tiles(int pixels, int tile) {
    return static_cast<int>(round_half_even(static_cast<double>(pixels) / tile));
}

// The resize edge under (x, y) relative to a w x h tile: "se", "sw", "ne", "nw", "e", "s", "w", "n"
// or empty.
std::string grid_edge_at(int x, int y, int w, int h);

// The span bounds of a widget class and the grid.
struct GridSpanLimits {
    int min_colspan = 1;
    int max_colspan = 0;  // 0: unbounded
    int min_rowspan = 1;
    int max_rowspan = 0;
    int cols = 12;
    int rows = 12;
};
// The rectangle of a resize by edge from start, with the pointer at canvas pixel (x, y).
GridRect grid_resize_rect(const GridRect& start, const std::string& edge, int x, int y, int tile,
                          const GridSpanLimits& limits);
// A dropped tile's place: x and y rounded to tiles and kept inside the grid.
std::pair<int, int> grid_drop_position(int x, int y, int tile, const GridRect& current, int cols, int rows);

// A layout file's contents.
struct GridLayout {
    int cols = 12;
    int rows = 12;
    int tile_size = 0;
    std::vector<GridLayoutSlot> widgets;
};

// The file's text: version 1, cols, rows, tile_size, widgets; two-space indents, ASCII only.
std::string layout_file_text(const GridLayout& layout);

// What reading a layout file gave: the layout, or the message of the box to show.
struct GridLayoutRead {
    std::optional<GridLayout> layout;
    std::string error;      // the critical box's text (unreadable or no JSON)
    bool invalid = false;   // "Invalid layout file."
    bool has_cols = false;  // which grid fields the file carries
    bool has_rows = false;
    bool has_tile_size = false;
    std::size_t refused_tiles = 0;  // tiles past GRID_MAX_TILES, left out
};
// Parses a layout file's text. Counts are read as whole numbers (a fraction cut toward zero, digits
// given as text read as a number) and clamped: cols 4..50, rows 1..50, tile_size 0..2. A count of
// any other type, or widgets that is no list, makes the file invalid; a widget entry of the wrong
// shape is skipped, and tiles past GRID_MAX_TILES are counted and left out.
GridLayoutRead parse_layout_file(const std::string& text);
// Reads and parses a file (UTF-8).
GridLayoutRead read_layout_file(const std::filesystem::path& path);
// Writes the text to a temporary file beside path and moves it into place; the error text on failure.
std::optional<std::string> write_layout_file(const std::filesystem::path& path, const std::string& text);

// The files and network addresses a tile may read: what the built-in tiles read as a path or an
// address (the graph's data source), then every text of its settings that looks like one (a path
// with a folder separator or a leading dot, a home or drive path, an address of any scheme such as
// "qrc:/x" or "file:x"); each once, in that order.
std::vector<std::string> grid_slot_references(const GridLayoutSlot& slot);

// The presets of a new grid, in the new-grid dialog's order.
const std::vector<std::pair<std::string, std::vector<GridLayoutSlot>>>& grid_presets();
// The tile size a preset's grid opens with, so that its tiles show their content.
int grid_preset_tile_size(const std::string& name);
// The preset's slots (a copy); empty for an unknown name.
std::vector<GridLayoutSlot> grid_preset(const std::string& name);
// A new grid of the manager's: at (220, 220), 12 x 12 small tiles, with a copy of the preset's slots.
CustomGridEntry new_grid_entry(const std::string& id, const std::string& name, const std::string& preset);

}  // namespace quillane
