#pragma once
// The Loadout Manager's Settings tab: the profession levels and bonus stats of a loadout, shown
// from its draft and written back into one. GUI thread only.
#include <map>
#include <string>
#include <string_view>

#include <QWidget>

#include "loadout/loadout_draft.h"

class QDoubleSpinBox;
class QSpinBox;

namespace quillane {

class LoadoutSettingsTab : public QWidget {
    Q_OBJECT

public:
    explicit LoadoutSettingsTab(QWidget* parent = nullptr);

    // Shows the draft's levels and bonuses without announcing an edit.
    void show_draft(const loadout::LoadoutDraft& draft);
    // Writes the levels and bonuses shown into the draft.
    void write_draft(loadout::LoadoutDraft& draft) const;

    // The inputs by record key (Hit, Dmg, Heal; BonusDamage, BonusCritChance, BonusCritDamage,
    // BonusReload); null for another key.
    QSpinBox* skill_input(std::string_view key) const;
    QDoubleSpinBox* bonus_input(std::string_view key) const;

signals:
    // The user changed a value.
    void edited();

private:
    std::map<std::string, QSpinBox*, std::less<>> skill_inputs_;
    std::map<std::string, QDoubleSpinBox*, std::less<>> bonus_inputs_;
};

}  // namespace quillane
