#pragma once
// The thirteen built-in widget classes, in registration order.
#include <vector>

#include "overlay/grids/widget_registry.h"

namespace quillane {

std::vector<BuiltinGridWidget> builtin_grid_widgets();
// The classes of every built-in that can be made, in registration order.
std::vector<GridWidgetClassPtr> builtin_grid_widget_classes();
// Built-ins made of classes already at hand (named after the part of their id after the last dot).
std::vector<BuiltinGridWidget> builtin_grid_widgets_of(std::vector<GridWidgetClassPtr> classes);

}  // namespace quillane
