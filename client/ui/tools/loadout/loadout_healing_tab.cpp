/*
 * Lays out the healing controls through the shared form kit and moves the enhancer counts between
 * its spins and a LoadoutDraft. The spins are found by enhancer name in a map, while the draft
 * keeps its counts in the order of HEALING_ENHANCERS.
 */
#include "ui/tools/loadout/loadout_healing_tab.h"

#include <cstddef>

#include <QGroupBox>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include "ui/tools/loadout/loadout_form_kit.h"

namespace quillane {

LoadoutHealingTab::LoadoutHealingTab(LoadoutFormKit& kit, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->addWidget(kit.set_bar("Healing"));
    kit.make_gear_row(layout, "Healing Tool / Chip", "heal", "Select healing item...", "HealingTool", false, "healing");
    // These names are the keys of enhancers_; show_draft and write_draft look them up with at(),
    // which throws std::out_of_range for a name that is not there.
    enhancer_group_ = kit.make_enhancer_group({"Heal", "Economy", "SkillMod"}, enhancers_);
    layout->addWidget(enhancer_group_);
    layout->addStretch(1);
}

void LoadoutHealingTab::show_draft(const loadout::LoadoutDraft& draft) {
    for (std::size_t i = 0; i < loadout::HEALING_ENHANCERS.size(); ++i) {
        QSpinBox* spin = enhancers_.at(std::string(loadout::HEALING_ENHANCERS[i]));
        const QSignalBlocker block(spin);
        spin->setValue(draft.healing.enhancers[i]);
    }
}

void LoadoutHealingTab::write_draft(loadout::LoadoutDraft& draft) const {
    for (std::size_t i = 0; i < loadout::HEALING_ENHANCERS.size(); ++i)
        draft.healing.enhancers[i] = enhancers_.at(std::string(loadout::HEALING_ENHANCERS[i]))->value();
}

// Disabling keeps the counts: write_draft still writes them while a chip is chosen.
void LoadoutHealingTab::set_chip_chosen(bool chip) {
    enhancer_group_->setEnabled(!chip);
    for (auto& [name, spin] : enhancers_) spin->setEnabled(!chip);
}

QSpinBox* LoadoutHealingTab::enhancer(std::string_view name) const {
    auto it = enhancers_.find(name);
    return it == enhancers_.end() ? nullptr : it->second;
}

}  // namespace quillane
