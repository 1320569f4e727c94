/*
 * Turns custom grid layouts into JSON and back, does the cell arithmetic for placing, moving and
 * resizing tiles, and supplies the preset boards. A layout file is read whole, scanned for depth
 * and number overflow, parsed, and converted slot by slot; writing goes through a temporary file
 * that replaces the target. Stored entries keep their widgets as raw JSON, while layout files pass
 * them through slot_from_json. The geometry functions share no state, and resizing and dropping do
 * not test for overlaps, which grid_overlaps_any answers separately.
 */
#include "overlay/grids/custom_grid_layout.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "core/text_format.h"

namespace quillane {
namespace {

// A whole number from a JSON number, or from digits given as text; fractions are cut toward zero.
std::optional<int> layout_whole_or_text(const Json& value) {
    if (value.is_number()) return json_whole<int>(value, Fraction::Truncate);
    if (!value.is_string()) return std::nullopt;
    const std::string& text = value.get_ref<const std::string&>();
    // Only spaces at the two ends are trimmed, by moving the pointers; a tab or line break there
    // makes the text invalid.
    const char* first = text.data();
    const char* last = first + text.size();
    while (first < last && *first == ' ') ++first;
    while (last > first && last[-1] == ' ') --last;
    double parsed = 0;
    // from_chars ignores the locale, so the decimal separator is a dot on each machine. Parsing as
    // a double lets " 12.9 " through, which becomes 12.
    auto [end, ec] = std::from_chars(first, last, parsed);
    // The end must be reached, so "12px" is refused although its first two characters parse. The
    // finite test is needed because from_chars also accepts "inf" and "nan".
    if (ec != std::errc() || end != last || first == last || !std::isfinite(parsed)) return std::nullopt;
    return json_whole<int>(Json(parsed), Fraction::Truncate);
}

// Far beyond any real layout (a few levels); the limit keeps a crafted file from exhausting the
// stack of the steps that walk the parsed value.
constexpr int GRID_LAYOUT_MAX_DEPTH = 256;

// What one pass over a layout's text finds before it is parsed: too deep a nesting, or a number
// that no number type holds and the keys leading to it. Other faults are left to the parser.
struct LayoutScan final : nlohmann::json_sax<Json> {
    std::vector<std::string> keys;  // one entry per open container: its current key, or "[]"
    bool too_deep = false;
    bool overflow = false;
    std::string number;  // the overflowing number as written

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return open(""); }
    bool key(string_t& name) override {
        // A new key overwrites the one before it in the same object, so the stack holds the path
        // to the current value and not a history of keys.
        if (!keys.empty()) keys.back() = name;
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open("[]"); }
    bool end_array() override { return close(); }
    // Returning false ends the scan without unwinding, which leaves keys as they stood at the
    // faulty number. parse_layout_file relies on that to name the field.
    bool parse_error(std::size_t, const std::string& last_token, const nlohmann::detail::exception& error) override {
        // 406: a number that overflows every number type.
        if (error.id == 406) {
            overflow = true;
            number = last_token;
        }
        return false;
    }

private:
    bool open(const char* step) {
        // The size of keys is the current nesting depth. 256 open containers are accepted, and
        // opening one more stops the scan.
        if (keys.size() >= static_cast<std::size_t>(GRID_LAYOUT_MAX_DEPTH)) {
            too_deep = true;
            return false;
        }
        // An object starts with an empty step, which key() fills in; an array keeps "[]" for its
        // whole life, so element indexes are not recorded.
        keys.emplace_back(step);
        return true;
    }
    bool close() {
        if (!keys.empty()) keys.pop_back();
        return true;
    }
};

// The keys leading to the value being parsed, "widgets[].col" style.
std::string layout_key_path(const std::vector<std::string>& keys) {
    std::string out;
    for (const std::string& step : keys) {
        // "[]" is attached without a dot, and empty steps are left out. The stack {"widgets",
        // "[]", "col"} gives "widgets[].col", and {"a", "b"} gives "a.b".
        if (step == "[]") out += step;
        else if (!step.empty()) out += (out.empty() ? "" : ".") + step;
    }
    return out;
}

// A stored whole number: the fallback when missing, absent when of another type.
std::optional<int> layout_stored_whole(const Json& object, const char* key, int fallback) {
    auto it = object.find(key);
    // A missing key and a wrong type must stay apart: slot_from_json accepts the first and rejects
    // the whole slot on the second.
    if (it == object.end()) return fallback;
    return json_whole<int>(*it, Fraction::Truncate);
}

// Whether a text of a tile's settings may name a file or an address: an absolute, home or
// relative path (one with a folder separator, or starting with a dot), a Windows drive path, or
// any scheme's address ("https://", "file:", "qrc:/"). Prose such as "Loot: 5" is none.
bool layout_looks_like_reference(const std::string& text) {
    if (text.empty()) return false;
    const char first = text.front();
    if (first == '/' || first == '\\' || first == '~' || first == '.') return true;
    if (text.find('/') != std::string::npos || text.find('\\') != std::string::npos) return true;
    const auto colon = text.find(':');
    // A colon at the very start or end cannot separate a scheme from an address, so "Loot:" is not
    // a reference. The test also guarantees that text[colon + 1] exists below.
    if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size()) return false;
    // A scheme starts with a letter, which rules out a time such as "10:30". The cast matters
    // because isalpha is undefined for negative char values, which bytes of non-ASCII text can be.
    if (!std::isalpha(static_cast<unsigned char>(first))) return false;
    const bool scheme = std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
    // The character after the colon decides between prose and address: "Loot: 5" has a space there
    // and is refused, while "file:x" passes.
    return scheme && !std::isspace(static_cast<unsigned char>(text[colon + 1]));
}

void layout_add_reference(const std::string& text, std::vector<std::string>& out) {
    // Keeps the order of first appearance and drops repeats, so a setting found both by name and
    // by its look is listed once.
    if (!text.empty() && std::find(out.begin(), out.end(), text) == out.end()) out.push_back(text);
}

void layout_collect_references(const Json& value, std::vector<std::string>& out) {
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        if (layout_looks_like_reference(text)) layout_add_reference(text, out);
    } else if (value.is_structured()) {
        // Iterating over an object visits its values, so key names are not examined. The recursion
        // goes as deep as the value is nested; for slots from parse_layout_file the depth limit
        // has already bounded it.
        for (const Json& item : value) layout_collect_references(item, out);
    }
}

// The settings the built-in tiles read as a file or an address, whatever the text looks like.
struct LayoutReader {
    const char* widget_id;
    const char* object;
    const char* key;
};
// These are needed beside the general test because a bare file name such as "prices.csv" has no
// separator, leading dot or colon and would not be recognised by its look.
constexpr LayoutReader LAYOUT_READERS[] = {
    {"com.quillane.graph", "data_source", "path"},
    {"com.quillane.graph", "data_source", "url"},
};

GridLayoutSlot layout_preset_slot(const char* id, int col, int row, int colspan, int rowspan,
                                  Json config = Json::object()) {
    return GridLayoutSlot{id, col, row, colspan, rowspan, std::move(config)};
}

}  // namespace

// The clamp keeps the index inside the three sizes whatever was stored, since entry_from_json does
// not limit tile_size. A value of 7 is treated as 2.
int grid_tile_pixels(int tile_size) { return GRID_TILE_PIXELS[static_cast<std::size_t>(std::clamp(tile_size, 0, 2))]; }

Json slot_to_json(const GridLayoutSlot& slot) {
    // A config that is not an object is written as an empty one, because slot_from_json would
    // reject the whole slot on reading it back.
    return Json{{"id", slot.id},           {"col", slot.col},
                {"row", slot.row},         {"colspan", slot.colspan},
                {"rowspan", slot.rowspan}, {"config", slot.config.is_object() ? slot.config : Json::object()}};
}

// Rejects a slot with no usable id or with a field of the wrong type. Ranges are not checked here:
// missing numbers become 0, and negative ones pass through.
std::optional<GridLayoutSlot> slot_from_json(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    auto id = value.find("id");
    if (id == value.end() || !id->is_string() || id->get_ref<const std::string&>().empty()) return std::nullopt;
    GridLayoutSlot slot;
    slot.id = id->get<std::string>();
    const auto col = layout_stored_whole(value, "col", 0);
    const auto row = layout_stored_whole(value, "row", 0);
    const auto colspan = layout_stored_whole(value, "colspan", 0);
    const auto rowspan = layout_stored_whole(value, "rowspan", 0);
    if (!col || !row || !colspan || !rowspan) return std::nullopt;
    slot.col = *col;
    slot.row = *row;
    slot.colspan = *colspan;
    slot.rowspan = *rowspan;
    if (auto config = value.find("config"); config != value.end()) {
        if (!config->is_object()) return std::nullopt;
        slot.config = *config;
    }
    return slot;
}

Json entry_to_json(const CustomGridEntry& entry) {
    Json widgets = Json::array();
    for (const Json& w : entry.widgets) widgets.push_back(w);
    return Json{{"id", entry.id},
                {"name", entry.name},
                {"position", Json::array({entry.x, entry.y})},
                {"cols", entry.cols},
                {"rows", entry.rows},
                {"tile_size", entry.tile_size},
                {"widgets", std::move(widgets)}};
}

// Unlike slot_from_json, this does not reject anything: an unusable field keeps its default and
// the others are still read. A value that is not an object gives a default entry.
CustomGridEntry entry_from_json(const Json& value) {
    CustomGridEntry entry;
    if (!value.is_object()) return entry;
    if (auto it = value.find("id"); it != value.end() && it->is_string()) entry.id = it->get<std::string>();
    if (auto it = value.find("name"); it != value.end() && it->is_string()) entry.name = it->get<std::string>();
    if (auto it = value.find("position"); it != value.end() && it->is_array() && it->size() == 2) {
        const auto x = json_whole<int>((*it)[0], Fraction::Truncate);
        const auto y = json_whole<int>((*it)[1], Fraction::Truncate);
        // The position is taken as a pair, so one unreadable coordinate leaves both at their
        // defaults.
        if (x && y) {
            entry.x = *x;
            entry.y = *y;
        }
    }
    // The default is given twice on purpose: the argument covers a missing key, value_or a value
    // of the wrong type.
    entry.cols = layout_stored_whole(value, "cols", 12).value_or(12);
    entry.rows = layout_stored_whole(value, "rows", 12).value_or(12);
    entry.tile_size = layout_stored_whole(value, "tile_size", 0).value_or(0);
    // The widgets are copied unchecked, so items that slot_from_json would refuse still survive a
    // read followed by entry_to_json.
    if (auto it = value.find("widgets"); it != value.end() && it->is_array())
        entry.widgets.assign(it->begin(), it->end());
    return entry;
}

bool grid_rects_overlap(const GridRect& a, const GridRect& b) {
    // Spans are half-open, so tiles that only touch do not overlap: with a at column 0 spanning 3
    // and b at column 3, the test 0 + 3 > 3 fails.
    return a.col < b.col + b.colspan && a.col + a.colspan > b.col && a.row < b.row + b.rowspan &&
           a.row + a.rowspan > b.row;
}

// skip is the index of the tile being tested against its neighbours, which would otherwise collide
// with itself. An index past the end skips none.
bool grid_overlaps_any(const GridRect& r, const std::vector<GridRect>& others, std::size_t skip) {
    for (std::size_t i = 0; i < others.size(); ++i)
        if (i != skip && grid_rects_overlap(r, others[i])) return true;
    return false;
}

// Finds the first free place, top row first and left to right within a row. On a board of 4
// columns with a 2 by 1 tile in the corner, a 3 by 1 tile fits neither start column of row 0 and
// lands at column 0, row 1.
std::optional<std::pair<int, int>> grid_free_position(const std::vector<GridRect>& tiles, int cols, int rows,
                                                      int colspan, int rowspan) {
    // This also guards what follows: the sizes must be positive before they are multiplied for the
    // allocation, and a tile larger than the board has no start cell to try.
    if (cols <= 0 || rows <= 0 || colspan <= 0 || rowspan <= 0 || colspan > cols || rowspan > rows) return std::nullopt;
    std::vector<char> taken(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows), 0);
    for (const GridRect& t : tiles) {
        // Tiles partly or wholly off the board are cut to it, so marking cells cannot write
        // outside the vector.
        for (int r = std::max(0, t.row); r < std::min(rows, t.row + t.rowspan); ++r)
            for (int c = std::max(0, t.col); c < std::min(cols, t.col + t.colspan); ++c)
                taken[static_cast<std::size_t>(r) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(c)] = 1;
    }
    for (int r = 0; r <= rows - rowspan; ++r) {
        for (int c = 0; c <= cols - colspan; ++c) {
            bool free = true;
            for (int rr = r; free && rr < r + rowspan; ++rr)
                for (int cc = c; free && cc < c + colspan; ++cc)
                    free = !taken[static_cast<std::size_t>(rr) * static_cast<std::size_t>(cols) +
                                  static_cast<std::size_t>(cc)];
            // The pair is column first, then row, the reverse of the loop order.
            if (free) return std::pair{c, r};
        }
    }
    return std::nullopt;
}

// Names the edge or corner under a point given relative to the tile's own top left corner; an
// empty string means the inside. The right and bottom edges also catch points slightly outside the
// tile, the left and top edges do not.
std::string grid_edge_at(int x, int y, int w, int h) {
    const bool right = std::abs(x - w) <= GRID_EDGE_MARGIN;
    const bool bottom = std::abs(y - h) <= GRID_EDGE_MARGIN;
    const bool top = y >= 0 && y <= GRID_EDGE_MARGIN;
    const bool left = x >= 0 && x <= GRID_EDGE_MARGIN;
    // Corners come before plain edges, or they could not be reached. On a tile so small that the
    // margins meet, right and bottom win over left and top.
    if (right && bottom) return "se";
    if (left && bottom) return "sw";
    if (right && top) return "ne";
    if (left && top) return "nw";
    if (right) return "e";
    if (bottom) return "s";
    if (left) return "w";
    if (top) return "n";
    return {};
}

// Each letter of edge moves one side and leaves the opposite one in place, so "se" or "nw" runs
// two of the blocks. The pointer is in board pixels, and the result is computed from start, not
// from the previous step, so a drag must pass the same start throughout.
GridRect grid_resize_rect(const GridRect& start, const std::string& edge, int x, int y, int tile,
                          const GridSpanLimits& limits) {
    GridRect r = start;
    auto has = [&](char letter) { return edge.find(letter) != std::string::npos; };
    if (has('e')) {
        int span = std::max(limits.min_colspan, pixels_to_tiles(x - start.col * tile, tile));
        if (limits.max_colspan > 0) span = std::min(span, limits.max_colspan);
        // The board's border is applied last and wins over the minimum span. A maximum of 0 or
        // less means no limit.
        r.colspan = std::min(span, limits.cols - start.col);
    }
    if (has('w')) {
        const int right = start.col + start.colspan;
        // The right border is fixed, so limits on the span become limits on left. With columns 2
        // to 4 taken, right is 5; a pointer at column 4 and a minimum of 2 give left 3 and a span
        // of 2.
        int left = std::min(pixels_to_tiles(x, tile), right - limits.min_colspan);
        left = std::max(left, 0);
        // The maximum span pushes left back towards the right border: with right at 5 and a
        // maximum of 4, left cannot go below 1.
        if (limits.max_colspan > 0) left = std::max(left, right - limits.max_colspan);
        r.col = left;
        r.colspan = right - left;
    }
    if (has('s')) {
        int span = std::max(limits.min_rowspan, pixels_to_tiles(y - start.row * tile, tile));
        if (limits.max_rowspan > 0) span = std::min(span, limits.max_rowspan);
        r.rowspan = std::min(span, limits.rows - start.row);
    }
    if (has('n')) {
        const int bottom = start.row + start.rowspan;
        // Same reckoning as for the west side: the bottom border stays, and row and rowspan change
        // together so that their sum is kept.
        int top = std::min(pixels_to_tiles(y, tile), bottom - limits.min_rowspan);
        top = std::max(top, 0);
        if (limits.max_rowspan > 0) top = std::max(top, bottom - limits.max_rowspan);
        r.row = top;
        r.rowspan = bottom - top;
    }
    return r;
}

// Only the spans of current are used. A tile 4 wide on 12 columns can start at column 8 at most.
// The inner max keeps the upper bound from going below 0 for a tile wider than the board, as
// std::clamp requires ordered bounds.
std::pair<int, int> grid_drop_position(int x, int y, int tile, const GridRect& current, int cols, int rows) {
    const int col = std::clamp(pixels_to_tiles(x, tile), 0, std::max(0, cols - current.colspan));
    const int row = std::clamp(pixels_to_tiles(y, tile), 0, std::max(0, rows - current.rowspan));
    return {col, row};
}

std::string layout_file_text(const GridLayout& layout) {
    Json widgets = Json::array();
    for (const GridLayoutSlot& slot : layout.widgets) widgets.push_back(slot_to_json(slot));
    const Json file{{"version", 1},
                    {"cols", layout.cols},
                    {"rows", layout.rows},
                    {"tile_size", layout.tile_size},
                    {"widgets", std::move(widgets)}};
    // The last argument escapes non-ASCII characters, so the file is plain ASCII whatever the
    // tiles' texts contain.
    return file.dump(2, ' ', true);
}

// The result has three outcomes: error holds a message for text that cannot be parsed, invalid
// marks JSON that is not a layout, and otherwise layout is filled. The has_ flags tell a stored
// count from a default.
GridLayoutRead parse_layout_file(const std::string& text) {
    GridLayoutRead read;
    // One pass over the text without building anything, so that a file too deep or with a number
    // no number type holds is named in the program's words before it is parsed.
    LayoutScan scan;
    // The return value is not needed: the scan's flags hold the two faults looked for, and other
    // syntax errors come up again in Json::parse below.
    Json::sax_parse(text, &scan);
    if (scan.too_deep) {
        read.error = "nested deeper than " + std::to_string(GRID_LAYOUT_MAX_DEPTH) + " levels";
        return read;
    }
    if (scan.overflow) {
        const std::string field = excerpt(layout_key_path(scan.keys));
        const std::string number = excerpt(scan.number);
        read.error = (field.empty() ? std::string("(top level)") : field) + ": expected a number, got " +
                     (number.empty() ? std::string("a number") : number) + " (out of range)";
        return read;
    }
    Json file;
    try {
        file = Json::parse(text);
    } catch (const std::exception& e) {
        // The parser's message quotes what it read last, which may be a whole value.
        read.error = excerpt(e.what());
        return read;
    }
    // The contains test must come before the indexing, because operator[] on a non-const object
    // would insert a null under a missing key.
    if (!file.is_object() || !file.contains("widgets") || !file["widgets"].is_array()) {
        read.invalid = true;
        return read;
    }
    GridLayout layout;
    struct Count {
        const char* key;
        int low;
        int high;
        int* out;
        bool* present;
    };
    // The pointers lead into the local layout and into read, so layout may be moved into the
    // result only after this loop.
    const Count counts[] = {{"cols", GRID_MIN_COLS, GRID_MAX_COLS, &layout.cols, &read.has_cols},
                            {"rows", GRID_MIN_ROWS, GRID_MAX_ROWS, &layout.rows, &read.has_rows},
                            {"tile_size", 0, 2, &layout.tile_size, &read.has_tile_size}};
    for (const Count& count : counts) {
        auto it = file.find(count.key);
        if (it == file.end()) continue;
        const auto value = layout_whole_or_text(*it);
        // A count that is present but unreadable fails the whole file, whereas one out of range is
        // merely clamped: a tile_size of 5 becomes 2.
        if (!value) {
            read.invalid = true;
            return read;
        }
        *count.out = std::clamp(*value, count.low, count.high);
        *count.present = true;
    }
    for (const Json& item : file["widgets"]) {
        std::optional<GridLayoutSlot> slot = slot_from_json(item);
        if (!slot) continue;
        // Tested after the slot has been validated, so refused_tiles counts usable tiles beyond
        // the limit and not malformed items, which are dropped uncounted.
        if (layout.widgets.size() >= GRID_MAX_TILES) {
            ++read.refused_tiles;
            continue;
        }
        layout.widgets.push_back(std::move(*slot));
    }
    read.layout = std::move(layout);
    return read;
}

GridLayoutRead read_layout_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        GridLayoutRead read;
        read.error = "Cannot open " + path.string() + ": " + std::generic_category().message(errno);
        return read;
    }
    std::ostringstream text;
    // An empty file gives an empty string here, which the parser then reports as an error.
    text << in.rdbuf();
    return parse_layout_file(text.str());
}

// Returns nothing on success and a message on failure. The new text goes to a file beside the
// target and replaces it by renaming, so a failed write leaves the existing layout as it was.
std::optional<std::string> write_layout_file(const std::filesystem::path& path, const std::string& text) {
    namespace fs = std::filesystem;
    fs::path temp = path;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return "Cannot write " + temp.string() + ": " + std::generic_category().message(errno);
        out << text;
        // Buffered output may fail only when it is flushed, so this must come before the stream is
        // tested, or a full disk could go unnoticed.
        out.flush();
        if (!out) {
            // Closed first because Windows does not remove a file that is still open. For the same
            // reason the enclosing block ends the stream's life before the rename.
            out.close();
            std::error_code ignored;
            fs::remove(temp, ignored);
            return "Cannot write " + temp.string();
        }
    }
    std::error_code ec;
    fs::rename(temp, path, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        return "Cannot replace " + path.string() + ": " + ec.message();
    }
    return std::nullopt;
}

std::vector<std::string> grid_slot_references(const GridLayoutSlot& slot) {
    std::vector<std::string> out;
    if (slot.config.is_object()) {
        // The named settings are added before the general walk, so they come first in the result;
        // the walk meets them again and layout_add_reference drops the repeat.
        for (const LayoutReader& reader : LAYOUT_READERS) {
            if (slot.id != reader.widget_id) continue;
            const auto object = slot.config.find(reader.object);
            if (object == slot.config.end() || !object->is_object()) continue;
            const auto value = object->find(reader.key);
            if (value != object->end() && value->is_string()) layout_add_reference(value->get<std::string>(), out);
        }
    }
    layout_collect_references(slot.config, out);
    return out;
}

// Each preset opens with large tiles (40 px), the smallest size at which every tile of it shows a
// long session's figures whole (the hunt statistics' five figures, the loot names); the label
// takes one column more than its default span for its title.
const std::vector<std::pair<std::string, std::vector<GridLayoutSlot>>>& grid_presets() {
    // Built once and returned by reference, so callers may hold on to it. The tiles stay within 9
    // columns and 10 rows, the extent of the Hunting Tracker; a change here should keep them free
    // of overlaps, since nothing checks presets.
    static const std::vector<std::pair<std::string, std::vector<GridLayoutSlot>>> presets = {
        {"Empty", {}},
        {"Hunting Tracker",
         {layout_preset_slot("com.quillane.hunt_stats", 0, 0, 5, 5),
          layout_preset_slot("com.quillane.mob_info", 5, 0, 4, 3),
          layout_preset_slot("com.quillane.loot_list", 0, 5, 5, 5),
          layout_preset_slot("com.quillane.timer", 5, 3, 4, 3)}},
        // The loot list starts below the timer, so no two tiles share a cell.
        {"Mining Tracker",
         {layout_preset_slot("com.quillane.stat_label", 0, 0, 3, 2),
          layout_preset_slot("com.quillane.timer", 3, 0, 4, 3),
          layout_preset_slot("com.quillane.loot_list", 0, 3, 5, 5)}},
        {"Live Market",
         {layout_preset_slot("com.quillane.exchange_price", 0, 0, 4, 3),
          layout_preset_slot("com.quillane.exchange_price", 4, 0, 4, 3),
          layout_preset_slot("com.quillane.exchange_price", 0, 3, 4, 3),
          layout_preset_slot("com.quillane.exchange_price", 4, 3, 4, 3)}},
        {"Skill Progress",
         {layout_preset_slot("com.quillane.skill_gain", 0, 0, 5, 5),
          layout_preset_slot("com.quillane.label", 5, 0, 4, 2, Json{{"text", "Skill Goals"}})}},
    };
    return presets;
}

// A name that matches no preset also gets the large size, though grid_preset gives it no tiles.
int grid_preset_tile_size(const std::string& name) { return name == "Empty" || name.empty() ? 0 : 2; }

std::vector<GridLayoutSlot> grid_preset(const std::string& name) {
    for (const auto& [preset, preset_tiles] : grid_presets())
        if (preset == name) return preset_tiles;
    return {};
}

// Presets pass through slot_to_json because an entry holds its widgets as JSON. The board's cols
// and rows keep the defaults of CustomGridEntry.
CustomGridEntry new_grid_entry(const std::string& id, const std::string& name, const std::string& preset) {
    CustomGridEntry entry;
    entry.id = id;
    entry.name = name;
    entry.x = 220;
    entry.y = 220;
    entry.tile_size = grid_preset_tile_size(preset);
    for (const GridLayoutSlot& slot : grid_preset(preset)) entry.widgets.push_back(slot_to_json(slot));
    return entry;
}

}  // namespace quillane
