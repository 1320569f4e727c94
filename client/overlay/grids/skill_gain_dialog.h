#pragma once
// The settings dialog of the skill-gain grid widget: filter, sort, goal and the tile's size.
#include <QDialog>
#include <string>
#include <vector>

#include "core/json.h"
#include "overlay/grids/grid_widget.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFormLayout;
class QLineEdit;
class QListWidget;
class QSpinBox;

namespace quillane {

struct SkillReferenceEntry;

class SkillGainDialog : public QDialog {
public:
    // max_colspan and max_rowspan are the class's bounds (0: unbounded).
    SkillGainDialog(const Json& settings, const std::vector<SkillReferenceEntry>& reference, const GridSlotHints& hints,
                    int max_colspan, int max_rowspan, QWidget* parent = nullptr);

    // The chosen settings with "__slot__" {colspan, rowspan}.
    Json result_settings() const;

    QComboBox* mode() const { return mode_; }
    QComboBox* category() const { return category_; }
    QLineEdit* search() const { return search_; }
    QListWidget* skills() const { return skills_; }
    QCheckBox* attributes() const { return attributes_; }
    QComboBox* sort() const { return sort_; }
    QDoubleSpinBox* goal() const { return goal_; }
    QSpinBox* colspan() const { return colspan_; }
    QSpinBox* rowspan() const { return rowspan_; }

private:
    void show_for_mode();
    void filter_skills(const QString& text);

    QComboBox* mode_ = nullptr;
    QComboBox* category_ = nullptr;
    QLineEdit* search_ = nullptr;
    QListWidget* skills_ = nullptr;
    QCheckBox* attributes_ = nullptr;
    QComboBox* sort_ = nullptr;
    QDoubleSpinBox* goal_ = nullptr;
    QSpinBox* colspan_ = nullptr;
    QSpinBox* rowspan_ = nullptr;
    QFormLayout* filter_form_ = nullptr;
};

}  // namespace quillane
