#pragma once
// The thirteen built-in widget classes, in registration order.
#include <vector>

#include "overlay/grids/widget_registry.h"

namespace quillane {

std::vector<GridWidgetClassPtr> builtin_grid_widget_classes();

}  // namespace quillane
