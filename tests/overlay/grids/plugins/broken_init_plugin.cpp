// A plug-in whose initialisation fails: none of its classes may be registered.
#include <QLabel>

#include "overlay/grids/grid_widget_plugin.h"

namespace {

class NeverWidget : public quillane::GridWidget {
public:
    static constexpr const char* WIDGET_ID = "org.example.never";
    static constexpr const char* DISPLAY_NAME = "Never";

    using GridWidget::GridWidget;

    QWidget* create_widget(QWidget* parent) override { return new QLabel("never", parent); }
};

const char* fail_initialise() { return "the notes database is missing"; }

}  // namespace

QUILLANE_GRID_WIDGET_PLUGIN(fail_initialise, QUILLANE_GRID_WIDGET_CLASS(NeverWidget))
