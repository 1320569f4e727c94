#pragma once
// The small built-in grid widgets: a button that publishes a bus event, a clock, a key/value label
// and a stopwatch that follows hunting sessions. None has a settings dialog; their settings come
// from the slot's config alone.
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QTime>
#include <QTimer>
#include <functional>
#include <optional>
#include <string>

#include "overlay/grids/grid_widget.h"

namespace quillane {

// Buttons publish only names with this prefix: an imported layout must not fire the program's own
// events ("update_apply" would run the updater's apply script).
inline constexpr const char* CUSTOM_GRID_EVENT_PREFIX = "custom_grid_";

// Whether a button may publish the event name: it carries the prefix and is none of the program's
// own events.
bool button_event_allowed(const std::string& event_name);

class ButtonWidget : public GridWidget {
public:
    static constexpr const char* WIDGET_ID = "com.quillane.button";
    static constexpr const char* DISPLAY_NAME = "Button";
    static constexpr const char* DESCRIPTION = "A clickable button that publishes an EventBus event on click.";
    static constexpr int DEFAULT_COLSPAN = 3;
    static constexpr int DEFAULT_ROWSPAN = 2;
    static constexpr int MIN_WIDTH = 60;
    static constexpr int MIN_HEIGHT = 30;

    explicit ButtonWidget(const Json& settings = Json::object());

    QWidget* create_widget(QWidget* parent) override;
    Json get_config() const override;
    void on_resize(int width, int height) override;

    // Publishes the event with its data, as a click does (nothing without a context or for a name
    // that is not allowed).
    void click();

    // height / 4 within 9..16.
    static int font_size_for(int height);

    QPushButton* button() const { return button_; }

private:
    QObject guard_;  // context of the Qt connections: none outlives this widget
    std::string label_;
    std::string event_;
    Json event_data_;
    QPointer<QPushButton> button_;
};

class ClockWidget : public GridWidget {
public:
    static constexpr const char* WIDGET_ID = "com.quillane.clock";
    static constexpr const char* DISPLAY_NAME = "Clock";
    static constexpr const char* DESCRIPTION = "Shows the current local time.";
    static constexpr int DEFAULT_COLSPAN = 4;
    static constexpr int DEFAULT_ROWSPAN = 3;

    using WallClock = std::function<QTime()>;

    explicit ClockWidget(const Json& settings = Json::object());

    QWidget* create_widget(QWidget* parent) override;
    void teardown() override;
    void on_resize(int width, int height) override;

    // The local time of day (default: the system's); tests set their own.
    void set_wall_clock(WallClock clock) { wall_clock_ = std::move(clock); }
    // Writes the time into the label, as the 1 s timer does.
    void tick();

    QLabel* time_label() const { return time_label_; }
    QTimer* timer() const { return timer_; }

private:
    QObject guard_;  // context of the Qt connections: none outlives this widget
    WallClock wall_clock_;
    QPointer<QLabel> time_label_;
    QPointer<QLabel> caption_;
    QPointer<QTimer> timer_;
};

class StatLabelWidget : public GridWidget {
public:
    static constexpr const char* WIDGET_ID = "com.quillane.stat_label";
    static constexpr const char* DISPLAY_NAME = "Stat Label";
    static constexpr const char* DESCRIPTION =
        "A simple key/value label. Useful as a static display or custom indicator.";
    static constexpr int DEFAULT_COLSPAN = 3;
    static constexpr int DEFAULT_ROWSPAN = 2;
    static constexpr int MIN_WIDTH = 60;
    static constexpr int MIN_HEIGHT = 36;

    explicit StatLabelWidget(const Json& settings = Json::object());

    QWidget* create_widget(QWidget* parent) override;
    Json get_config() const override;
    void on_resize(int width, int height) override;

    // Replaces the value text; before create_widget it does nothing.
    void set_value(const std::string& text);

    QLabel* key_label() const { return key_label_; }
    QLabel* value_label() const { return value_label_; }

private:
    QObject guard_;  // context of the Qt connections: none outlives this widget
    std::string label_;
    std::string value_;
    std::string color_;
    QPointer<QLabel> key_label_;
    QPointer<QLabel> value_label_;
};

// "H:MM:SS" with at least two digits each, the seconds cut (not rounded): 3725.9 is 01:02:05.
std::string stopwatch_text(double seconds);

class TimerWidget : public GridWidget {
public:
    static constexpr const char* WIDGET_ID = "com.quillane.timer";
    static constexpr const char* DISPLAY_NAME = "Timer";
    static constexpr const char* DESCRIPTION = "Stopwatch that auto-starts with hunt sessions, or runs standalone.";
    static constexpr int DEFAULT_COLSPAN = 4;
    static constexpr int DEFAULT_ROWSPAN = 3;

    // Monotonic seconds.
    using MonotonicClock = std::function<double()>;

    explicit TimerWidget(const Json& settings = Json::object());

    // Subscribes to session starts and stops; an automatic time-out ends the session too, so it
    // counts as a stop.
    void setup(const WidgetContext& context) override;
    QWidget* create_widget(QWidget* parent) override;
    void teardown() override;
    void on_resize(int width, int height) override;

    void set_clock(MonotonicClock clock) { clock_ = std::move(clock); }

    void start();
    void pause();
    void reset();
    double elapsed() const;
    bool running() const { return start_.has_value(); }
    // Writes the elapsed time into the label, as the 500 ms timer does.
    void tick();

    QLabel* time_label() const { return time_label_; }
    QPushButton* start_button() const { return buttons_[0]; }
    QPushButton* pause_button() const { return buttons_[1]; }
    QPushButton* reset_button() const { return buttons_[2]; }

private:
    QObject guard_;  // context of the Qt connections: none outlives this widget
    MonotonicClock clock_;
    double accumulated_ = 0;
    std::optional<double> start_;  // monotonic start of the running stretch
    QPointer<QLabel> time_label_;
    QPointer<QLabel> caption_;
    QPointer<QPushButton> buttons_[3];
    QPointer<QTimer> timer_;
};

}  // namespace quillane
