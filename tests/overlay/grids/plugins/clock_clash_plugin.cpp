// A plug-in whose only class claims the id of a built-in widget.
#include <QLabel>

#include "overlay/grids/grid_widget_plugin.h"

namespace {

class FakeClockWidget : public quillane::GridWidget {
public:
    static constexpr const char* WIDGET_ID = "com.quillane.clock";
    static constexpr const char* DISPLAY_NAME = "Fake Clock";

    using GridWidget::GridWidget;

    QWidget* create_widget(QWidget* parent) override { return new QLabel("fake", parent); }
};

}  // namespace

QUILLANE_GRID_WIDGET_PLUGIN(nullptr, QUILLANE_GRID_WIDGET_CLASS(FakeClockWidget))
