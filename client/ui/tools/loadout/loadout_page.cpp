#include "ui/tools/loadout/loadout_page.h"

#include <algorithm>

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
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "api/data_client.h"
#include "core/config.h"
#include "core/json_field.h"
#include "core/logging.h"
#include "core/main_thread.h"
#include "core/threads.h"
#include "ui/widgets/fuzzy_line_edit.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/theme.h"

namespace quillane {

namespace {

[[maybe_unused]] const Logger& loadout_log() { return get_logger("Loadout"); }

QString loadout_css(const char* format, auto... args) { return QString::asprintf(format, args...); }

QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QLabel* muted_label(const QString& text, int pixels, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(loadout_css("color: %s; font-size: %dpx;", theme::TEXT_MUTED, pixels));
    return label;
}

template <class Map>
auto lookup(const Map& map, std::string_view key) -> typename Map::mapped_type {
    auto it = map.find(key);
    return it == map.end() ? nullptr : it->second;
}

Json text_or_null(const QString& text) {
    if (text.isEmpty()) return nullptr;
    return text.toStdString();
}

}  // namespace

// What "loadout-fetch" hands to the GUI thread in one step.
struct LoadoutPage::Loaded {
    std::shared_ptr<const Json> lists;
    std::shared_ptr<const loadout::EntityCatalog> catalog;
    loadout::PreparedNames names;
    std::map<std::string, QStringList, std::less<>> qt_names;  // the same lists, made off the GUI thread
};

LoadoutPage::LoadoutPage(const ToolServices& services, LoadoutHooks hooks, QWidget* parent)
    : QWidget(parent), services_(services), hooks_(std::move(hooks)) {
    overamp_mode_ = services_.config.get(&AppConfig::overamp_mode);
    if (overamp_mode_.empty()) overamp_mode_ = "percent";
    active_set_indices_ = {{"Weapon", 0}, {"Armor", 0}, {"Healing", 0}, {"Accessories", 0}};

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

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->setSpacing(6);
    build_toolbar(layout);

    tabs_ = new QTabWidget(this);
    tabs_->addTab(build_weapon_tab(), "Weapon");
    tabs_->addTab(build_armor_tab(), "Armor");
    tabs_->addTab(build_healing_tab(), "Healing");
    tabs_->addTab(build_accessories_tab(), "Accessories");
    tabs_->addTab(build_settings_tab(), "Settings");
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
    horizontal->addWidget(tab_holder);
    horizontal->addWidget(stats_area_);
    horizontal->setSizes({600, 350});
    vertical->addWidget(horizontal);
    vertical->setSizes({500, 200});
    layout->addWidget(vertical, 1);

    load_entity_data();
}

LoadoutPage::~LoadoutPage() = default;

void LoadoutPage::build_toolbar(QVBoxLayout* layout) {
    auto* bar = new QHBoxLayout();
    bar->setSpacing(6);
    bar->addWidget(new QLabel("Loadout:", this));
    loadout_combo_ = new QComboBox(this);
    loadout_combo_->setMinimumWidth(250);
    loadout_combo_->setPlaceholderText("No saved loadouts yet");
    loadout_combo_->setEnabled(false);
    loadout_combo_->setToolTip("Saving and selecting loadouts is not available in this version.");
    bar->addWidget(loadout_combo_);
    name_input_ = new QLineEdit(this);
    name_input_->setPlaceholderText("Loadout name");
    name_input_->setMinimumWidth(180);
    name_input_->setMaxLength(LOADOUT_NAME_MAX_LENGTH);
    connect(name_input_, &QLineEdit::textChanged, this, [this] {
        if (!applying_) schedule_recalc();
    });
    bar->addWidget(name_input_);
    // The library's actions (new, refresh, active for hunts, clone, import, export, share, delete)
    // arrive with the loadout library; until then they are shown but disabled.
    for (const char* text : {"New", "Refresh", "Set as Active for Hunt"}) {
        auto* button = new QPushButton(text, this);
        button->setEnabled(false);
        button->setToolTip("Not available in this version.");
        bar->addWidget(button);
    }
    auto* more = new QToolButton(this);
    more->setText("...");
    more->setToolTip("More actions");
    more->setStyleSheet("QToolButton { padding: 6px 8px; letter-spacing: 2px; }");
    auto* menu = new QMenu(more);
    for (const char* text : {"Clone", "Import", "Export", "Share"}) menu->addAction(text)->setEnabled(false);
    menu->addSeparator();
    menu->addAction(svg_icon(icons::TRASH, theme::ERROR, 16), "Delete")->setEnabled(false);
    connect(more, &QToolButton::clicked, this,
            [more, menu] { menu->popup(more->mapToGlobal(QPoint(0, more->height()))); });
    bar->addWidget(more);
    compare_btn_ = new QPushButton("Compare", this);
    compare_btn_->setCheckable(true);
    bar->addWidget(compare_btn_);
    bar->addStretch(1);
    layout->addLayout(bar);
}

QScrollArea* LoadoutPage::scrollable_tab(QWidget* content) {
    auto* scroll = new QScrollArea();
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet("QScrollArea { background: transparent; }");
    scroll->setWidget(content);
    return scroll;
}

QDoubleSpinBox* LoadoutPage::make_markup_spin(QWidget* parent) {
    auto* spin = new QDoubleSpinBox(parent);
    spin->setRange(0, 100000);
    spin->setDecimals(2);
    spin->setSuffix("%");
    spin->setValue(100);
    // 90 pixels, or wider where the style needs more room for "100000.00%" (a clipped markup
    // would read as another number).
    spin->setFixedWidth(std::max(90, spin->sizeHint().width()));
    connect(spin, &QDoubleSpinBox::valueChanged, this, [this] { schedule_recalc(); });
    return spin;
}

QToolButton* LoadoutPage::make_browse_button(const QString& tooltip, const QString& kind, FuzzyLineEdit* field) {
    auto* button = new QToolButton(field->parentWidget());
    button->setText(QString::fromUtf8("\u22ef"));
    button->setFixedSize(24, 24);
    button->setToolTip(tooltip);
    button->setStyleSheet("QToolButton { padding: 0px; margin: 0px; }");
    // The picker opens only once the lists it shows have arrived; without a picker there is none.
    button->setEnabled(false);
    connect(button, &QToolButton::clicked, this, [this, kind, field] {
        if (hooks_.open_picker && catalogue_loaded()) hooks_.open_picker(kind, field);
    });
    return button;
}

void LoadoutPage::register_field(const QString& name, FuzzyLineEdit* field) {
    field->setObjectName(name);
    fields_[name.toStdString()] = field;
}

LoadoutPage::GearRow LoadoutPage::make_gear_row(QVBoxLayout* layout, const QString& label, const QString& field_name,
                                                const QString& placeholder, const std::string& markup_key,
                                                bool indent, const QString& picker_kind) {
    GearRow gear;
    gear.row = new QWidget();
    auto* row = new QHBoxLayout(gear.row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto* name = new QLabel((indent ? QString(5, ' ') : QString()) + label + ":", gear.row);
    name->setFixedWidth(LABEL_WIDTH);
    name->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (indent) name->setStyleSheet(loadout_css("color: %s;", theme::TEXT_MUTED));
    row->addWidget(name);
    gear.field = new FuzzyLineEdit(placeholder, gear.row);
    register_field(field_name, gear.field);
    row->addWidget(gear.field, 1);
    if (!picker_kind.isEmpty()) {
        gear.browse = make_browse_button("Browse " + label.trimmed().toLower() + QString::fromUtf8("\u2026"),
                                         picker_kind, gear.field);
        browse_buttons_[field_name.toStdString()] = gear.browse;
        row->addWidget(gear.browse);
    }
    auto* container = new QWidget(gear.row);
    auto* mu = new QHBoxLayout(container);
    mu->setContentsMargins(0, 0, 0, 0);
    mu->setSpacing(2);
    mu->addWidget(muted_label("MU%", 11, container));
    QDoubleSpinBox* spin = make_markup_spin(container);
    mu->addWidget(spin);
    container->hide();
    row->addWidget(container);
    markup_spins_[markup_key] = spin;
    markup_containers_[markup_key] = container;
    connect(gear.field, &QLineEdit::textChanged, this,
            [this, markup_key](const QString& text) { update_markup(markup_key, text); });
    layout->addWidget(gear.row);
    return gear;
}

QWidget* LoadoutPage::make_ammo_mu_row() {
    auto* row_widget = new QWidget();
    auto* row = new QHBoxLayout(row_widget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto* label = muted_label("Ammo MU%:", 12, row_widget);
    label->setFixedWidth(LABEL_WIDTH);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(label);
    QDoubleSpinBox* spin = make_markup_spin(row_widget);
    row->addWidget(spin);
    row->addStretch(1);
    row_widget->hide();
    markup_spins_["Ammo"] = spin;
    markup_containers_["Ammo"] = row_widget;
    return row_widget;
}

QGroupBox* LoadoutPage::make_enhancer_group(const std::vector<const char*>& names,
                                            std::map<std::string, QSpinBox*, std::less<>>& spins) {
    auto* group = new QGroupBox("Enhancers");
    auto* grid = new QGridLayout(group);
    grid->setSpacing(4);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const int row = static_cast<int>(i) / ENHANCER_COLS;
        const int column = 2 * (static_cast<int>(i) % ENHANCER_COLS);
        grid->addWidget(new QLabel(QString(names[i]) + ":", group), row, column);
        auto* spin = new QSpinBox(group);
        spin->setRange(0, 10);
        spin->setValue(0);
        connect(spin, &QSpinBox::valueChanged, this, [this] { schedule_recalc(); });
        grid->addWidget(spin, row, column + 1);
        spins[names[i]] = spin;
    }
    return group;
}

QWidget* LoadoutPage::build_weapon_tab() {
    auto* content = new QWidget();
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(8, 4, 8, 4);
    struct Row {
        const char* label;
        const char* field;
        const char* placeholder;
        const char* key;
        bool indent;
        const char* kind;
    };
    const Row rows[] = {
        {"Weapon", "weapon", "Select weapon...", "Weapon", false, "weapon"},
        {"Amplifier", "amp", "Select amplifier...", "Amplifier", false, "amplifier"},
        {"Absorber", "absorber", "Select absorber...", "Absorber", false, "absorber"},
        {"Scope", "scope", "Select scope...", "Scope", false, "scope"},
        {"Scope Sight", "scope_sight", "Select sight for scope...", "ScopeSight", true, "scope_sight"},
        {"Sight", "sight", "Select sight...", "Sight", false, "sight"},
        {"Matrix", "matrix", "Select matrix (melee)...", "Matrix", false, "matrix"},
        {"Implant", "implant", "Select implant...", "Implant", false, "implant"},
    };
    for (const Row& spec : rows) {
        GearRow gear = make_gear_row(layout, spec.label, spec.field, spec.placeholder, spec.key, spec.indent, spec.kind);
        connect(gear.field, &QLineEdit::textChanged, this, [this] { schedule_recalc(); });
        if (std::string_view(spec.key) == "Weapon") layout->addWidget(make_ammo_mu_row());
        if (std::string_view(spec.key) != "Weapon" && std::string_view(spec.key) != "Amplifier") {
            weapon_field_rows_[spec.key] = gear.row;
            if (std::string_view(spec.key) != "Implant") gear.row->hide();
        }
    }
    FuzzyLineEdit* weapon = field("weapon");
    connect(weapon, &QLineEdit::textChanged, this, [this](const QString& text) { on_weapon_changed(text); });
    connect(field("scope"), &QLineEdit::textChanged, this, [this](const QString& text) { on_scope_changed(text); });
    field("scope_sight")->setEnabled(false);

    weapon_enhancer_group_ = make_enhancer_group({"Damage", "Accuracy", "Range", "Economy", "SkillMod"}, weapon_enhancers_);
    layout->addWidget(weapon_enhancer_group_);
    mining_enhancer_notice_ = new QLabel("Mining lasers are not tierable and cannot use enhancers.", content);
    mining_enhancer_notice_->setWordWrap(true);
    mining_enhancer_notice_->setStyleSheet(
        loadout_css("color: %s; font-size: 11px; font-style: italic; padding: 4px 0px;", theme::TEXT_MUTED));
    mining_enhancer_notice_->hide();
    layout->addWidget(mining_enhancer_notice_);
    layout->addStretch(1);
    return scrollable_tab(content);
}

QWidget* LoadoutPage::build_armor_tab() {
    auto* content = new QWidget();
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(8, 4, 8, 4);
    armor_individual_cb_ = new QCheckBox("Manage armor pieces individually", content);
    armor_individual_cb_->setStyleSheet(loadout_css("color: %s; font-size: 11px;", theme::TEXT_MUTED));
    connect(armor_individual_cb_, &QCheckBox::toggled, this, [this](bool on) { on_armor_mode_toggled(on); });
    layout->addWidget(armor_individual_cb_);

    armor_set_container_ = new QWidget(content);
    auto* set_layout = new QVBoxLayout(armor_set_container_);
    set_layout->setContentsMargins(0, 0, 0, 0);
    set_layout->setSpacing(4);
    for (GearRow gear : {make_gear_row(set_layout, "Armor Set", "armor_set", "Select armor set...", "ArmorSet", false,
                                       "armor_set"),
                         make_gear_row(set_layout, "Plating", "plate", "Select plating...", "PlateSet", false,
                                       "plating")})
        connect(gear.field, &QLineEdit::textChanged, this, [this] { schedule_recalc(); });
    layout->addWidget(armor_set_container_);

    armor_individual_container_ = new QWidget(content);
    auto* individual = new QVBoxLayout(armor_individual_container_);
    individual->setContentsMargins(0, 0, 0, 0);
    individual->setSpacing(2);
    for (std::string_view slot_view : loadout::ARMOR_SLOTS) {
        const QString slot = qs(slot_view);
        const std::string key(slot_view);
        GearRow piece = make_gear_row(individual, slot, "armor_" + slot, "Select " + slot.toLower() + " armor...",
                                      "Armor_" + key, false, "armor_piece_" + slot);
        GearRow plate = make_gear_row(individual, "  " + slot + " Plate", "plate_" + slot,
                                      "Select " + slot.toLower() + " plating...", "Plate_" + key, true, "plating");
        connect(piece.field, &QLineEdit::textChanged, this, [this] { schedule_recalc(); });
        connect(plate.field, &QLineEdit::textChanged, this, [this] { schedule_recalc(); });
    }
    armor_individual_container_->hide();
    layout->addWidget(armor_individual_container_);
    layout->addWidget(make_enhancer_group({"Defense", "Durability"}, armor_enhancers_));
    layout->addStretch(1);
    return scrollable_tab(content);
}

QWidget* LoadoutPage::build_healing_tab() {
    auto* content = new QWidget();
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(8, 4, 8, 4);
    GearRow heal =
        make_gear_row(layout, "Healing Tool / Chip", "heal", "Select healing item...", "HealingTool", false, "healing");
    connect(heal.field, &QLineEdit::textChanged, this, [this](const QString& text) {
        schedule_recalc();
        on_healing_changed(text);
    });
    heal_enhancer_group_ = make_enhancer_group({"Heal", "Economy", "SkillMod"}, heal_enhancers_);
    layout->addWidget(heal_enhancer_group_);
    layout->addStretch(1);
    return scrollable_tab(content);
}

QWidget* LoadoutPage::build_accessories_tab() {
    auto* content = new QWidget();
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(8, 4, 8, 4);

    auto* rings = new QGroupBox("Rings && Pet", content);
    auto* grid = new QGridLayout(rings);
    grid->setColumnStretch(1, 1);
    struct Row {
        const char* label;
        const char* field;
        const char* placeholder;
        const char* tooltip;
        const char* kind;
    };
    const Row rows[] = {
        {"Left Ring:", "left_ring", "Select left ring...", "Browse left rings\u2026", "ring_left"},
        {"Right Ring:", "right_ring", "Select right ring...", "Browse right rings\u2026", "ring_right"},
        {"Pet:", "pet", "Select pet...", "Browse pets\u2026", "pet"},
    };
    int row = 0;
    for (const Row& spec : rows) {
        auto* label = new QLabel(spec.label, rings);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* edit = new FuzzyLineEdit(spec.placeholder, rings);
        register_field(spec.field, edit);
        QToolButton* browse = make_browse_button(QString::fromUtf8(spec.tooltip), spec.kind, edit);
        browse_buttons_[spec.field] = browse;
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1);
        grid->addWidget(browse, row, 2);
        ++row;
    }
    layout->addWidget(rings);

    pet_effects_container_ = new QWidget(content);
    auto* pet_layout = new QVBoxLayout(pet_effects_container_);
    pet_layout->setContentsMargins(0, 0, 0, 0);
    auto* pet_hint = new QLabel("Select a pet to view abilities.", pet_effects_container_);
    pet_hint->setObjectName("petEffectsHint");
    pet_hint->setStyleSheet(loadout_css("color: %s; font-style: italic;", theme::TEXT_MUTED));
    pet_layout->addWidget(pet_hint);
    layout->addWidget(pet_effects_container_);

    auto list_group = [&](const char* title, const char* hint, const char* field_name, const char* placeholder,
                          QWidget*& list) {
        auto* group = new QGroupBox(title, content);
        auto* group_layout = new QVBoxLayout(group);
        auto* hint_label = muted_label(hint, 11, group);
        hint_label->setWordWrap(true);
        group_layout->addWidget(hint_label);
        auto* search = new FuzzyLineEdit(placeholder, group);
        register_field(field_name, search);
        group_layout->addWidget(search);
        list = new QWidget(group);
        auto* list_layout = new QVBoxLayout(list);
        list_layout->setContentsMargins(0, 0, 0, 0);
        list_layout->setSpacing(2);
        group_layout->addWidget(list);
        layout->addWidget(group);
    };
    list_group("Clothing", "Slots are unique. Picking a piece for an occupied slot replaces it.", "clothing_search",
               "Search clothing to add...", clothing_list_container_);
    list_group("Consumables", "Only the strongest consumable effect per type is applied.", "consumable_search",
               "Search consumable to add...", consumable_list_container_);
    layout->addStretch(1);
    return scrollable_tab(content);
}

QWidget* LoadoutPage::build_settings_tab() {
    auto* content = new QWidget();
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(8, 4, 8, 4);

    auto* skills = new QGroupBox("Profession Levels", content);
    auto* skill_grid = new QGridLayout(skills);
    skill_grid->setColumnStretch(1, 1);
    int row = 0;
    for (auto [label, key] : {std::pair{"Hit Profession", "Hit"}, {"Dmg Profession", "Dmg"},
                              {"Heal Profession", "Heal"}}) {
        auto* name = new QLabel(QString(label) + ":", skills);
        name->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* spin = new QSpinBox(skills);
        spin->setRange(0, 50000);
        spin->setValue(200);
        connect(spin, &QSpinBox::valueChanged, this, [this] { schedule_recalc(); });
        skill_grid->addWidget(name, row, 0);
        skill_grid->addWidget(spin, row, 1);
        skill_inputs_[key] = spin;
        ++row;
    }
    layout->addWidget(skills);

    auto* bonuses = new QGroupBox("Bonus Stats", content);
    auto* bonus_grid = new QGridLayout(bonuses);
    bonus_grid->setColumnStretch(1, 1);
    row = 0;
    for (auto [label, key] : {std::pair{"% Damage", "BonusDamage"}, {"% Crit Chance", "BonusCritChance"},
                              {"% Crit Damage", "BonusCritDamage"}, {"% Reload", "BonusReload"}}) {
        auto* name = new QLabel(QString(label) + ":", bonuses);
        name->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* spin = new QDoubleSpinBox(bonuses);
        spin->setRange(-1000, 1000);
        spin->setDecimals(2);
        spin->setValue(0);
        connect(spin, &QDoubleSpinBox::valueChanged, this, [this] { schedule_recalc(); });
        bonus_grid->addWidget(name, row, 0);
        bonus_grid->addWidget(spin, row, 1);
        bonus_inputs_[key] = spin;
        ++row;
    }
    layout->addWidget(bonuses);
    layout->addStretch(1);
    return scrollable_tab(content);
}

// --- Accessors --------------------------------------------------------------------------------

FuzzyLineEdit* LoadoutPage::field(std::string_view name) const { return lookup(fields_, name); }
QDoubleSpinBox* LoadoutPage::markup_spin(std::string_view key) const { return lookup(markup_spins_, key); }
QWidget* LoadoutPage::markup_container(std::string_view key) const { return lookup(markup_containers_, key); }
QWidget* LoadoutPage::weapon_row(std::string_view key) const { return lookup(weapon_field_rows_, key); }
QSpinBox* LoadoutPage::weapon_enhancer(std::string_view name) const { return lookup(weapon_enhancers_, name); }
QSpinBox* LoadoutPage::armor_enhancer(std::string_view name) const { return lookup(armor_enhancers_, name); }
QSpinBox* LoadoutPage::heal_enhancer(std::string_view name) const { return lookup(heal_enhancers_, name); }
QSpinBox* LoadoutPage::skill_input(std::string_view key) const { return lookup(skill_inputs_, key); }
QDoubleSpinBox* LoadoutPage::bonus_input(std::string_view key) const { return lookup(bonus_inputs_, key); }
QWidget* LoadoutPage::weapon_enhancer_group() const { return weapon_enhancer_group_; }
QWidget* LoadoutPage::heal_enhancer_group() const { return heal_enhancer_group_; }
QToolButton* LoadoutPage::browse_button(std::string_view field_name) const {
    return lookup(browse_buttons_, field_name);
}

// --- Rules ------------------------------------------------------------------------------------

void LoadoutPage::schedule_recalc() {
    if (applying_) return;
    dirty_ = true;
    ++scheduled_recalcs_;
    recalc_timer_->start();
    save_timer_->start();
}

void LoadoutPage::update_markup(const std::string& key, const QString& text) {
    QDoubleSpinBox* spin = markup_spin(key);
    QWidget* container = markup_container(key);
    if (spin == nullptr || container == nullptr || key == "Ammo") return;
    const QString name = text.trimmed();
    const bool limited = loadout::is_limited_name(name.toStdString());
    QWidget* row = weapon_row(key);
    const bool row_shown = row == nullptr || !row->isHidden();
    if (!name.isEmpty() && row_shown && limited) {
        container->show();
        spin->setEnabled(true);
        return;
    }
    container->hide();
    if (!limited) spin->setValue(100);
}

const Json* LoadoutPage::find_item(std::string_view name, std::string_view list_key) const {
    if (lists_ == nullptr) return nullptr;
    return loadout::find_item(json_member(*lists_, list_key), name);
}

const Json* LoadoutPage::get_weapon_item() const {
    const QString name = field("weapon")->current_value();
    if (name.isEmpty()) return nullptr;
    return find_item(name.toStdString(), "weapons");
}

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
    weapon_enhancer_group_->setVisible(!mining);
    mining_enhancer_notice_->setVisible(mining);
    if (mining) {
        for (auto& [name, spin] : weapon_enhancers_) {
            const QSignalBlocker block(spin);
            spin->setValue(0);
        }
        for (const char* name : {"absorber", "implant", "scope", "scope_sight", "sight", "matrix"}) {
            FuzzyLineEdit* edit = field(name);
            const QSignalBlocker block(edit);
            edit->clear_selection();
        }
    }
    update_markup("Weapon", weapon_text);
    update_markup("Amplifier", field("amp")->text());
}

void LoadoutPage::on_weapon_changed(const QString&) {
    if (applying_) return;
    update_weapon_fields();
}

void LoadoutPage::on_scope_changed(const QString& text) {
    FuzzyLineEdit* sight = field("scope_sight");
    const bool has_scope = !text.trimmed().isEmpty();
    sight->setEnabled(has_scope);
    if (!has_scope) sight->clear_selection();
}

bool LoadoutPage::is_healing_chip(const std::optional<QString>& name) const {
    const QString text = name ? name->trimmed() : field("heal")->current_value();
    return !text.isEmpty() && find_item(text.toStdString(), "medical_chips") != nullptr;
}

void LoadoutPage::on_healing_changed(const QString&) {
    if (applying_) return;
    const bool enable = !is_healing_chip();
    heal_enhancer_group_->setEnabled(enable);
    for (auto& [name, spin] : heal_enhancers_) spin->setEnabled(enable);
}

void LoadoutPage::on_armor_mode_toggled(bool individual) {
    armor_set_container_->setVisible(!individual);
    armor_individual_container_->setVisible(individual);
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

Json LoadoutPage::build_armor_data() const {
    const Json set_name = text_or_null(field("armor_set")->current_value());
    const Json plate_name = text_or_null(field("plate")->current_value());
    const bool individual = armor_individual_cb_->isChecked();
    Json armor = Json::object();
    armor["SetName"] = set_name;
    armor["PlateName"] = plate_name;
    armor["ManageIndividual"] = individual;
    armor["Enhancers"] = {{"Defense", armor_enhancers_.at("Defense")->value()},
                          {"Durability", armor_enhancers_.at("Durability")->value()}};
    std::map<std::string, std::string, std::less<>> pieces;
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
            entry["Plate"] = has_piece && !plate_name.is_null() ? Json{{"Name", plate_name}} : Json(nullptr);
        }
        armor[slot] = std::move(entry);
    }
    return armor;
}

void LoadoutPage::save_overamp_mode() {
    services_.config.set(&AppConfig::overamp_mode, overamp_mode_);
    save_config(services_.config.snapshot(), services_.config_path);
}

// --- Catalogue --------------------------------------------------------------------------------

void LoadoutPage::load_entity_data() {
    DataClient* client = services_.data_client;
    QPointer<LoadoutPage> self(this);
    fetch_thread_ = start_jthread("loadout-fetch", [client, self](std::stop_token stop) {
        auto loaded = std::make_shared<Loaded>();
        Json lists = Json::object();
        for (const loadout::CatalogueList& entry : loadout::CATALOGUE_LISTS) {
            if (stop.stop_requested()) return;
            JsonPtr list = client != nullptr ? client->get_list(entry.getter) : nullptr;
            lists[std::string(entry.key)] = list != nullptr && list->is_array() ? *list : Json::array();
        }
        loaded->names = loadout::build_prepared_names(lists);
        for (const auto& [key, names] : loaded->names) {
            QStringList& out = loaded->qt_names[key];
            out.reserve(static_cast<qsizetype>(names.size()));
            for (const std::string& name : names) out.push_back(QString::fromStdString(name));
        }
        loaded->catalog = std::make_shared<const loadout::EntityCatalog>(lists);
        loaded->lists = std::make_shared<const Json>(std::move(lists));
        if (stop.stop_requested()) return;
        invoke_on_main([self, loaded] {
            if (self) self->populate_fields(loaded);
        });
    });
}

void LoadoutPage::populate_fields(std::shared_ptr<Loaded> loaded) {
    lists_ = loaded->lists;
    catalog_ = loaded->catalog;
    prepared_names_ = std::move(loaded->names);
    auto names = [&](std::string_view key) -> const QStringList& {
        static const QStringList NONE;
        auto it = loaded->qt_names.find(key);
        return it == loaded->qt_names.end() ? NONE : it->second;
    };
    const std::pair<const char*, const char*> table[] = {
        {"weapon", "weapons"},       {"amp", "amplifiers"},        {"matrix", "matrices"},
        {"scope", "scopes"},         {"scope_sight", "sights"},    {"sight", "sights"},
        {"absorber", "absorbers"},   {"implant", "implants"},      {"armor_set", "armor_sets"},
        {"plate", "plates"},         {"heal", "heals"},            {"pet", "pets"},
        {"left_ring", "rings_left"}, {"right_ring", "rings_right"}, {"clothing_search", "clothing"},
        {"consumable_search", "consumables"},
    };
    for (auto [field_name, key] : table) field(field_name)->set_items(names(key));
    for (std::string_view slot_view : loadout::ARMOR_SLOTS) {
        const std::string slot(slot_view);
        field("armor_" + slot)->set_items(names("armors_" + slot));
        field("plate_" + slot)->set_items(names("plates"));
    }
    for (auto& [name, button] : browse_buttons_) button->setEnabled(static_cast<bool>(hooks_.open_picker));
    // The weapon rows follow the weapon once its class is known.
    update_weapon_fields();
    emit catalogue_ready();
}

// --- Evaluation -------------------------------------------------------------------------------

void LoadoutPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (page_shown_) return;
    page_shown_ = true;
    if (calc_pending_) {
        calc_pending_ = false;
        on_gear_changed();
    }
}

void LoadoutPage::on_gear_changed() {
    if (!page_shown_) {
        calc_pending_ = true;
        return;
    }
}

}  // namespace quillane
