#pragma once
// The wiki's data warm-up: a thread "wiki-warmup" that reads every list the wiki shows,
// at once and then once per interval, so the data client's cache holds them when a category is
// first opened, and hands a built table's list over again when it changed. Plain C++.
//
// The thread never touches the page: the page publishes an immutable snapshot (each held list
// and the set of built tables) after every change of them, and the thread reads the latest one.
// A list equal to the held one (the same object while the data client's copy is fresh, else equal
// field by field) is not handed over. stop ends the wait between cycles at once and the cycle
// before its next list; the warm-up's end waits for a list call under way (shutdown's close of the
// data client aborts it at once). The thread shares its state with the owner and reaches only the
// data client, an object of the process's life.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "api/data_client.h"
#include "core/json.h"
#include "ui/wiki/wiki_table_view.h"

namespace quillane {

struct WikiWarmupSnapshot {
    std::map<std::string, JsonPtr> held;  // leaf title to the list the page holds
    std::set<std::string> built;          // leaf titles with a built table
    Json column_prefs = Json::object();   // the configuration's wiki_column_prefs
};

class WikiWarmup {
public:
    static constexpr std::chrono::seconds DEFAULT_INTERVAL{900};
    // Called on the warm-up thread with a changed list of a built table, its cells made.
    using Deliver = std::function<void(const std::string& title, WikiTableData data)>;

    WikiWarmup(DataClient& client, std::chrono::milliseconds interval, Deliver deliver);
    ~WikiWarmup();
    WikiWarmup(const WikiWarmup&) = delete;
    WikiWarmup& operator=(const WikiWarmup&) = delete;

    void publish(std::shared_ptr<const WikiWarmupSnapshot> snapshot);
    void start();
    void stop();

    int cycles() const;
    int handed_over() const;
    bool ended() const;
    // Waits until cycles() reaches count or the thread ended; false at the timeout.
    bool wait_for_cycles(int count, std::chrono::milliseconds timeout) const;
    bool wait_ended(std::chrono::milliseconds timeout) const;

private:
    struct State {
        mutable std::mutex mutex;  // guards every field below
        mutable std::condition_variable changed;
        std::shared_ptr<const WikiWarmupSnapshot> snapshot = std::make_shared<WikiWarmupSnapshot>();
        bool stopped = false;
        bool ended = false;
        int cycles = 0;
        int handed_over = 0;
    };
    static void run(const std::shared_ptr<State>& state, DataClient* client, std::chrono::milliseconds interval,
                    const Deliver& deliver);

    DataClient& client_;
    std::chrono::milliseconds interval_;
    Deliver deliver_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
    bool started_ = false;
    std::jthread thread_;  // last; joined when the warm-up goes
};

// Whether a fetched list differs from the held one: the same object is unchanged (the data
// client's fresh copy), else the two are compared in full. Nothing held counts as unchanged.
bool wiki_list_changed(const JsonPtr& held, const JsonPtr& fetched);

// The interval of the warm-up: the default, or in a development build the seconds in
// QUILLANE_DEV_WIKI_WARMUP_SECONDS (a whole number from 1).
std::chrono::milliseconds wiki_warmup_interval();

}  // namespace quillane
