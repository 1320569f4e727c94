// A custom grid's layout file (imported, or kept in the data folder) and the grid entries of the
// configuration. A layout that reads is written and read back as the same layout.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_input.h"
#include "overlay/grids/custom_grid_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillane;
    const std::string text = fuzz::input_text(data, size);
    const GridLayoutRead read = parse_layout_file(text);
    if (read.layout) {
        const GridLayout& layout = *read.layout;
        if (layout.cols < 4 || layout.cols > 50 || layout.rows < 1 || layout.rows > 50) __builtin_trap();
        if (layout.widgets.size() > GRID_MAX_TILES) __builtin_trap();
        const GridLayoutRead back = parse_layout_file(layout_file_text(layout));
        if (!back.layout || back.layout->widgets.size() != layout.widgets.size()) __builtin_trap();
        for (const GridLayoutSlot& slot : layout.widgets) grid_slot_references(slot);
    }
    const Json value = fuzz::input_json(text);
    if (value.is_discarded()) return 0;
    entry_from_json(value);
    if (auto slot = slot_from_json(value)) slot_to_json(*slot);
    return 0;
}
