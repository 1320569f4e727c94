/*
 * Gives each test a fresh page together with everything it depends on, and helpers to plant
 * entries and find rows by name. A test changes the game data or the config first, then calls
 * open_page, which hands the page the timeline's clock and timers, the fake fetches and the dialog
 * hook. Entries planted before that would have no store to go to, so set_entries comes after it.
 */
#pragma once
// A tracker page over a real store file, a hand-driven clock and timers, and a fake game-data
// source: missions of several types, events as an object or a list, and calls that throw or wait.
#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "core/config.h"
#include "core/event_bus.h"
#include "core/iso_time.h"
#include "core/store/database.h"
#include "support/temp_dir.h"
#include "support/tracker_timeline.h"
#include "support/ui_wait.h"
#include "tracker_fixtures.h"
#include "ui/shell/app_signals.h"
#include "ui/tracker/tracker_page.h"

namespace quillane::testing {

// 2024-03-10T12:00:00Z
inline const std::chrono::system_clock::time_point TRACKER_NOW = std::chrono::system_clock::from_time_t(1710072000);

// The game data the page fetches; shared with the fetch thread.
struct FakeGameData {
    std::mutex mutex;  // guards everything below
    std::condition_variable released_cv;
    Json missions = Json::array();
    Json events = Json::array();
    bool missions_throw = false;
    bool hold = false;  // the calls wait until released
    int mission_calls = 0;

    // While held, the wait gives up the mutex, so the test can still change the data and call
    // release. A call that throws is counted as well, which lets tests count failed fetches. The
    // result is copied before the lock is let go.
    Json fetch_missions() {
        std::unique_lock lock(mutex);
        released_cv.wait(lock, [&] { return !hold; });
        ++mission_calls;
        if (missions_throw) throw std::runtime_error("service unavailable");
        return missions;
    }
    Json fetch_events() {
        std::unique_lock lock(mutex);
        released_cv.wait(lock, [&] { return !hold; });
        return events;
    }
    void release() {
        std::lock_guard lock(mutex);
        hold = false;
        // Wakes all waiting calls, as both fetches may be held.
        released_cv.notify_all();
    }
};

// Counts back from the fixed TRACKER_NOW, not from where the timeline has moved to; with a 24 h
// cooldown, stamp_ago(23h) leaves one hour at the start of a test.
inline std::string stamp_ago(std::chrono::milliseconds ago) { return format_utc_stamp(TRACKER_NOW - ago); }

// An entry with a 24 h cooldown that was never started. The duration stands in it twice, as text
// and in milliseconds, and the two must agree.
inline TrackedMission tracked(Json id, const char* name, std::int64_t order, const char* planet = "Calypso") {
    TrackedMission entry;
    entry.id = std::move(id);
    entry.name = name;
    entry.order = order;
    entry.planet = planet;
    entry.cooldown_duration = "1 day";
    entry.cooldown_ms = MS_24H;
    return entry;
}

inline TrackedMission custom_daily(const char* id, const char* name, std::int64_t order) {
    // The id becomes a JSON string such as "c_1", unlike the numbers used for missions, and the
    // planet stays blank.
    TrackedMission entry = tracked(id, name, order, "");
    entry.is_custom = true;
    return entry;
}

class TrackerPageTest : public ::testing::Test {
protected:
    TrackerPageTest() {
        game->missions = tracker_fixture_missions();
        game->events = Json{{"upcoming", Json::array()}, {"past", Json::array()}};
    }

    // Builds the page and waits for its fetch.
    TrackerPage& open_page(bool wait_for_fetch = true) {
        TrackerPageOptions options;
        options.clock = timeline.clock();
        options.timers = timeline.factory();
        // Copies the shared pointer, so the data lives on as long as a fetch holds it, even if the
        // fixture is gone.
        options.fetch_missions = [game = game] { return game->fetch_missions(); };
        options.fetch_events = [game = game] { return game->fetch_events(); };
        // Looks at dialog_script each time a dialog opens, so a test can change it between two.
        // With no script the dialog counts as cancelled, and no test hangs on a window.
        options.run_dialog = [this](QDialog& dialog) { return dialog_script ? dialog_script(dialog) : 0; };
        page = std::make_unique<TrackerPage>(app_signals, config, nullptr, bus, true, db, std::move(options));
        page->resize(1200, 700);
        if (wait_for_fetch) {
            EXPECT_TRUE(run_events_until([&] { return !page->fetching(); }));
            // Lets what the fetch thread has queued reach the page before the test looks at it.
            QCoreApplication::processEvents();
        }
        return *page;
    }

    void set_entries(std::vector<TrackedMission> entries) {
        // Replaces the list directly in the store; the table follows only through the refresh
        // below.
        page->store().entries() = std::move(entries);
        page->refresh_missions_table();
    }

    // The entry names in the table's order.
    std::vector<std::string> shown_names() const {
        std::vector<std::string> names;
        // row.entry is an index into the store's entries, so the rows can be sorted and filtered
        // while the entries stay where they are.
        for (const auto& row : page->rows()) names.push_back(page->store().entries()[row.entry].name);
        return names;
    }
    int row_of(const std::string& name) const {
        for (std::size_t row = 0; row < page->rows().size(); ++row) {
            if (page->store().entries()[page->rows()[row].entry].name == name) return static_cast<int>(row);
        }
        // Also the answer for an entry that the filter hides. Of entries with the same name, the
        // first row is found.
        return -1;
    }
    std::string status_text(const std::string& name) const {
        // The name must be in the table: for row -1 there is no item to read.
        return page->table()->item(row_of(name), DAILIES_COL_STATUS)->text().toStdString();
    }
    QPushButton* button(const std::string& name, const char* object) { return page->row_button(row_of(name), object); }

    // The order of the members matters: config and db have their files in dir, and the page,
    // declared last, is destroyed first, while all it refers to still exists.
    TempDir dir;
    SharedConfig config{AppConfig{}, dir.file("config.json")};
    Database db{dir.file("store.db")};
    EventBus bus;
    AppSignals app_signals;
    TrackerTimeline timeline{TRACKER_NOW};
    std::shared_ptr<FakeGameData> game = std::make_shared<FakeGameData>();
    std::function<int(QDialog&)> dialog_script;
    std::unique_ptr<TrackerPage> page;
};

}  // namespace quillane::testing
