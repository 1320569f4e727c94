#pragma once
// One loot table of the hunt page (the current hunt's or the session's): the loot of its
// encounters grouped by item, valued by the markup resolver, with a context menu that sets or
// removes an item's custom markup. The groups are running aggregates: an ended encounter adds its
// loot, a corrected one takes its old loot back and adds the new, and only the rows whose figures
// changed are rewritten. Values come from the page's MarkupBook (the custom markups read once, off
// the GUI thread) and the resolver's in-memory sources, so showing rows never reads the store.
// GUI thread only, except LootGroups, which a worker may build.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <QTableWidget>

#include "gui_base/column_list.h"
#include "hunt/hunt_session.h"
#include "hunt/markup_resolver.h"
#include "ui/hunt/hunt_prompts.h"

class QMenu;

namespace quillane {

inline constexpr const char* CUSTOM_MARKUP_COLOR = "#4FC3F7";

// The loot of a list of encounters grouped by exact item name, blacklisted items and refining
// output left out (merged encounters count in the one they were merged into). Plain data: the
// page builds it on a worker for a rebuild and hands it to the table.
class LootGroups {
public:
    struct Group {
        std::string name;
        std::int64_t quantity = 0;
        double tt = 0.0;
        std::size_t first_seen = 0;  // order of first occurrence, for ties
        std::int64_t items = 0;      // loot items in it; the group goes with the last
    };

    // An encounter's loot joins the groups (sign 1) or leaves them (sign -1).
    void add(const MobEncounter& encounter, int sign = 1);
    void clear();
    // Highest TT value first; equal values in order of first occurrence.
    std::vector<const Group*> sorted() const;
    std::size_t size() const { return groups_.size(); }

private:
    std::unordered_map<std::string, Group> groups_;
    std::size_t next_seen_ = 0;
};

// The columns of a loot table, a row a group with its market value and where that came from.
namespace hunt_loot {
enum class Column { ITEM, QUANTITY, TT, MU, SOURCE, COUNT };
struct Row {
    const LootGroups::Group& group;
    double mu;
    const std::string& source;
};
extern const TableColumns<Column, Row> COLUMNS;
}  // namespace hunt_loot

// The user's custom markups by exact item name, as the store holds them; the page reads them on a
// worker and keeps them current with the edits made from its tables. GUI thread only.
class MarkupBook {
public:
    explicit MarkupBook(MarkupResolver* resolver) : resolver_(resolver) {}
    MarkupResolver* resolver() const { return resolver_; }
    // From MarkupResolver::get_all_custom_markups rows.
    void take(const std::vector<Json>& rows);
    void set(const std::string& item_name, const MarkupResult& markup) { custom_[item_name] = markup; }
    void remove(const std::string& item_name) { custom_.erase(item_name); }
    // The market value of a group and its source; TT with "default" without a resolver.
    std::pair<double, std::string> value(const std::string& item_name, double tt);

private:
    MarkupResolver* resolver_;
    std::unordered_map<std::string, MarkupResult> custom_;
};

class HuntLootTable : public QTableWidget {
    Q_OBJECT

public:
    // book may be null (every item is then valued at TT with the source "Default"); so may its resolver.
    HuntLootTable(MarkupBook* book, NumberPrompter prompter, QWidget* parent = nullptr);

    // Rebuilds the groups from the encounters (oldest first) at once.
    void rebuild(const std::vector<EncounterPtr>& encounters);
    // The groups a worker built take the place of the table's.
    void take_groups(LootGroups groups);
    // An ended encounter joins the groups; a corrected one replaces its old copy. Rows follow.
    void add_encounter(const MobEncounter& encounter);
    void replace_encounter(const MobEncounter& before, const MobEncounter& after);
    // Empties the groups and the rows.
    void clear_groups();
    // Values every group again (the markups changed) and rewrites the cells that changed.
    void show_groups();
    // The sum of the "MU (PED)" column's values, rounded only where it is shown: three cells of
    // 0.333 make 1.00, not 0.99 (a markup total below the TT total at 100 %).
    double mu_total() const;

    // The context menu at a viewport position; null outside the rows. The caller runs it.
    QMenu* make_context_menu(const QPoint& position);
    // The menu's entries; each does nothing without a resolver.
    void set_custom_markup(const QString& item_name);
    void remove_custom_markup(const QString& item_name);

signals:
    // A custom markup was set or removed (the book already has it): the page values both tables
    // again and redraws its hunt summary.
    void markup_changed();

protected:
    // A new font or style measures the number columns again at the next rows shown.
    void changeEvent(QEvent* event) override;

private:
    MarkupResolver* resolver() const { return book_ ? book_->resolver() : nullptr; }
    void widen_number_columns();

    MarkupBook* book_;
    NumberPrompter prompter_;
    LootGroups groups_;
    // Per column: the widest text written so far (font advance), and what its cells needed at the
    // last measure.
    std::array<int, COLUMN_COUNT<hunt_loot::Column>> widest_text_{};
    std::array<int, COLUMN_COUNT<hunt_loot::Column>> needed_width_{};
};

}  // namespace quillane
