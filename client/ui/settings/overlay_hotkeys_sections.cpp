/*
 * Builds the overlay and hotkey groups of settings rows. The hotkey rows are driven by data:
 * hotkey_definitions puts the table together, and the section's constructor turns each entry into
 * a recorder with a clear button. The bindings, recorders and clear buttons are kept in vectors in
 * the table's order, and the reset relies on that to pair each row with its default. The master
 * switch enables or disables the recorders alone.
 */
#include "ui/settings/overlay_hotkeys_sections.h"

#include <cmath>

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "core/config.h"
#include "overlay/overlay_actions.h"
#include "ui/settings/setting_binding.h"
#include "ui/settings/settings_services.h"
#include "ui/widgets/hotkey_input.h"

namespace quillane {

std::vector<HotkeyDefinition> hotkey_definitions(bool dev_build) {
    // The overlay actions' rows come from their table, each default from the configuration's.
    std::vector<HotkeyDefinition> rows;
    for (const OverlayAction& action : overlay_actions()) {
        // Skips actions that are not meant for the settings page and those with no configuration
        // field to hold a combination.
        if (!action.in_settings || !action.hotkey) continue;
        rows.push_back({QString::fromUtf8(action.label), action.config_key, QString::fromUtf8(action.tooltip),
                        QString::fromStdString(default_hotkey(action)), action.hotkey});
    }
    // The order of the pushes is the order of the rows, so the radar row comes between the overlay
    // actions and the fixed capture rows. In each entry the key and the member pointer must refer
    // to the same setting.
    if (dev_build)
        rows.push_back({"Radar Recalibrate", "hotkey_radar_recalibrate", "Force radar circle re-detection", "home",
                        &AppConfig::hotkey_radar_recalibrate});
    rows.push_back({"Screenshot", "hotkey_screenshot", "Take a screenshot", "f12", &AppConfig::hotkey_screenshot});
    rows.push_back({"Save Clip", "hotkey_save_clip", "Save a video clip from the buffer", "ctrl+shift+space",
                    &AppConfig::hotkey_save_clip});
    rows.push_back({"Toggle Recording", "hotkey_toggle_recording", "Start/stop continuous recording", "ctrl+shift+r",
                    &AppConfig::hotkey_toggle_recording});
    return rows;
}

// ---- Overlay -----------------------------------------------------------------------------------

OverlaySection::OverlaySection(SettingsContext& context, QWidget* parent) : QObject(parent) {
    SectionLayout section(context, "Overlay", parent);
    box_ = section.box();
    const double stored = context.services.config.get(&AppConfig::overlay_opacity);
    // The stored opacity is a fraction and is rounded, not cut off: 0.29 times 100 comes out just
    // below 29 in floating point, and truncation would show 28%.
    opacity_label_ = new QLabel(QString("%1%").arg(std::lround(stored * 100.0)), box_);
    opacity_label_->setMinimumWidth(40);
    SettingBinding* opacity =
        section.add_with(percent_row(QUILLANE_SETTING(overlay_opacity), "Opacity:", 20, 100), opacity_label_);
    // The slider already counts in whole percent, so its value is shown without conversion. The
    // cast relies on percent_row creating a QSlider. With the label as context, the connection
    // ends when the label is destroyed.
    connect(static_cast<QSlider*>(opacity->control()), &QSlider::valueChanged, opacity_label_,
            [label = opacity_label_](int value) { label->setText(QString("%1%").arg(value)); });
    section.add(check_row(QUILLANE_SETTING(auto_pin_detail_overlay), "Auto-pin detail overlays",
                          "New detail overlays opened from search will start pinned,\nso they stay open when "
                          "selecting another item."));
}

// ---- Hotkeys -----------------------------------------------------------------------------------

HotkeysSection::HotkeysSection(SettingsContext& context, QWidget* parent)
    : QObject(parent), context_(context), definitions_(hotkey_definitions(context.services.dev_build)) {
    SectionLayout section(context, "Hotkeys", parent);
    box_ = section.box();
    section.note("These shortcuts are active while the game or an overlay has focus.");
    SettingBinding* master = section.add(check_row(QUILLANE_SETTING(hotkeys_enabled), "Enable overlay hotkeys"));
    for (const HotkeyDefinition& definition : definitions_) {
        auto* clear = new QPushButton("X", box_);
        clear->setFixedSize(28, 28);
        clear->setToolTip("Clear this hotkey");
        // Without padding the X fits into the fixed 28 by 28 pixels.
        clear->setStyleSheet("QPushButton { padding: 0px; min-height: 0px; }");
        SettingBinding* binding = section.add_with(
            hotkey_row(definition.key, definition.field, definition.label + ":", definition.tooltip), clear);
        // last_label refers to the row added just above, so these calls must come before the next
        // row is added.
        section.last_label()->setToolTip(definition.tooltip);
        section.last_label()->setMinimumWidth(110);
        // The cast relies on hotkey_row creating a HotkeyInput as its control.
        auto* recorder = static_cast<HotkeyInput*>(binding->control());
        connect(clear, &QPushButton::clicked, recorder, &HotkeyInput::clear_combo);
        // The three vectors grow together, once per definition, so index i means the same row in
        // each of them and in definitions_.
        bindings_.push_back(binding);
        recorders_.push_back(recorder);
        clears_.push_back(clear);
    }
    reset_ = new QPushButton("Reset to Defaults", box_);
    reset_->setMinimumWidth(140);  // at least: the style sheet's padding needs more for its text
    QHBoxLayout* line = section.add_line();
    line->addWidget(reset_);
    line->addStretch(1);
    connect(reset_, &QPushButton::clicked, this, &HotkeysSection::reset_to_defaults);
    // Follows edits of the switch; the starting state is set separately below, from the stored
    // value.
    connect(master, &SettingBinding::edited, this, [this, master] { set_recorders_enabled(master->value().toBool()); });
    // The recorders follow the stored switch; building saves nothing.
    set_recorders_enabled(context.services.config.get(&AppConfig::hotkeys_enabled));
}

void HotkeysSection::set_recorders_enabled(bool enabled) {
    // The clear buttons and the reset stay usable: they change the combinations, not the switch.
    for (HotkeyInput* recorder : recorders_) recorder->setEnabled(enabled);
}

void HotkeysSection::reset_to_defaults() {
    // Pairs bindings and definitions by index; the Screenshot row, for example, goes back to
    // "f12". The master switch is not touched, and the reset also works while the recorders are
    // disabled.
    for (std::size_t i = 0; i < definitions_.size(); ++i) bindings_[i]->set_value(definitions_[i].default_combo);
    // One save is scheduled after the loop, when all rows hold their defaults.
    context_.schedule_save();
}

}  // namespace quillane
