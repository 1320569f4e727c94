#pragma once
// The built-in grid widgets that follow the game's state as the hunt engine and the screen
// detectors report it: the hunt session's figures, the locked target's name and health, and the
// player's health and reload bars. They show only what arrives while they live and save nothing.
// Payload fields are read by name from the payloads' JSON form; a missing or mistyped field keeps
// what is shown.
#include <optional>
#include <string>

#include "overlay/grids/grid_widget.h"
#include "overlay/grids/widget_registry.h"

class QLabel;
class QProgressBar;

namespace quillane {

class HuntStatsWidget : public GridWidget {
public:
    static constexpr const char* WIDGET_ID = "com.quillane.hunt_stats";
    static constexpr const char* DISPLAY_NAME = "Hunt Stats";
    static constexpr const char* DESCRIPTION = "Live encounter and session statistics (kills, damage, loot, return %).";
    static constexpr int DEFAULT_COLSPAN = 5;
    static constexpr int DEFAULT_ROWSPAN = 5;
    static constexpr int MIN_WIDTH = 100;
    static constexpr int MIN_HEIGHT = 80;

    using GridWidget::GridWidget;
    void setup(const WidgetContext& context) override;
    QWidget* create_widget(QWidget* parent) override;
    void on_resize(int width, int height) override;

    bool active() const { return active_; }
    QLabel* mob_line() const { return mob_line_; }
    // The value labels: Kills, Dmg Dealt, Dmg Taken, Loot, Return.
    QLabel* value_label(int row) const { return values_[row]; }
    QLabel* key_label(int row) const { return keys_[row]; }

private:
    void session_started();
    void session_stopped(const Payload& payload);
    void summary(const Payload& payload);
    void mob_changed(const Payload& payload);
    void refresh();
    void style_mob_line();

    std::int64_t kills_ = 0;
    double damage_dealt_ = 0;
    double damage_taken_ = 0;
    double loot_ = 0;        // PED
    double total_cost_ = 0;  // PEC
    std::string mob_name_ = "\u2014";
    bool active_ = false;
    // The session that was stopped: its closing summary updates the figures but does not make the
    // session active again.
    std::optional<std::string> stopped_session_;
    int label_font_ = 10;
    QLabel* title_ = nullptr;
    QLabel* mob_line_ = nullptr;
    QLabel* keys_[5] = {};
    QLabel* values_[5] = {};
};

class MobInfoWidget : public GridWidget {
public:
    static constexpr const char* WIDGET_ID = "com.quillane.mob_info";
    static constexpr const char* DISPLAY_NAME = "Mob Info";
    static constexpr const char* DESCRIPTION = "Shows the current locked target's name and health bar.";
    static constexpr int DEFAULT_COLSPAN = 4;
    static constexpr int DEFAULT_ROWSPAN = 3;

    using GridWidget::GridWidget;
    void setup(const WidgetContext& context) override;
    QWidget* create_widget(QWidget* parent) override;
    void on_resize(int width, int height) override;

    QLabel* name_line() const { return name_; }
    QProgressBar* health_bar() const { return health_; }

private:
    void lock_update(const Payload& payload);
    void lock_lost();
    void mob_changed(const Payload& payload);
    void show_name(const std::string& text, bool target);

    bool target_ = false;
    int name_font_ = 12;
    int bar_height_ = 8;
    QLabel* title_ = nullptr;
    QLabel* name_ = nullptr;
    QProgressBar* health_ = nullptr;
};

class PlayerStatusWidget : public GridWidget {
public:
    static constexpr const char* WIDGET_ID = "com.quillane.player_status";
    static constexpr const char* DISPLAY_NAME = "Player Status";
    static constexpr const char* DESCRIPTION =
        "Shows your current health % and reload bar (requires Player Status detector).";
    static constexpr int DEFAULT_COLSPAN = 4;
    static constexpr int DEFAULT_ROWSPAN = 3;

    using GridWidget::GridWidget;
    void setup(const WidgetContext& context) override;
    QWidget* create_widget(QWidget* parent) override;
    void on_resize(int width, int height) override;

    QProgressBar* health_bar() const { return health_; }
    QProgressBar* reload_bar() const { return reload_; }
    QLabel* hp_label() const { return hp_label_; }
    QLabel* reload_label() const { return reload_label_; }

private:
    void status_update(const Payload& payload);
    void status_lost();

    QLabel* title_ = nullptr;
    QLabel* hp_label_ = nullptr;
    QLabel* reload_label_ = nullptr;
    QProgressBar* health_ = nullptr;
    QProgressBar* reload_ = nullptr;
};

// A fraction of 0..1 as a bar value: cut to a whole percent and clamped to 0..100. A reading a hair
// below a whole percent (0.29 x 100 is 28.999...) counts as that percent.
int fraction_to_percent(double fraction);

// The classes of the four game-state widgets, by id; null for any other id.
GridWidgetClassPtr game_state_widget_class(const std::string& widget_id);

}  // namespace quillane
