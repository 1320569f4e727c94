/*
 * Holds each icon as a bare SVG fragment and hands the chosen one, with its colour and pixel size,
 * to the shared icon code. The header's extern declarations give these constants external linkage,
 * which const alone would not, so it must stay included here.
 */
#include "overlay/grids/grid_icons.h"

#include "gui_base/icons.h"

namespace quillane::grid_icons {

const std::string_view PENCIL =
    R"(<path d="M3 17.2V21h3.8L17.8 10l-3.8-3.8L3 17.2zM20.7 7.1a1 1 0 0 0 0-1.4l-2.4-2.4a1 1 0 0 0-1.4 0L15 5.2 18.8 9l1.9-1.9z"/>)";
const std::string_view CROSS =
    R"(<path d="M19 6.4 17.6 5 12 10.6 6.4 5 5 6.4 10.6 12 5 17.6 6.4 19 12 13.4 17.6 19 19 17.6 13.4 12z"/>)";
// Both arms are 2.4 thick and centred on 12: they span 10.8 to 13.2 and reach from 4 to 20.
const std::string_view PLUS = R"(<path d="M10.8 4h2.4v6.8H20v2.4h-6.8V20h-2.4v-6.8H4v-2.4h6.8z"/>)";
const std::string_view IMPORT = R"(<path d="M10.8 3h2.4v9.1l3.4-3.4 1.7 1.7L12 16.7l-6.3-6.3 1.7-1.7 3.4 3.4z"/>)"
                                R"(<rect x="4" y="18.4" width="16" height="2.6" rx="1"/>)";
const std::string_view EXPORT = R"(<path d="M10.8 15.5V6.9l-3.4 3.4-1.7-1.7L12 2.3l6.3 6.3-1.7 1.7-3.4-3.4v8.6z"/>)"
                                R"(<path d="M3.5 13h2.4v5.6h12.2V13h2.4v8H3.5z"/>)";
// The two slits are drawn the opposite way round to the bin's outline, so SVG's default nonzero
// fill leaves them as holes.
const std::string_view TRASH =
    R"(<path d="M9 2.5h6l1 1.5h4.5v2.3h-17V4H8z"/>)"
    R"(<path d="M5.2 7.5h13.6l-1.1 12.7a1.8 1.8 0 0 1-1.8 1.6H8.1a1.8 1.8 0 0 1-1.8-1.6zM9 10v9h1.8v-9zm4.2 0v9H15v-9z"/>)";

const std::string_view PLAY = R"(<path d="M7 4v16l13-8z"/>)";
const std::string_view PAUSE =
    R"(<rect x="6" y="4" width="4" height="16" rx="1"/><rect x="14" y="4" width="4" height="16" rx="1"/>)";
const std::string_view RESET = R"(<path d="M12 5V1.5L7 6.5l5 5V8a5 5 0 1 1-5 5H4.2A7.8 7.8 0 1 0 12 5z"/>)";

QIcon icon(std::string_view shape, std::string_view colour, int size) { return svg_icon(shape, colour, size); }

}  // namespace quillane::grid_icons
