#pragma once
// The thirteen built-in widget classes, in registration order. A widget not built yet is a
// placeholder tile that names it until its own implementation replaces it here.
#include <vector>

#include "overlay/widget_registry.h"

namespace quillane {

std::vector<GridWidgetClassPtr> builtin_grid_widget_classes();

}  // namespace quillane
