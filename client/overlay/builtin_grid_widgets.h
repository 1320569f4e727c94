#pragma once
// The thirteen built-in widget classes, in registration order. The game-state widgets are their
// own classes; the others are placeholder tiles that name the widget until their own
// implementation replaces them here.
#include <vector>

#include "overlay/widget_registry.h"

namespace quillane {

std::vector<GridWidgetClassPtr> builtin_grid_widget_classes();

}  // namespace quillane
