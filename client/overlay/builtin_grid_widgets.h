#pragma once
// The thirteen built-in widget classes, in registration order. Each is a placeholder tile that
// names the widget until its own implementation replaces it here.
#include <vector>

#include "overlay/widget_registry.h"

namespace quillane {

std::vector<GridWidgetClassPtr> builtin_grid_widget_classes();

}  // namespace quillane
