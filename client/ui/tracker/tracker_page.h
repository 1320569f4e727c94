#pragma once
// The main window's tracker page. Its first tab, "Dailies", is the table of tracked recurring
// missions and custom dailies, where the user starts, resets, snoozes, orders, configures and
// removes them; "Events" lists the service's game events; "Mining" and "Crafting" are to come.
// The page is built at start-up with every page, so its one-second tick counts cooldowns down
// from launch whether or not it is shown. Everything but the one fetch of the game data runs on
// the GUI thread; the fetch hands its lists back queued and touches nothing of the page.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "core/job_group.h"
#include "core/json.h"
#include "tracker/dailies_rows.h"
#include "tracker/daily_notices.h"
#include "tracker/tracker_store.h"
#include "tracker/tracker_timer.h"
#include "ui/shell/shell_page.h"

class QComboBox;
class QDialog;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QTableWidgetItem;

namespace quillane {

class AppSignals;
class DataClient;
class Database;
class EventBus;
class MainWindow;
class MissionPickerDialog;
class SharedConfig;

inline constexpr int TRACKER_TAB_DAILIES = 0;
inline constexpr int TRACKER_TAB_EVENTS = 1;
inline constexpr int TRACKER_TAB_MINING = 2;
inline constexpr int TRACKER_TAB_CRAFTING = 3;
inline constexpr int DAILIES_ROW_HEIGHT = 36;
inline constexpr std::chrono::milliseconds TRACKER_TICK{1000};
inline constexpr std::chrono::milliseconds RESET_ARM_TIME{10'000};
inline const char* const TRACKER_ALL_PLANETS = "All Planets";
inline const char* const MISSIONS_LOADING_TEXT = "Loading missions...";
inline const char* const MISSIONS_FAILED_TEXT = "Missions could not be loaded";
inline const char* const EVENTS_LOADING_TEXT = "Loading events...";
inline const char* const SUBMIT_EVENT_TIP = "Submit a new event";
inline const char* const SUBMIT_EVENT_SIGNED_OUT_TIP = "Log in to submit events";
inline constexpr int EVENTS_ROW_HEIGHT = 36;

// Columns of the dailies table.
inline constexpr int DAILIES_COL_NAME = 0;
inline constexpr int DAILIES_COL_PLANET = 1;
inline constexpr int DAILIES_COL_COOLDOWN = 2;
inline constexpr int DAILIES_COL_STARTS_ON = 3;
inline constexpr int DAILIES_COL_STATUS = 4;
inline constexpr int DAILIES_COL_ACTIONS = 5;

struct TrackerPageOptions {
    TrackerClock clock;          // UTC; the system clock when empty
    TrackerTimerFactory timers;  // Qt timers of the GUI thread when empty
    // The game data the page fetches once, on its worker thread; each may throw. Empty: the data
    // client's mission list and its events (20 upcoming and 20 past).
    std::function<Json()> fetch_missions;
    std::function<Json()> fetch_events;
    // Runs a modal dialog of the page and gives its result; exec() when empty.
    std::function<int(QDialog&)> run_dialog;
};

class TrackerPage : public QWidget, public ShellPage {
    Q_OBJECT

public:
    // Loads the working list at once and starts the fetch and the tick.
    TrackerPage(AppSignals& app_signals, SharedConfig& config, DataClient* data_client, EventBus& event_bus,
                bool signed_in, Database& db, TrackerPageOptions options = {}, QWidget* parent = nullptr);
    ~TrackerPage() override;

    bool offers_cleanup() const override { return true; }
    // At shutdown: stops the timers (waiting notices are dropped) and writes a pending save.
    void cleanup() override;

    // The operations behind the widgets, each on an entry's id; an id that has left the list
    // changes nothing.
    void start_cooldown(const Json& id);
    // The first click arms the button for RESET_ARM_TIME, a click on an armed one resets.
    void on_reset_clicked(const Json& id, QPushButton* button);
    void reset_cooldown(const Json& id);
    void snooze(const Json& id);
    void remove_mission(const Json& id);
    void swap_mission_order(const Json& first, const Json& second);
    void open_mission_settings(const Json& id);
    void edit_custom_daily(const Json& id);
    void toggle_custom_enabled(const Json& id, bool enabled);
    void open_mission_picker();
    void open_custom_daily_dialog();
    void refresh_missions_table();
    void switch_tab(int index);
    void copy_waypoint(const QString& text);
    // One tick of the one-second timer: the Status cells, the entries' notices, the reminders.
    void on_tick();

    // The events tab.
    void refresh_events_table();
    // Adds or removes the event's reminder.
    void toggle_event_reminder(const Json& event_id, const Json& event);
    // Opens the service's page for proposing an event in the browser.
    void open_submit_event();
    void on_auth_changed(bool signed_in);

    // What the tests look at.
    TrackerStore& store() { return *store_; }
    DailyNotices& notices() { return notices_; }
    const std::vector<DailyRow>& rows() const { return rows_; }
    int active_tab() const { return active_tab_; }
    QTableWidget* table() const { return table_; }
    QComboBox* planet_filter() const { return planet_filter_; }
    QLabel* empty_label() const { return empty_label_; }
    QPushButton* add_mission_button() const { return add_mission_; }
    QPushButton* custom_daily_button() const { return add_custom_; }
    const std::vector<QPushButton*>& tab_buttons() const { return tab_buttons_; }
    QStackedWidget* tab_pages() const { return tab_pages_; }
    QLabel* events_label() const { return events_label_; }
    QPushButton* submit_event_button() const { return submit_event_; }
    QTableWidget* events_table() const { return events_table_; }
    const std::vector<Json>& recurring_missions() const { return missions_; }
    const std::vector<std::string>& mission_planets() const { return planets_; }
    const std::vector<Json>& upcoming_events() const { return upcoming_; }
    const std::vector<Json>& past_events() const { return past_; }
    // The button of a row's action cell by its object name ("startButton", "resetButton", ...),
    // and a row's composite mission cell (null for a plain name); both made now if not yet.
    QPushButton* row_button(int row, const char* name);
    QWidget* mission_widget(int row);
    // Whether the row's widgets exist (they are made as the row comes into view).
    bool row_widgets_built(int row) const { return row_built_.at(static_cast<std::size_t>(row)); }
    // Whether a missions fetch runs (the first one or the picker's retry).
    bool fetching() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // The page protocol's signal; the tracker has no sub-states and never emits it.
    void navigation_changed(const quillane::Json& state);
    // The fetch's lists have been handled on the GUI thread (tests).
    void data_loaded();
    // The picker's retry has been handled (tests).
    void missions_retried();

private:
    struct FetchResult {
        std::optional<std::vector<Json>> missions;  // absent: the fetch failed
        std::vector<std::string> planets;
        std::vector<Json> upcoming;
        std::vector<Json> past;
    };

    void build_tab_bar(QWidget* strip);
    QWidget* build_dailies_tab();
    QWidget* build_events_tab();
    QWidget* build_placeholder_tab(const char* label);
    void update_status_cells(std::int64_t now);
    void check_reminders(std::int64_t now);
    std::string fetched_event_end(const Json& event_id) const;
    // The fields a reminder keeps of a fetched event; empty when it is gone.
    Json fetched_event(const Json& event_id) const;
    void style_tabs();
    void rebuild_planet_filter();
    void fill_row(int row, const DailyRow& daily);
    void build_row_widgets(int row);
    void build_visible_rows();
    QWidget* mission_cell(const TrackedMission& entry, bool disabled);
    QWidget* action_cell(const DailyRow& daily);
    void set_status_cell(QTableWidgetItem* item, const DailyRow& daily);
    void changed();
    std::int64_t now_ms() const;
    int run_dialog(QDialog& dialog);

    void start_fetch();
    void retry_missions();
    void on_fetched(FetchResult result);
    static std::optional<std::vector<Json>> recurring_of(const Json& reply);
    static std::vector<std::string> planets_of(const std::vector<Json>& missions);

    AppSignals& app_signals_;
    SharedConfig& config_;
    EventBus& event_bus_;
    bool signed_in_;
    TrackerPageOptions options_;
    std::unique_ptr<TrackerStore> store_;
    DailyNotices notices_;
    std::unique_ptr<TrackerTimer> tick_timer_;
    // The reset buttons' disarm timers, by entry key.
    std::map<std::string, std::unique_ptr<TrackerTimer>> reset_timers_;
    bool cleaned_up_ = false;
    bool refresh_queued_ = false;

    std::vector<Json> missions_;
    std::vector<std::string> planets_;
    std::vector<Json> upcoming_;
    std::vector<Json> past_;
    bool missions_failed_ = false;
    QPointer<MissionPickerDialog> picker_;

    int active_tab_ = TRACKER_TAB_DAILIES;
    std::vector<QPushButton*> tab_buttons_;
    QStackedWidget* tab_pages_ = nullptr;
    QTableWidget* table_ = nullptr;
    QComboBox* planet_filter_ = nullptr;
    QLabel* empty_label_ = nullptr;
    QPushButton* add_mission_ = nullptr;
    QPushButton* add_custom_ = nullptr;
    std::vector<DailyRow> rows_;
    // Each shown row's entry key and Status cell, for the tick.
    std::vector<std::string> row_keys_;
    std::vector<QTableWidgetItem*> status_items_;
    std::vector<bool> row_built_;
    std::unordered_map<std::string, std::size_t> entry_index_;

    QLabel* events_label_ = nullptr;
    QPushButton* submit_event_ = nullptr;
    QTableWidget* events_table_ = nullptr;

    // Last: joined before anything they hand results to goes.
    JobGroup fetch_{WorkKind::Service};
    JobGroup retry_{WorkKind::Service};
};

// The window's tracker page (start-up's factory), built with the window's services; it fails
// without the window's store.
QWidget* make_tracker_page(MainWindow& window);

}  // namespace quillane
