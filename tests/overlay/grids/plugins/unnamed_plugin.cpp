// A plug-in whose only class keeps the base's placeholder id.
#include <QLabel>

#include "overlay/grids/grid_widget_plugin.h"

namespace {

class UnnamedWidget : public quillane::GridWidget {
public:
    static constexpr const char* DISPLAY_NAME = "Unnamed";

    using GridWidget::GridWidget;

    QWidget* create_widget(QWidget* parent) override { return new QLabel("unnamed", parent); }
};

}  // namespace

QUILLANE_GRID_WIDGET_PLUGIN(nullptr, QUILLANE_GRID_WIDGET_CLASS(UnnamedWidget))
