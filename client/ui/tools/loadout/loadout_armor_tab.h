#pragma once
// The Loadout Manager's Armor tab: the set bar, "Manage armor pieces individually", the armor set
// and plating (fields armor_set, plate) or one piece and plate per slot (armor_<slot>,
// plate_<slot>), and the armor enhancers. What a set fills in per slot is the page's rule, read
// from the catalogue. GUI thread only.
#include <map>
#include <string>
#include <string_view>

#include <QWidget>

#include "loadout/loadout_draft.h"

class QCheckBox;
class QSpinBox;

namespace quillane {

class LoadoutFormKit;

class LoadoutArmorTab : public QWidget {
    Q_OBJECT

public:
    explicit LoadoutArmorTab(LoadoutFormKit& kit, QWidget* parent = nullptr);

    // Shows the draft's mode and armor enhancers without announcing an edit (the fields are the
    // page's).
    void show_draft(const loadout::LoadoutDraft& draft);
    void write_draft(loadout::LoadoutDraft& draft) const;
    bool individual() const;
    // Shows the set rows or the per-slot rows.
    void show_mode(bool individual);

    QCheckBox* individual_box() const { return individual_box_; }
    QWidget* set_container() const { return set_container_; }
    QWidget* individual_container() const { return individual_container_; }
    QSpinBox* enhancer(std::string_view name) const;

signals:
    // The user switched between the set and the pieces.
    void mode_toggled(bool individual);

private:
    QCheckBox* individual_box_ = nullptr;
    QWidget* set_container_ = nullptr;
    QWidget* individual_container_ = nullptr;
    std::map<std::string, QSpinBox*, std::less<>> enhancers_;
};

}  // namespace quillane
