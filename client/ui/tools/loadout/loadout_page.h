#pragma once
// The Loadout Manager of the Tools page: one loadout record at a time edited in five tabs
// (Weapon, Armor, Healing, Accessories, Settings) beside its figures.
//
// The game-data lists the form suggests from and loadouts are evaluated against are fetched once
// on "loadout-fetch", which also builds the suggestion lists and the catalogue, and hands both to
// the GUI thread in one step. The form's rules (which markups, attachment rows and armor fields
// are offered) run on the GUI thread as the user edits. GUI thread only, but for that thread,
// which the page joins when it goes.
#include <functional>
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

signals:
    // The catalogue arrived and the fields have their suggestions.
    void catalogue_ready();

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct GearRow {
        QWidget* row = nullptr;
        FuzzyLineEdit* field = nullptr;
        QToolButton* browse = nullptr;
    };
    struct Loaded;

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
    void on_gear_changed();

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

    QTimer* recalc_timer_ = nullptr;
    QTimer* save_timer_ = nullptr;
    QTimer* compare_timer_ = nullptr;
    QTimer* poll_timer_ = nullptr;

    QComboBox* loadout_combo_ = nullptr;
    QLineEdit* name_input_ = nullptr;
    QPushButton* compare_btn_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QScrollArea* stats_area_ = nullptr;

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

    std::jthread fetch_thread_;  // "loadout-fetch"; last, so it is joined before the rest goes
};

}  // namespace quillane
