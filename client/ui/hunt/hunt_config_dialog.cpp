/*
 * Builds a tabbed settings dialog over the shared configuration and a loadout file. The
 * constructor creates the four pages first and reads the file last, because the reading fills
 * widgets that the pages own. The list of parsed loadouts and the combo box are kept in step by
 * index, so the index the box reports finds the loadout whose summary is drawn. On the exclusions
 * page the widgets themselves are the working copy: each edit ends in one method that writes mode
 * and list back to the configuration and then publishes an event.
 */
#include "ui/hunt/hunt_config_dialog.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/config.h"
#include "core/event_bus.h"
#include "core/json_field.h"
#include "core/json_parse.h"
#include "core/logging.h"
#include "gui_base/theme.h"
#include "hunt/hunt_events.h"

namespace quillane {

namespace {

const Logger& config_dialog_log() { return get_logger("HuntConfig"); }

// The box's order carries the meaning, not these texts: build_exclusions_tab and store_filter both
// take index 0 as the blacklist and index 1 as the whitelist.
constexpr const char* BLACKLIST_ENTRY = "Blacklist (exclude listed)";
constexpr const char* WHITELIST_ENTRY = "Whitelist (only listed)";

QString dialog_style() {
    using namespace theme;
    // The numbered places follow the order of the arguments to arg(): %1 is PRIMARY, %4 SECONDARY,
    // %8 ACCENT_HOVER. A colour inserted in the middle shifts each later number. The selectors
    // with # match object names set in the page builders, so a renamed widget loses its style
    // without any error.
    return QString(
               "QDialog { background: %1; color: %2; }"
               "QLabel { color: %2; }"
               "QLabel#huntConfigNote { color: %3; font-size: 11px; }"
               "QLabel#loadoutSummary { color: %3; font-size: 11px; background: %4; border: 1px solid %5;"
               " border-radius: 4px; padding: 8px; }"
               "QTabWidget::pane { border: 1px solid %5; }"
               "QTabBar::tab { background: %4; color: %3; padding: 8px 16px; border: 1px solid %5; }"
               "QTabBar::tab:selected { background: %1; color: %6; font-weight: bold; }"
               "QGroupBox { border: 1px solid %5; border-radius: 4px; margin-top: 14px; padding-top: 6px; }"
               "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 8px;"
               " padding: 0 4px; }"
               "QSpinBox, QLineEdit, QComboBox { background: %4; color: %2; border: 1px solid %5;"
               " border-radius: 3px; padding: 2px 4px; }"
               "QSpinBox:disabled, QPushButton:disabled { color: %3; }"
               "QListWidget { background: %4; color: %2; border: 1px solid %5; border-radius: 4px; }"
               "QListWidget::item { padding: 4px; }"
               "QPushButton { background: %4; color: %2; border: 1px solid %5; border-radius: 3px;"
               " padding: 4px 12px; }"
               "QPushButton:hover { background: %7; }"
               "QPushButton#addToolButton { background: %6; color: white; border: none; }"
               "QPushButton#addToolButton:hover { background: %8; }")
        .arg(PRIMARY, TEXT, TEXT_MUTED, SECONDARY, BORDER, ACCENT, HOVER, ACCENT_HOVER);
}

QLabel* note(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName("huntConfigNote");
    label->setWordWrap(true);
    return label;
}

// A text member of an object, absent when missing, null or not text.
std::optional<std::string> text_member(const Json& object, const char* key) {
    return json_field<std::string>(object, key);
}

// The result may refer into the loadout passed in, so that object has to outlive it; a temporary
// must not be passed while the reference is kept.
const Json& gear_entry(const Json& loadout, const char* slot) {
    return json_member(json_member(loadout, "Gear"), slot);
}

// A missing name and an empty one read the same in the summary.
QString none_or(const std::optional<std::string>& name) {
    return name && !name->empty() ? QString::fromStdString(*name) : QString("None");
}

// A loadout entry the dialog cannot read: not an object, or a member of the wrong kind.
void check_loadout(const Json& loadout) {
    if (!loadout.is_object()) throw std::runtime_error("a loadout entry is not an object");
    for (const char* key : {"Id", "Name"}) {
        const Json& value = json_member(loadout, key);
        // Null passes, as these members are optional. A number passes for Name too, but
        // text_member then finds no text, so the loadout is listed under its position instead.
        if (!value.is_null() && !value.is_string() && !value.is_number())
            throw std::runtime_error(std::string("a loadout's ") + key + " is neither text nor a number");
    }
    const Json& gear = json_member(loadout, "Gear");
    if (!gear.is_null() && !gear.is_object()) throw std::runtime_error("a loadout's Gear is not an object");
}

// Brings both kinds of Id to text so it can be compared with the configured active id: the integer
// 12 becomes "12", the text "12" stays as it is. Any other kind gives empty text.
std::string id_text(const Json& loadout) {
    const Json& id = json_member(loadout, "Id");
    if (id.is_string()) return id.get<std::string>();
    if (id.is_number()) return id.dump();
    return "";
}

}  // namespace

// The configuration and the bus are held by reference and used at each edit, so both must outlive
// the dialog.
HuntConfigDialog::HuntConfigDialog(SharedConfig& config, std::string config_path, Database* db, EventBus& bus,
                                   std::filesystem::path loadouts_file, QWidget* parent)
    : QDialog(parent),
      config_(config),
      config_path_(std::move(config_path)),
      db_(db),
      bus_(bus),
      loadouts_file_(std::move(loadouts_file)) {
    setWindowTitle("Hunt Configuration");
    setMinimumSize(500, 450);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    // Created before the builders run, since each of them makes its page a child of this widget.
    tabs_ = new QTabWidget(this);
    tabs_->addTab(build_loadout_tab(), "Loadout");
    tabs_->addTab(build_enhancers_tab(), "Enhancers");
    tabs_->addTab(build_tools_tab(), "Tools");
    tabs_->addTab(build_exclusions_tab(), "Exclusions");
    layout->addWidget(tabs_, 1);
    close_ = new QPushButton("Close", this);
    close_->setFixedHeight(32);
    close_->setCursor(Qt::PointingHandCursor);
    layout->addWidget(close_, 0, Qt::AlignRight);
    // Closing has nothing to save or discard: filter edits were stored as they were made.
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);
    setStyleSheet(dialog_style());
    // Needs loadout_box_, summary_ and no_loadouts_, which build_loadout_tab created.
    load_loadouts();
}

QWidget* HuntConfigDialog::build_loadout_tab() {
    auto* tab = new QWidget(tabs_);
    auto* layout = new QVBoxLayout(tab);
    layout->addWidget(new QLabel("Select active loadout:", tab));
    loadout_box_ = new QComboBox(tab);
    loadout_box_->setFixedHeight(28);
    layout->addWidget(loadout_box_);
    summary_ = new QLabel("Select a loadout to see details.", tab);
    summary_->setObjectName("loadoutSummary");
    // The names shown come from a file; as plain text, one that contains markup is shown literally
    // instead of being formatted.
    summary_->setTextFormat(Qt::PlainText);
    summary_->setWordWrap(true);
    layout->addWidget(summary_);
    // Starts out visible, so load_loadouts can simply return when there is no file.
    no_loadouts_ = note("No saved loadouts yet: the loadout page keeps them in " +
                            QString::fromStdString(loadouts_file_.generic_string()) + ".",
                        tab);
    no_loadouts_->setTextFormat(Qt::PlainText);
    layout->addWidget(no_loadouts_);
    layout->addStretch(1);
    return tab;
}

QWidget* HuntConfigDialog::build_enhancers_tab() {
    auto* tab = new QWidget(tabs_);
    auto* layout = new QVBoxLayout(tab);
    layout->addWidget(
        note("Set your current enhancer counts. These override the loadout's values and are decremented automatically "
             "when enhancers break.",
             tab));
    layout->addWidget(note("Not stored yet: these counts take no effect in this version.", tab));
    // Economy and Skill Mod occur under both Weapon and Healing, so a row is identified by its
    // group and name together, not by the name alone.
    const std::vector<std::pair<const char*, std::vector<const char*>>> groups{
        {"Weapon", {"Damage", "Economy", "Accuracy", "Range", "Skill Mod"}},
        {"Armor", {"Defense", "Durability"}},
        {"Healing", {"Heal", "Economy", "Skill Mod"}},
    };
    for (const auto& [title, rows] : groups) {
        auto* box = new QGroupBox(title, tab);
        auto* grid = new QGridLayout(box);
        int row = 0;
        for (const char* name : rows) {
            grid->addWidget(new QLabel(name, box), row, 0);
            auto* spin = new QSpinBox(box);
            spin->setRange(0, 100);
            spin->setValue(0);
            spin->setFixedWidth(70);
            spin->setEnabled(false);
            grid->addWidget(spin, row, 1);
            ++row;
        }
        // The empty third column takes the spare width, which keeps each count next to its label.
        grid->setColumnStretch(2, 1);
        layout->addWidget(box);
    }
    layout->addStretch(1);
    return tab;
}

QWidget* HuntConfigDialog::build_tools_tab() {
    auto* tab = new QWidget(tabs_);
    auto* layout = new QVBoxLayout(tab);
    layout->addWidget(
        note("Register additional tools that aren't part of your loadout. These will be tracked for cost and damage "
             "attribution.",
             tab));
    layout->addWidget(note("Not stored yet: extra tools cannot be added in this version.", tab));
    auto* list = new QListWidget(tab);
    list->setEnabled(false);
    layout->addWidget(list, 1);
    auto* add = new QPushButton("+ Add Tool", tab);
    add->setObjectName("addToolButton");
    add->setFixedHeight(28);
    add->setEnabled(false);
    layout->addWidget(add, 0, Qt::AlignLeft);
    return tab;
}

QWidget* HuntConfigDialog::build_exclusions_tab() {
    auto* tab = new QWidget(tabs_);
    auto* layout = new QVBoxLayout(tab);
    layout->addWidget(
        note("Excluded tools and categories are not tracked for cost. Combat events are still recorded.", tab));
    auto* mode_row = new QHBoxLayout();
    mode_row->addWidget(new QLabel("Filter mode:", tab));
    mode_box_ = new QComboBox(tab);
    mode_box_->addItems({BLACKLIST_ENTRY, WHITELIST_ENTRY});
    mode_row->addWidget(mode_box_, 1);
    layout->addLayout(mode_row);
    layout->addWidget(new QLabel("Tools:", tab));
    tool_list_ = new QListWidget(tab);
    layout->addWidget(tool_list_, 1);
    auto* add_row = new QHBoxLayout();
    tool_field_ = new QLineEdit(tab);
    tool_field_->setPlaceholderText("Tool name...");
    tool_field_->setFixedHeight(28);
    add_ = new QPushButton("Add", tab);
    remove_ = new QPushButton("Remove", tab);
    add_->setFixedHeight(28);
    remove_->setFixedHeight(28);
    add_row->addWidget(tool_field_, 1);
    add_row->addWidget(add_);
    add_row->addWidget(remove_);
    layout->addLayout(add_row);

    // One snapshot serves both reads, so the mode and the list shown belong to the same state of
    // the configuration.
    const AppConfig stored = config_.snapshot();
    // The engine takes any mode but "whitelist" as the blacklist, and so does the box.
    mode_box_->setCurrentIndex(stored.tool_cost_filter_mode == "whitelist" ? 1 : 0);
    for (const std::string& tool : stored.tool_cost_filter_list) tool_list_->addItem(QString::fromStdString(tool));

    // Connected only after the stored values are in. Otherwise selecting the whitelist above would
    // already call store_filter while the list is still empty, and the stored tools would be
    // overwritten with nothing.
    connect(add_, &QPushButton::clicked, this, &HuntConfigDialog::add_tool);
    connect(tool_field_, &QLineEdit::returnPressed, this, &HuntConfigDialog::add_tool);
    connect(remove_, &QPushButton::clicked, this, &HuntConfigDialog::remove_tool);
    connect(mode_box_, &QComboBox::currentIndexChanged, this, [this] { store_filter(); });
    return tab;
}

void HuntConfigDialog::load_loadouts() {
    std::error_code error;
    // With the error code this overload does not throw; a path that cannot be examined counts as
    // absent.
    if (!std::filesystem::exists(loadouts_file_, error)) return;
    no_loadouts_->hide();
    const std::optional<std::string> active = config_.get(&AppConfig::active_loadout_id);
    int preselect = -1;
    bool failed = false;
    try {
        std::ifstream in(loadouts_file_, std::ios::binary);
        if (!in) throw std::runtime_error("cannot open " + loadouts_file_.string());
        std::stringstream text;
        text << in.rdbuf();
        const Json list = parse_json_or_throw(text.str());
        if (!list.is_array()) throw std::runtime_error("the loadout cache is not a list");
        for (const Json& loadout : list) {
            // Checked before anything is added, so a bad entry never leaves loadouts_ and the box
            // with different lengths.
            check_loadout(loadout);
            // Counted from 1 for display: an unnamed third entry reads "Loadout 3", while its
            // index in the box is 2.
            const int position = static_cast<int>(loadouts_.size()) + 1;
            const std::optional<std::string> name = text_member(loadout, "Name");
            QString entry = name ? QString::fromStdString(*name) : QString("Loadout %1").arg(position);
            const std::optional<std::string> weapon = text_member(gear_entry(loadout, "Weapon"), "Name");
            if (weapon && !weapon->empty()) entry += QString::fromUtf8(" — ") + QString::fromStdString(*weapon);
            // The first loadout with the active id wins; later ones with the same id do not move
            // the choice.
            if (preselect < 0 && active && id_text(loadout) == *active) preselect = position - 1;
            loadouts_.push_back(loadout);
            loadout_box_->addItem(entry);
        }
    } catch (const std::exception& e) {
        // Entries read before the fault stay listed: if the third of five is bad, the first two
        // can still be chosen.
        config_dialog_log().error("Failed to load loadouts: {}", e.what());
        failed = true;
    }
    // After a failed read the box stays on its first entry, even if the active loadout was among
    // those read.
    if (!failed && preselect >= 0) loadout_box_->setCurrentIndex(preselect);
    // Connected after the filling, so adding entries and preselecting draw no summaries; the call
    // below draws the first one.
    connect(loadout_box_, &QComboBox::currentIndexChanged, this, &HuntConfigDialog::show_loadout);
    if (loadout_box_->count() > 0) show_loadout(loadout_box_->currentIndex());
    no_loadouts_->setVisible(loadout_box_->count() == 0);
}

void HuntConfigDialog::show_loadout(int index) {
    // The box reports -1 when nothing is selected.
    if (index < 0 || index >= static_cast<int>(loadouts_.size())) return;
    const Json& loadout = loadouts_[static_cast<std::size_t>(index)];
    const Json& weapon = gear_entry(loadout, "Weapon");
    QStringList enhancers;
    // Only counts other than zero are listed: {"Damage": 3, "Economy": 0} gives "Damage: 3". If
    // none remain, the line reads "None".
    const Json& enhancer_slots = json_member(weapon, "Enhancers");
    if (enhancer_slots.is_object())
        for (const auto& [slot, count] : enhancer_slots.items())
            if (count.is_number() && count.get<double>() != 0.0)
                enhancers << QString::fromStdString(slot) + ": " + QString::fromStdString(count.dump());
    summary_->setText(QStringList{"Weapon: " + none_or(text_member(weapon, "Name")),
                                  "Healing: " + none_or(text_member(gear_entry(loadout, "Healing"), "Name")),
                                  "Armor: " + none_or(text_member(gear_entry(loadout, "Armor"), "SetName")),
                                  "Weapon Enhancers: " + (enhancers.isEmpty() ? QString("None") : enhancers.join(", "))}
                          .join('\n'));
}

void HuntConfigDialog::add_tool() {
    const QString name = tool_field_->text().trimmed();
    // A name of blanks only is ignored, and the field keeps its text.
    if (name.isEmpty()) return;
    tool_list_->addItem(name);
    tool_field_->clear();
    store_filter();
}

void HuntConfigDialog::remove_tool() {
    const int row = tool_list_->currentRow();
    if (row < 0) return;
    // takeItem hands the row's ownership to the caller, so it has to be deleted here.
    delete tool_list_->takeItem(row);
    store_filter();
}

// Rebuilds the whole filter from the widgets and replaces the stored one instead of merging into
// it. The rows must therefore be up to date before this is called.
void HuntConfigDialog::store_filter() {
    std::vector<std::string> tools;
    for (int i = 0; i < tool_list_->count(); ++i) tools.push_back(tool_list_->item(i)->text().toStdString());
    // A stored mode that was neither word was shown as the blacklist, and the first edit writes it
    // back as "blacklist".
    const std::string mode = mode_box_->currentIndex() == 0 ? "blacklist" : "whitelist";
    // Mode and list change in a single update, so they are never stored as two separate changes.
    config_.update([&](AppConfig& c) {
        c.tool_cost_filter_list = tools;
        c.tool_cost_filter_mode = mode;
    });
    // Published after the update, so a listener that reads the configuration in response finds the
    // new filter; the event itself carries none of it.
    bus_.publish(EVENT_TOOL_COST_FILTER_CHANGED);
}

}  // namespace quillane
