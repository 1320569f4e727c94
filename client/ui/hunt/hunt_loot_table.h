#pragma once
// One loot table of the hunt page (the current hunt's or the session's): the loot of its
// encounters grouped by item through aggregate_loot, valued by the markup resolver, with a context
// menu that sets or removes an item's custom markup. The rows are rebuilt from the encounter list
// the page hands over; the table keeps nothing else. GUI thread only.
#include <vector>

#include <QTableWidget>

#include "hunt/hunt_session.h"
#include "ui/hunt/hunt_prompts.h"

class QMenu;

namespace quillane {

class MarkupResolver;

inline constexpr int LOOT_COL_ITEM = 0;
inline constexpr int LOOT_COL_QTY = 1;
inline constexpr int LOOT_COL_TT = 2;
inline constexpr int LOOT_COL_MU = 3;
inline constexpr int LOOT_COL_SOURCE = 4;
inline constexpr const char* CUSTOM_MARKUP_COLOR = "#4FC3F7";

class HuntLootTable : public QTableWidget {
    Q_OBJECT

public:
    // resolver may be null: every item is then valued at TT with the source "Default".
    HuntLootTable(MarkupResolver* resolver, NumberPrompter prompter, QWidget* parent = nullptr);

    void rebuild(const std::vector<EncounterPtr>& encounters);
    // The sum of the "MU (PED)" column's values, rounded only where it is shown: three cells of
    // 0.333 make 1.00, not 0.99 (a markup total below the TT total at 100 %).
    double mu_total() const;

    // The context menu at a viewport position; null outside the rows. The caller runs it.
    QMenu* make_context_menu(const QPoint& position);
    // The menu's entries; each does nothing without a resolver.
    void set_custom_markup(const QString& item_name);
    void remove_custom_markup(const QString& item_name);

signals:
    // A custom markup was set or removed: the page rebuilds both tables and its hunt summary.
    void markup_changed();

private:
    void widen_number_columns();

    MarkupResolver* resolver_;
    NumberPrompter prompter_;
};

}  // namespace quillane
