#pragma once
// The small floating window beside a detail card that shows the calculator tab's figures: the
// offensive and economy figures and the active effects. The card places, shows, hides and closes
// it; it is no overlay of the manager's.
#include <array>
#include <string>

#include <QWidget>

#include "loadout/loadout_stats.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace quillane {
class SharedConfig;
}

namespace quillane::card {

inline constexpr int STATS_PANEL_W = 200;
inline constexpr int STATS_TITLE_H = 24;
inline constexpr int STATS_FIGURES = 13;

// The thirteen figure texts of the stats, in display order.
std::array<std::string, STATS_FIGURES> stats_figure_texts(const loadout::LoadoutStats& stats);
// An effect's signed total as shown: "+10.0%" for a "mult" prefix, else "-2.00".
std::string effect_total_text(const loadout::EffectSummary& effect);

class CalcStatsPanel : public QWidget {
    Q_OBJECT

public:
    explicit CalcStatsPanel(const SharedConfig& config, QWidget* parent = nullptr);

    void update_stats(const loadout::LoadoutStats& stats);
    void set_max_height(int height);
    void set_wants_visible(bool visible);

    QLabel* figure(int index) const { return figures_[static_cast<std::size_t>(index)]; }
    QWidget* effects_list() const { return effects_; }
    QScrollArea* body() const { return scroll_; }

private:
    void fit_content();

    std::array<QLabel*, STATS_FIGURES> figures_{};
    QWidget* effects_ = nullptr;
    QVBoxLayout* effects_layout_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    QWidget* title_ = nullptr;
    int max_height_ = QWIDGETSIZE_MAX;
};

}  // namespace quillane::card
