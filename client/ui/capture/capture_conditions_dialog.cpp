/*
 * Edits the conditions under which own globals trigger automatic screenshots and video clips, on
 * two tabs of the same layout. The constructor copies the configuration once and has build_tab
 * turn each set of values into widgets, whose pointers stay in a small struct per tab. Nothing is
 * written while the user edits: save reads both tabs back through read_tab, stores them in one
 * update, announces the change and closes. In the stored type list, empty means all types, and
 * both build_tab and read_tab keep to that meaning.
 */
#include "ui/capture/capture_conditions_dialog.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/config.h"
#include "core/event_bus.h"
#include "core/events.h"
#include "gui_base/theme.h"

namespace quillane {
namespace {

QLabel* conditions_muted_label(const char* text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet(QString("color: %1; font-size: 11px;").arg(theme::TEXT_MUTED));
    return label;
}

QDoubleSpinBox* conditions_spin_box(double maximum, double step, int decimals, double value, const char* tip,
                                    QWidget* parent) {
    auto* box = new QDoubleSpinBox(parent);
    box->setRange(0.0, maximum);
    box->setSingleStep(step);
    box->setDecimals(decimals);
    box->setValue(value);
    box->setFixedWidth(100);
    box->setToolTip(tip);
    return box;
}

}  // namespace

CaptureConditionsDialog::CaptureConditionsDialog(SharedConfig& config, std::string config_path, EventBus& bus,
                                                 int initial_tab, QWidget* parent)
    : QDialog(parent), config_(config), config_path_(std::move(config_path)), bus_(bus) {
    setWindowTitle("Auto-Capture Conditions");
    setMinimumWidth(420);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(conditions_muted_label(
        "Configure which own-global events trigger automatic captures. These conditions are checked in addition "
        "to the \"auto on own global\" toggle in Settings.",
        this));

    // A copy taken at opening: changes made to the configuration elsewhere while the dialog is
    // open do not show up in the fields.
    const AppConfig values = config_.snapshot();
    tabs_ = new QTabWidget(this);
    screenshots_ = build_tab({values.screenshot_min_ped, values.screenshot_global_types, values.screenshot_hof_only,
                              values.screenshot_cooldown_s});
    clips_ = build_tab({values.clip_min_ped, values.clip_global_types, values.clip_hof_only, values.clip_cooldown_s});
    tabs_->addTab(screenshots_.page, "Screenshots");
    tabs_->addTab(clips_.page, "Video Clips");
    // Any index other than 1 opens the screenshots tab, so a caller's out-of-range value does no
    // harm.
    tabs_->setCurrentIndex(initial_tab == 1 ? 1 : 0);
    layout->addWidget(tabs_);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton("Cancel", this);
    auto* save_button = new QPushButton("Save", this);
    save_button->setObjectName("accentButton");
    buttons->addWidget(cancel);
    buttons->addWidget(save_button);
    layout->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_button, &QPushButton::clicked, this, [this] { save(); });
}

// The height is taken at show time, when the constructor has already filled both tabs and the size
// hint covers them.
void CaptureConditionsDialog::showEvent(QShowEvent* event) {
    // The tab widget asks less than its pages need (their wrapped labels), and a first size
    // capped at two thirds of a short screen squeezed the fields over each other: the whole
    // page is the least height.
    setMinimumHeight(sizeHint().height());
    QDialog::showEvent(event);
}

// Builds one page and returns the pointers read_tab needs later. The widgets belong to the page
// through Qt's parent links, so the returned struct owns nothing and may be copied freely. The
// page starts as a child of the dialog and passes to the tab widget when the constructor adds it.
CaptureConditionsTab CaptureConditionsDialog::build_tab(const CaptureConditions& values) {
    CaptureConditionsTab tab;
    tab.page = new QWidget(this);
    auto* layout = new QVBoxLayout(tab.page);
    layout->setSpacing(10);

    tab.hof_only = new QCheckBox("Hall of Fame only", tab.page);
    tab.hof_only->setChecked(values.hof_only);
    tab.hof_only->setToolTip("Only trigger when the global is a Hall of Fame entry");
    layout->addWidget(tab.hof_only);

    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(8);
    tab.min_ped = conditions_spin_box(CAPTURE_MIN_PED_MAX, 10.0, 2, values.min_ped,
                                      "Minimum PED value to trigger auto-capture. 0 = no minimum. Ignored for types "
                                      "without a PED value (Discovery, Tier, Rare Item, PvP).",
                                      tab.page);
    tab.cooldown = conditions_spin_box(
        CAPTURE_COOLDOWN_MAX, 5.0, 1, values.cooldown_s,
        "Minimum seconds between auto-captures. 0 = no cooldown (capture every qualifying global).", tab.page);
    grid->addWidget(new QLabel("Min. PED value:", tab.page), 0, 0);
    grid->addWidget(tab.min_ped, 0, 1);
    grid->addWidget(new QLabel("Cooldown (s):", tab.page), 1, 0);
    grid->addWidget(tab.cooldown, 1, 1);
    grid->setColumnStretch(2, 1);
    layout->addLayout(grid);

    auto* line = new QFrame(tab.page);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QString("color: %1;").arg(theme::BORDER));
    layout->addWidget(line);

    auto* heading = new QLabel("Global Types", tab.page);
    heading->setStyleSheet("font-weight: bold;");
    layout->addWidget(heading);
    layout->addWidget(conditions_muted_label(
        "Select which global types trigger auto-capture. If none are checked, all types are included.", tab.page));

    auto* quick = new QHBoxLayout();
    auto* all = new QPushButton("Select All", tab.page);
    auto* none = new QPushButton("Select None", tab.page);
    for (QPushButton* button : {all, none}) {
        button->setStyleSheet("padding: 2px 8px; font-size: 11px;");
        quick->addWidget(button);
    }
    quick->addStretch(1);
    layout->addLayout(quick);

    // An empty stored list means no restriction, so every box starts ticked; otherwise only the
    // listed types are. The lambda refers to values and is used only within this call, so the
    // temporary passed by the constructor lives long enough.
    const auto listed = [&values](std::string_view type) {
        if (values.global_types.empty()) return true;
        for (const auto& stored : values.global_types)
            if (stored == type) return true;
        return false;
    };
    for (const auto& [type, label] : CAPTURE_TYPE_LABELS) {
        // The label is a string view, which need not end in a zero byte, so its length is passed
        // along explicitly.
        auto* box = new QCheckBox(QString::fromUtf8(label.data(), static_cast<int>(label.size())), tab.page);
        box->setChecked(listed(type));
        layout->addWidget(box);
        // Boxes are kept in the order of the label table, and read_tab therefore writes the chosen
        // types in that order, whatever order they were stored in before.
        tab.type_boxes.emplace_back(std::string(type), box);
    }
    layout->addStretch(1);

    // The handlers outlive this call, so they hold their own copy of the list rather than a
    // reference to the local tab. The box pointers in it stay good as long as the buttons do,
    // since both are children of the same page.
    const auto boxes = tab.type_boxes;
    connect(all, &QPushButton::clicked, this, [boxes] {
        for (const auto& entry : boxes) entry.second->setChecked(true);
    });
    connect(none, &QPushButton::clicked, this, [boxes] {
        for (const auto& entry : boxes) entry.second->setChecked(false);
    });
    return tab;
}

// Ticking two types stores those two. Ticking none and ticking all both store the empty list, so
// after either one the dialog opens next time with every box ticked.
CaptureConditions CaptureConditionsDialog::read_tab(const CaptureConditionsTab& tab) {
    CaptureConditions values;
    for (const auto& [type, box] : tab.type_boxes)
        if (box->isChecked()) values.global_types.push_back(type);
    // Every type ticked is stored as the empty list too, so that a type added later is included.
    if (values.global_types.size() == tab.type_boxes.size()) values.global_types.clear();
    values.min_ped = tab.min_ped->value();
    values.cooldown_s = tab.cooldown->value();
    values.hof_only = tab.hof_only->isChecked();
    return values;
}

// Both tabs are saved whichever one is showing. The update touches just these eight fields and
// leaves the rest of the configuration as it is at that moment, not as it was at opening. It has
// to come before the publish, whose record is built from the configuration.
void CaptureConditionsDialog::save() {
    const CaptureConditions shots = read_tab(screenshots_);
    const CaptureConditions clips = read_tab(clips_);
    config_.update([&](AppConfig& c) {
        c.screenshot_min_ped = shots.min_ped;
        c.screenshot_global_types = shots.global_types;
        c.screenshot_hof_only = shots.hof_only;
        c.screenshot_cooldown_s = shots.cooldown_s;
        c.clip_min_ped = clips.min_ped;
        c.clip_global_types = clips.global_types;
        c.clip_hof_only = clips.hof_only;
        c.clip_cooldown_s = clips.cooldown_s;
    });
    bus_.publish_shared(EVENT_CONFIG_CHANGED, config_changed_record(config_));
    accept();
}

// Blocks until the dialog closes and returns its result: QDialog::Accepted after Save,
// QDialog::Rejected after Cancel, in which case the configuration is untouched by the dialog.
int open_capture_conditions_dialog(SharedConfig& config, const std::string& config_path, EventBus& bus, int initial_tab,
                                   QWidget* parent) {
    CaptureConditionsDialog dialog(config, config_path, bus, initial_tab, parent);
    return dialog.exec();
}

}  // namespace quillane
