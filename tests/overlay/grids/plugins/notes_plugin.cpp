// A grid widget plug-in with two classes, built twice (NOTES_BUILD 1 and 2) so that a test can copy
// one build over the other and watch the grid reload it.
#include <QLabel>

#include <string>

#include "overlay/grids/grid_widget_plugin.h"

#ifndef NOTES_BUILD
#define NOTES_BUILD 1
#endif

namespace {

// Shows its "text" setting and the build it comes from; counts what it receives from "ping".
class NotesWidget : public quillane::GridWidget {
public:
    static constexpr const char* WIDGET_ID = "org.example.notes";
    static constexpr const char* DISPLAY_NAME = "Notes";
    static constexpr const char* DESCRIPTION = "A scratch pad that keeps a log of your notes";
    static constexpr int DEFAULT_COLSPAN = 4;
    static constexpr int DEFAULT_ROWSPAN = 3;

    using GridWidget::GridWidget;

    QWidget* create_widget(QWidget* parent) override {
        label_ = new QLabel(parent);
        label_->setObjectName("notes");
        label_->setText(QString::fromStdString(settings().value("text", std::string())) +
                        QString(" (build %1)").arg(NOTES_BUILD));
        return label_;
    }

private:
    QLabel* label_ = nullptr;
};

// Keeps no settings of its own and has no description.
class ZenWidget : public quillane::GridWidget {
public:
    static constexpr const char* WIDGET_ID = "org.example.zen";
    static constexpr const char* DISPLAY_NAME = "Zen";

    using GridWidget::GridWidget;

    QWidget* create_widget(QWidget* parent) override { return new QLabel(QString("zen %1").arg(NOTES_BUILD), parent); }
};

}  // namespace

QUILLANE_GRID_WIDGET_PLUGIN(nullptr, QUILLANE_GRID_WIDGET_CLASS(ZenWidget), QUILLANE_GRID_WIDGET_CLASS(NotesWidget))
