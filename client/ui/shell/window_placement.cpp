/*
 * Picks the main window's first rectangle and converts its centre to and from configuration JSON.
 * screen_available_areas and primary_screen_index read the attached screens from Qt, in the form
 * initial_window_geometry takes them, and saved_window_center turns the stored value into its
 * optional point. Only those two screen functions need a running QGuiApplication; the rest is
 * arithmetic on the arguments.
 */
#include "ui/shell/window_placement.h"

#include <algorithm>

#include <QGuiApplication>
#include <QScreen>

namespace quillane {

namespace {

// C++ integer division truncates toward zero, so a negative value is rounded by hand: -3 gives
// -((3 + 1) / 2) = -2, where -3 / 2 would give -1.
int placement_floor_half(int value) { return value >= 0 ? value / 2 : -((-value + 1) / 2); }

}  // namespace

QPoint centred_top_left(const QRect& area, const QSize& size) {
    return {area.left() + placement_floor_half(area.width() - size.width()),
            area.top() + placement_floor_half(area.height() - size.height())};
}

QRect initial_window_geometry(const std::vector<QRect>& available_areas, int primary,
                              std::optional<QPoint> saved_center) {
    if (available_areas.empty()) return {0, 0, MAIN_WINDOW_WIDTH, MAIN_WINDOW_HEIGHT};
    const QRect* area = nullptr;
    if (saved_center) {
        const auto holder = std::find_if(available_areas.begin(), available_areas.end(),
                                         [&](const QRect& candidate) { return candidate.contains(*saved_center); });
        if (holder != available_areas.end()) area = &*holder;
    }
    if (area == nullptr) {
        // primary_screen_index returns -1 when the primary screen is not in the list, so the index
        // is checked before use; index 0 exists because the empty list returned above.
        const bool known = primary >= 0 && primary < static_cast<int>(available_areas.size());
        area = &available_areas[known ? static_cast<std::size_t>(primary) : 0];
    }
    const QSize size(std::min(MAIN_WINDOW_WIDTH, area->width()), std::min(MAIN_WINDOW_HEIGHT, area->height()));
    return {centred_top_left(*area, size), size};
}

std::optional<QPoint> saved_window_center(const std::optional<Json>& value) {
    if (!value || !value->is_array() || value->size() != 2) return std::nullopt;
    const Json& x = (*value)[0];
    const Json& y = (*value)[1];
    if (!x.is_number_integer() || !y.is_number_integer()) return std::nullopt;
    const auto in_range = [](const Json& v) {
        // Unsigned values are compared as unsigned: 18446744073709551615 read as int64_t would
        // come out as -1 and pass the signed test below.
        if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT32_MAX);
        const auto n = v.get<std::int64_t>();
        return n >= INT32_MIN && n <= INT32_MAX;
    };
    if (!in_range(x) || !in_range(y)) return std::nullopt;
    return QPoint(static_cast<int>(x.get<std::int64_t>()), static_cast<int>(y.get<std::int64_t>()));
}

Json window_center_value(const QPoint& center) { return Json::array({center.x(), center.y()}); }

std::vector<QRect> screen_available_areas() {
    std::vector<QRect> areas;
    for (QScreen* screen : QGuiApplication::screens()) areas.push_back(screen->availableGeometry());
    return areas;
}

int primary_screen_index() {
    const auto screens = QGuiApplication::screens();
    return static_cast<int>(screens.indexOf(QGuiApplication::primaryScreen()));
}

}  // namespace quillane
