#pragma once
// The Loadout Manager's Weapon tab: the set bar, the weapon and its attachments (fields weapon,
// amp, absorber, scope, scope_sight, sight, matrix, implant, with their markups and the ammo's),
// the weapon enhancers and the notice that a mining laser takes none. Which rows show is the
// page's rule, read from the catalogue. GUI thread only.
#include <map>
#include <string>
#include <string_view>

#include <QWidget>

#include "loadout/loadout_draft.h"

class QGroupBox;
class QLabel;
class QSpinBox;

namespace quillane {

class LoadoutFormKit;

class LoadoutWeaponTab : public QWidget {
public:
    explicit LoadoutWeaponTab(LoadoutFormKit& kit, QWidget* parent = nullptr);

    // Shows the draft's weapon enhancers without announcing an edit (the fields are the page's).
    void show_draft(const loadout::LoadoutDraft& draft);
    void write_draft(loadout::LoadoutDraft& draft) const;
    // A mining laser takes no enhancers: the group hides, the notice shows and the counts go to 0
    // without announcing an edit.
    void show_mining(bool mining);

    // The attachment row of a markup key (Absorber, Scope, ScopeSight, Sight, Matrix, Implant).
    QWidget* row(std::string_view key) const;
    QSpinBox* enhancer(std::string_view name) const;
    QGroupBox* enhancer_group() const { return enhancer_group_; }
    QLabel* mining_notice() const { return mining_notice_; }

private:
    std::map<std::string, QWidget*, std::less<>> rows_;
    std::map<std::string, QSpinBox*, std::less<>> enhancers_;
    QGroupBox* enhancer_group_ = nullptr;
    QLabel* mining_notice_ = nullptr;
};

}  // namespace quillane
