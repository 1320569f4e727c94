#pragma once
// Where the main window stands: its first geometry on the screen the user last used, the centre
// saved in the configuration, and centring a window in a screen's available area.
#include <optional>
#include <vector>

#include <QPoint>
#include <QRect>
#include <QSize>

#include "core/json.h"

namespace quillane {

inline constexpr int MAIN_WINDOW_WIDTH = 1100;
inline constexpr int MAIN_WINDOW_HEIGHT = 700;

// The top-left corner that centres size in area, rounding toward minus infinity also when the
// window is larger than the area.
QPoint centred_top_left(const QRect& area, const QSize& size);

// The first geometry of the main window: on the first of the available areas that holds the
// saved centre, otherwise on the primary one (primary < 0 or out of range: the first); at most
// 1100 by 700 and centred. An empty list gives a 1100 by 700 window at the origin.
QRect initial_window_geometry(const std::vector<QRect>& available_areas, int primary,
                              std::optional<QPoint> saved_center);

// The saved centre of "main_window_screen_center": a list of two whole numbers, else absent.
std::optional<QPoint> saved_window_center(const std::optional<Json>& value);
Json window_center_value(const QPoint& center);

// The available areas of the attached screens in the system's order, and the primary's index.
std::vector<QRect> screen_available_areas();
int primary_screen_index();

}  // namespace quillane
