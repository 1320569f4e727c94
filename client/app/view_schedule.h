#pragma once
// Opens the hunt page's views one after another, as a player clicks through them during a hunt,
// for the soak benchmark (scripts/soak): the History and Current Session tabs, the log tables,
// the dashboard's hunt scope and return mode, a kill's and a tool's details, and the loot editor,
// gear override, enhancer timeline and session markup dialogs. Each step shows its view for a
// while and then puts the page back as it rests between steps: the Current Hunt tab with the
// dashboard in the session scope. A dialog is closed as its Cancel does (reject), again until it
// goes (a dialog still loading refuses). Steps go through the page's own buttons and the
// dashboard's actions, which its rows and menus call. Off unless QUILLANE_VIEW_SCHEDULE gives the
// seconds between steps.
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/json.h"

namespace quillane {

class HuntPage;

inline constexpr const char* VIEW_SCHEDULE_VARIABLE = "QUILLANE_VIEW_SCHEDULE";

class ViewSchedule : public QObject {
    Q_OBJECT

public:
    // A step done: when it began (seconds since start), its name and what came of it ("shown",
    // or why it was passed over).
    struct Step {
        double at_s = 0.0;
        std::string name;
        std::string outcome;
    };
    static constexpr std::chrono::milliseconds CLOSE_RETRY{250};

    // page answers the hunt page once it exists (null before). Steps begin every `every`; each
    // view stays `shown_for` (less than every). clock gives a step's time in seconds (the latency
    // probe's, so the stalls it lists can be put beside the steps); by default from start.
    ViewSchedule(std::function<HuntPage*()> page, std::chrono::milliseconds every, std::chrono::milliseconds shown_for,
                 std::function<double()> clock = {});
    ~ViewSchedule() override;

    // The schedule the environment asks for (page and clock as above), or none.
    static std::unique_ptr<ViewSchedule> from_environment(std::function<HuntPage*()> page,
                                                          std::function<double()> clock = {});

    // GUI thread. start also puts the dashboard in the session scope once the page is there.
    void start();
    void stop();

    const std::vector<Step>& steps() const { return steps_; }
    // The page is as it rests between steps: no view of a step shown, no dialog open.
    bool resting() const { return rested_ && !in_step_; }
    // {"resting": ..., "steps": [{"at_s", "step", "outcome"}, ...]}
    Json to_json() const;

private:
    struct Action {
        const char* name;
        // Shows the view; an empty text when shown, else why not. A modal dialog is shown inside
        // (its own loop runs until it is closed).
        std::function<std::string(HuntPage&)> open;
        // Puts the page back; may be empty (a dialog has closed by then).
        std::function<void(HuntPage&)> close;
    };
    static std::vector<Action> actions();
    void next();
    void put_back();
    void close_dialog();

    std::function<HuntPage*()> page_;
    std::chrono::milliseconds every_;
    std::chrono::milliseconds shown_for_;
    std::vector<Action> actions_;
    std::size_t next_action_ = 0;
    bool in_step_ = false;  // a view is shown (or a dialog open) and not put back yet
    bool rested_ = false;   // the page was put in its resting state once
    std::function<void(HuntPage&)> pending_close_;
    std::function<double()> clock_;
    QElapsedTimer since_start_;
    QTimer step_timer_;
    QTimer close_timer_;
    std::vector<Step> steps_;
};

}  // namespace quillane
