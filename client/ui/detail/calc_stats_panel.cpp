/*
 * Shows a loadout's evaluated figures and active effects in a frameless window that stays on top.
 * The constructor builds one fixed row per figure and keeps the value labels, so later updates
 * only change their text; the effect rows are thrown away and rebuilt each time. Labels and values
 * are matched by index alone. Each update, and each change of the height limit, ends in
 * fit_content, which sizes the window to its content up to that limit and leaves the rest to the
 * scroll area.
 */
#include "ui/detail/calc_stats_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

#include <fmt/format.h>

#include "core/config.h"
#include "ui/detail/card_blocks.h"
#include "ui/detail/card_style.h"

namespace quillane::card {

namespace {

constexpr const char* POSITIVE = "#4ade80";
constexpr const char* NEGATIVE = "#f87171";

// Labels for the values that stats_figure_texts returns. Entry i here names text i there, so an
// insertion, removal or move has to be made in both places.
struct Figure {
    const char* section;  // set on the first figure of a section
    const char* label;
};
constexpr std::array<Figure, STATS_FIGURES> FIGURES = {{
    {"Offensive", "Total Damage"},
    {nullptr, "Effective Dmg"},
    {nullptr, "DPS"},
    {nullptr, "DPP"},
    {nullptr, "Crit Chance"},
    {nullptr, "Crit Damage"},
    {nullptr, "Range"},
    {nullptr, "Reload"},
    {"Economy", "Efficiency"},
    {nullptr, "Decay"},
    {nullptr, "Ammo Burn"},
    {nullptr, "Cost / use"},
    {nullptr, "Total Uses"},
}};

// The label belongs to the given parent; the caller still has to add it to a layout.
QLabel* heading(const char* text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QString("color: %1; font-size: 12px; font-weight: bold; background: transparent; "
                                 "padding: 4px 8px 1px 8px;")
                             .arg(SECTION_COLOR));
    return label;
}

}  // namespace

// The order must follow FIGURES. crit_chance is held as a fraction and multiplied by 100 for
// display, so 0.05 is shown as 5 percent, while efficiency is printed as it comes. Ammo burn is
// rounded to a whole number: 2.5 becomes 2 and 3.5 becomes 4 in the default rounding mode.
std::array<std::string, STATS_FIGURES> stats_figure_texts(const loadout::LoadoutStats& s) {
    return {
        fv(s.total_damage, 2) + " HP",
        fv(s.effective_damage, 2) + " HP",
        fv(s.dps, 2),
        fv(s.dpp, 4),
        fv(s.crit_chance * 100, 1) + "%",
        fv(s.crit_damage, 2) + "x",
        fv(s.range, 1) + "m",
        fv(s.reload, 2) + "s",
        fv(s.efficiency, 1) + "%",
        fv(s.decay, 4) + " PEC",
        // Halves go to the even neighbour.
        fmt::format("{}", static_cast<long long>(std::nearbyint(s.ammo_burn))),
        fv(s.cost, 4) + " PEC",
        fmt::format("{}", s.lowest_total_uses),
    };
}

std::string effect_total_text(const loadout::EffectSummary& effect) {
    // The prefix is tested before its type is read; an effect without one is treated as a plain
    // number.
    const bool mult = effect.prefix && effect.prefix->type == "mult";
    // The plus flag prints a sign for gains as well: 12.5 becomes "+12.5%" for a "mult" effect and
    // "+12.50" for others, and -3 becomes "-3.0%" or "-3.00".
    return mult ? fmt::format("{:+.1f}%", effect.signedTotal) : fmt::format("{:+.2f}", effect.signedTotal);
}

CalcStatsPanel::CalcStatsPanel(const SharedConfig& config, QWidget* parent) : QWidget(parent) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    // Showing the panel does not take activation away from the window in use.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Read once, at construction.
    setWindowOpacity(config.get(&AppConfig::overlay_opacity));
    setFixedWidth(STATS_PANEL_W);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new QWidget(this);
    panel->setObjectName("statsPanel");
    // Makes a bare QWidget paint the background from its style sheet. The window around it is
    // translucent, so this panel gives the visible shape.
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setStyleSheet(QString("#statsPanel { background: %1; border-radius: 8px; }").arg(BG_COLOR));
    outer->addWidget(panel);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    title_ = new QWidget(panel);
    title_->setObjectName("statsTitle");
    title_->setAttribute(Qt::WA_StyledBackground);
    title_->setFixedHeight(STATS_TITLE_H);
    title_->setStyleSheet(QString("#statsTitle { background: %1; border-top-left-radius: 8px; "
                                  "border-top-right-radius: 8px; }")
                              .arg(TITLE_BG));
    auto* title_row = new QHBoxLayout(title_);
    title_row->setContentsMargins(8, 0, 8, 0);
    auto* title = new QLabel("Stats", title_);
    title->setStyleSheet(
        QString("color: %1; font-size: 13px; font-weight: bold; background: transparent;").arg(TEXT_COLOR));
    title_row->addWidget(title);
    column->addWidget(title_);

    scroll_ = new QScrollArea(panel);
    // The content follows the viewport's width, so with the horizontal bar switched off the rows
    // still fit themselves to the panel.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setStyleSheet(
        "QScrollArea { background: transparent; border: none; }"
        "QScrollBar:vertical { width: 6px; background: transparent; }"
        "QScrollBar::handle:vertical { background: rgba(100, 100, 120, 150); border-radius: 3px; min-height: 20px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }");
    // A viewport that filled its own background would cover the panel's colour.
    scroll_->viewport()->setAutoFillBackground(false);
    // Created without a parent; setWidget below hands it over to the scroll area, which then owns
    // it.
    content_ = new QWidget;
    content_->setAttribute(Qt::WA_TranslucentBackground);
    auto* body = new QVBoxLayout(content_);
    body->setContentsMargins(0, 4, 0, 4);
    body->setSpacing(0);
    for (std::size_t i = 0; i < FIGURES.size(); ++i) {
        // Only the entries that open a section carry a title, so a heading is added before "Total
        // Damage" and before "Efficiency".
        if (FIGURES[i].section != nullptr) body->addWidget(heading(FIGURES[i].section, content_));
        auto* row = new QWidget(content_);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(8, 1, 14, 1);
        line->setSpacing(4);
        auto* label = new QLabel(FIGURES[i].label, row);
        label->setStyleSheet(QString("color: %1; font-size: 12px; background: transparent;").arg(TEXT_DIM));
        auto* value = new QLabel("-", row);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setStyleSheet(QString("color: %1; font-size: 12px; background: transparent;").arg(TEXT_COLOR));
        line->addWidget(label, 1);
        line->addWidget(value);
        // Kept at the same index as its FIGURES entry, which is where update_stats writes the
        // matching text.
        figures_[i] = value;
        body->addWidget(row);
    }
    body->addWidget(heading("Effects", content_));
    effects_ = new QWidget(content_);
    effects_layout_ = new QVBoxLayout(effects_);
    effects_layout_->setContentsMargins(8, 0, 14, 4);
    effects_layout_->setSpacing(1);
    body->addWidget(effects_);
    body->addStretch(1);
    scroll_->setWidget(content_);
    column->addWidget(scroll_, 1);

    // Run with default stats to create the "None" row and give the panel its first size. It must
    // come after figures_ and effects_layout_ are set, as it uses both. The figures are then put
    // back to "-", so that defaults do not look like results.
    update_stats(loadout::LoadoutStats{});
    for (QLabel* value : figures_) value->setText("-");
    hide();
}

void CalcStatsPanel::update_stats(const loadout::LoadoutStats& stats) {
    const auto texts = stats_figure_texts(stats);
    for (std::size_t i = 0; i < texts.size(); ++i) figures_[i]->setText(QString::fromStdString(texts[i]));
    // The rows are the panel's own: they go at once, so the new ones are all there is.
    while (QLayoutItem* item = effects_layout_->takeAt(0)) {
        // Deleting a layout item does not delete its widget, so the widget has to be deleted as
        // well or the old row would stay visible under effects_.
        delete item->widget();
        delete item;
    }
    // An empty list still gets a row, so the section never appears as a bare heading.
    if (stats.active_effects.empty()) {
        auto* none = new QLabel("None", effects_);
        none->setStyleSheet(QString("color: %1; font-size: 11px; background: transparent;").arg(TEXT_DIM));
        effects_layout_->addWidget(none);
    } else {
        for (const loadout::EffectSummary& effect : stats.active_effects) {
            auto* row = new QWidget(effects_);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(4);
            auto* name = new QLabel(QString::fromStdString(effect.name.empty() ? "?" : effect.name), row);
            // Effect names are data and are shown literally, without being read as rich text.
            name->setTextFormat(Qt::PlainText);
            name->setWordWrap(true);
            name->setStyleSheet(QString("color: %1; font-size: 11px; background: transparent;").arg(TEXT_COLOR));
            auto* total = new QLabel(QString::fromStdString(effect_total_text(effect)), row);
            total->setStyleSheet(QString("color: %1; font-size: 11px; background: transparent;")
                                     .arg(effect.signedTotal > 0 ? POSITIVE : NEGATIVE));
            // The stretch gives the name all the spare width, so long names wrap while the total
            // keeps its natural width at the right.
            line->addWidget(name, 1);
            line->addWidget(total);
            effects_layout_->addWidget(row);
        }
    }
    // The number of effect rows may have changed, so the height is worked out again.
    fit_content();
}

void CalcStatsPanel::set_max_height(int height) {
    // Stored as well as set on the widget, because fit_content needs the limit for its own
    // calculation and must see the new value.
    max_height_ = height;
    setMaximumHeight(height);
    fit_content();
}

// The constructor leaves the panel hidden, and update_stats does not show it, so visibility is
// decided here alone.
void CalcStatsPanel::set_wants_visible(bool visible) { setVisible(visible); }

void CalcStatsPanel::fit_content() {
    // The inner widget is adjusted first, because the height of the content includes the effect
    // rows.
    effects_->adjustSize();
    content_->adjustSize();
    const int wanted = STATS_TITLE_H + content_->sizeHint().height() + 2;
    // The smaller height wins: content that needs 500 under a limit of 300 gives a window of 300,
    // and the scroll area makes the rest reachable.
    resize(STATS_PANEL_W, std::min(wanted, max_height_));
}

}  // namespace quillane::card
