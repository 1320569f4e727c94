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
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <QStringList>
#include <QWidget>

#include "core/json.h"
#include "loadout/entity_catalog.h"
#include "loadout/loadout_form_rules.h"
#include "loadout/loadout_record.h"
#include "loadout/loadout_stats.h"
#include "ui/shell/shell_page.h"
#include "ui/tools/tool_services.h"

class QCheckBox;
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

namespace quillane {

class FuzzyLineEdit;
class LoadoutCompareWidget;
class LoadoutStatsPanel;
struct StatsDisplay;

inline constexpr int RECALC_DELAY_MS = 300;
inline constexpr int COMPARE_DELAY_MS = 600;
inline constexpr int AUTOSAVE_DELAY_MS = 2000;
inline constexpr int POLL_INTERVAL_MS = 30000;
inline constexpr int LABEL_WIDTH = 100;
inline constexpr int ENHANCER_COLS = 3;
inline constexpr int MAX_SETS = 10;
inline constexpr int LOADOUT_NAME_MAX_LENGTH = 120;

// What the page is handed by the features that build on it; each may be empty.
struct LoadoutHooks {
    // Opens the gear picker of that kind for the field.
    std::function<void(const QString& kind, FuzzyLineEdit* field)> open_picker;
    // Evaluates a record; by default the one shared LoadoutCalculator. Called on "loadout-eval"
    // threads, several at once.
    std::function<loadout::LoadoutStats(const loadout::LoadoutRecord&, const loadout::EntityCatalog&)> evaluate;
    // Announces the loadout marked active for hunts with its figures (GUI thread).
    std::function<void(const loadout::LoadoutRecord&, const loadout::LoadoutStats&)> publish_active;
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
    QCheckBox* armor_individual_box() const { return armor_individual_cb_; }
    QWidget* armor_set_container() const { return armor_set_container_; }
    QWidget* armor_individual_container() const { return armor_individual_container_; }
    QWidget* weapon_enhancer_group() const;
    QWidget* heal_enhancer_group() const;
    QLabel* mining_notice() const { return mining_enhancer_notice_; }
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

    // Marks the record edited and restarts the evaluation and autosave timers (not while the
    // program fills the form).
    void schedule_recalc();

    // The form as a record, and its markups.
    loadout::LoadoutRecord build_loadout_from_ui() const;
    Json collect_all_markup() const;
    // Fills the form from a record without one evaluation per field, then evaluates once. Values
    // of the wrong type count as missing.
    void apply_loadout_to_ui(const Json& record);
    // The record being edited; the loadout library sets it.
    const std::optional<Json>& current_loadout() const { return current_loadout_; }

    // The Accessories tab's lists.
    void add_clothing_by_name(const QString& name);
    void remove_clothing(const QString& name, const QString& slot);
    void add_consumable_by_name(const QString& name);
    void remove_consumable(const QString& name);
    void set_ring(const QString& side, const QString& name);
    void toggle_pet_effect(const QString& key);
    const Json& clothing_items() const { return clothing_items_; }
    const Json& consumable_items() const { return consumable_items_; }
    const std::optional<std::string>& current_pet_effect() const { return current_pet_effect_; }
    QWidget* clothing_list() const { return clothing_list_container_; }
    QWidget* consumable_list() const { return consumable_list_container_; }
    QWidget* pet_effects_area() const { return pet_effects_container_; }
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
    // The figures of a current evaluation were shown.
    void stats_applied();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct GearRow {
        QWidget* row = nullptr;
        FuzzyLineEdit* field = nullptr;
        QToolButton* browse = nullptr;
    };
    struct Loaded;
    struct CalculatorSlot;
    struct EvalThread {
        std::shared_ptr<std::atomic<bool>> done;
        std::jthread thread;
    };
    struct ListRow {
        QWidget* row = nullptr;
        QLabel* name = nullptr;
        QLabel* slot = nullptr;
        QPushButton* remove = nullptr;
    };

    void build_toolbar(QVBoxLayout* layout);
    QWidget* build_weapon_tab();
    QWidget* build_armor_tab();
    QWidget* build_healing_tab();
    QWidget* build_accessories_tab();
    QWidget* build_settings_tab();
    QScrollArea* scrollable_tab(QWidget* content);
    GearRow make_gear_row(QVBoxLayout* layout, const QString& label, const QString& field_name,
                          const QString& placeholder, const std::string& markup_key, bool indent,
                          const QString& picker_kind);
    QDoubleSpinBox* make_markup_spin(QWidget* parent);
    QWidget* make_ammo_mu_row();
    QGroupBox* make_enhancer_group(const std::vector<const char*>& names,
                                   std::map<std::string, QSpinBox*, std::less<>>& spins);
    QToolButton* make_browse_button(const QString& tooltip, const QString& kind, FuzzyLineEdit* field);
    void register_field(const QString& name, FuzzyLineEdit* field);

    void on_weapon_changed(const QString& text);
    void on_scope_changed(const QString& text);
    void on_healing_changed(const QString& text);
    void load_entity_data();
    void populate_fields(std::shared_ptr<Loaded> loaded);
    void apply_healing_chip_rule();
    void on_pet_changed(const QString& text);
    void on_name_changed(const QString& text);
    void refresh_clothing_list();
    void refresh_consumables_list();
    void refresh_pet_effects();
    void fill_list(QWidget* container, std::vector<ListRow>& pool, QLabel*& empty, const QString& empty_text,
                   const std::vector<std::pair<QString, QString>>& entries, bool with_slot,
                   const std::function<void(std::size_t)>& on_remove);
    void on_evaluated(std::uint64_t version, std::shared_ptr<const loadout::LoadoutStats> stats,
                      std::shared_ptr<const StatsDisplay> display, const Json& record);
    void on_compare_toggled();
    void schedule_compare();
    void update_compare();
    void reap_eval_threads();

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
    std::optional<Json> current_loadout_;
    Json loadouts_ = Json::array();
    Json clothing_items_ = Json::array();
    Json consumable_items_ = Json::array();
    std::optional<std::string> current_pet_effect_;
    std::uint64_t calc_version_ = 0;
    int evaluations_applied_ = 0;
    std::shared_ptr<CalculatorSlot> calculator_;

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

    std::map<std::string, FuzzyLineEdit*, std::less<>> fields_;
    std::map<std::string, QToolButton*, std::less<>> browse_buttons_;
    std::map<std::string, QDoubleSpinBox*, std::less<>> markup_spins_;
    std::map<std::string, QWidget*, std::less<>> markup_containers_;
    std::map<std::string, QWidget*, std::less<>> weapon_field_rows_;
    std::map<std::string, QSpinBox*, std::less<>> weapon_enhancers_;
    std::map<std::string, QSpinBox*, std::less<>> armor_enhancers_;
    std::map<std::string, QSpinBox*, std::less<>> heal_enhancers_;
    std::map<std::string, QSpinBox*, std::less<>> skill_inputs_;
    std::map<std::string, QDoubleSpinBox*, std::less<>> bonus_inputs_;
    QGroupBox* weapon_enhancer_group_ = nullptr;
    QGroupBox* heal_enhancer_group_ = nullptr;
    QLabel* mining_enhancer_notice_ = nullptr;
    QCheckBox* armor_individual_cb_ = nullptr;
    QWidget* armor_set_container_ = nullptr;
    QWidget* armor_individual_container_ = nullptr;
    QWidget* pet_effects_container_ = nullptr;
    QWidget* clothing_list_container_ = nullptr;
    QWidget* consumable_list_container_ = nullptr;
    QLabel* pet_hint_ = nullptr;
    QLabel* data_note_ = nullptr;
    QWidget* pet_grid_widget_ = nullptr;
    std::vector<QPushButton*> pet_button_pool_;
    int pet_buttons_shown_ = 0;
    std::vector<ListRow> clothing_rows_;
    std::vector<ListRow> consumable_rows_;
    QLabel* clothing_empty_ = nullptr;
    QLabel* consumable_empty_ = nullptr;

    std::list<EvalThread> eval_threads_;  // "loadout-eval", joined before the widgets go

    std::jthread fetch_thread_;  // "loadout-fetch"; last, so it is joined before the rest goes
};

}  // namespace quillane
