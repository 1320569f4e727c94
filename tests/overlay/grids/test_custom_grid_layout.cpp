/*
 * Tests the grid layout functions that need no window: JSON conversion, overlap and placement,
 * dragging and resizing, layout files, references in a tile's settings, and presets. Rectangles
 * are counted in tiles as column, row, column span and row span, while mouse positions are in
 * pixels and are divided by the tile size. Most tests run a table of inputs through one function.
 * The file test writes a layout and reads it back, so writer and reader have to agree.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "overlay/grids/custom_grid_layout.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

namespace fs = std::filesystem;

TEST(CustomGridLayout, EntriesAndSlotsKeepTheirKeyOrderAndDefaults) {
    // Only the id is given; the other fields in the expected text are defaults. Comparing the
    // dumped text also fixes the order of the keys, which a comparison of Json values might not.
    CustomGridEntry defaults = entry_from_json(Json{{"id", "g"}});
    EXPECT_EQ(entry_to_json(defaults).dump(),
              R"({"id":"g","name":"Custom Grid","position":[200,200],"cols":12,"rows":12,"tile_size":0,"widgets":[]})");
    EXPECT_EQ(slot_to_json(GridLayoutSlot{"w", 1, 2, 3, 4, Json{{"a", 1}}}).dump(),
              R"({"id":"w","col":1,"row":2,"colspan":3,"rowspan":4,"config":{"a":1}})");

    // Ill-typed preset_tiles are never placed; missing keys take their defaults.
    EXPECT_FALSE(slot_from_json(Json::array()));
    // A slot needs an id that is not empty.
    EXPECT_FALSE(slot_from_json(Json{{"col", 1}}));
    EXPECT_FALSE(slot_from_json(Json{{"id", ""}}));
    // A number given as text is refused for a slot, although a layout file's own cols accept "12".
    EXPECT_FALSE(slot_from_json(Json{{"id", "w"}, {"col", "3"}}));
    EXPECT_FALSE(slot_from_json(Json{{"id", "w"}, {"config", "x"}}));
    // Fractions are cut off, so 2.9 becomes row 2. Missing numbers become 0, spans included, and a
    // missing config becomes an empty object.
    EXPECT_EQ(slot_from_json(Json{{"id", "w"}, {"row", 2.9}}), (GridLayoutSlot{"w", 0, 2, 0, 0, Json::object()}));
}

TEST(CustomGridLayout, OverlapAndFreePositions) {
    // The first rectangle covers columns 0 and 1, the second starts at column 2.
    EXPECT_FALSE(grid_rects_overlap({0, 0, 2, 2}, {2, 0, 2, 2})) << "sharing an edge is no overlap";
    // Both cover column 2 in row 1.
    EXPECT_TRUE(grid_rects_overlap({0, 0, 3, 2}, {2, 1, 2, 2}));
    // The last argument is the index to leave out, so that a tile being moved does not collide
    // with itself. The other rectangle is well apart.
    EXPECT_FALSE(grid_overlaps_any({0, 0, 2, 2}, {{0, 0, 2, 2}, {4, 4, 1, 1}}, 0)) << "the excluded tile";

    EXPECT_EQ(grid_free_position({}, 12, 12, 5, 5), (std::pair{0, 0}));
    // The search goes along a row before it moves down: columns 0 to 4 are taken, so the first fit
    // is column 5 of row 0.
    EXPECT_EQ(grid_free_position({{0, 0, 5, 5}}, 12, 12, 5, 5), (std::pair{5, 0}));
    // Only columns 10 and 11 are left beside the two tiles, too few for a span of 5, so the first
    // fit is row 5.
    EXPECT_EQ(grid_free_position({{0, 0, 5, 5}, {5, 0, 5, 5}}, 12, 12, 5, 5), (std::pair{0, 5}));
    EXPECT_FALSE(grid_free_position({{0, 0, 12, 12}}, 12, 12, 1, 1));
    EXPECT_FALSE(grid_free_position({}, 4, 4, 5, 1)) << "wider than the grid";
}

TEST(CustomGridLayout, RoundingEdgesAndResizes) {
    // Halves go to the even neighbour, so 0.5 and 2.5 go down while 1.5 goes up. std::round would
    // give 1 and 3 for the first two.
    for (auto [value, expected] : {std::pair{0.5, 0}, {1.5, 2}, {2.5, 2}, {0.49, 0}, {0.51, 1}})
        EXPECT_EQ(round_half_even(value), expected) << value;
    // 10 px / 20 px = 0.5, which rounds to column 0; the next case, 30 / 20 = 1.5, rounds to
    // column 2.
    EXPECT_EQ(grid_drop_position(10, 0, 20, {0, 0, 2, 2}, 12, 12), (std::pair{0, 0}));
    EXPECT_EQ(grid_drop_position(30, 0, 20, {0, 0, 2, 2}, 12, 12), (std::pair{2, 0}));
    // Far outside, the tile is held back so that it still fits: column 12 - 2 = 10 and row 12 - 3
    // = 9.
    EXPECT_EQ(grid_drop_position(1000, 1000, 20, {0, 0, 2, 3}, 12, 12), (std::pair{10, 9}));

    // A mouse position inside a tile of w x h pixels, and the edge or corner expected there; an
    // empty string means none.
    struct EdgeCase {
        int x, y, w, h;
        const char* edge;
    };
    // A point 8 px from an edge still grips it, one 10 px away does not. In a tile 20 px wide, x =
    // 12 is therefore "e" and x = 8 is "w", and the two zones never meet.
    const EdgeCase edge_cases[] = {{40, 40, 40, 40, "se"}, {2, 38, 40, 40, "sw"}, {38, 3, 40, 40, "ne"},
                                   {3, 3, 40, 40, "nw"},   {35, 20, 40, 40, "e"}, {20, 33, 40, 40, "s"},
                                   {0, 20, 40, 40, "w"},   {20, 8, 40, 40, "n"},  {20, 20, 40, 40, ""},
                                   {12, 10, 20, 20, "e"},  // a one-tile-wide tile
                                   {8, 10, 20, 20, "w"},   {7, 10, 40, 40, "w"}};
    for (const EdgeCase& c : edge_cases) EXPECT_EQ(grid_edge_at(c.x, c.y, c.w, c.h), c.edge) << c.x << "," << c.y;

    // A widget of spans 2..4 in a 12 x 12 grid of 20 px tiles, starting at columns 6..7.
    const GridSpanLimits limits{2, 4, 2, 4, 12, 12};
    const GridRect start{6, 6, 2, 2};
    // Dragging the left edge keeps the right one at 6 + 2 = 8. The mouse asks for 8 columns, the
    // limit allows 4, so the tile starts at 8 - 4 = 4.
    EXPECT_EQ(grid_resize_rect(start, "w", 0, 0, 20, limits), (GridRect{4, 6, 4, 2})) << "at most 4 columns";
    // The mouse is at column 10, past the fixed right edge, so the tile keeps its minimum of 2
    // columns and starts at 6.
    EXPECT_EQ(grid_resize_rect(start, "w", 200, 0, 20, limits), (GridRect{6, 6, 2, 2})) << "at least 2 columns";
    EXPECT_EQ(grid_resize_rect(start, "e", 130, 0, 20, limits), (GridRect{6, 6, 2, 2}));
    // The mouse is at tile 20, which would be a span of 14; both spans stop at 4.
    EXPECT_EQ(grid_resize_rect(start, "se", 400, 400, 20, limits), (GridRect{6, 6, 4, 4}));
    // Starting at 10 in a grid of 12, only 2 tiles are left, which is tighter than the maximum
    // span of 4.
    EXPECT_EQ(grid_resize_rect({10, 10, 2, 2}, "se", 400, 400, 20, limits), (GridRect{10, 10, 2, 2}))
        << "the grid's border bounds the spans";
    // 90 / 20 = 4.5 lands on row 4. The bottom edge stays at row 8, which leaves 4 rows.
    EXPECT_EQ(grid_resize_rect(start, "n", 0, 90, 20, limits), (GridRect{6, 4, 2, 4}));
}

TEST(CustomGridLayout, LayoutFilesAreReadWithTheirClampsAndRefusals) {
    // Two kinds of refusal are kept apart: invalid means the JSON was read but is no layout, error
    // means the text itself could not be read. Either way there is no layout, and the expected
    // numbers are unused zeros.
    struct FileCase {
        const char* name;
        const char* text;
        bool invalid;
        bool error;
        int cols, rows, tile_size;
        std::size_t widgets;
    };
    // The clamped case raises cols 2 to 4 and rows 0 to 1, and lowers tile_size 7 to 2. In the
    // next case the text "12" is read as 12, 9.9 is cut to 9 and -3 becomes 0. Of the four bad
    // widget entries' list only "b" survives, and the missing cols and rows default to 12.
    const FileCase cases[] = {
        {"valid",
         R"({"version":1,"cols":10,"rows":8,"tile_size":1,"widgets":[{"id":"a","col":1,"row":2,"colspan":3,"rowspan":4,"config":{}}]})",
         false, false, 10, 8, 1, 1},
        {"a list", "[1, 2]", true, false, 0, 0, 0, 0},
        {"no widgets", R"({"version":1,"cols":10})", true, false, 0, 0, 0, 0},
        {"widgets no list", R"({"widgets":{}})", true, false, 0, 0, 0, 0},
        {"clamped", R"({"cols":2,"rows":0,"tile_size":7,"widgets":[]})", false, false, 4, 1, 2, 0},
        {"text digits and fractions", R"({"cols":"12","rows":9.9,"tile_size":-3,"widgets":[]})", false, false, 12, 9, 0,
         0},
        {"cols of a wrong type", R"({"cols":true,"widgets":[]})", true, false, 0, 0, 0, 0},
        {"cols as words", R"({"cols":"wide","widgets":[]})", true, false, 0, 0, 0, 0},
        {"bad widget entries skipped", R"({"widgets":[3,"x",{"id":"a","col":"2"},{"id":"b"}]})", false, false, 12, 12,
         0, 1},
        {"no JSON", "{not json", false, true, 0, 0, 0, 0},
        {"cols beyond every number", R"({"cols":1e999,"widgets":[]})", false, true, 0, 0, 0, 0},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        GridLayoutRead read = parse_layout_file(c.text);
        EXPECT_EQ(read.invalid, c.invalid);
        EXPECT_EQ(!read.error.empty(), c.error);
        ASSERT_EQ(read.layout.has_value(), !c.invalid && !c.error);
        if (!read.layout) continue;
        EXPECT_EQ(read.layout->cols, c.cols);
        EXPECT_EQ(read.layout->rows, c.rows);
        EXPECT_EQ(read.layout->tile_size, c.tile_size);
        EXPECT_EQ(read.layout->widgets.size(), c.widgets);
    }

    // A number that no number type holds is named with its field, in the program's words.
    const struct {
        const char* text;
        const char* error;
    } overflows[] = {
        {R"({"cols": 1e999, "widgets": []})", "cols: expected a number, got 1e999 (out of range)"},
        {R"({"widgets": [{"id": "a", "col": -1e999}]})", "widgets[].col: expected a number, got -1e999 (out of range)"},
        {"1e999", "(top level): expected a number, got 1e999 (out of range)"},
    };
    for (const auto& c : overflows) EXPECT_EQ(parse_layout_file(c.text).error, c.error) << c.text;
    // Deep nesting must end in an ordinary error at the limit instead of exhausting the call
    // stack.
    EXPECT_EQ(parse_layout_file(std::string(100000, '[')).error, "nested deeper than 256 levels");
}

TEST(CustomGridLayout, ExportWritesBesideTheTargetAndRoundTrips) {
    testing::TempDir dir;
    const fs::path target = dir.path() / GRID_LAYOUT_FILE_NAME;
    // An older file is already there, so the write has to replace it.
    testing::write_file(target, "old");
    GridLayout layout{14, 6, 2, {GridLayoutSlot{"com.quillane.label", 1, 1, 3, 2, Json{{"text", "Gr\u00fc\u00dfe"}}}}};
    const std::string text = layout_file_text(layout);
    EXPECT_NE(text.find("\\u00fc"), std::string::npos) << "characters outside ASCII are escaped";
    // rfind with position 0 can match only at the start, so this checks how the text begins.
    EXPECT_EQ(text.rfind("{\n  \"version\": 1,\n  \"cols\": 14,", 0), 0u) << text;
    // The result is false on success; the failed write further down gives a true one.
    EXPECT_FALSE(write_layout_file(target, text));
    // The temporary file beside the target must be gone once the write is done.
    EXPECT_FALSE(fs::exists(dir.path() / "custom_grid_layout.json.tmp"));
    GridLayoutRead back = read_layout_file(target);
    ASSERT_TRUE(back.layout);
    EXPECT_EQ(back.layout->cols, 14);
    EXPECT_EQ(back.layout->rows, 6);
    EXPECT_EQ(back.layout->tile_size, 2);
    EXPECT_EQ(back.layout->widgets, layout.widgets);

    // A folder that cannot be written keeps nothing half-written.
    EXPECT_TRUE(write_layout_file(dir.path() / "missing" / "x.json", text));
    EXPECT_FALSE(read_layout_file(dir.path() / "missing.json").error.empty());
}

TEST(CustomGridLayout, ReferencesOfATilesSettings) {
    GridLayoutSlot slot{
        "x",
        0,
        0,
        1,
        1,
        Json{{"path", "/home/me/.ssh/id_rsa"},
             {"nested", {{"url", "http://10.0.0.1:8080/feed"}, {"list", {"C:\\data\\log.txt", "plain"}}}},
             {"again", "/home/me/.ssh/id_rsa"},
             {"text", "Skill Goals"}}};
    // Nested objects and lists are searched too. The references come in the order they are found,
    // the repeated path is listed once, and plain words are left out.
    EXPECT_EQ(grid_slot_references(slot),
              (std::vector<std::string>{"/home/me/.ssh/id_rsa", "http://10.0.0.1:8080/feed", "C:\\data\\log.txt"}));
    EXPECT_TRUE(grid_slot_references(GridLayoutSlot{"x"}).empty());

    // Every form a tile could read from, and prose that names nothing.
    struct Case {
        const char* id;
        Json config;
        std::vector<std::string> references;
    };
    // A colon alone makes no reference, as "Loot: 12" and "12:30" show. The graph's event source
    // yields nothing, since it has neither a path nor an address.
    const Case cases[] = {
        {"x", {{"image", "qrc:/assets/logo.png"}}, {"qrc:/assets/logo.png"}},
        {"x", {{"image", "qrc:logo.png"}}, {"qrc:logo.png"}},
        {"x", {{"file", "file:secret.txt"}}, {"file:secret.txt"}},
        {"x", {{"path", "data/prices.csv"}}, {"data/prices.csv"}},
        {"x", {{"path", "../../.ssh/id_rsa"}}, {"../../.ssh/id_rsa"}},
        {"x", {{"path", "./log.txt"}}, {"./log.txt"}},
        {"x", {{"path", "logs\\today.txt"}}, {"logs\\today.txt"}},
        {"x", {{"text", "Loot: 12"}, {"time", "12:30"}, {"name", "Skill Goals"}, {"n", 3}}, {}},
        // The graph reads its source's path or address whatever it looks like.
        {"com.quillane.graph", {{"data_source", {{"type", "file"}, {"path", "prices.csv"}}}}, {"prices.csv"}},
        {"com.quillane.graph", {{"data_source", {{"type", "http"}, {"url", "localhost"}}}}, {"localhost"}},
        {"com.quillane.graph", {{"data_source", {{"type", "event"}, {"event", "loot_group"}}}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config.dump());
        EXPECT_EQ(grid_slot_references(GridLayoutSlot{c.id, 0, 0, 1, 1, c.config}), c.references);
    }
}

TEST(CustomGridLayout, PresetsDontOverlapAndNewEntriesCopyThem) {
    std::vector<std::string> names;
    for (const auto& [name, preset_tiles] : grid_presets()) {
        names.push_back(name);
        // Starting j at i + 1 compares each pair once and never a tile with itself.
        for (std::size_t i = 0; i < preset_tiles.size(); ++i)
            for (std::size_t j = i + 1; j < preset_tiles.size(); ++j)
                EXPECT_FALSE(grid_rects_overlap(
                    {preset_tiles[i].col, preset_tiles[i].row, preset_tiles[i].colspan, preset_tiles[i].rowspan},
                    {preset_tiles[j].col, preset_tiles[j].row, preset_tiles[j].colspan, preset_tiles[j].rowspan}))
                    << name << " preset_tiles " << i << " and " << j;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Empty", "Hunting Tracker", "Mining Tracker", "Live Market",
                                               "Skill Progress"}));

    // Entries made from a preset start at 220, 220, not at the 200, 200 used when a stored entry
    // has no position.
    CustomGridEntry a = new_grid_entry("id-a", "Farm", "Live Market");
    EXPECT_EQ(entry_to_json(a)["position"], Json::array({220, 220}));
    EXPECT_EQ(a.tile_size, 2);
    EXPECT_EQ(new_grid_entry("id-e", "E", "Empty").tile_size, 0) << "an empty grid starts small";
    ASSERT_EQ(a.widgets.size(), 4u);
    // An entry keeps its widgets as Json while a preset keeps slots, hence the conversion before
    // comparing.
    EXPECT_EQ(a.widgets[3], slot_to_json({"com.quillane.exchange_price", 4, 3, 4, 3, Json::object()}));
    a.widgets[0]["col"] = 9;
    EXPECT_EQ(grid_preset("Live Market")[0].col, 0) << "an entry holds its own copy";
    // An unknown preset name is no failure: the entry is created without widgets.
    EXPECT_TRUE(new_grid_entry("id-b", "B", "No Such Preset").widgets.empty());
    EXPECT_EQ(grid_preset("Skill Progress")[1].config, (Json{{"text", "Skill Goals"}}));
}

}  // namespace
}  // namespace quillane
