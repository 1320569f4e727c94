#pragma once
// The cards of the skills page's grids: a skill card (name, badges, rank, points, the rank bar and
// an in-place points editor) and a profession card (name, level and its bar), both fixed-size
// frames placed by the grid without a layout. The badge label colours are BADGE_STYLES.
#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include <QFrame>
#include <QString>

#include "skills/skill_calculations.h"
#include "skills/skill_grid_model.h"

class QDoubleSpinBox;
class QHBoxLayout;
class QLabel;
class QProgressBar;

namespace quillane {

// Card name label and bar heights.
inline constexpr int CARD_NAME_HEIGHT = 16;
inline constexpr int CARD_BAR_HEIGHT = 6;
// Below this difference an edited value counts as unchanged.
inline constexpr double VALUE_EDIT_EPSILON = 0.00001;

struct BadgeStyle {
    std::string_view badge_type;
    std::string_view level;
    const char* background;
    const char* text;
    const char* border;  // nullptr: no border
};

// Colours of badge labels by type and level; any other pair is grey (BADGE_FALLBACK_STYLE).
extern const std::array<BadgeStyle, 10> BADGE_STYLES;
extern const BadgeStyle BADGE_FALLBACK_STYLE;

// The label style sheet of a badge; built once per type and level and kept.
const QString& badge_style_sheet(std::string_view badge_type, std::string_view level);

class SkillCard : public QFrame {
    Q_OBJECT

public:
    SkillCard(const QString& name, double points, const QString& rank, double progress,
              const std::vector<Badge>& badges, bool dimmed = false, std::optional<int> weight = std::nullopt,
              double gain = 0.0, QWidget* parent = nullptr);

    QString name() const { return name_; }
    double points() const { return points_; }
    bool dimmed() const { return dimmed_; }
    // The parts a reader looks at.
    QLabel* points_label() const { return points_label_; }
    QLabel* rank_label() const { return rank_label_; }
    QProgressBar* bar() const { return bar_; }
    // The points editor; null until the first edit.
    QDoubleSpinBox* editor() const { return editor_; }
    bool editing() const { return editing_; }

    // Opens the points editor (what a double-click on the points does); nothing while one is open.
    void start_edit();

signals:
    void clicked(const QString& name);
    void value_edited(const QString& name, double points);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void finish_edit();

    QString name_;
    double points_;
    bool dimmed_;
    bool editing_ = false;
    double editor_start_ = 0.0;  // what the editor showed when it opened
    QHBoxLayout* info_row_ = nullptr;
    QLabel* rank_label_ = nullptr;
    QLabel* points_label_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QDoubleSpinBox* editor_ = nullptr;
};

class ProfessionCard : public QFrame {
    Q_OBJECT

public:
    // The skill count and the category are kept but not shown.
    ProfessionCard(const QString& name, double level, int skill_count, const QString& category = {},
                   std::optional<int> weight = std::nullopt, QWidget* parent = nullptr);

    QString name() const { return name_; }
    double level() const { return level_; }
    QProgressBar* bar() const { return bar_; }

signals:
    void clicked(const QString& name);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QString name_;
    double level_;
    int skill_count_;
    QString category_;
    QProgressBar* bar_ = nullptr;
};

// The widgets of one grid row, children of the container at the row's place, shown: a header
// label across the container, or one card per entry at its column.
QLabel* make_grid_header(const GridRow<SkillCardEntry>& row, QWidget* container);
QLabel* make_grid_header(const GridRow<ProfessionCardEntry>& row, QWidget* container);
std::vector<SkillCard*> make_skill_cards(const GridRow<SkillCardEntry>& row, int card_width, QWidget* container);
std::vector<ProfessionCard*> make_profession_cards(const GridRow<ProfessionCardEntry>& row, int card_width,
                                                   QWidget* container);

}  // namespace quillane
