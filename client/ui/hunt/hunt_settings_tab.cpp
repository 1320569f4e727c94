/*
 * Builds a scrolling form from a table of number settings and a pair of blacklist editors, and
 * moves their values to and from the shared configuration. A number field writes its setting as
 * soon as its value changes, while blacklist text waits in the editors until it is saved. The
 * lists last loaded into the editors are remembered, so a save can tell an entry the user deleted
 * from one that was added elsewhere. A save publishes the blacklist event, and the tab's own
 * subscription to that event refills the editors on the GUI thread. Text that is modified but
 * unsaved is left alone by such a refill.
 */
#include "ui/hunt/hunt_settings_tab.h"

#include <algorithm>
#include <utility>

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/config.h"
#include "core/utf8_text.h"
#include "hunt/hunt_events.h"

namespace quillane {

namespace {

using Field = std::int64_t AppConfig::*;

// One row of the form: the group box it belongs to, how the number is shown, the configuration
// member it edits, and a tooltip that may be null.
struct FieldDef {
    const char* group;
    HuntSettingField field;
    Field member;
    const char* tooltip;
};

// The position in this array is the index into fields_, and the header's accessors use fixed
// indices (timeout_field() is 0, attribution_field() is 4), so reordering rows means changing
// those too. Rows of one group must stay next to each other, because the constructor opens a new
// box whenever the group name changes.
const std::array<FieldDef, 5>& field_defs() {
    static const std::array<FieldDef, 5> defs{{
        {"Session Auto-Timeout",
         {"End session after inactivity (minutes):", 5, 480, " min", 60'000},
         &AppConfig::session_auto_timeout_ms,
         nullptr},
        {"Hunt Detection",
         {"Mob type change threshold (kills):", 3, 50, "", 1},
         &AppConfig::hunt_split_mob_threshold,
         "Number of consecutive kills of a new mob type before a hunt split.\n"
         "Mixed spawns (multiple mobs interleaving) never trigger splits."},
        {"Hunt Detection",
         {"Min kills at new location:", 2, 30, "", 1},
         &AppConfig::hunt_split_min_remote_kills,
         "Minimum kills at a new location before confirming a location-based split."},
        // Up to 600 s, so the engine's default of 180 s shows as it is.
        {"Encounter Timing",
         {"Encounter close timeout (seconds):", 3, 600, " s", 1000},
         &AppConfig::encounter_close_timeout_ms,
         nullptr},
        {"Encounter Timing",
         {"Attribution window (seconds):", 1, 30, " s", 1000},
         &AppConfig::attribution_window_ms,
         nullptr},
    }};
    return defs;
}

// Compares without regard to letter case, so "Animal Hide" and "animal hide" count as one entry.
bool holds_folded(const std::vector<std::string>& list, const std::string& name) {
    const std::string folded = utf8_lower(name);
    return std::any_of(list.begin(), list.end(), [&](const std::string& entry) { return utf8_lower(entry) == folded; });
}

// The editor's lines, then what the configuration holds now that it did not hold when the editor
// was filled (added elsewhere meanwhile) and the editor does not list.
std::vector<std::string> merged(std::vector<std::string> lines, const std::vector<std::string>& stored,
                                const std::vector<std::string>& loaded) {
    // With loaded {A, B}, editor lines {A, C} and stored {A, B, D}, the result is {A, C, D}: B was
    // loaded and then deleted by the user, so it stays out, while D was never loaded and is added
    // at the end.
    for (const std::string& entry : stored)
        if (!holds_folded(loaded, entry) && !holds_folded(lines, entry)) lines.push_back(entry);
    return lines;
}

QString as_lines(const std::vector<std::string>& list) {
    QStringList lines;
    for (const std::string& entry : list) lines << QString::fromStdString(entry);
    return lines.join('\n');
}

}  // namespace

// Duplicates are kept. Empty text splits into one empty piece, which is skipped, so a cleared
// editor gives an empty list; save_blacklist() relies on that to drop a mob's entry.
std::vector<std::string> editor_lines(const QString& text) {
    std::vector<std::string> lines;
    for (const QString& line : text.split('\n')) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty()) lines.push_back(trimmed.toStdString());
    }
    return lines;
}

HuntSettingsTab::HuntSettingsTab(SharedConfig& config, std::string config_path, EventBus& bus,
                                 std::function<void(QWidget* parent)> open_configuration, QWidget* parent)
    : QWidget(parent), config_(config), config_path_(std::move(config_path)), bus_(bus) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* layout = new QVBoxLayout(content);
    scroll->setWidget(content);
    outer->addWidget(scroll);

    const AppConfig stored = config_.snapshot();
    QGroupBox* box = nullptr;
    QFormLayout* form = nullptr;
    // The box and form carry over from one pass to the next, so consecutive rows with the same
    // group share them.
    for (std::size_t i = 0; i < field_defs().size(); ++i) {
        const FieldDef& def = field_defs()[i];
        if (!box || box->title() != def.group) {
            box = new QGroupBox(def.group, content);
            form = new QFormLayout(box);
            form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
            layout->addWidget(box);
        }
        auto* spin = new QSpinBox(box);
        spin->setSingleStep(1);
        spin->setMinimumWidth(110);
        spin->setMaximumWidth(160);
        // Range first, then the shown value, then the handler: building the tab writes nothing.
        spin->setRange(def.field.minimum, def.field.maximum);
        spin->setSuffix(def.field.suffix);
        // Integer division drops any remainder: 3,600,000 ms with unit 60,000 shows 60, and 1,500
        // ms with unit 1,000 shows 1. A stored value outside the range is clamped for display only
        // and stays as it is in the configuration until the field changes.
        const std::int64_t shown = stored.*def.member / def.field.unit;
        spin->setValue(static_cast<int>(std::clamp<std::int64_t>(shown, def.field.minimum, def.field.maximum)));
        if (def.tooltip) spin->setToolTip(def.tooltip);
        form->addRow(def.field.label, spin);
        fields_[i] = spin;
        const Field member = def.member;
        const std::int64_t unit = def.field.unit;
        // Converts back to the stored unit, so 60 minutes is written as 60 × 60,000 = 3,600,000
        // ms.
        connect(spin, &QSpinBox::valueChanged, this,
                [this, member, unit](int value) { config_.set(member, static_cast<std::int64_t>(value) * unit); });
    }

    auto* blacklist = new QGroupBox("Loot Blacklist", content);
    auto* blacklist_layout = new QVBoxLayout(blacklist);
    auto* intro = new QLabel(
        "Items listed here are never counted as loot (one per line).\n"
        "Built-in exclusions (e.g. Universal Ammo) are always applied.",
        blacklist);
    intro->setWordWrap(true);
    blacklist_layout->addWidget(intro);
    blacklist_layout->addWidget(new QLabel("Global (all mobs):", blacklist));
    global_editor_ = new QPlainTextEdit(blacklist);
    global_editor_->setMaximumHeight(80);
    blacklist_layout->addWidget(global_editor_);
    blacklist_layout->addWidget(new QLabel("Per-mob (select mob):", blacklist));
    mob_box_ = new QComboBox(blacklist);
    mob_box_->setEditable(true);
    mob_box_->setMinimumWidth(200);
    mob_box_->lineEdit()->setPlaceholderText("Type mob name...");
    // Pressing Enter on a typed name does not add it to the list; a name gets in through
    // save_blacklist() or reload_blacklists().
    mob_box_->setInsertPolicy(QComboBox::NoInsert);
    for (const auto& [mob, items] : stored.loot_blacklist_per_mob) mob_box_->addItem(QString::fromStdString(mob));
    // An editable combo box selects the first item it is given, so the selection and its text are
    // cleared to start with no mob chosen.
    mob_box_->setCurrentIndex(-1);
    mob_box_->clearEditText();
    blacklist_layout->addWidget(mob_box_, 0, Qt::AlignLeft);
    mob_editor_ = new QPlainTextEdit(blacklist);
    mob_editor_->setMaximumHeight(80);
    mob_editor_->setPlaceholderText("Items blacklisted only for this mob (one per line)");
    blacklist_layout->addWidget(mob_editor_);
    save_ = new QPushButton("Save Blacklist", blacklist);
    blacklist_layout->addWidget(save_, 0, Qt::AlignLeft);
    layout->addWidget(blacklist);

    // Without a callback the whole Gear group is left out and configuration_ stays null, so users
    // of configuration_button() must allow for that.
    if (open_configuration) {
        auto* gear = new QGroupBox("Gear", content);
        auto* gear_layout = new QVBoxLayout(gear);
        auto* note =
            new QLabel("The active loadout, enhancers, extra tools and the tools whose cost is tracked.", gear);
        note->setWordWrap(true);
        gear_layout->addWidget(note);
        configuration_ = new QPushButton("Hunt configuration...", gear);
        gear_layout->addWidget(configuration_, 0, Qt::AlignLeft);
        layout->addWidget(gear);
        connect(configuration_, &QPushButton::clicked, this,
                [this, open = std::move(open_configuration)] { open(this); });
    }
    layout->addStretch(1);

    // Needs both editors and the mob box to exist. It runs before the signals are connected, so
    // this first fill goes through one direct call to on_mob_changed().
    reload_blacklists();
    connect(mob_box_, &QComboBox::editTextChanged, this, &HuntSettingsTab::on_mob_changed);
    connect(save_, &QPushButton::clicked, this, &HuntSettingsTab::save_blacklist);
    // Published by the dashboard (and by this tab) on the GUI thread, by others anywhere.
    blacklist_subscription_ = bus_.subscribe(EVENT_LOOT_BLACKLIST_CHANGED.name, [this](const Payload&) {
        QMetaObject::invokeMethod(this, [this] { reload_blacklists(); });
    });
}

// The subscribed callback captures this, so the subscription must not outlive the tab.
HuntSettingsTab::~HuntSettingsTab() { bus_.unsubscribe(EVENT_LOOT_BLACKLIST_CHANGED.name, blacklist_subscription_); }

void HuntSettingsTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    reload_blacklists();
}

void HuntSettingsTab::reload_blacklists() {
    const AppConfig stored = config_.snapshot();
    // What the user typed and has not saved yet stays; a save keeps both.
    if (!global_editor_->document()->isModified()) {
        // loaded_global_ changes only together with the editor's text. If it were refreshed while
        // unsaved text stayed, merged() would take entries added elsewhere for ones the user had
        // deleted, and drop them.
        loaded_global_ = stored.loot_blacklist;
        global_editor_->setPlainText(as_lines(loaded_global_));
        global_editor_->document()->setModified(false);
    }
    // Names are only ever added here, so a mob whose list has since been erased can still be
    // picked.
    for (const auto& [mob, items] : stored.loot_blacklist_per_mob)
        if (mob_box_->findText(QString::fromStdString(mob)) < 0) mob_box_->addItem(QString::fromStdString(mob));
    if (!mob_editor_->document()->isModified()) on_mob_changed(mob_box_->currentText());
}

// Runs on each change of the text, not just on a choice from the list. While a name is being
// typed, the partial text usually matches no key and the editor stays empty; the full name, in any
// letter case, brings up its list.
void HuntSettingsTab::on_mob_changed(const QString& text) {
    const std::string key = utf8_lower(text.trimmed().toStdString());
    // Cleared first, so a mob without a stored list leaves nothing from the previous mob behind
    // for the next save to compare with.
    loaded_mob_.clear();
    if (!key.empty()) {
        const auto per_mob = config_.get(&AppConfig::loot_blacklist_per_mob);
        if (auto it = per_mob.find(key); it != per_mob.end()) loaded_mob_ = it->second;
    }
    mob_editor_->setPlainText(as_lines(loaded_mob_));
    mob_editor_->document()->setModified(false);
}

void HuntSettingsTab::save_blacklist() {
    const std::string key = utf8_lower(mob_box_->currentText().trimmed().toStdString());
    const std::vector<std::string> global_lines = editor_lines(global_editor_->toPlainText());
    const std::vector<std::string> mob_lines = editor_lines(mob_editor_->toPlainText());
    bool add_key = false;
    // Merges against the configuration as it is at this moment, not as it was when the editors
    // were filled, which is how entries added meanwhile are found.
    config_.update([&](AppConfig& c) {
        c.loot_blacklist = merged(global_lines, c.loot_blacklist, loaded_global_);
        // With no mob named, only the global list is changed.
        if (key.empty()) return;
        auto& per_mob = c.loot_blacklist_per_mob;
        const auto it = per_mob.find(key);
        std::vector<std::string> items = it == per_mob.end() ? mob_lines : merged(mob_lines, it->second, loaded_mob_);
        // An empty result removes the mob's key, so this save leaves no empty list behind.
        if (items.empty()) {
            per_mob.erase(key);
        } else {
            per_mob[key] = std::move(items);
            add_key = true;
        }
    });
    if (add_key && mob_box_->findText(QString::fromStdString(key)) < 0) mob_box_->addItem(QString::fromStdString(key));
    // Both flags are cleared before the event is published. Otherwise the refill it triggers would
    // skip the editors, and they would neither show the merged lists nor update the loaded ones.
    global_editor_->document()->setModified(false);
    mob_editor_->document()->setModified(false);
    bus_.publish(EVENT_LOOT_BLACKLIST_CHANGED.name);
}

}  // namespace quillane
