/*
 * Builds a fixed-width dialog with one clickable row per creatable category, under a header for
 * each group, in a scrolling list. The rows are plain widgets without signals, so the dialog
 * watches them through an event filter that does both the hover highlight and the choice. A left
 * press stores the row's path and accepts the dialog; chosen_url() then turns that path into an
 * address.
 */
#include "overlay/category_picker_dialog.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include "gui_base/entity_routing.h"
#include "gui_base/entity_types.h"

namespace quillane {
namespace {

// Both looks have the same padding and border width, here with a transparent border, so
// highlighting a row doesn't shift its text or its neighbours.
constexpr const char* PICKER_ROW_NORMAL =
    "#pickerRow { padding: 2px 8px; border: 2px solid transparent; background-color: transparent; }";
constexpr const char* PICKER_ROW_HIGHLIGHTED =
    "#pickerRow { padding: 2px 8px; border: 2px solid #00ccff; background-color: rgba(60, 60, 80, 200); }";

}  // namespace

CategoryPickerDialog::CategoryPickerDialog(QString base_url, QWidget* parent)
    : QDialog(parent), base_url_(std::move(base_url)) {
    setWindowTitle("Select a Category");
    setFixedWidth(300);
    setObjectName("categoryPicker");
    setStyleSheet(
        "#categoryPicker { background-color: rgba(20, 20, 30, 220); border: 1px solid rgba(80, 80, 100, 180);"
        " border-radius: 8px; }");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(0);

    auto* heading = new QLabel("What category is this?", this);
    heading->setAlignment(Qt::AlignCenter);
    heading->setStyleSheet("color: #e0e0e0; font-size: 13px; font-weight: bold; padding: 4px 4px 8px 4px;");
    layout->addWidget(heading);

    auto* scroll = new QScrollArea(this);
    scroll->setMaximumHeight(350);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet("QScrollArea { background: transparent; }");
    auto* list = new QWidget(scroll);
    list->setStyleSheet("background: transparent;");
    auto* list_layout = new QVBoxLayout(list);
    list_layout->setContentsMargins(0, 0, 0, 0);
    list_layout->setSpacing(0);
    list_layout->setAlignment(Qt::AlignTop);

    for (const CreatableGroup& group : CREATABLE_CATEGORIES) {
        auto* header = new QLabel(QString::fromStdString(group.name), list);
        header->setStyleSheet(
            "color: #888888; font-size: 10px; font-weight: bold; letter-spacing: 0.5px;"
            " padding: 4px 8px; border-bottom: 1px solid rgba(80, 80, 100, 180);");
        list_layout->addWidget(header);
        for (const CreatableCategory& entry : group.entries) {
            auto* row = new QWidget(list);
            row->setObjectName("pickerRow");
            // Has the plain widget paint the background and border from its style sheet.
            row->setAttribute(Qt::WA_StyledBackground);
            row->setStyleSheet(PICKER_ROW_NORMAL);
            row->setCursor(Qt::PointingHandCursor);
            auto* row_layout = new QHBoxLayout(row);
            row_layout->setContentsMargins(8, 3, 8, 3);
            auto* label = new QLabel(QString::fromStdString(entry.label), row);
            label->setStyleSheet("color: #e0e0e0; font-size: 12px; background: transparent;");
            // The filter watches the row and not its label, so the label lets the mouse through
            // and the row gets the press itself.
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
            row_layout->addWidget(label);
            row->installEventFilter(this);
            list_layout->addWidget(row);
            // Pushed together with the path below: the event filter uses one index for both
            // vectors.
            rows_.push_back(row);
            paths_.push_back(entry.path);
        }
    }
    scroll->setWidget(list);
    layout->addWidget(scroll);
}

// Empty until a row has been pressed, so a dialog dismissed without a choice gives no address.
std::optional<QString> CategoryPickerDialog::chosen_url() const {
    if (!chosen_path_) return std::nullopt;
    return QString::fromStdString(create_address(base_url_.toStdString(), *chosen_path_));
}

// Finds the row by comparing pointers; events of other objects, and row events not consumed here,
// go on to QDialog.
bool CategoryPickerDialog::eventFilter(QObject* watched, QEvent* event) {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (watched != rows_[i]) continue;
        switch (event->type()) {
            case QEvent::Enter: rows_[i]->setStyleSheet(PICKER_ROW_HIGHLIGHTED); break;
            case QEvent::Leave: rows_[i]->setStyleSheet(PICKER_ROW_NORMAL); break;
            case QEvent::MouseButtonPress:
                if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                    // Stored before accept(), so that code reacting to the acceptance can already
                    // read chosen_url().
                    chosen_path_ = paths_[i];
                    accept();
                    // The press is used up here and doesn't reach the row.
                    return true;
                }
                break;
            default: break;
        }
        break;
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace quillane
