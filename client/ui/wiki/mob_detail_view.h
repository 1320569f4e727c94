#pragma once
// The wiki's view of a mob: its level and health spans, facts, professions, damage composition
// per attack and codex type; the maturities table, which adds cost, shots and time per kill for a
// loadout picked from the user's saved loadouts; the places it spawns, with their maturities,
// density, difficulty, a waypoint copy button and a button that opens the Maps page there; and its
// loot by drop frequency; last, the globals players scored on it (mob_globals_panel.h).
//
// The loadouts come from the web client on a "mob-loadouts" thread, and each evaluation runs on a
// "mob-loadout-eval" thread over the data client's fourteen catalogue lists; both reach the view
// only while it exists (run_gui_job), and an evaluation is applied only while the picker still
// shows the loadout it was made for. The chosen loadout's id is kept in mob_maturity_loadout_id.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>

#include "core/json.h"
#include "loadout/loadout_stats.h"
#include "ui/wiki/kit/wiki_detail.h"

class QComboBox;
class QTableWidget;

namespace quillane {

class DataClient;
class MobGlobalsPanel;
class QuillaneClient;
class SharedConfig;

// Evaluates a loadout's data against the catalogue lists; runs on the evaluation thread and may
// throw (the view then shows no kill figures).
using MobLoadoutEvaluator = std::function<loadout::LoadoutStats(const Json& loadout, DataClient* data_client)>;

// The program's evaluator: the fourteen lists of the data client (empty without one) and a fresh
// LoadoutCalculator.
loadout::LoadoutStats evaluate_mob_loadout(const Json& loadout, DataClient* data_client);

struct MobViewServices {
    std::string quillane_base_url;
    DataClient* data_client = nullptr;
    QuillaneClient* quillane_client = nullptr;
    SharedConfig* config = nullptr;
    // Switches the window to the Maps page at a spawn (its planet's name and its Id); without it
    // the map buttons are disabled.
    std::function<void(const std::string& planet, std::int64_t location_id)> open_map_location;
    MobLoadoutEvaluator evaluate = evaluate_mob_loadout;
    // The globals panel's clock (Unix seconds, for the ages of recent globals) and refresh interval.
    std::function<double()> clock;
    std::chrono::milliseconds globals_refresh_interval{60000};
};

class MobDetailView : public WikiDetailView {
    Q_OBJECT

public:
    static constexpr int BADGE_COL_WIDTH = 120;
    static constexpr int BUTTON_COL_WIDTH = 42;
    static constexpr int BTN_SIZE = 20;
    static constexpr int ICON_SIZE = 14;
    static constexpr int COPIED_MS = 1500;

    explicit MobDetailView(Json item, MobViewServices services = {}, QWidget* parent = nullptr);

    QComboBox* loadout_picker() const { return picker_; }
    DataSection* maturities_section() const { return maturities_; }
    // The maturity table shown now (it is rebuilt whenever the kill figures change).
    FancyTable* maturity_table() const { return maturity_table_; }
    const std::optional<loadout::LoadoutStats>& stats() const { return stats_; }
    QTableWidget* locations_table() const { return locations_; }
    QTableWidget* loots_table() const { return loots_; }
    // The globals panel; null without a data client or a name.
    MobGlobalsPanel* globals_panel() const { return globals_; }
    // Whether the loadout list has arrived, and the evaluations whose result has been handled.
    bool loadouts_loaded() const { return loadouts_loaded_; }
    int evaluations_done() const { return evaluations_done_; }
    // The view's jobs under way; they use the clients until this drops to zero.
    std::shared_ptr<std::atomic<int>> workers_running() const { return workers_; }

private:
    void build(const Json& item);
    void add_maturities_section();
    void add_locations_section(const Json& spawns);
    void add_loots_section(const Json& loots);
    void on_loadouts_loaded(const Json& list);
    void on_maturity_loadout_changed(int index);
    void evaluate_loadout(const std::string& id);
    void on_loadout_evaluated(const std::string& id, std::optional<loadout::LoadoutStats> stats);
    void rebuild_maturity_table();
    std::string current_loadout_id() const;

    MobViewServices services_;
    std::string name_;
    std::vector<Json> rows_;
    Json loadouts_ = Json::array();
    std::optional<loadout::LoadoutStats> stats_;
    bool loadouts_loaded_ = false;
    int evaluations_done_ = 0;
    DataSection* maturities_ = nullptr;
    QComboBox* picker_ = nullptr;
    QPointer<FancyTable> maturity_table_;
    QTableWidget* locations_ = nullptr;
    QTableWidget* loots_ = nullptr;
    MobGlobalsPanel* globals_ = nullptr;
    std::shared_ptr<std::atomic<int>> workers_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace quillane
