/*
 * Builds a form of spin boxes for profession levels and bonus percentages, and copies values
 * between it and a loadout draft. The constructor files each box in a map under its key.
 * show_draft and write_draft walk SKILL_KEYS and BONUS_KEYS and look the boxes up there, so a
 * draft's array index and its box meet through the key. A changed box emits edited, except while
 * show_draft fills it; the draft itself changes just when a caller runs write_draft.
 */
#include "ui/tools/loadout/loadout_settings_tab.h"

#include <cmath>
#include <cstddef>
#include <utility>

#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

namespace quillane {

namespace {

template <class Map>
auto settings_input(const Map& map, std::string_view key) -> typename Map::mapped_type {
    // The maps compare with std::less<>, so a string_view is looked up without building a
    // std::string.
    auto it = map.find(key);
    return it == map.end() ? nullptr : it->second;
}

QLabel* settings_row_label(const char* text, QWidget* parent) {
    auto* label = new QLabel(QString(text) + ":", parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

}  // namespace

LoadoutSettingsTab::LoadoutSettingsTab(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);

    auto* skills = new QGroupBox("Profession Levels", this);
    auto* skill_grid = new QGridLayout(skills);
    skill_grid->setColumnStretch(1, 1);
    int row = 0;
    for (auto [label, key] :
         {std::pair{"Hit Profession", "Hit"}, {"Dmg Profession", "Dmg"}, {"Heal Profession", "Heal"}}) {
        auto* spin = new QSpinBox(skills);
        spin->setRange(0, 50000);
        // The start value is set before the connect below, so construction emits no edited.
        spin->setValue(200);
        connect(spin, &QSpinBox::valueChanged, this, [this] { emit edited(); });
        skill_grid->addWidget(settings_row_label(label, skills), row, 0);
        skill_grid->addWidget(spin, row, 1);
        skill_inputs_[key] = spin;
        ++row;
    }
    layout->addWidget(skills);

    auto* bonuses = new QGroupBox("Bonus Stats", this);
    auto* bonus_grid = new QGridLayout(bonuses);
    bonus_grid->setColumnStretch(1, 1);
    row = 0;
    for (auto [label, key] : {std::pair{"% Damage", "BonusDamage"},
                              {"% Crit Chance", "BonusCritChance"},
                              {"% Crit Damage", "BonusCritDamage"},
                              {"% Reload", "BonusReload"}}) {
        auto* spin = new QDoubleSpinBox(bonuses);
        spin->setRange(-1000, 1000);
        spin->setDecimals(2);
        spin->setValue(0);
        connect(spin, &QDoubleSpinBox::valueChanged, this, [this] { emit edited(); });
        bonus_grid->addWidget(settings_row_label(label, bonuses), row, 0);
        bonus_grid->addWidget(spin, row, 1);
        bonus_inputs_[key] = spin;
        ++row;
    }
    layout->addWidget(bonuses);
    layout->addStretch(1);
}

// The keys filed by the constructor must cover SKILL_KEYS and BONUS_KEYS: at() throws
// std::out_of_range for a key without a box.
void LoadoutSettingsTab::show_draft(const loadout::LoadoutDraft& draft) {
    for (std::size_t i = 0; i < loadout::SKILL_KEYS.size(); ++i) {
        QSpinBox* spin = skill_inputs_.at(std::string(loadout::SKILL_KEYS[i]));
        const QSignalBlocker block(spin);
        // The cast drops a fraction and the box clamps to its range, so a level of 60000 shows as
        // 50000, and write_draft then stores 50000.
        spin->setValue(static_cast<int>(draft.skills[i]));
    }
    for (std::size_t i = 0; i < loadout::BONUS_KEYS.size(); ++i) {
        QDoubleSpinBox* spin = bonus_inputs_.at(std::string(loadout::BONUS_KEYS[i]));
        const QSignalBlocker block(spin);
        // The box rounds to its two decimals: 1.234 shows, and is written back, as 1.23.
        spin->setValue(draft.bonuses[i]);
    }
}

void LoadoutSettingsTab::write_draft(loadout::LoadoutDraft& draft) const {
    for (std::size_t i = 0; i < loadout::SKILL_KEYS.size(); ++i)
        draft.skills[i] = skill_inputs_.at(std::string(loadout::SKILL_KEYS[i]))->value();
    for (std::size_t i = 0; i < loadout::BONUS_KEYS.size(); ++i)
        draft.bonuses[i] = bonus_inputs_.at(std::string(loadout::BONUS_KEYS[i]))->value();
}

QSpinBox* LoadoutSettingsTab::skill_input(std::string_view key) const { return settings_input(skill_inputs_, key); }
QDoubleSpinBox* LoadoutSettingsTab::bonus_input(std::string_view key) const {
    return settings_input(bonus_inputs_, key);
}

}  // namespace quillane
