#pragma once
// The registry's class record of a built-in widget class T, from T's (possibly inherited) class
// constants; the factory makes a T from the slot's settings.
#include <string>

#include "overlay/grids/widget_registry.h"

namespace quillane {

template <class T>
GridWidgetClassPtr builtin_widget_class(const char* class_name) {
    auto cls = std::make_shared<GridWidgetClass>();
    cls->class_name = class_name;
    cls->widget_id = T::WIDGET_ID;
    cls->display_name = T::DISPLAY_NAME;
    cls->description = T::DESCRIPTION;
    cls->default_colspan = T::DEFAULT_COLSPAN;
    cls->default_rowspan = T::DEFAULT_ROWSPAN;
    cls->min_width = T::MIN_WIDTH;
    cls->min_height = T::MIN_HEIGHT;
    cls->min_colspan = T::MIN_COLSPAN;
    cls->min_rowspan = T::MIN_ROWSPAN;
    cls->max_colspan = T::MAX_COLSPAN;
    cls->max_rowspan = T::MAX_ROWSPAN;
    cls->factory = [](const Json& settings) -> GridWidget* { return new T(settings); };
    return cls;
}

#define QUILLANE_BUILTIN_WIDGET_CLASS(T) ::quillane::builtin_widget_class<T>(#T)

}  // namespace quillane
