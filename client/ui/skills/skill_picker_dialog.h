#pragma once
// The modal dialog that picks what the dashboard's Custom view charts: a set of skills or a set of
// professions, with a fuzzy search (score_search, ties in list order) and presets that replace the
// ticks. Each mode keeps its own ticks until the dialog closes. It stores nothing. GUI thread only.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QDialog>

#include "skills/skill_metadata.h"
#include "ui/skills/skill_dashboard_model.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace quillane {

struct SkillPickerInputs {
    std::vector<SkillMeta> metadata;
    std::vector<ProfessionMeta> professions;
    SkillPoints values;
    ProfessionLevels levels;
    std::vector<std::int64_t> top_skill_ids;
    std::vector<std::int64_t> preselected_ids;
    std::vector<std::string> preselected_professions;
    std::string mode{MODE_SKILLS};
    std::map<std::string, std::int64_t> name_to_id;  // the skill id map
};

struct PickerResult {
    std::string mode;
    std::vector<std::int64_t> skill_ids;
    std::vector<std::string> profession_names;
};

class SkillPickerDialog : public QDialog {
    Q_OBJECT

public:
    explicit SkillPickerDialog(SkillPickerInputs inputs, QWidget* parent = nullptr);

    // Absent unless closed with "OK".
    const std::optional<PickerResult>& get_result() const { return result_; }
    void accept() override;

    bool profession_mode() const { return profession_mode_; }
    QRadioButton* skills_radio() const { return skills_radio_; }
    QRadioButton* professions_radio() const { return professions_radio_; }
    QPushButton* top_button() const { return top_button_; }
    QPushButton* clear_button() const { return clear_button_; }
    // Skill mode: category and profession boxes; profession mode: category and skill boxes.
    QComboBox* category_box() const { return profession_mode_ ? prof_category_box_ : category_box_; }
    QComboBox* link_box() const { return profession_mode_ ? skill_box_ : profession_box_; }
    QLineEdit* search_field() const { return search_; }
    QTableWidget* table() const { return table_; }
    QLabel* count_label() const { return count_; }

private:
    struct SkillRow {
        std::string name;
        std::string category;
        double points = 0.0;
        std::optional<std::int64_t> id;
    };
    struct ProfessionRow {
        std::string name;
        std::string category;
        double level = 0.0;
        int skill_count = 0;
    };

    void switch_mode(bool professions);
    void fill(const std::vector<std::size_t>& rows);
    void search();
    void refresh_ticks();
    void update_count();
    void flip(int table_row);
    int ticked_count() const;
    // Unticks the mode's rows, ticks the given ones, and shows it.
    void replace_skill_ticks(const std::set<std::int64_t>& ids);
    void replace_profession_ticks(const std::set<std::string>& names);
    void preset_box(QComboBox* box, int index);

    SkillPickerInputs inputs_;
    std::vector<SkillRow> skill_rows_;
    std::vector<ProfessionRow> profession_rows_;
    std::map<std::string, std::set<std::string>> skill_professions_;
    std::set<std::string> top_professions_;
    std::map<std::int64_t, bool> skill_ticks_;
    std::map<std::string, bool> profession_ticks_;
    bool profession_mode_ = false;
    std::optional<PickerResult> result_;

    QRadioButton* skills_radio_ = nullptr;
    QRadioButton* professions_radio_ = nullptr;
    QPushButton* top_button_ = nullptr;
    QComboBox* category_box_ = nullptr;
    QComboBox* profession_box_ = nullptr;
    QComboBox* prof_category_box_ = nullptr;
    QComboBox* skill_box_ = nullptr;
    QPushButton* clear_button_ = nullptr;
    QLineEdit* search_ = nullptr;
    QTableWidget* table_ = nullptr;
    QLabel* count_ = nullptr;
};

}  // namespace quillane
