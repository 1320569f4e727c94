#pragma once
// The kill log of the hunt page's Log Tables view: the current hunt's closed encounters, newest
// first, with their loot, cost, multiplier and global marker, and below it the Kill Details panel
// of the selected kill (its tools, its loot items and its stored combat log). The combat log, and
// the loot items when the kill's copy holds none, are read on short "combat-log" and "loot-items"
// threads per selection; a result for a kill that is no longer selected is dropped. The view joins
// its threads when it goes. GUI thread only.
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <QWidget>

#include "core/job_group.h"
#include "core/json.h"
#include "hunt/hunt_session.h"
#include "ui/hunt/encounter_rows_model.h"

class QGroupBox;
class QTableView;
class QTableWidget;

namespace quillane {

class Database;
class HuntTables;

class KillLogView : public QWidget {
    Q_OBJECT

public:
    // db may be null: Kill Details then shows no stored loot and no combat log.
    explicit KillLogView(Database* db, QWidget* parent = nullptr);
    ~KillLogView() override;

    // Rebuilds the log from the hunt's encounters (oldest first); the panel closes.
    void rebuild(const std::vector<EncounterPtr>& encounters);
    // A newly ended encounter of the hunt: one row on top, the other rows stay as they are; the
    // panel closes, as with every new kill.
    void add_newest(EncounterPtr encounter);
    // The encounter at that index (oldest first) was announced again or changed: its row is
    // rewritten in place; the panel stays.
    void replace(std::size_t index, EncounterPtr encounter);
    // A rebuild installed in slices: begin empties the log and takes the encounters (oldest
    // first); each slice appends up to count rows below those shown (newest first). Answers
    // whether every row is in.
    void begin_install(std::vector<EncounterPtr> encounters);
    bool install_rows(std::size_t count);
    // Hides "Multiplier" when the log's encounters carry more than one mob name, shows it
    // otherwise. The names are counted as rows come and go, so this walks no list.
    void check_multi_mob();
    bool multi_mob() const { return multi_mob_; }
    // Rewrites the "Global" cell of the encounter at that index of the list last rebuilt.
    void refresh_global_cell(std::size_t index);
    // Rewrites the row of the encounter at that index (its figures changed); the panel stays.
    void refresh_row(std::size_t index);
    // Empties the log, shows "Multiplier" again and hides the panel with its tables emptied.
    void reset();

    // A fetched combat log, or stored loot items; dropped unless that encounter is still the
    // selected one.
    void apply_combat_log(const std::string& encounter_id, const std::vector<Json>& events);
    void apply_loot_items(const std::string& encounter_id, const std::vector<Json>& items);

    const std::optional<std::string>& selected_encounter_id() const { return selected_encounter_id_; }
    QTableView* table() const { return table_; }
    KillLogModel* model() const { return model_; }
    QGroupBox* details() const { return details_; }
    QTableWidget* tool_table() const { return tool_table_; }
    QTableWidget* loot_table() const { return loot_table_; }
    QTableWidget* combat_table() const { return combat_table_; }
    // Waits for the store reads started so far.
    void join_reads() { reads_.wait(); }

private:
    // The encounters' mob names counted again from the model's, or one encounter's name in or out.
    void count_names();
    void count_name(const MobEncounter& encounter, int sign);
    void on_kill_selected(int row);
    void show_details(const MobEncounter& encounter);
    void hide_details();
    // Reads an encounter's stored rows on a thread named thread and hands them to deliver on the GUI
    // thread; a failed read is a warning that names what was read.
    using StoredRows = std::vector<Json> (HuntTables::*)(const std::string&);  // rows are Json records
    using ShowRows = void (KillLogView::*)(const std::string&, const std::vector<Json>&);
    void read_stored(const char* thread, const char* what, const std::string& encounter_id, StoredRows query,
                     ShowRows deliver);

    Database* db_;
    bool multi_mob_ = false;
    std::unordered_map<std::string, std::size_t> mob_names_;  // of the model's encounters: name -> encounters
    std::optional<std::string> selected_encounter_id_;
    KillLogModel* model_ = nullptr;  // the encounters as last rebuilt, oldest first
    QTableView* table_ = nullptr;
    QGroupBox* details_ = nullptr;
    QTableWidget* tool_table_ = nullptr;
    QTableWidget* loot_table_ = nullptr;
    QTableWidget* combat_table_ = nullptr;
    JobGroup reads_{WorkKind::Store};  // last: waited for before the members the reads post to
};

}  // namespace quillane
