#pragma once
// The settings dialog of the label grid widget (text, appearance, event and field, tile size).
#include <QDialog>

#include "core/json.h"
#include "overlay/grids/grid_widget.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace quillane {

class EventBus;

class LabelConfigDialog : public QDialog {
public:
    // widget_max_cols and widget_max_rows are the class's bounds (0: unbounded).
    LabelConfigDialog(const Json& config, QWidget* parent = nullptr, EventBus* event_bus = nullptr,
                      const GridSlotHints& hints = {3, 2, 50, 50}, int widget_max_cols = 0, int widget_max_rows = 0);

    Json get_result() const;

    // "Browse…": runs the event explorer with the boxes' texts; non-empty choices replace them.
    // The explorer is run by the given function (default: modal) so tests can answer it.
    void browse();

    QLineEdit* text() const { return text_; }
    QSpinBox* font_size() const { return font_size_; }
    QLineEdit* color() const { return color_; }
    QPushButton* swatch() const { return swatch_; }
    QComboBox* alignment() const { return alignment_; }
    QLineEdit* event() const { return event_; }
    QLineEdit* field() const { return field_; }
    QPushButton* browse_button() const { return browse_; }
    QSpinBox* colspan() const { return colspan_; }
    QSpinBox* rowspan() const { return rowspan_; }

private:
    void recolour_swatch(const QString& text);
    void pick_colour();

    EventBus* bus_;
    QLineEdit* text_ = nullptr;
    QSpinBox* font_size_ = nullptr;
    QLineEdit* color_ = nullptr;
    QPushButton* swatch_ = nullptr;
    QComboBox* alignment_ = nullptr;
    QCheckBox* bold_ = nullptr;
    QCheckBox* italic_ = nullptr;
    QCheckBox* wrap_ = nullptr;
    QLineEdit* event_ = nullptr;
    QLineEdit* field_ = nullptr;
    QPushButton* browse_ = nullptr;
    QSpinBox* colspan_ = nullptr;
    QSpinBox* rowspan_ = nullptr;
};

}  // namespace quillane
