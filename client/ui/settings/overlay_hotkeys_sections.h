#pragma once
// Two sections of the settings page: Overlay (the opacity of every overlay, and whether detail
// overlays open pinned) and Hotkeys (the master switch of the overlay hotkeys, one recorder with a
// clear button per combination, and the reset to the defaults). The hotkey rows come from one
// definition table; development builds add the radar's row.
#include <string>
#include <vector>

#include <QObject>
#include <QString>

#include "ui/settings/section_layout.h"

class QGroupBox;
class QLabel;
class QPushButton;

namespace quillane {

class HotkeyInput;
class SettingBinding;

struct HotkeyDefinition {
    QString label;
    std::string key;
    QString tooltip;
    QString default_combo;
    std::string AppConfig::*field;
};
// In row order: nine rows, ten in a development build.
std::vector<HotkeyDefinition> hotkey_definitions(bool dev_build);

class OverlaySection : public QObject {
    Q_OBJECT

public:
    OverlaySection(SettingsContext& context, QWidget* parent);
    QGroupBox* box() const { return box_; }
    QLabel* opacity_label() const { return opacity_label_; }

private:
    QGroupBox* box_ = nullptr;
    QLabel* opacity_label_ = nullptr;
};

class HotkeysSection : public QObject {
    Q_OBJECT

public:
    HotkeysSection(SettingsContext& context, QWidget* parent);
    QGroupBox* box() const { return box_; }
    QPushButton* reset_button() const { return reset_; }
    const std::vector<HotkeyInput*>& recorders() const { return recorders_; }
    const std::vector<QPushButton*>& clear_buttons() const { return clears_; }

    void reset_to_defaults();

private:
    void set_recorders_enabled(bool enabled);

    SettingsContext& context_;
    std::vector<HotkeyDefinition> definitions_;
    QGroupBox* box_ = nullptr;
    QPushButton* reset_ = nullptr;
    std::vector<SettingBinding*> bindings_;
    std::vector<HotkeyInput*> recorders_;
    std::vector<QPushButton*> clears_;
};

}  // namespace quillane
