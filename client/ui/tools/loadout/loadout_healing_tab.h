#pragma once
// The Loadout Manager's Healing tab: the set bar, the healing tool or chip (field "heal", markup
// HealingTool) and its enhancers, which a medical chip does not take. GUI thread only.
#include <map>
#include <string>
#include <string_view>

#include <QWidget>

#include "loadout/loadout_draft.h"

class QGroupBox;
class QSpinBox;

namespace quillane {

class LoadoutFormKit;

class LoadoutHealingTab : public QWidget {
public:
    // Builds its rows through kit, which keeps the field.
    explicit LoadoutHealingTab(LoadoutFormKit& kit, QWidget* parent = nullptr);

    // Shows the draft's healing enhancers without announcing an edit (the field is the page's).
    void show_draft(const loadout::LoadoutDraft& draft);
    void write_draft(loadout::LoadoutDraft& draft) const;
    // A medical chip takes no enhancers: the group is disabled while one is chosen.
    void set_chip_chosen(bool chip);

    QSpinBox* enhancer(std::string_view name) const;
    QGroupBox* enhancer_group() const { return enhancer_group_; }

private:
    std::map<std::string, QSpinBox*, std::less<>> enhancers_;
    QGroupBox* enhancer_group_ = nullptr;
};

}  // namespace quillane
