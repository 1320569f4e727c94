// Built twice (TWIN_NAME "Twin A" and "Twin B") into two files that declare one id.
#include <QLabel>

#include "overlay/grids/grid_widget_plugin.h"

namespace {

class TwinWidget : public quillane::GridWidget {
public:
    static constexpr const char* WIDGET_ID = "org.example.twin";
    static constexpr const char* DISPLAY_NAME = TWIN_NAME;

    using GridWidget::GridWidget;

    QWidget* create_widget(QWidget* parent) override { return new QLabel(TWIN_NAME, parent); }
};

}  // namespace

QUILLANE_GRID_WIDGET_PLUGIN(nullptr, QUILLANE_GRID_WIDGET_CLASS(TwinWidget))
