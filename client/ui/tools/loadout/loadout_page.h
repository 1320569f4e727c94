#pragma once
// The Loadout Manager of the Tools page: one loadout record at a time edited in five tabs
// (Weapon, Armor, Healing, Accessories, Settings) beside its figures.
//
// Every edit restarts a 300 ms quiet period, after which the form is turned into a record and
// evaluated on a "loadout-eval" thread of its own; the figures' texts are made there too. Each
// request has a number, and only the result of the newest one is shown: an overtaken result, a
// failed evaluation and a result that arrives after the page is gone change nothing. The page
// joins its evaluation threads (each a fraction of a millisecond) when it goes.
//
// The game-data lists the form suggests from and loadouts are evaluated against are fetched once
// on "loadout-fetch", which also builds the suggestion lists and the catalogue, and hands both to
// the GUI thread in one step. The form's rules (which markups, attachment rows and armor fields
// are offered) run on the GUI thread as the user edits. GUI thread only, but for that thread,
// which the page joins when it goes.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include "core/job_group.h"
#include "core/json.h"
#include "loadout/entity_catalog.h"
#include "loadout/loadout_form_rules.h"
#include "loadout/loadout_record.h"
#include "loadout/loadout_stats.h"
#include "loadouts/loadout_library.h"
#include "ui/shell/shell_page.h"
#include "ui/tools/loadout/gear_picker_dialog.h"
#include "ui/tools/loadout/loadout_form_kit.h"
#include "ui/tools/tool_services.h"

class QCheckBox;
class QDialog;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QTabWidget;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace quillane::loadout {
class LoadoutCalculator;
}

namespace quillane {

class FuzzyLineEdit;

class LoadoutCompareWidget;
class LoadoutAccessoriesTab;
class LoadoutArmorTab;
class LoadoutHealingTab;
class LoadoutWeaponTab;
class LoadoutSettingsTab;
class LoadoutStatsPanel;
struct StatsDisplay;

inline constexpr int RECALC_DELAY_MS = 300;
inline constexpr int COMPARE_DELAY_MS = 600;
inline constexpr int AUTOSAVE_DELAY_MS = 2000;
inline constexpr int POLL_INTERVAL_MS = 30000;
inline constexpr int MAX_SETS = 10;
inline constexpr int LOADOUT_NAME_MAX_LENGTH = 120;

// The questions the library puts to the user; tests replace them. The defaults are Qt's modal boxes.
enum class UnsavedChoice { Save, Discard, Cancel };
struct LoadoutPrompts {
    // "Unsaved Changes" before another loadout opens.
    std::function<UnsavedChoice(QWidget* parent, const QString& label)> unsaved;
    // "Loadout Conflict": true only when the user chose "Use Server".
    std::function<bool(QWidget* parent, const QString& label)> use_server;
    // "Delete Loadout": true for Yes.
    std::function<bool(QWidget* parent, const QString& label)> confirm_delete;
    // "Rename Set": the text entered, nothing when cancelled.
    std::function<std::optional<QString>(QWidget* parent, const QString& current)> set_name;
    // The file dialogs of export and import: the path chosen, nothing when cancelled.
    std::function<std::optional<QString>(QWidget* parent, const QString& title, const QString& proposed)> save_file;
    std::function<std::optional<QString>(QWidget* parent, const QString& title)> open_file;
    // Message boxes ("Share", "Export Failed").
    std::function<void(QWidget* parent, const QString& title, const QString& text)> inform;
    std::function<void(QWidget* parent, const QString& title, const QString& text)> warn;
    // Puts the text on the clipboard; false when it could not.
    std::function<bool(const QString& text)> copy_text;
    // Shows the import and share dialogs, modal; by default their exec().
    std::function<void(QDialog* dialog)> show_dialog;
};
// Fills the empty members of export, import and sharing with Qt's dialogs.
void fill_transfer_prompts(LoadoutPrompts& prompts);
LoadoutPrompts default_loadout_prompts();

// The set of a section that a loaded record's form shows: the one whose gear equals the record's
// top-level Gear, else the default set, else the first.
int choose_active_set(const Json& sets, const Json& gear, const std::string& section);

// What the page is handed by the features that build on it; each may be empty.
struct LoadoutHooks {
    // Opens the gear picker of that kind for the field.
    std::function<void(const QString& kind, FuzzyLineEdit* field)> open_picker;
    // Evaluates a record; by default the one shared LoadoutCalculator. Called on "loadout-eval"
    // threads, several at once.
    std::function<loadout::LoadoutStats(const loadout::LoadoutRecord&, const loadout::EntityCatalog&)> evaluate;
    // Called beside the bus whenever the active loadout is announced, with its figures (GUI thread).
    std::function<void(const loadout::LoadoutRecord&, const loadout::LoadoutStats&)> publish_active;
    // The library's questions; empty members take the defaults.
    LoadoutPrompts prompts;
    // The library's file; loadouts_cache_file() when empty.
    std::filesystem::path cache_file;
    // The loadout library the page keeps its records in; when none, the services' library, else
    // one of its own on cache_file and the services' bus.
    std::shared_ptr<loadouts::LoadoutLibrary> library;
};

class LoadoutPage : public QWidget, public ShellPage {
    Q_OBJECT

public:
    explicit LoadoutPage(const ToolServices& services, LoadoutHooks hooks = {}, QWidget* parent = nullptr);
    ~LoadoutPage() override;

    // The catalogue lists by key (CATALOGUE_LISTS), null until the load has finished.
    std::shared_ptr<const Json> entity_lists() const { return lists_; }
    std::shared_ptr<const loadout::EntityCatalog> catalog() const { return catalog_; }
    const loadout::PreparedNames& prepared_names() const { return prepared_names_; }
    bool catalogue_loaded() const { return lists_ != nullptr; }
    // The line under the toolbar that tells while the lists load and when none could be had.
    QLabel* data_note() const { return data_note_; }

    // The form's fields by name: weapon, amp, absorber, scope, scope_sight, sight, matrix, implant,
    // armor_set, plate, heal, left_ring, right_ring, pet, clothing_search, consumable_search,
    // armor_<slot> and plate_<slot>; null for another name.
    FuzzyLineEdit* field(std::string_view name) const;
    QDoubleSpinBox* markup_spin(std::string_view key) const;
    QWidget* markup_container(std::string_view key) const;
    // The weapon attachment row of a markup key (Absorber, Scope, ScopeSight, Sight, Matrix, Implant).
    QWidget* weapon_row(std::string_view key) const;
    QSpinBox* weapon_enhancer(std::string_view name) const;
    QSpinBox* armor_enhancer(std::string_view name) const;
    QSpinBox* heal_enhancer(std::string_view name) const;
    QSpinBox* skill_input(std::string_view key) const;
    QDoubleSpinBox* bonus_input(std::string_view key) const;
    QTabWidget* tabs() const { return tabs_; }
    QLineEdit* name_input() const { return name_input_; }
    QCheckBox* armor_individual_box() const;
    QWidget* armor_set_container() const;
    QWidget* armor_individual_container() const;
    QWidget* weapon_enhancer_group() const;
    QWidget* heal_enhancer_group() const;
    QLabel* mining_notice() const;
    QToolButton* browse_button(std::string_view field_name) const;
    bool dirty() const { return dirty_; }
    int scheduled_recalcs() const { return scheduled_recalcs_; }
    const std::string& overamp_mode() const { return overamp_mode_; }
    void set_overamp_mode(std::string mode) { overamp_mode_ = std::move(mode); }

    // The form's rules.
    void update_markup(const std::string& key, const QString& text);
    void update_weapon_fields();
    bool is_healing_chip(const std::optional<QString>& name = std::nullopt) const;
    void on_armor_mode_toggled(bool individual);
    std::map<std::string, std::string, std::less<>> resolve_set_slots(const std::string& set_name) const;
    void populate_slots_from_set(const std::string& set_name, const QString& plating = QString());
    Json build_armor_data() const;
    const Json* find_item(std::string_view name, std::string_view list_key) const;
    const Json* get_weapon_item() const;
    // Writes overamp_mode into the configuration and saves it.
    void save_overamp_mode();
    // Opens the gear picker of a kind for a field (one at a time; window-modal, not blocking).
    void open_picker(const QString& kind, FuzzyLineEdit* field);
    GearPickerDialog* active_picker() const { return active_picker_; }

    // Marks the record edited and restarts the evaluation and autosave timers (not while the
    // program fills the form).
    void schedule_recalc();

    // The form as a record, and its markups.
    loadout::LoadoutRecord build_loadout_from_ui() const;
    Json collect_all_markup() const;
    // Fills the form from a record without one evaluation per field, then evaluates once. Values
    // of the wrong type count as missing.
    void apply_loadout_to_ui(const Json& record);
    // The record being edited (as the list holds it), nothing when none is.
    std::optional<Json> current_loadout() const;
    int current_index() const { return current_index_; }

    // --- The library: the list, its file, the service and the active loadout ---
    const Json& loadouts() const { return loadouts_; }
    QComboBox* loadout_selector() const { return loadout_combo_; }
    QPushButton* toolbar_button(std::string_view text) const;
    const std::filesystem::path& cache_file() const { return cache_file_; }
    void on_loadout_selected(int index, bool prompt);
    void update_loadout_list();
    void update_loadout_combo_label();
    void refresh_loadout_combo_styling();
    void on_new_loadout();
    void on_clone();
    void on_delete();
    // The "..." menu's Export, Import and Share.
    void on_export();
    void on_import();
    void on_share();
    // Adds a record from outside (fitted to the editor's shape, under a new id of the client's
    // own), selects it, stores it and, signed in, creates it on the service; returns it as added.
    Json add_imported_loadout(const Json& record);
    // Stores the form into the edited record, rewrites the file and sends it when signed in.
    void auto_save();
    // Stops the autosave timer and saves at once when it was running; true when it was.
    bool flush_pending_save();
    bool save_pending() const;
    bool save_in_flight() const { return saves_in_flight_ > 0; }
    void save_to_cache();
    Json load_from_cache();
    void on_refresh();
    void poll_loadouts();
    void merge_remote_loadouts(std::optional<Json> records, std::map<std::string, std::string> stamps);
    void on_set_active();
    void publish_active_loadout(const std::optional<loadout::LoadoutStats>& stats = std::nullopt);
    void on_auth_changed(bool authenticated);
    // The record marked active for hunts, else the edited one; nothing without either.
    std::optional<Json> get_active_loadout() const;
    bool polling() const;
    // Library threads that have not finished yet.
    int library_threads_running() const;

    // --- Gear sets of the four gear sections ---
    Json* get_sets(const std::string& section);
    Json& ensure_sets(const std::string& section);
    void refresh_set_bar(const std::string& section);
    void add_set(const std::string& section);
    void switch_set(const std::string& section, int index);
    void delete_set(const std::string& section);
    void rename_set(const std::string& section);
    Json extract_section_gear(const std::string& section) const;
    Json extract_section_markup(const std::string& section) const;
    void apply_section_gear(const std::string& section, const Json& gear);
    void apply_section_markup(const std::string& section, const Json& markup);
    int active_set_index(const std::string& section) const;
    QComboBox* set_combo(const std::string& section) const { return lookup_widget(set_combos_, section); }
    QPushButton* set_add_button(const std::string& section) const { return lookup_widget(set_add_btns_, section); }
    QPushButton* set_rename_button(const std::string& section) const {
        return lookup_widget(set_rename_btns_, section);
    }
    QPushButton* set_delete_button(const std::string& section) const {
        return lookup_widget(set_delete_btns_, section);
    }

    // The Accessories tab's lists.
    void add_clothing_by_name(const QString& name);
    void remove_clothing(const QString& name, const QString& slot);
    void add_consumable_by_name(const QString& name);
    void remove_consumable(const QString& name);
    void set_ring(const QString& side, const QString& name);
    void toggle_pet_effect(const QString& key);
    const Json& clothing_items() const;
    const Json& consumable_items() const;
    const std::optional<std::string>& current_pet_effect() const;
    QWidget* clothing_list() const;
    QWidget* consumable_list() const;
    QWidget* pet_effects_area() const;
    // The pet-effect buttons shown, in order.
    std::vector<QPushButton*> pet_effect_buttons() const;

    // Evaluates the form now (the evaluation timer's target).
    void on_gear_changed();
    LoadoutStatsPanel* stats_panel() const { return stats_panel_; }
    LoadoutCompareWidget* compare_widget() const { return compare_widget_; }
    QPushButton* compare_button() const { return compare_btn_; }
    std::uint64_t calc_version() const { return calc_version_; }
    int evaluations_applied() const { return evaluations_applied_; }
    bool calc_pending() const { return calc_pending_; }
    // An evaluation is waiting for the quiet period to end.
    bool recalc_pending() const;
    // Evaluation threads that have not finished yet.
    int eval_threads_running() const;

    bool offers_cleanup() const override { return true; }
    // Stops the page's timers.
    void cleanup() override;

signals:
    // The catalogue arrived and the fields have their suggestions.
    void catalogue_ready();
    // A reply of the service was applied (save, create, reload, poll, clone or delete).
    void library_synced();
    // The figures of a current evaluation were shown.
    void stats_applied();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Loaded;
    struct CalculatorSlot;
    // The slot's calculator, made on first use; any thread.
    static const loadout::LoadoutCalculator& shared_calculator(CalculatorSlot& slot);

    template <class Map>
    static auto lookup_widget(const Map& map, const std::string& key) -> typename Map::mapped_type {
        auto it = map.find(key);
        return it == map.end() ? nullptr : it->second;
    }

    void build_toolbar(QVBoxLayout* layout);
    QWidget* build_set_bar(const std::string& section);
    void run_set_follow_ups(const std::string& section);
    void start_library_thread(const char* name, std::function<void(std::stop_token)> body);
    void send_save(const Json& record);
    void on_created(const std::string& local_id, const std::optional<Json>& reply);
    void load_library();
    Json* current_record();
    Json* record_by_id(const std::string& id);
    bool signed_in() const;
    void set_active_id(const std::optional<std::string>& id);
    QScrollArea* scrollable_tab(QWidget* content);

    void on_weapon_changed(const QString& text);
    void on_scope_changed(const QString& text);
    void on_healing_changed(const QString& text);
    void load_entity_data();
    void populate_fields(std::shared_ptr<Loaded> loaded);
    // While the lists load and one has failed: how many were tried.
    void show_data_progress(std::size_t tried, std::size_t total);
    void apply_healing_chip_rule();
    void on_pet_changed(const QString& text);
    void on_name_changed(const QString& text);
    void on_evaluated(std::uint64_t version, std::shared_ptr<const loadout::LoadoutStats> stats,
                      std::shared_ptr<const StatsDisplay> display, const Json& record);
    void on_compare_toggled();
    void schedule_compare();
    void update_compare();

    ToolServices services_;
    LoadoutHooks hooks_;

    std::shared_ptr<const Json> lists_;
    std::shared_ptr<const loadout::EntityCatalog> catalog_;
    loadout::PreparedNames prepared_names_;

    bool page_shown_ = false;
    bool calc_pending_ = false;
    bool applying_ = false;
    bool dirty_ = false;
    int scheduled_recalcs_ = 0;
    std::string overamp_mode_;
    std::map<std::string, int, std::less<>> active_set_indices_;
    int current_index_ = -1;
    Json loadouts_ = Json::array();
    std::filesystem::path cache_file_;
    std::shared_ptr<loadouts::LoadoutLibrary> library_;
    LoadoutPrompts prompts_;
    std::map<std::string, std::string> saved_last_update_;
    int saves_in_flight_ = 0;
    std::set<std::string> creating_;           // local ids whose create request is out
    std::set<std::string> save_after_create_;  // of those, the ones saved again meanwhile
    std::map<std::string, QComboBox*> set_combos_;
    std::map<std::string, QPushButton*> set_add_btns_;
    std::map<std::string, QPushButton*> set_rename_btns_;
    std::map<std::string, QPushButton*> set_delete_btns_;
    std::map<std::string, QPushButton*, std::less<>> toolbar_buttons_;
    std::uint64_t calc_version_ = 0;
    int evaluations_applied_ = 0;
    std::shared_ptr<CalculatorSlot> calculator_;
    QPointer<GearPickerDialog> active_picker_;

    QTimer* recalc_timer_ = nullptr;
    QTimer* save_timer_ = nullptr;
    QTimer* compare_timer_ = nullptr;
    QTimer* poll_timer_ = nullptr;

    QComboBox* loadout_combo_ = nullptr;
    QLineEdit* name_input_ = nullptr;
    QPushButton* compare_btn_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QScrollArea* stats_area_ = nullptr;
    LoadoutStatsPanel* stats_panel_ = nullptr;
    LoadoutCompareWidget* compare_widget_ = nullptr;

    LoadoutFormKit* kit_ = nullptr;
    LoadoutWeaponTab* weapon_tab_ = nullptr;
    LoadoutAccessoriesTab* accessories_tab_ = nullptr;
    LoadoutArmorTab* armor_tab_ = nullptr;
    LoadoutHealingTab* healing_tab_ = nullptr;
    LoadoutSettingsTab* settings_tab_ = nullptr;
    QLabel* data_note_ = nullptr;

    JobGroup evaluations_{WorkKind::Compute};   // "loadout-eval", waited for before the widgets go
    JobGroup library_jobs_{WorkKind::Service};  // the service calls and "loadout-calc", likewise

    std::jthread fetch_thread_;  // "loadout-fetch"; last, so it is joined before the rest goes
};

}  // namespace quillane
