#pragma once
// The small drawn icons of the custom grids' title bar, edit panel and grid manager, as shapes of
// the icon set (24 by 24, tinted when drawn). Drawn rather than taken from the style or a font, so
// they look the same on every desktop and never fall back to a missing glyph.
#include <string_view>

#include <QIcon>

namespace quillane::grid_icons {

extern const std::string_view PENCIL;  // edit layout, rename
extern const std::string_view CROSS;   // hide
extern const std::string_view PLUS;    // add a widget
extern const std::string_view IMPORT;  // a downward arrow onto a bar
extern const std::string_view EXPORT;  // an upward arrow out of a tray
extern const std::string_view TRASH;   // delete
extern const std::string_view PLAY;    // the timer's start
extern const std::string_view PAUSE;   // the timer's pause
extern const std::string_view RESET;   // the timer's reset: a circling arrow

// The shape in colour at size by size pixels.
QIcon icon(std::string_view shape, std::string_view colour, int size);

}  // namespace quillane::grid_icons
