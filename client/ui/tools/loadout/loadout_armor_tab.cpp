/*
 * Builds the armor form out of rows that the shared kit makes, and moves the mode and the enhancer
 * counts between the widgets and a draft. The set rows and the per-slot rows both exist from
 * construction on, and show_mode only switches which container is visible. Text typed in a gear
 * field goes straight to the kit as an edit, while the check box reports through mode_toggled.
 */
#include "ui/tools/loadout/loadout_armor_tab.h"

#include <cstddef>

#include <QCheckBox>
#include <QGroupBox>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include "gui_base/theme.h"
#include "loadout/loadout_form_rules.h"
#include "ui/tools/loadout/loadout_form_kit.h"
#include "ui/widgets/fuzzy_line_edit.h"

namespace quillane {

LoadoutArmorTab::LoadoutArmorTab(LoadoutFormKit& kit, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->addWidget(kit.set_bar("Armor"));
    individual_box_ = new QCheckBox("Manage armor pieces individually", this);
    individual_box_->setStyleSheet(QString::asprintf("color: %s; font-size: 11px;", theme::TEXT_MUTED));
    // Only announces the switch. The containers change when show_mode is called, so a listener has
    // to call it for the rows to follow the box.
    connect(individual_box_, &QCheckBox::toggled, this, [this](bool on) { emit mode_toggled(on); });
    layout->addWidget(individual_box_);

    set_container_ = new QWidget(this);
    auto* set_layout = new QVBoxLayout(set_container_);
    set_layout->setContentsMargins(0, 0, 0, 0);
    set_layout->setSpacing(4);
    // A braced list is evaluated left to right, so the Armor Set row enters the layout before
    // Plating. The lambdas keep a reference to the kit, which must outlive these fields.
    for (LoadoutFormKit::GearRow gear :
         {kit.make_gear_row(set_layout, "Armor Set", "armor_set", "Select armor set...", "ArmorSet", false,
                            "armor_set"),
          kit.make_gear_row(set_layout, "Plating", "plate", "Select plating...", "PlateSet", false, "plating")})
        connect(gear.field, &QLineEdit::textChanged, this, [&kit] { kit.notify_edited(); });
    layout->addWidget(set_container_);

    individual_container_ = new QWidget(this);
    auto* individual = new QVBoxLayout(individual_container_);
    individual->setContentsMargins(0, 0, 0, 0);
    individual->setSpacing(2);
    for (std::string_view slot_view : loadout::ARMOR_SLOTS) {
        const QString slot = QString::fromUtf8(slot_view.data(), static_cast<qsizetype>(slot_view.size()));
        const std::string key(slot_view);
        // The slot's spelling becomes part of the field names: a slot spelled Head would give
        // armor_Head and plate_Head, with the hint in lower case.
        LoadoutFormKit::GearRow piece =
            kit.make_gear_row(individual, slot, "armor_" + slot, "Select " + slot.toLower() + " armor...",
                              "Armor_" + key, false, "armor_piece_" + slot);
        LoadoutFormKit::GearRow plate =
            kit.make_gear_row(individual, "  " + slot + " Plate", "plate_" + slot,
                              "Select " + slot.toLower() + " plating...", "Plate_" + key, true, "plating");
        connect(piece.field, &QLineEdit::textChanged, this, [&kit] { kit.notify_edited(); });
        connect(plate.field, &QLineEdit::textChanged, this, [&kit] { kit.notify_edited(); });
    }
    // Matches the unchecked box at the start.
    individual_container_->hide();
    layout->addWidget(individual_container_);
    // The group must enter a spin box for each name in ARMOR_ENHANCERS, because show_draft and
    // write_draft look them up with at(), which throws on a missing key.
    layout->addWidget(kit.make_enhancer_group({"Defense", "Durability"}, enhancers_));
    layout->addStretch(1);
}

void LoadoutArmorTab::show_draft(const loadout::LoadoutDraft& draft) {
    {
        // The blocker keeps setChecked from emitting mode_toggled, so the rows have to be switched
        // by the show_mode call below.
        const QSignalBlocker block(individual_box_);
        individual_box_->setChecked(draft.armor.manage_individual);
    }
    show_mode(draft.armor.manage_individual);
    for (std::size_t i = 0; i < loadout::ARMOR_ENHANCERS.size(); ++i) {
        QSpinBox* spin = enhancers_.at(std::string(loadout::ARMOR_ENHANCERS[i]));
        const QSignalBlocker block(spin);
        spin->setValue(draft.armor.enhancers[i]);
    }
}

void LoadoutArmorTab::write_draft(loadout::LoadoutDraft& draft) const {
    draft.armor.manage_individual = individual();
    for (std::size_t i = 0; i < loadout::ARMOR_ENHANCERS.size(); ++i)
        draft.armor.enhancers[i] = enhancers_.at(std::string(loadout::ARMOR_ENHANCERS[i]))->value();
}

bool LoadoutArmorTab::individual() const { return individual_box_->isChecked(); }

void LoadoutArmorTab::show_mode(bool on) {
    set_container_->setVisible(!on);
    individual_container_->setVisible(on);
}

// Returns null for an unknown name. The map's transparent comparator lets a string_view be looked
// up without building a string.
QSpinBox* LoadoutArmorTab::enhancer(std::string_view name) const {
    auto it = enhancers_.find(name);
    return it == enhancers_.end() ? nullptr : it->second;
}

}  // namespace quillane
