/*
 * Runs the loadout form: builds the tabs, fills them from a stored record, turns them back into a
 * record and shows the figures worked out from it. An edit goes through schedule_recalc to a
 * timer, then on_gear_changed builds the record and posts an evaluation to a worker, and
 * on_evaluated shows the result if it is still the newest. The game-data lists are fetched on
 * another thread and handed over in populate_fields, which then loads the library. Workers reach
 * the page through invoke_on_main and a QPointer. While applying_ is set, changes to the form do
 * not count as edits.
 */
#include "ui/tools/loadout/loadout_page.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <mutex>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSizePolicy>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "api/data_client.h"
#include "auth/auth_state.h"
#include "core/config.h"
#include "core/json_field.h"
#include "core/logging.h"
#include "core/main_thread.h"
#include "core/paths.h"
#include "core/payload.h"
#include "core/threads.h"
#include "gui_base/icons.h"
#include "gui_base/theme.h"
#include "loadout/loadout_calculator.h"
#include "loadout/value.h"
#include "loadouts/loadout_records.h"
#include "ui/shell/app_signals.h"
#include "ui/tools/loadout/gear_picker_config.h"
#include "ui/tools/loadout/gear_picker_dialog.h"
#include "ui/tools/loadout/loadout_accessories_tab.h"
#include "ui/tools/loadout/loadout_armor_tab.h"
#include "ui/tools/loadout/loadout_compare_widget.h"
#include "ui/tools/loadout/loadout_display.h"
#include "ui/tools/loadout/loadout_form_kit.h"
#include "ui/tools/loadout/loadout_healing_tab.h"
#include "ui/tools/loadout/loadout_settings_tab.h"
#include "ui/tools/loadout/loadout_stats_panel.h"
#include "ui/tools/loadout/loadout_weapon_tab.h"
#include "ui/widgets/fuzzy_line_edit.h"

namespace quillane {

namespace {

const Logger& loadout_log() { return get_logger("Loadout"); }

// The arguments go through C varargs, so each must match its placeholder: %s needs a const char*
// in UTF-8 and %d an int.
QString loadout_css(const char* format, auto... args) { return QString::asprintf(format, args...); }

QLabel* muted_label(const QString& text, int pixels, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(loadout_css("color: %s; font-size: %dpx;", theme::TEXT_MUTED, pixels));
    return label;
}

// Finds by string_view without making a std::string, which works because the maps compare with
// std::less<>. The mapped type has to be a pointer, as an absent key gives nullptr.
template <class Map>
auto lookup(const Map& map, std::string_view key) -> typename Map::mapped_type {
    auto it = map.find(key);
    return it == map.end() ? nullptr : it->second;
}

const Json& gear_of(const Json& record) { return json_member(record, "Gear"); }

// An empty field is stored as JSON null, not as "", so a record tells "nothing chosen" by the type
// alone.
Json text_or_null(const QString& text) {
    if (text.isEmpty()) return nullptr;
    return text.toStdString();
}

}  // namespace

// The calculator all evaluations share, made on first use.
struct LoadoutPage::CalculatorSlot {
    std::mutex lock;  // guards calculator's creation
    std::unique_ptr<loadout::LoadoutCalculator> calculator;
};

// The lock covers the creation alone; the evaluation itself runs on the returned reference after
// the lock is released. That holds because the pointer is not replaced once set, and each job
// keeps the slot alive through its own shared_ptr. If the constructor throws, the slot stays empty
// and the next call tries again.
const loadout::LoadoutCalculator& LoadoutPage::shared_calculator(CalculatorSlot& slot) {
    std::lock_guard lock(slot.lock);
    if (slot.calculator == nullptr) slot.calculator = std::make_unique<loadout::LoadoutCalculator>();
    return *slot.calculator;
}

// What "loadout-fetch" hands to the GUI thread in one step.
struct LoadoutPage::Loaded {
    std::shared_ptr<const Json> lists;
    std::shared_ptr<const loadout::EntityCatalog> catalog;
    loadout::PreparedNames names;
    std::map<std::string, QStringList, std::less<>> qt_names;  // the same lists, made off the GUI thread
};

// Builds in order of need: timers and library first, then the kit with its hooks, the toolbar, the
// tabs that the kit builds, and the panels. Moving a step up can leave a hook or a connect with a
// pointer that is not set yet.
LoadoutPage::LoadoutPage(const ToolServices& services, LoadoutHooks hooks, QWidget* parent)
    : QWidget(parent), services_(services), hooks_(std::move(hooks)) {
    overamp_mode_ = services_.config.get(&AppConfig::overamp_mode);
    if (overamp_mode_.empty()) overamp_mode_ = "percent";
    active_set_indices_ = {{"Weapon", 0}, {"Armor", 0}, {"Healing", 0}, {"Accessories", 0}};

    // The three single-shot timers gather bursts: start() on a running timer begins its wait
    // again, so the work runs once the changes pause. The poll timer repeats. All belong to the
    // page and are deleted with it.
    auto make_timer = [this](int interval, bool single) {
        auto* timer = new QTimer(this);
        timer->setSingleShot(single);
        timer->setInterval(interval);
        return timer;
    };
    recalc_timer_ = make_timer(RECALC_DELAY_MS, true);
    save_timer_ = make_timer(AUTOSAVE_DELAY_MS, true);
    compare_timer_ = make_timer(COMPARE_DELAY_MS, true);
    poll_timer_ = make_timer(POLL_INTERVAL_MS, false);
    connect(recalc_timer_, &QTimer::timeout, this, [this] { on_gear_changed(); });
    connect(save_timer_, &QTimer::timeout, this, [this] { auto_save(); });
    connect(poll_timer_, &QTimer::timeout, this, [this] { poll_loadouts(); });
    cache_file_ = hooks_.cache_file.empty() ? loadouts_cache_file() : hooks_.cache_file;
    // A library from the hooks comes first, then the program's, then one of the page's own. The
    // program's is wrapped with an empty owner, so the shared_ptr holds the pointer but never
    // deletes it, and the cache path follows that library's file.
    if (hooks_.library) {
        library_ = hooks_.library;
    } else if (services_.loadout_library != nullptr) {
        // The program's library outlives its pages: held, not owned.
        library_ = std::shared_ptr<loadouts::LoadoutLibrary>(std::shared_ptr<void>(), services_.loadout_library);
        cache_file_ = library_->file();
    } else {
        library_ = std::make_shared<loadouts::LoadoutLibrary>(cache_file_, services_.event_bus);
    }
    library_->configure(hooks_.evaluate, [](std::function<void()> task) { invoke_on_main(std::move(task)); });
    {
        // A hunt's enhancers in use change the active loadout's figures: the form is evaluated again.
        QPointer<LoadoutPage> self(this);
        // The library may outlive the page, so the callback holds a QPointer and tests it inside
        // the posted task, on the GUI thread. The id is compared there as well, with the loadout
        // that is current when the task runs; a notice for another loadout does nothing.
        library_->on_enhancers_in_use([self](const std::string& id) {
            invoke_on_main([self, id] {
                if (!self) return;
                const std::optional<Json> current = self->current_loadout();
                if (current && record_id(*current) == id) self->schedule_recalc();
            });
        });
    }
    const LoadoutPrompts defaults = default_loadout_prompts();
    prompts_ = hooks_.prompts;
    // Each prompt is filled in on its own, so a caller may replace one and keep the defaults for
    // the rest.
    if (!prompts_.unsaved) prompts_.unsaved = defaults.unsaved;
    if (!prompts_.use_server) prompts_.use_server = defaults.use_server;
    if (!prompts_.confirm_delete) prompts_.confirm_delete = defaults.confirm_delete;
    if (!prompts_.set_name) prompts_.set_name = defaults.set_name;
    fill_transfer_prompts(prompts_);
    if (services_.app_signals != nullptr) {
        connect(services_.app_signals, &AppSignals::auth_state_changed, this, [this](const Payload& payload) {
            // A payload that carries no AuthState gives a null pointer and is ignored.
            if (const auto* state = payload.get<AuthState>()) on_auth_changed(state->authenticated);
        });
    }
    connect(compare_timer_, &QTimer::timeout, this, [this] { update_compare(); });
    calculator_ = std::make_shared<CalculatorSlot>();
    // The hooks must be complete here, because tabs use them while they are being built: the
    // healing tab's constructor asks for its set bar at once, which runs build_set_bar inside this
    // constructor. Being a child of the page, the kit does not outlive the this that its hooks
    // capture.
    kit_ = new LoadoutFormKit(
        LoadoutFormKit::Hooks{
            .edited = [this] { schedule_recalc(); },
            .markup_text = [this](const std::string& key, const QString& text) { update_markup(key, text); },
            .browse =
                [this](const QString& kind, FuzzyLineEdit* field) {
                    // Without the lists a picker would have no rows, so a press before they arrive
                    // does nothing, whether the picker is the hook's or the page's own.
                    if (!catalogue_loaded()) return;
                    if (hooks_.open_picker) {
                        hooks_.open_picker(kind, field);
                    } else {
                        open_picker(kind, field);
                    }
                },
            .set_bar = [this](const std::string& section) { return build_set_bar(section); },
        },
        this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->setSpacing(6);
    // Comes before the panels because it creates compare_btn_, which is connected further down,
    // and data_note_, which the catalogue fetch writes to.
    build_toolbar(layout);

    tabs_ = new QTabWidget(this);
    weapon_tab_ = new LoadoutWeaponTab(*kit_);
    // Can be connected only after the tab is built: until the kit has registered the field,
    // field() returns nullptr.
    connect(field("weapon"), &QLineEdit::textChanged, this, [this](const QString& text) { on_weapon_changed(text); });
    connect(field("scope"), &QLineEdit::textChanged, this, [this](const QString& text) { on_scope_changed(text); });
    tabs_->addTab(scrollable_tab(weapon_tab_), "Weapon");
    armor_tab_ = new LoadoutArmorTab(*kit_);
    connect(armor_tab_, &LoadoutArmorTab::mode_toggled, this, [this](bool on) { on_armor_mode_toggled(on); });
    tabs_->addTab(scrollable_tab(armor_tab_), "Armor");
    healing_tab_ = new LoadoutHealingTab(*kit_);
    connect(field("heal"), &QLineEdit::textChanged, this, [this](const QString& text) {
        schedule_recalc();
        on_healing_changed(text);
    });
    tabs_->addTab(scrollable_tab(healing_tab_), "Healing");
    // The tab gets a lookup function and not the lists themselves, since these arrive later. Until
    // then the lookup returns nullptr for any name.
    accessories_tab_ = new LoadoutAccessoriesTab(
        *kit_, [this](std::string_view name, std::string_view list_key) { return find_item(name, list_key); });
    connect(field("pet"), &QLineEdit::textChanged, this, [this](const QString& text) { on_pet_changed(text); });
    tabs_->addTab(scrollable_tab(accessories_tab_), "Accessories");
    settings_tab_ = new LoadoutSettingsTab();
    connect(settings_tab_, &LoadoutSettingsTab::edited, this, [this] { schedule_recalc(); });
    tabs_->addTab(scrollable_tab(settings_tab_), "Settings");
    tabs_->setCurrentIndex(0);

    auto* vertical = new QSplitter(Qt::Vertical, this);
    auto* horizontal = new QSplitter(Qt::Horizontal, vertical);
    auto* tab_holder = new QWidget(horizontal);
    auto* tab_layout = new QVBoxLayout(tab_holder);
    tab_layout->setContentsMargins(0, 0, 8, 0);
    tab_layout->addWidget(tabs_);
    stats_area_ = new QScrollArea(horizontal);
    stats_area_->setFrameShape(QFrame::NoFrame);
    stats_area_->setWidgetResizable(true);
    stats_area_->setMinimumWidth(300);
    stats_panel_ = new LoadoutStatsPanel();
    stats_area_->setWidget(stats_panel_);
    horizontal->addWidget(tab_holder);
    horizontal->addWidget(stats_area_);
    horizontal->setSizes({600, 350});
    vertical->addWidget(horizontal);
    compare_widget_ = new LoadoutCompareWidget(vertical, hooks_.evaluate);
    vertical->addWidget(compare_widget_);
    compare_widget_->hide();
    vertical->setSizes({500, 200});
    connect(compare_widget_, &LoadoutCompareWidget::set_switch_requested, this, [this](const Json& indices) {
        // The indices come as JSON, so an entry that is not a whole number, or whose section has
        // no set selector, is skipped. The table is refreshed in either case.
        if (indices.is_object()) {
            for (const auto& [section, index] : indices.items())
                if (index.is_number_integer() && set_combo(section) != nullptr) switch_set(section, index.get<int>());
        }
        update_compare();
    });
    connect(compare_widget_, &LoadoutCompareWidget::set_sections_changed, this, [this] { update_compare(); });
    connect(compare_btn_, &QPushButton::toggled, this, [this] { on_compare_toggled(); });
    layout->addWidget(vertical, 1);

    // Last, because the result fills the fields, the data note and the comparison widget, and all
    // of them must exist by then.
    load_entity_data();
}

// The callback is taken out of the library first, since the library can live on without the page.
// Then the fetch, the evaluations and the library jobs are told to stop. A task already queued for
// the GUI thread finds its QPointer null and does nothing.
LoadoutPage::~LoadoutPage() {
    library_->on_enhancers_in_use({});
    fetch_thread_.request_stop();
    evaluations_.cancel();
    library_jobs_.cancel();
}

void LoadoutPage::build_toolbar(QVBoxLayout* layout) {
    auto* bar = new QHBoxLayout();
    bar->setSpacing(6);
    bar->addWidget(new QLabel("Loadout:", this));
    loadout_combo_ = new QComboBox(this);
    loadout_combo_->setMinimumWidth(250);
    loadout_combo_->setPlaceholderText("No saved loadouts yet");
    loadout_combo_->setToolTip("Your loadouts; \u2605 marks the one hunts use. \"New\" starts one.");
    connect(loadout_combo_, &QComboBox::currentIndexChanged, this,
            [this](int index) { on_loadout_selected(index, true); });
    bar->addWidget(loadout_combo_);
    name_input_ = new QLineEdit(this);
    name_input_->setPlaceholderText("Loadout name");
    name_input_->setMinimumWidth(180);
    name_input_->setMaxLength(LOADOUT_NAME_MAX_LENGTH);
    connect(name_input_, &QLineEdit::textChanged, this, [this](const QString& text) { on_name_changed(text); });
    bar->addWidget(name_input_);
    // The button text is also its key in toolbar_buttons_. The connects below must repeat it
    // exactly, because operator[] on an unknown key would insert a null button and the click would
    // lead nowhere.
    const std::pair<const char*, const char*> actions[] = {
        {"New", "Start a new, empty loadout"},
        {"Refresh", "Load your loadouts from the Quillane service again"},
        {"Set as Active for Hunt", "Hunts count their costs with this loadout"},
    };
    for (const auto& [text, tip] : actions) {
        auto* button = new QPushButton(text, this);
        button->setToolTip(tip);
        toolbar_buttons_[text] = button;
        bar->addWidget(button);
    }
    connect(toolbar_buttons_["New"], &QPushButton::clicked, this, [this] { on_new_loadout(); });
    connect(toolbar_buttons_["Refresh"], &QPushButton::clicked, this, [this] { on_refresh(); });
    connect(toolbar_buttons_["Set as Active for Hunt"], &QPushButton::clicked, this, [this] { on_set_active(); });
    auto* more = new QToolButton(this);
    more->setText("...");
    more->setToolTip("More actions");
    more->setStyleSheet("QToolButton { padding: 6px 8px; letter-spacing: 2px; }");
    auto* menu = new QMenu(more);
    connect(menu->addAction("Clone"), &QAction::triggered, this, [this] { on_clone(); });
    connect(menu->addAction("Import"), &QAction::triggered, this, [this] { on_import(); });
    connect(menu->addAction("Export"), &QAction::triggered, this, [this] { on_export(); });
    connect(menu->addAction("Share"), &QAction::triggered, this, [this] { on_share(); });
    menu->addSeparator();
    connect(menu->addAction(svg_icon(icons::TRASH, theme::ERROR, 16), "Delete"), &QAction::triggered, this,
            [this] { on_delete(); });
    // Opens the menu at the button's lower left corner. popup() returns at once, so the click
    // handler does not wait for a choice.
    connect(more, &QToolButton::clicked, this,
            [more, menu] { menu->popup(more->mapToGlobal(QPoint(0, more->height()))); });
    bar->addWidget(more);
    compare_btn_ = new QPushButton("Compare", this);
    compare_btn_->setCheckable(true);
    bar->addWidget(compare_btn_);
    bar->addStretch(1);
    layout->addLayout(bar);
    // Says whether the game-data lists behind the suggestions are there.
    data_note_ = muted_label("Loading game data\u2026", 11, this);
    data_note_->setObjectName("loadoutDataNote");
    data_note_->setWordWrap(true);
    layout->addWidget(data_note_);
}

// The scroll area is made without a parent: addTab gives it one, and setWidget makes it the owner
// of the content. A caller that does not add the result to a parent has to delete it.
QScrollArea* LoadoutPage::scrollable_tab(QWidget* content) {
    auto* scroll = new QScrollArea();
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet("QScrollArea { background: transparent; }");
    scroll->setWidget(content);
    return scroll;
}

// --- Accessors --------------------------------------------------------------------------------

FuzzyLineEdit* LoadoutPage::field(std::string_view name) const { return lookup(kit_->fields, name); }
// Markup keys and field names are two separate sets of names: the amplifier's markup is
// "Amplifier" while its field is "amp". An unknown key gives nullptr in these lookups.
QDoubleSpinBox* LoadoutPage::markup_spin(std::string_view key) const { return lookup(kit_->markup_spins, key); }
QWidget* LoadoutPage::markup_container(std::string_view key) const { return lookup(kit_->markup_containers, key); }
QWidget* LoadoutPage::weapon_row(std::string_view key) const { return weapon_tab_->row(key); }
QSpinBox* LoadoutPage::weapon_enhancer(std::string_view name) const { return weapon_tab_->enhancer(name); }
QSpinBox* LoadoutPage::armor_enhancer(std::string_view name) const { return armor_tab_->enhancer(name); }
QSpinBox* LoadoutPage::heal_enhancer(std::string_view name) const { return healing_tab_->enhancer(name); }
QSpinBox* LoadoutPage::skill_input(std::string_view key) const { return settings_tab_->skill_input(key); }
QDoubleSpinBox* LoadoutPage::bonus_input(std::string_view key) const { return settings_tab_->bonus_input(key); }
QWidget* LoadoutPage::weapon_enhancer_group() const { return weapon_tab_->enhancer_group(); }
QLabel* LoadoutPage::mining_notice() const { return weapon_tab_->mining_notice(); }
QCheckBox* LoadoutPage::armor_individual_box() const { return armor_tab_->individual_box(); }
QWidget* LoadoutPage::armor_set_container() const { return armor_tab_->set_container(); }
QWidget* LoadoutPage::armor_individual_container() const { return armor_tab_->individual_container(); }
QWidget* LoadoutPage::heal_enhancer_group() const { return healing_tab_->enhancer_group(); }
// Keyed by the name of the field the button stands beside, not by the kind of picker it opens.
QToolButton* LoadoutPage::browse_button(std::string_view field_name) const {
    return lookup(kit_->browse_buttons, field_name);
}

// --- Rules ------------------------------------------------------------------------------------

void LoadoutPage::schedule_recalc() {
    // Filling the form from a record changes many widgets; without this test that would mark the
    // record as edited and start a save of what was just loaded.
    if (applying_) return;
    dirty_ = true;
    ++scheduled_recalcs_;
    // Both timers start again with each edit, so a run of quick changes leads to one evaluation
    // and one save after the last of them.
    recalc_timer_->start();
    save_timer_->start();
}

// Shows the markup of a gear row when the name in its field is a limited item and the row itself
// is shown, and hides it otherwise. Callers must settle the row's visibility first, because it is
// read here.
void LoadoutPage::update_markup(const std::string& key, const QString& text) {
    QDoubleSpinBox* spin = markup_spin(key);
    QWidget* container = markup_container(key);
    // The ammo markup belongs to no gear name: its row follows the weapon field and is shown or
    // hidden in update_weapon_fields.
    if (spin == nullptr || container == nullptr || key == "Ammo") return;
    const QString name = text.trimmed();
    const bool limited = loadout::is_limited_name(name.toStdString());
    QWidget* row = weapon_row(key);
    // isHidden() asks whether the row itself was hidden. isVisible() would also be false while
    // another tab is in front, and the markup would vanish for no reason. Keys without a weapon
    // row count as shown.
    const bool row_shown = row == nullptr || !row->isHidden();
    if (!name.isEmpty() && row_shown && limited) {
        container->show();
        spin->setEnabled(true);
        return;
    }
    container->hide();
    // A name that is not limited goes back to 100, so a markup of 130 typed for an earlier item
    // does not carry over. A limited name whose row is hidden keeps its value.
    if (!limited) spin->setValue(100);
}

// Returns nullptr before the lists have arrived as well as for an unknown name. Treat the result
// as valid only while lists_ stays the same; copy the item to keep it longer.
const Json* LoadoutPage::find_item(std::string_view name, std::string_view list_key) const {
    if (lists_ == nullptr) return nullptr;
    return loadout::find_item(json_member(*lists_, list_key), name);
}

const Json* LoadoutPage::get_weapon_item() const {
    const QString name = field("weapon")->current_value();
    if (name.isEmpty()) return nullptr;
    return find_item(name.toStdString(), "weapons");
}

// Decides which weapon rows are shown from the item's Class, Type and Category. A name the lists
// do not know has no properties: the sight, absorber and matrix rows are hidden, the implant row
// stays, and the ammo markup still shows because it depends on the text alone. A Ranged weapon of
// Category "Hanging" keeps the absorber row but loses the three sight rows.
void LoadoutPage::update_weapon_fields() {
    const QString weapon_text = field("weapon")->current_value();
    const Json* weapon = weapon_text.isEmpty() ? nullptr : find_item(weapon_text.toStdString(), "weapons");
    auto property = [&](std::string_view key) {
        if (weapon == nullptr) return std::string();
        return json_field<std::string>(json_member(*weapon, "Properties"), key).value_or(std::string());
    };
    const std::string weapon_class = property("Class");
    const std::string type = property("Type");
    const std::string category = property("Category");
    const bool mining = type.starts_with("Mining Laser");
    const bool attached = category == "Mounted" || category == "Hanging";
    const bool ranged = weapon_class == "Ranged";

    markup_container("Ammo")->setVisible(!weapon_text.isEmpty());
    for (const char* key : {"Scope", "ScopeSight", "Sight"}) weapon_row(key)->setVisible(ranged && !attached);
    weapon_row("Absorber")->setVisible(ranged && !mining);
    weapon_row("Matrix")->setVisible(weapon_class == "Melee");
    weapon_row("Implant")->setVisible(!mining);
    weapon_tab_->show_mining(mining);
    // The attachments are cleared with their signals blocked, so that this does not set off the
    // handlers of each field in turn, such as on_scope_changed.
    if (mining) {
        for (const char* name : {"absorber", "implant", "scope", "scope_sight", "sight", "matrix"}) {
            FuzzyLineEdit* edit = field(name);
            const QSignalBlocker block(edit);
            edit->clear_selection();
        }
    }
    // After the rows are settled, because update_markup looks at whether the key's row is hidden.
    update_markup("Weapon", weapon_text);
    update_markup("Amplifier", field("amp")->text());
}

void LoadoutPage::on_weapon_changed(const QString&) {
    // apply_loadout_to_ui calls update_weapon_fields itself once all fields hold their new values;
    // running it halfway would judge a mixture of two loadouts.
    if (applying_) return;
    update_weapon_fields();
    update_loadout_combo_label();
}

// The second sight sits on the scope, so without a scope its field is disabled and emptied.
// build_loadout_from_ui keeps the same rule when it writes the record.
void LoadoutPage::on_scope_changed(const QString& text) {
    FuzzyLineEdit* sight = field("scope_sight");
    const bool has_scope = !text.trimmed().isEmpty();
    sight->setEnabled(has_scope);
    if (!has_scope) sight->clear_selection();
}

// Without a name the healing field is asked. A chip is a name found in the medical_chips list, so
// the answer is false for everything until the lists are loaded.
bool LoadoutPage::is_healing_chip(const std::optional<QString>& name) const {
    const QString text = name ? name->trimmed() : field("heal")->current_value();
    return !text.isEmpty() && find_item(text.toStdString(), "medical_chips") != nullptr;
}

void LoadoutPage::on_healing_changed(const QString&) {
    if (applying_) return;
    apply_healing_chip_rule();
}

void LoadoutPage::apply_healing_chip_rule() { healing_tab_->set_chip_chosen(is_healing_chip()); }

// Turning individual mode on starts the slots from the chosen set, each with the set's plate; with
// no set chosen the slots stay as they are. Turning it off clears the slots, so single pieces
// picked by hand are lost, while the set and plate fields keep their values.
void LoadoutPage::on_armor_mode_toggled(bool individual) {
    armor_tab_->show_mode(individual);
    if (individual) {
        const QString set_name = field("armor_set")->current_value();
        if (!set_name.isEmpty()) populate_slots_from_set(set_name.toStdString(), field("plate")->current_value());
    } else {
        for (std::string_view slot : loadout::ARMOR_SLOTS) {
            field("armor_" + std::string(slot))->clear_selection();
            field("plate_" + std::string(slot))->clear_selection();
        }
    }
    schedule_recalc();
}

std::map<std::string, std::string, std::less<>> LoadoutPage::resolve_set_slots(const std::string& set_name) const {
    if (lists_ == nullptr) return {};
    return loadout::resolve_set_slots(json_member(*lists_, "armor_sets"), json_member(*lists_, "armors"), set_name);
}

// Writes each armor slot, including those the set has no piece for: such a slot gets an empty
// piece and no plate, so nothing of an earlier choice remains.
void LoadoutPage::populate_slots_from_set(const std::string& set_name, const QString& plating) {
    const auto pieces = resolve_set_slots(set_name);
    for (std::string_view slot_view : loadout::ARMOR_SLOTS) {
        const std::string slot(slot_view);
        auto it = pieces.find(slot);
        const QString piece = it == pieces.end() ? QString() : QString::fromStdString(it->second);
        field("armor_" + slot)->set_value(piece);
        field("plate_" + slot)->set_value(piece.isEmpty() ? QString() : plating);
    }
}

// Writes Name and Plate for each slot in both modes, so a reader can take the pieces from the
// slots without resolving the set again. SetName and PlateName are written in individual mode too.
Json LoadoutPage::build_armor_data() const {
    const Json set_name = text_or_null(field("armor_set")->current_value());
    const Json plate_name = text_or_null(field("plate")->current_value());
    // A scratch draft that carries the tab's mode and enhancer counts; the rest of it is not used.
    loadout::LoadoutDraft shown;
    armor_tab_->write_draft(shown);
    const bool individual = shown.armor.manage_individual;
    Json armor = Json::object();
    armor["SetName"] = set_name;
    armor["PlateName"] = plate_name;
    armor["ManageIndividual"] = individual;
    Json enhancers = Json::object();
    for (std::size_t i = 0; i < loadout::ARMOR_ENHANCERS.size(); ++i)
        enhancers[std::string(loadout::ARMOR_ENHANCERS[i])] = shown.armor.enhancers[i];
    armor["Enhancers"] = std::move(enhancers);
    std::map<std::string, std::string, std::less<>> pieces;
    // Left empty in individual mode or without a set, and the slots below then come from the
    // fields or become null.
    if (!individual && set_name.is_string()) pieces = resolve_set_slots(set_name.get<std::string>());
    for (std::string_view slot_view : loadout::ARMOR_SLOTS) {
        const std::string slot(slot_view);
        Json entry = Json::object();
        if (individual) {
            entry["Name"] = text_or_null(field("armor_" + slot)->current_value());
            const Json plate = text_or_null(field("plate_" + slot)->current_value());
            entry["Plate"] = plate.is_null() ? Json(nullptr) : Json{{"Name", plate}};
        } else {
            auto it = pieces.find(slot);
            const bool has_piece = it != pieces.end() && !it->second.empty();
            entry["Name"] = has_piece ? Json(it->second) : Json(nullptr);
            // A plate needs a piece to sit on. With plate P chosen and a set lacking this slot,
            // the entry is Name null and Plate null; with a piece it is {"Name": P}.
            entry["Plate"] = has_piece && !plate_name.is_null() ? Json{{"Name", plate_name}} : Json(nullptr);
        }
        armor[slot] = std::move(entry);
    }
    return armor;
}

void LoadoutPage::open_picker(const QString& kind, FuzzyLineEdit* field) {
    // One picker at a time: a further press brings the open one to the front, even if it was for
    // another field.
    if (active_picker_) {
        active_picker_->raise();
        active_picker_->activateWindow();
        return;
    }
    if (!catalogue_loaded() || field == nullptr) return;
    const std::string which = kind.toStdString();
    // Rows come from the weapon chosen now; the amplifier picker's controls recompute them with it.
    const Json* chosen = get_weapon_item();
    // A copy and not a pointer into the lists, because the rebuild function below holds it for as
    // long as the picker is open.
    const std::optional<Json> weapon = chosen != nullptr ? std::optional<Json>(*chosen) : std::nullopt;
    // The last argument is the "Hide overcapped" choice; false matches the unticked box made
    // below. A kind with no configuration gives nothing, and no dialog opens.
    std::optional<PickerConfig> config =
        build_picker_config(which, *lists_, weapon ? &*weapon : nullptr, overamp_mode_, false);
    if (!config) return;
    QWidget* header = nullptr;
    QCheckBox* hide = nullptr;
    QPushButton* mode = nullptr;
    if (config->amplifier) {
        header = new QWidget();
        auto* row = new QHBoxLayout(header);
        row->setContentsMargins(0, 0, 0, 0);
        hide = new QCheckBox("Hide overcapped", header);
        hide->setObjectName("hideOvercapped");
        // The text begins with the unit a click switches to: in delta mode the % sign comes first.
        mode = new QPushButton(
            overamp_mode_ == "delta" ? QString::fromUtf8("% / \u0394") : QString::fromUtf8("\u0394 / %"), header);
        mode->setObjectName("overampToggle");
        mode->setFixedHeight(22);
        mode->setToolTip(QString::fromUtf8("Toggle between % and \u0394 overamp display"));
        row->addWidget(hide);
        row->addWidget(mode);
    }
    auto* dialog = new GearPickerDialog(
        QString::fromStdString(config->title), config->columns, config->rows, this,
        config->amplifier ? GearPickerDialog::RowClass(amp_row_class) : GearPickerDialog::RowClass(), header);
    // The dialog deletes itself when closed, which is why the functions below hold it through a
    // QPointer and test it first.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (config->amplifier) {
        QPointer<GearPickerDialog> picker(dialog);
        auto rebuild = [this, picker, weapon, hide] {
            if (!picker) return;
            const auto fresh = build_picker_config("amplifier", *lists_, weapon ? &*weapon : nullptr, overamp_mode_,
                                                   hide->isChecked());
            if (fresh) picker->refresh_rows(fresh->rows);
        };
        connect(hide, &QCheckBox::toggled, dialog, rebuild);
        connect(mode, &QPushButton::clicked, dialog, [this, picker, mode, rebuild] {
            // The new mode is stored before anything is built from it. The columns are replaced
            // before the rows, so that the rows meet the headings they were made for.
            overamp_mode_ = overamp_mode_ == "delta" ? "percent" : "delta";
            save_overamp_mode();
            mode->setText(overamp_mode_ == "delta" ? QString::fromUtf8("% / \u0394") : QString::fromUtf8("\u0394 / %"));
            if (!picker) return;
            // Only the columns of this result are used, so no weapon is passed; the rows come from
            // rebuild, which takes the weapon and the tick box into account.
            const auto fresh = build_picker_config("amplifier", *lists_, nullptr, overamp_mode_, false);
            if (fresh) picker->update_columns(fresh->columns);
            rebuild();
        });
    }
    connect(dialog, &GearPickerDialog::item_selected, this, [this, field, which](const QString& name) {
        field->set_value(name);
        // A ring is stored as a clothing entry with a side, not as a field of its own. Setting the
        // field alone shows the name; set_ring passes the choice to the accessories tab, whose
        // clothing items go into the record.
        if (which == "ring_left") set_ring("Left", name);
        if (which == "ring_right") set_ring("Right", name);
    });
    // Cleared on finish, however the dialog was closed, so that the next press opens a new picker.
    connect(dialog, &QDialog::finished, this, [this] { active_picker_ = nullptr; });
    active_picker_ = dialog;
    // open() does not wait: the method returns while the dialog is up, and the choice arrives
    // later through item_selected. Window modality keeps the form from being edited meanwhile.
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
}

void LoadoutPage::save_overamp_mode() { services_.config.set(&AppConfig::overamp_mode, overamp_mode_); }

// --- Catalogue --------------------------------------------------------------------------------

void LoadoutPage::load_entity_data() {
    DataClient* client = services_.data_client;
    QPointer<LoadoutPage> self(this);
    // The thread takes the client pointer and a QPointer by value and does not touch the page
    // itself; self is tested and used in tasks posted to the GUI thread.
    fetch_thread_ = start_jthread("loadout-fetch", [client, self](std::stop_token stop) {
        auto loaded = std::make_shared<Loaded>();
        Json lists = Json::object();
        const std::size_t total = std::size(loadout::CATALOGUE_LISTS);
        std::size_t tried = 0;
        bool failed = false;
        for (const loadout::CatalogueList& entry : loadout::CATALOGUE_LISTS) {
            // Looked at before each list, so that closing the page waits for one request at most
            // and not for the rest of the lists.
            if (stop.stop_requested()) return;
            JsonPtr list = client != nullptr ? client->get_list(entry.getter) : nullptr;
            // Each key gets an array whatever came back, so later code can look up any list
            // without testing for it.
            lists[std::string(entry.key)] = list != nullptr && list->is_array() ? *list : Json::array();
            ++tried;
            // A list the service did not give comes back empty.
            failed = failed || list == nullptr || !list->is_array() || list->empty();
            // Offline each list waits for its own failure: the note says so as it goes, rather
            // than "Loading" for minutes.
            if (failed && tried < total) {
                // Once one list has failed, each later one moves the count on: with 5 lists and
                // the second failing, the note shows 2, 3 and 4 of 5. The last step is left out,
                // because populate_fields then sets the final note.
                invoke_on_main([self, tried, total] {
                    if (self) self->show_data_progress(tried, total);
                });
            }
        }
        loaded->names = loadout::build_prepared_names(lists);
        for (const auto& [key, names] : loaded->names) {
            QStringList& out = loaded->qt_names[key];
            out.reserve(static_cast<qsizetype>(names.size()));
            for (const std::string& name : names) out.push_back(QString::fromStdString(name));
        }
        // The catalog is made from the lists before the next line moves them away; the two lines
        // cannot change places.
        loaded->catalog = std::make_shared<const loadout::EntityCatalog>(lists);
        loaded->lists = std::make_shared<const Json>(std::move(lists));
        if (stop.stop_requested()) return;
        invoke_on_main([self, loaded] {
            if (self) self->populate_fields(loaded);
        });
    });
}

void LoadoutPage::show_data_progress(std::size_t tried, std::size_t total) {
    data_note_->setText(QString("Loading game data\u2026 the data service has not answered (%1 of %2 lists tried), so "
                                "the fields offer no suggestions yet.")
                            .arg(tried)
                            .arg(total));
    data_note_->show();
}

// Takes over what the fetch thread made, on the GUI thread: first the lists, then the suggestions,
// then whatever depends on looking items up. The browse buttons are enabled even if the lists came
// back empty.
void LoadoutPage::populate_fields(std::shared_ptr<Loaded> loaded) {
    lists_ = loaded->lists;
    catalog_ = loaded->catalog;
    prepared_names_ = std::move(loaded->names);
    // Returns a reference, so a missing key needs an object that outlives the call: the static
    // empty list.
    auto names = [&](std::string_view key) -> const QStringList& {
        static const QStringList NONE;
        auto it = loaded->qt_names.find(key);
        return it == loaded->qt_names.end() ? NONE : it->second;
    };
    const std::pair<const char*, const char*> table[] = {
        {"weapon", "weapons"},
        {"amp", "amplifiers"},
        {"matrix", "matrices"},
        {"scope", "scopes"},
        {"scope_sight", "sights"},
        {"sight", "sights"},
        {"absorber", "absorbers"},
        {"implant", "implants"},
        {"armor_set", "armor_sets"},
        {"plate", "plates"},
        {"heal", "heals"},
        {"pet", "pets"},
        {"left_ring", "rings_left"},
        {"right_ring", "rings_right"},
        {"clothing_search", "clothing"},
        {"consumable_search", "consumables"},
    };
    // Each pair is a field and the list it suggests from. Both sight fields draw on the same
    // "sights" list.
    for (auto [field_name, key] : table) field(field_name)->set_items(names(key));
    for (std::string_view slot_view : loadout::ARMOR_SLOTS) {
        const std::string slot(slot_view);
        // Armor suggestions are split by slot, so a slot offers its own pieces, while all slots
        // share the one list of plates.
        field("armor_" + slot)->set_items(names("armors_" + slot));
        field("plate_" + slot)->set_items(names("plates"));
    }
    for (auto& [name, button] : kit_->browse_buttons) button->setEnabled(true);
    // The weapon rows follow the weapon once its class is known.
    update_weapon_fields();
    compare_widget_->set_entity_data(catalog_);
    // Iterates over the values of the lists object. One list with entries is enough to hide the
    // note, even if others came back empty.
    const bool any = std::any_of(lists_->begin(), lists_->end(), [](const Json& list) { return !list.empty(); });
    data_note_->setText(
        "The game-data lists could not be loaded (the data service is not reachable), so the fields "
        "offer no suggestions and the figures know no items. Start the program again to retry.");
    data_note_->setVisible(!any);
    emit catalogue_ready();
    // Comes last because showing a record looks items up: the weapon rows need the weapon's class
    // and the chip rule needs the medical chips. Without the lists both would take each name for
    // unknown.
    load_library();
}

// --- Form and record ----------------------------------------------------------------------------

namespace {

// Reads a stored record, counting values of the wrong type as missing and noting that it met one.
class RecordReader {
public:
    // A missing or null member is normal and returned as it is; any other type is noted and
    // replaced by a null value. The result can be handed straight to the next read, so a broken
    // branch yields empty values all the way down.
    const Json& object(const Json& parent, std::string_view key) {
        const Json& value = json_member(parent, key);
        if (value.is_null() || value.is_object()) return value;
        wrong_ = true;
        return NONE;
    }
    QString text(const Json& parent, std::string_view key) {
        const Json& value = json_member(parent, key);
        if (value.is_string()) return QString::fromStdString(value.get<std::string>());
        if (!value.is_null()) wrong_ = true;
        return QString();
    }
    // {Name} or, where a bare text is allowed, the text itself.
    QString name(const Json& parent, std::string_view key, bool bare_text = false) {
        // With bare_text set, "X" and {"Name": "X"} both read as X. Without it, a bare text counts
        // as a wrong type.
        const Json& value = json_member(parent, key);
        if (bare_text && value.is_string()) return QString::fromStdString(value.get<std::string>());
        return text(object(parent, key), "Name");
    }
    // Text is not converted: a markup stored as "105" counts as wrong and gives the fallback.
    double number(const Json& parent, std::string_view key, double fallback) {
        const Json& value = json_member(parent, key);
        if (value.is_number()) return value.get<double>();
        if (!value.is_null()) wrong_ = true;
        return fallback;
    }
    bool flag(const Json& parent, std::string_view key) {
        const Json& value = json_member(parent, key);
        if (value.is_boolean()) return value.get<bool>();
        if (!value.is_null()) wrong_ = true;
        return false;
    }
    const Json& list(const Json& parent, std::string_view key) {
        const Json& value = json_member(parent, key);
        if (value.is_array()) return value;
        if (!value.is_null()) wrong_ = true;
        return EMPTY;
    }
    void wrong() { wrong_ = true; }
    bool met_wrong() const { return wrong_; }

private:
    // Static, so the references handed out stay valid after the reader is gone.
    static inline const Json NONE;
    static inline const Json EMPTY = Json::array();
    bool wrong_ = false;
};

// 101.237 becomes 10123.7, is rounded to 10124 and returned as 101.24. In the default rounding
// mode an exact half goes to the even neighbour.
double two_decimals(double value) { return std::nearbyint(value * 100) / 100; }

// The markups stored directly under "Markup"; those of single armor slots lie one level deeper,
// under "Armors" and "Plates". Each key needs a spin registered in the kit, because at() throws
// for one that is missing.
constexpr std::array<const char*, 12> FLAT_MARKUPS = {"Weapon",  "Ammo",       "Amplifier", "Scope",
                                                      "Sight",   "ScopeSight", "Absorber",  "Matrix",
                                                      "Implant", "ArmorSet",   "PlateSet",  "HealingTool"};

}  // namespace

// Takes the value of each spin, shown or not, so a hidden markup is stored as well.
Json LoadoutPage::collect_all_markup() const {
    Json markup = Json::object();
    for (const char* key : FLAT_MARKUPS) markup[key] = two_decimals(kit_->markup_spins.at(key)->value());
    Json armors = Json::object();
    Json plates = Json::object();
    for (std::string_view slot_view : loadout::ARMOR_SLOTS) {
        const std::string slot(slot_view);
        armors[slot] = two_decimals(kit_->markup_spins.at("Armor_" + slot)->value());
        plates[slot] = two_decimals(kit_->markup_spins.at("Plate_" + slot)->value());
    }
    markup["Armors"] = std::move(armors);
    markup["Plates"] = std::move(plates);
    return markup;
}

// Turns the form into a complete record. The figures, the gear and the markups come from the
// widgets; the Id and the Sets are copied from the current stored record, because the form does
// not hold them. The method changes nothing on the page, so it can be called at any time after the
// tabs are built.
loadout::LoadoutRecord LoadoutPage::build_loadout_from_ui() const {
    auto value = [this](const char* name) { return text_or_null(field(name)->current_value()); };
    auto named = [&](const char* name) { return Json{{"Name", value(name)}}; };
    Json record = Json::object();
    const std::optional<Json> current = current_loadout();
    // Null when no loadout is current; is_client_only then counts the record as one the server
    // does not have.
    record["Id"] = current ? json_member(*current, "Id") : Json(nullptr);
    const QString name = name_input_->text().trimmed();
    record["Name"] = name.isEmpty() ? std::string("New Loadout") : name.toStdString();
    // The values the tabs hold; the record's shape is written here.
    loadout::LoadoutDraft shown;
    settings_tab_->write_draft(shown);
    Json properties = Json::object();
    // The draft's arrays run parallel to the key lists, here and in the loops below: entry i of
    // the values belongs to key i.
    for (std::size_t i = 0; i < loadout::BONUS_KEYS.size(); ++i)
        properties[std::string(loadout::BONUS_KEYS[i])] = two_decimals(shown.bonuses[i]);
    record["Properties"] = std::move(properties);

    Json weapon = Json::object();
    weapon["Name"] = value("weapon");
    weapon["Amplifier"] = named("amp");
    weapon["Absorber"] = named("absorber");
    const Json scope = value("scope");
    // The sight is written as null when there is no scope, whatever its field may still hold.
    weapon["Scope"] = {{"Name", scope}, {"Sight", {{"Name", scope.is_null() ? Json(nullptr) : value("scope_sight")}}}};
    weapon["Sight"] = named("sight");
    weapon["Matrix"] = named("matrix");
    weapon["Implant"] = named("implant");
    Json weapon_enhancers = Json::object();
    weapon_tab_->write_draft(shown);
    for (std::size_t i = 0; i < loadout::WEAPON_ENHANCERS.size(); ++i)
        weapon_enhancers[std::string(loadout::WEAPON_ENHANCERS[i])] = shown.weapon.enhancers[i];
    weapon["Enhancers"] = std::move(weapon_enhancers);

    healing_tab_->write_draft(shown);
    Json healing_enhancers = Json::object();
    for (std::size_t i = 0; i < loadout::HEALING_ENHANCERS.size(); ++i)
        healing_enhancers[std::string(loadout::HEALING_ENHANCERS[i])] = shown.healing.enhancers[i];
    Json gear = Json::object();
    gear["Weapon"] = std::move(weapon);
    gear["Armor"] = build_armor_data();
    gear["Healing"] = {{"Name", value("heal")}, {"Enhancers", std::move(healing_enhancers)}};
    gear["Clothing"] = accessories_tab_->clothing_items();
    gear["Consumables"] = accessories_tab_->consumable_items();
    gear["Pet"] = {{"Name", value("pet")},
                   {"Effect", current_pet_effect() ? Json(*current_pet_effect()) : Json(nullptr)}};
    record["Gear"] = std::move(gear);

    // Points into current, the local copy, which lives until the method ends. Anything but an
    // object is replaced by four empty lists.
    const Json* sets = current ? &json_member(*current, "Sets") : nullptr;
    record["Sets"] = sets != nullptr && sets->is_object() ? *sets
                                                          : Json{{"Weapon", Json::array()},
                                                                 {"Armor", Json::array()},
                                                                 {"Healing", Json::array()},
                                                                 {"Accessories", Json::array()}};
    Json skill = Json::object();
    for (std::size_t i = 0; i < loadout::SKILL_KEYS.size(); ++i)
        skill[std::string(loadout::SKILL_KEYS[i])] = static_cast<int>(shown.skills[i]);
    record["Skill"] = std::move(skill);
    record["Markup"] = collect_all_markup();
    return record;
}

// Fills the form from a record and evaluates it. The fields are set first with their signals
// blocked, then the accessories and set bars, and last the rules that depend on several fields at
// once. Values of the wrong type are read as missing, so a damaged record still loads. The form
// counts as unedited afterwards.
void LoadoutPage::apply_loadout_to_ui(const Json& record) {
    applying_ = true;
    setUpdatesEnabled(false);
    RecordReader read;
    if (!record.is_object()) read.wrong();
    Json clothing = Json::array();
    Json consumables = Json::array();
    std::optional<std::string> pet_effect;
    {
        // The blockers last until the end of this scope. Later steps may send signals again, and
        // for those applying_ keeps schedule_recalc from taking them as edits.
        std::vector<std::unique_ptr<QSignalBlocker>> blocks;
        auto block = [&](QObject* object) { blocks.push_back(std::make_unique<QSignalBlocker>(object)); };
        for (auto& [name, edit] : kit_->fields) block(edit);
        block(name_input_);
        for (auto& [name, spin] : kit_->markup_spins) block(spin);

        const QString name = read.text(record, "Name");
        // The reverse of build_loadout_from_ui, which writes "New Loadout" for an empty name: the
        // input shows its placeholder instead of that text.
        name_input_->setText(name == "New Loadout" ? QString() : name);

        const Json& gear = read.object(record, "Gear");
        const Json& weapon = read.object(gear, "Weapon");
        field("weapon")->set_value(read.text(weapon, "Name"));
        field("amp")->set_value(read.name(weapon, "Amplifier"));
        field("absorber")->set_value(read.name(weapon, "Absorber"));
        const Json& scope = read.object(weapon, "Scope");
        field("scope")->set_value(read.text(scope, "Name"));
        field("scope_sight")->set_value(read.name(scope, "Sight"));
        // on_scope_changed does not run while the signals are blocked, so its rule is applied by
        // hand.
        field("scope_sight")->setEnabled(!field("scope")->current_value().isEmpty());
        field("sight")->set_value(read.name(weapon, "Sight"));
        field("matrix")->set_value(read.name(weapon, "Matrix"));
        field("implant")->set_value(read.name(weapon, "Implant"));

        const Json& armor = read.object(gear, "Armor");
        field("armor_set")->set_value(read.text(armor, "SetName"));
        field("plate")->set_value(read.text(armor, "PlateName"));
        for (std::string_view slot_view : loadout::ARMOR_SLOTS) {
            const std::string slot(slot_view);
            const Json& piece = read.object(armor, slot);
            field("armor_" + slot)->set_value(read.text(piece, "Name"));
            // Here a plate may be stored as a bare name or as an object with a Name.
            field("plate_" + slot)->set_value(read.name(piece, "Plate", true));
        }

        const Json& healing = read.object(gear, "Healing");
        field("heal")->set_value(read.text(healing, "Name"));
        loadout::DraftReading reading;
        const loadout::LoadoutDraft draft = loadout::LoadoutDraft::from_record(record, &reading);
        if (reading.wrong) read.wrong();
        weapon_tab_->show_draft(draft);
        armor_tab_->show_draft(draft);
        healing_tab_->show_draft(draft);
        settings_tab_->show_draft(draft);
        const Json& markup = read.object(record, "Markup");
        // A markup that is missing becomes 100, so no value of the loadout shown before is left in
        // a spin.
        for (const char* key : FLAT_MARKUPS) kit_->markup_spins.at(key)->setValue(read.number(markup, key, 100));
        const Json& armors = read.object(markup, "Armors");
        const Json& plates = read.object(markup, "Plates");
        for (std::string_view slot_view : loadout::ARMOR_SLOTS) {
            const std::string slot(slot_view);
            kit_->markup_spins.at("Armor_" + slot)->setValue(read.number(armors, slot, 100));
            kit_->markup_spins.at("Plate_" + slot)->setValue(read.number(plates, slot, 100));
        }

        clothing = Json::array();
        for (const Json& entry : read.list(gear, "Clothing")) {
            // Entries without a text Name are dropped and noted. The ring search below relies on
            // this, as it reads Name without a test.
            if (entry.is_object() && json_member(entry, "Name").is_string()) {
                clothing.push_back(entry);
            } else {
                read.wrong();
            }
        }
        consumables = Json::array();
        for (const Json& entry : read.list(gear, "Consumables")) {
            // A consumable stored as a bare name "X" is turned into {"Name": "X"}, so the tab gets
            // one shape.
            if (entry.is_string()) {
                consumables.push_back(Json{{"Name", entry}});
            } else if (entry.is_object() && json_member(entry, "Name").is_string()) {
                consumables.push_back(entry);
            } else {
                read.wrong();
            }
        }
        const Json& pet = read.object(gear, "Pet");
        field("pet")->set_value(read.text(pet, "Name"));
        const QString effect = read.text(pet, "Effect");
        pet_effect = effect.isEmpty() ? std::nullopt : std::optional(effect.toStdString());

        // The first ring entry with the matching side fills the field. With none found the name
        // stays empty, which clears a ring left from the loadout shown before.
        for (const char* side : {"Left", "Right"}) {
            QString ring;
            for (const Json& entry : clothing) {
                if (loadout::is_ring_slot(json_field<std::string>(entry, "Slot").value_or("")) &&
                    json_field<std::string>(entry, "Side") == std::optional<std::string>(side)) {
                    ring = QString::fromStdString(entry["Name"].get<std::string>());
                    break;
                }
            }
            field(std::string_view(side) == "Left" ? "left_ring" : "right_ring")->set_value(ring);
        }
    }
    // Must follow the ring search, since the lists are moved away here.
    accessories_tab_->show_items(std::move(clothing), std::move(consumables), std::move(pet_effect));

    const Json& sets = read.object(record, "Sets");
    // index is a reference into active_set_indices_, so the assignment stores the choice before
    // refresh_set_bar is called for the section.
    for (auto& [section, index] : active_set_indices_) {
        index = choose_active_set(read.list(sets, section), gear_of(record), section);
        refresh_set_bar(section);
    }

    // Settles which weapon rows are shown before the loop below, because update_markup reads that.
    // The loop then redoes for each container what the blocked text signals would have done.
    update_weapon_fields();
    for (const auto& [key, container] : kit_->markup_containers) {
        if (key == "Ammo") continue;
        std::string name;
        if (key == "Weapon") name = "weapon";
        else if (key == "Amplifier") name = "amp";
        else if (key == "Absorber") name = "absorber";
        else if (key == "Scope") name = "scope";
        else if (key == "ScopeSight") name = "scope_sight";
        else if (key == "Sight") name = "sight";
        else if (key == "Matrix") name = "matrix";
        else if (key == "Implant") name = "implant";
        else if (key == "ArmorSet") name = "armor_set";
        else if (key == "PlateSet") name = "plate";
        else if (key == "HealingTool") name = "heal";
        else if (key.starts_with("Armor_")) name = "armor_" + key.substr(6);
        else if (key.starts_with("Plate_")) name = "plate_" + key.substr(6);
        // A key with no match above leaves the name empty, and field() then returns nullptr and
        // the container is passed over. The slot keys lose their six-character prefix, so "Plate_"
        // plus a slot leads to the field "plate_" plus the same slot.
        if (FuzzyLineEdit* edit = field(name)) update_markup(key, edit->text());
    }
    // The healing field changed with its signals blocked, so the rule has to be applied here.
    apply_healing_chip_rule();

    if (read.met_wrong())
        loadout_log().warning("Loadout \"{}\" holds values of the wrong type; they were read as missing",
                              json_field<std::string>(record, "Name").value_or("?"));
    // Both flags are cleared before the evaluation. on_gear_changed is called directly and not
    // through schedule_recalc, so loading a record starts no save.
    applying_ = false;
    dirty_ = false;
    setUpdatesEnabled(true);
    on_gear_changed();
}

void LoadoutPage::on_name_changed(const QString&) {
    // The name is written by the load itself, which must not relabel the selector or count as an
    // edit.
    if (applying_) return;
    update_loadout_combo_label();
    schedule_recalc();
}

// --- Accessories --------------------------------------------------------------------------------

void LoadoutPage::add_clothing_by_name(const QString& name) { accessories_tab_->add_clothing_by_name(name); }
void LoadoutPage::remove_clothing(const QString& name, const QString& slot) {
    accessories_tab_->remove_clothing(name, slot);
}
void LoadoutPage::add_consumable_by_name(const QString& name) { accessories_tab_->add_consumable_by_name(name); }
void LoadoutPage::remove_consumable(const QString& name) { accessories_tab_->remove_consumable(name); }
void LoadoutPage::set_ring(const QString& side, const QString& name) { accessories_tab_->set_ring(side, name); }
void LoadoutPage::toggle_pet_effect(const QString& key) { accessories_tab_->toggle_pet_effect(key); }
const Json& LoadoutPage::clothing_items() const { return accessories_tab_->clothing_items(); }
const Json& LoadoutPage::consumable_items() const { return accessories_tab_->consumable_items(); }
const std::optional<std::string>& LoadoutPage::current_pet_effect() const {
    return accessories_tab_->current_pet_effect();
}
QWidget* LoadoutPage::clothing_list() const { return accessories_tab_->clothing_list(); }
QWidget* LoadoutPage::consumable_list() const { return accessories_tab_->consumable_list(); }
QWidget* LoadoutPage::pet_effects_area() const { return accessories_tab_->pet_effects_area(); }
std::vector<QPushButton*> LoadoutPage::pet_effect_buttons() const { return accessories_tab_->pet_effect_buttons(); }

void LoadoutPage::on_pet_changed(const QString&) {
    if (applying_) return;
    accessories_tab_->pet_changed();
}

// --- Evaluation ---------------------------------------------------------------------------------

void LoadoutPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Evaluations wait for the first showing of the page; one asked for earlier was noted in
    // calc_pending_ and runs now. page_shown_ stays set afterwards, so hiding the page again does
    // not hold them back.
    if (page_shown_) return;
    page_shown_ = true;
    if (calc_pending_) {
        calc_pending_ = false;
        on_gear_changed();
    }
}

void LoadoutPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    stats_panel_->arrange(stats_panel_->width());
}

bool LoadoutPage::recalc_pending() const { return recalc_timer_->isActive(); }

int LoadoutPage::eval_threads_running() const { return static_cast<int>(evaluations_.active()); }

// Builds the record on the GUI thread and hands the calculation to a worker, which sends the
// figures back to on_evaluated. Requests made before the page is first shown are kept as a single
// pending one.
void LoadoutPage::on_gear_changed() {
    if (!page_shown_) {
        calc_pending_ = true;
        return;
    }
    Json record = build_loadout_from_ui();
    // The figures of the loadout as a hunt wears it: its weapon's enhancers in use.
    if (const std::optional<Json> current = current_loadout())
        if (const auto in_use = library_->enhancers_in_use(record_id(*current)))
            record = loadout::with_weapon_enhancers(record, *in_use);
    // The shared_ptr keeps this catalog alive for the job, even if the page takes a new one.
    // Before the lists arrive an empty catalog stands in, so the evaluation runs but knows no
    // items.
    std::shared_ptr<const loadout::EntityCatalog> catalog =
        catalog_ != nullptr ? catalog_ : std::make_shared<const loadout::EntityCatalog>();
    // Numbers the requests. With request 5 posted, a result of request 4 that still comes in is
    // dropped in on_evaluated.
    const std::uint64_t version = ++calc_version_;
    // Copied into locals so that the lambda captures these and not this: the page may be gone
    // while the worker calculates.
    auto evaluate = hooks_.evaluate;
    std::shared_ptr<CalculatorSlot> slot = calculator_;
    QPointer<LoadoutPage> self(this);
    // A later change makes a waiting evaluation stale: only the newest waits (on_evaluated drops
    // any result but the newest's anyway).
    evaluations_.post_latest("loadout-eval", [=, record = std::move(record)](std::stop_token stop) {
        std::shared_ptr<const loadout::LoadoutStats> stats;
        std::shared_ptr<const StatsDisplay> display;
        // An exception must not leave the worker. It is logged, and stats stays null, so
        // on_evaluated leaves the earlier figures on show.
        try {
            loadout::LoadoutStats result;
            if (evaluate) {
                result = evaluate(record, *catalog);
            } else {
                result = shared_calculator(*slot).evaluate(record, *catalog);
            }
            StatsDisplay shown = prepare_display_data(result);
            // Uses result, so it has to run before the line that moves result into stats.
            mark_unknown_weapon(shown, result, record, *catalog);
            display = std::make_shared<const StatsDisplay>(std::move(shown));
            stats = std::make_shared<const loadout::LoadoutStats>(std::move(result));
        } catch (const std::exception& error) {
            loadout_log().error("Calculation error: {}", error.what());
        }
        if (!stop.stop_requested()) {
            invoke_on_main([self, version, stats, display, record] {
                if (self) self->on_evaluated(version, stats, display, record);
            });
        }
    });
}

void LoadoutPage::on_evaluated(std::uint64_t version, std::shared_ptr<const loadout::LoadoutStats> stats,
                               std::shared_ptr<const StatsDisplay> display, const Json&) {
    // display is set before stats in the worker, so a non-null stats means that display can be
    // used as well.
    if (version != calc_version_ || stats == nullptr) return;
    stats_panel_->apply(*display);
    ++evaluations_applied_;
    // Only a record that is marked active is announced; an unset mark matches none.
    if (const std::optional<Json> current = current_loadout()) {
        const std::optional<std::string> active = services_.config.get(&AppConfig::active_loadout_id);
        const std::string id = record_id(*current);
        if (active && !active->empty() && id == *active) publish_active_loadout(*stats);
    }
    // A result that was dropped above does not reach this point, so the table is not refreshed for
    // stale figures.
    schedule_compare();
    emit stats_applied();
}

void LoadoutPage::on_compare_toggled() {
    compare_widget_->setVisible(compare_btn_->isChecked());
    // Opening fills the table at once; schedule_compare did nothing while it was closed, so its
    // content may be out of date.
    if (compare_btn_->isChecked()) update_compare();
}

void LoadoutPage::schedule_compare() {
    if (compare_btn_->isChecked()) compare_timer_->start();
}

void LoadoutPage::update_compare() {
    if (!compare_btn_->isChecked()) return;
    // Read from the configuration at each update, so a changed path takes effect with the next
    // comparison. An empty path is passed on as none.
    const std::string js = services_.config.get(&AppConfig::js_utils_path);
    compare_widget_->set_js_path(js.empty() ? std::nullopt : std::optional(js));
    compare_widget_->set_entity_data(catalog_);
    // The loadout as the form holds it now, not as last stored, so the table never lags an edit;
    // its active sets take the form's gear too.
    Json current(nullptr);
    // A copy: the form's state is put into it below, and loadouts_ itself keeps what was last
    // stored.
    Json library = loadouts_;
    if (current_loadout()) {
        current = build_loadout_from_ui();
        for (const auto& [section, index] : active_set_indices_) {
            Json& sets = current["Sets"][section];
            // Sections without an active set are skipped, as are indices past the end: with 2
            // sets, 0 and 1 pass while -1 and 2 do not.
            if (!sets.is_array() || index < 0 || index >= static_cast<int>(sets.size())) continue;
            sets[static_cast<std::size_t>(index)]["gear"] = extract_section_gear(section);
            sets[static_cast<std::size_t>(index)]["markup"] = extract_section_markup(section);
        }
        // The edited loadout takes the place of its stored version, so the table does not show the
        // same loadout in two states.
        if (current_index_ >= 0 && current_index_ < static_cast<int>(library.size()))
            library[static_cast<std::size_t>(current_index_)] = current;
    }
    compare_widget_->update_set_options(current);
    // Built after the set options are updated, and sent as one object with an index for each
    // section, the same shape that set_switch_requested brings back.
    Json indices = Json::object();
    for (const auto& [section, index] : active_set_indices_) indices[section] = index;
    compare_widget_->update_comparison(library, current, indices, current_index_);
}

void LoadoutPage::cleanup() {
    // save_timer_ is not among these; a save still waiting is dealt with by the last call of the
    // method.
    for (QTimer* timer : {recalc_timer_, compare_timer_, poll_timer_}) timer->stop();
    compare_widget_->cleanup();
    // An edit made in the last two seconds is still stored.
    flush_pending_save();
}

}  // namespace quillane
