#pragma once
// The loadout editor's figures panel: a strip with efficiency, DPS and DPP, the active effects by
// kind (a row with caps opens its cap lines on a click), and the Offense, Economy, Healing,
// Defense and Skill groups, in two columns from 500 pixels of width. It only sets texts made by
// prepare_display_data; effect headers and rows come from pools that grow to the most ever shown
// and are never destroyed. GUI thread only.
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <QWidget>

#include "ui/tools/loadout/loadout_display.h"

class QGridLayout;
class QGroupBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quillane {

inline constexpr int STATS_TWO_COLUMN_WIDTH = 500;

class LoadoutStatsPanel : public QWidget {
    Q_OBJECT

public:
    explicit LoadoutStatsPanel(QWidget* parent = nullptr);

    void apply(const StatsDisplay& display);
    // Places the groups in one or two columns for the width; nothing when the count is unchanged.
    void arrange(int width);

    // For tests: a figure's value text, the group boxes, the effect rows shown.
    QString value_text(std::string_view label) const;
    const std::vector<QGroupBox*>& groups() const { return groups_; }
    int columns() const { return columns_; }
    QLabel* empty_label() const { return empty_label_; }
    QLabel* weapon_notice() const { return weapon_notice_; }
    struct RowSlot {
        QPushButton* button = nullptr;
        QLabel* label = nullptr;
        QWidget* cap_box = nullptr;
        std::vector<QLabel*> cap_labels;
    };
    const std::vector<RowSlot>& row_pool() const { return row_pool_; }
    const std::vector<QLabel*>& header_pool() const { return header_pool_; }
    int shown_rows() const { return shown_rows_; }
    const std::set<std::string>& expanded_keys() const { return expanded_keys_; }

private:
    void apply_effects(const std::vector<EffectGroup>& groups, bool mining);
    void apply_row(const EffectRow& row, std::size_t index, bool dimmed);

    std::map<std::string, QLabel*, std::less<>> values_;
    std::vector<QGroupBox*> groups_;
    QLabel* weapon_notice_ = nullptr;
    QGridLayout* group_grid_ = nullptr;
    int columns_ = 0;
    QGroupBox* effects_box_ = nullptr;
    QVBoxLayout* effects_layout_ = nullptr;
    QLabel* empty_label_ = nullptr;
    std::vector<QLabel*> header_pool_;
    std::vector<RowSlot> row_pool_;
    int shown_rows_ = 0;
    std::set<std::string> expanded_keys_;
};

}  // namespace quillane
