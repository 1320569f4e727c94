/*
 * Lays out the weapon, its attachments and the weapon enhancers from parts the form kit makes, and
 * moves the enhancer counts to and from a draft. The constructor fills rows_ and enhancers_, which
 * the later methods look up by name. A changed gear field goes straight to the kit's
 * notify_edited, through connections that hold the kit by reference, so the kit must outlive them.
 */
#include "ui/tools/loadout/loadout_weapon_tab.h"

#include <cstddef>

#include <QGroupBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include "gui_base/theme.h"
#include "ui/tools/loadout/loadout_form_kit.h"
#include "ui/widgets/fuzzy_line_edit.h"

namespace quillane {

LoadoutWeaponTab::LoadoutWeaponTab(LoadoutFormKit& kit, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->addWidget(kit.set_bar("Weapon"));
    struct Row {
        const char* label;
        const char* field;
        const char* placeholder;
        const char* key;
        bool indent;
        const char* kind;
    };
    const Row rows[] = {
        {"Weapon", "weapon", "Select weapon...", "Weapon", false, "weapon"},
        {"Amplifier", "amp", "Select amplifier...", "Amplifier", false, "amplifier"},
        {"Absorber", "absorber", "Select absorber...", "Absorber", false, "absorber"},
        {"Scope", "scope", "Select scope...", "Scope", false, "scope"},
        {"Scope Sight", "scope_sight", "Select sight for scope...", "ScopeSight", true, "scope_sight"},
        {"Sight", "sight", "Select sight...", "Sight", false, "sight"},
        {"Matrix", "matrix", "Select matrix (melee)...", "Matrix", false, "matrix"},
        {"Implant", "implant", "Select implant...", "Implant", false, "implant"},
    };
    for (const Row& spec : rows) {
        LoadoutFormKit::GearRow gear =
            kit.make_gear_row(layout, spec.label, spec.field, spec.placeholder, spec.key, spec.indent, spec.kind);
        connect(gear.field, &QLineEdit::textChanged, this, [&kit] { kit.notify_edited(); });
        // Done inside the loop so that the ammo markup row lands between the Weapon and Amplifier
        // rows.
        if (std::string_view(spec.key) == "Weapon") layout->addWidget(kit.make_ammo_mu_row());
        // Weapon and Amplifier stay out of rows_, so row() gives null for them and they remain
        // visible; of the others, all but Implant start hidden.
        if (std::string_view(spec.key) != "Weapon" && std::string_view(spec.key) != "Amplifier") {
            rows_[spec.key] = gear.row;
            if (std::string_view(spec.key) != "Implant") gear.row->hide();
        }
    }
    kit.fields.at("scope_sight")->setEnabled(false);

    // show_draft and write_draft find the spin boxes with at(), which throws on a missing name, so
    // these names must cover loadout::WEAPON_ENHANCERS.
    enhancer_group_ = kit.make_enhancer_group({"Damage", "Accuracy", "Range", "Economy", "SkillMod"}, enhancers_);
    layout->addWidget(enhancer_group_);
    mining_notice_ = new QLabel("Mining lasers are not tierable and cannot use enhancers.", this);
    mining_notice_->setWordWrap(true);
    mining_notice_->setStyleSheet(
        QString::asprintf("color: %s; font-size: 11px; font-style: italic; padding: 4px 0px;", theme::TEXT_MUTED));
    mining_notice_->hide();
    layout->addWidget(mining_notice_);
    layout->addStretch(1);
}

// The index in WEAPON_ENHANCERS is also the index in the draft's array, and the name found there
// is the spin box's key. write_draft relies on the same pairing.
void LoadoutWeaponTab::show_draft(const loadout::LoadoutDraft& draft) {
    for (std::size_t i = 0; i < loadout::WEAPON_ENHANCERS.size(); ++i) {
        QSpinBox* spin = enhancers_.at(std::string(loadout::WEAPON_ENHANCERS[i]));
        const QSignalBlocker block(spin);
        spin->setValue(draft.weapon.enhancers[i]);
    }
}

void LoadoutWeaponTab::write_draft(loadout::LoadoutDraft& draft) const {
    for (std::size_t i = 0; i < loadout::WEAPON_ENHANCERS.size(); ++i)
        draft.weapon.enhancers[i] = enhancers_.at(std::string(loadout::WEAPON_ENHANCERS[i]))->value();
}

// After the counts are zeroed, a write_draft stores 0 for each enhancer. Passing false only swaps
// the group and the notice back; the former counts return when show_draft runs again.
void LoadoutWeaponTab::show_mining(bool mining) {
    enhancer_group_->setVisible(!mining);
    mining_notice_->setVisible(mining);
    if (!mining) return;
    for (auto& [name, spin] : enhancers_) {
        const QSignalBlocker block(spin);
        spin->setValue(0);
    }
}

QWidget* LoadoutWeaponTab::row(std::string_view key) const {
    auto it = rows_.find(key);
    return it == rows_.end() ? nullptr : it->second;
}

QSpinBox* LoadoutWeaponTab::enhancer(std::string_view name) const {
    auto it = enhancers_.find(name);
    return it == enhancers_.end() ? nullptr : it->second;
}

}  // namespace quillane
