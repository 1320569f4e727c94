#pragma once
// What the two region dialogs share: their style sheet, one group box per region holding a row of
// labelled spin boxes and a narrow reset button, and the bottom row of reset-all, Save and Close.
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <QString>

class QBoxLayout;
class QGroupBox;
class QPushButton;
class QSpinBox;
class QWidget;

namespace quillane {

struct RoiGroupWidgets {
    QGroupBox* box = nullptr;
    std::map<std::string, QSpinBox*, std::less<>> spinboxes;  // by field name
    QPushButton* reset = nullptr;
};

struct RoiField {
    std::string name;
    QString label;
    std::pair<int, int> range;  // lowest, highest
};

struct RoiButtonRow {
    QPushButton* reset_all = nullptr;
    QPushButton* save = nullptr;
    QPushButton* close = nullptr;
};

// The dialog's style sheet, from the theme's colours.
QString roi_dialog_style_sheet();

// A group titled title with one spin box per field (labels label_width pixels wide) and "↺".
RoiGroupWidgets make_roi_group(const QString& title, const std::vector<RoiField>& fields, int label_width,
                               const QString& reset_tooltip, QWidget* parent);

// Adds the button row to layout: reset_all_text on the left, then a stretch, "Save" and "Close".
RoiButtonRow add_roi_buttons(QBoxLayout* layout, const QString& reset_all_text, QWidget* parent);

// A muted line above the groups; pixel_size is its font size.
void add_roi_info_line(QBoxLayout* layout, const QString& text, int pixel_size, QWidget* parent);

}  // namespace quillane
