#pragma once
// "Auto-Capture Conditions": which own globals trigger an automatic screenshot ("Screenshots"
// tab) and an automatic clip ("Video Clips" tab): hall of fame only, a minimum PED value, a
// cooldown and the global types. Nothing is written before Save, which writes both tabs' four keys
// whatever tab was shown, saves the configuration and announces the change.
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QDialog>

#include "capture/capture_constants.h"

class QCheckBox;
class QDoubleSpinBox;
class QTabWidget;
class QWidget;

namespace quillane {

class EventBus;
class SharedConfig;

// The check boxes' labels by global type text, in the order of GlobalType.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 10> CAPTURE_TYPE_LABELS = {{
    {"kill", "Kill"},
    {"team_kill", "Team Kill"},
    {"deposit", "Deposit"},
    {"craft", "Craft"},
    {"fish", "Fish"},
    {"rare_item", "Rare Item"},
    {"discovery", "Discovery"},
    {"tier", "Tier"},
    {"examine", "Examine"},
    {"pvp", "PvP"},
}};

inline constexpr double CAPTURE_MIN_PED_MAX = 100000.0;
inline constexpr double CAPTURE_COOLDOWN_MAX = 300.0;

// The controls of one tab.
struct CaptureConditionsTab {
    QWidget* page = nullptr;
    QCheckBox* hof_only = nullptr;
    QDoubleSpinBox* min_ped = nullptr;
    QDoubleSpinBox* cooldown = nullptr;
    std::vector<std::pair<std::string, QCheckBox*>> type_boxes;  // in GlobalType order
};

class CaptureConditionsDialog : public QDialog {
    Q_OBJECT

public:
    // initial_tab 0 shows "Screenshots", 1 "Video Clips".
    CaptureConditionsDialog(SharedConfig& config, std::string config_path, EventBus& bus, int initial_tab = 0,
                            QWidget* parent = nullptr);

    QTabWidget* tabs() const { return tabs_; }
    const CaptureConditionsTab& screenshot_tab() const { return screenshots_; }
    const CaptureConditionsTab& clip_tab() const { return clips_; }

    // The ticked types in box order; every box or none ticked gives the empty list.
    static CaptureConditions read_tab(const CaptureConditionsTab& tab);
    // Writes both tabs, saves, announces the change and closes as accepted.
    void save();

protected:
    void showEvent(QShowEvent* event) override;

private:
    CaptureConditionsTab build_tab(const CaptureConditions& values);

    SharedConfig& config_;
    const std::string config_path_;
    EventBus& bus_;
    QTabWidget* tabs_ = nullptr;
    CaptureConditionsTab screenshots_;
    CaptureConditionsTab clips_;
};

// What the settings page's two "conditions" buttons run: the dialog on the given tab, modally;
// its result.
int open_capture_conditions_dialog(SharedConfig& config, const std::string& config_path, EventBus& bus, int initial_tab,
                                   QWidget* parent);

}  // namespace quillane
