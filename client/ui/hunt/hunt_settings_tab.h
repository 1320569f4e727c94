#pragma once
// The Settings tab of the hunt page: the hunt engine's timing and hunt-detection settings, each
// written to the configuration file at once on every change, and the loot blacklists (global and
// per mob), saved with "Save Blacklist", which publishes the blacklist event so the engine
// reclassifies the running session's loot. The blacklist editors are filled again from the
// configuration when the tab is shown and when a blacklist changes elsewhere (the dashboard), and a
// save keeps what was added elsewhere meanwhile. "Hunt configuration..." opens the gear settings.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QWidget>

#include "core/event_bus.h"

class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace quillane {

class Database;
class SharedConfig;

// One number field: the stored milliseconds (or count) shown in its unit.
struct HuntSettingField {
    const char* label;
    int minimum;
    int maximum;
    const char* suffix;
    std::int64_t unit;  // stored value = shown value × unit
};

// Lines of an editor as a list: each trimmed, empty lines left out, in their order.
std::vector<std::string> editor_lines(const QString& text);

class HuntSettingsTab : public QWidget {
    Q_OBJECT

public:
    // open_configuration opens the hunt configuration dialog; empty: the button is left out.
    HuntSettingsTab(SharedConfig& config, std::string config_path, EventBus& bus,
                    std::function<void(QWidget* parent)> open_configuration, QWidget* parent = nullptr);
    ~HuntSettingsTab() override;

    void save_blacklist();
    // Fills the global editor and the chosen mob's editor from the configuration.
    void reload_blacklists();

    QSpinBox* timeout_field() const { return fields_[0]; }
    QSpinBox* mob_threshold_field() const { return fields_[1]; }
    QSpinBox* location_kills_field() const { return fields_[2]; }
    QSpinBox* close_timeout_field() const { return fields_[3]; }
    QSpinBox* attribution_field() const { return fields_[4]; }
    QPlainTextEdit* global_editor() const { return global_editor_; }
    QComboBox* mob_box() const { return mob_box_; }
    QPlainTextEdit* mob_editor() const { return mob_editor_; }
    QPushButton* save_button() const { return save_; }
    QPushButton* configuration_button() const { return configuration_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void on_mob_changed(const QString& text);

    SharedConfig& config_;
    std::string config_path_;
    EventBus& bus_;
    std::array<QSpinBox*, 5> fields_{};
    QPlainTextEdit* global_editor_ = nullptr;
    QComboBox* mob_box_ = nullptr;
    QPlainTextEdit* mob_editor_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* configuration_ = nullptr;
    // What the editors were last filled with, so a save keeps entries added elsewhere since.
    std::vector<std::string> loaded_global_;
    std::vector<std::string> loaded_mob_;
    SubscriptionId blacklist_subscription_{};
};

}  // namespace quillane
