/*
 * Walks the hunt page through a fixed round of views, driven by two GUI timers. The repeating step
 * timer calls next, which first brings the page to its resting state and then opens one action a
 * tick; the single-shot close timer calls put_back, which closes a dialog or runs the action's own
 * close. in_step_ ties the two together: next sets it, put_back clears it, and no action begins
 * while it is set. Outcomes gather in steps_, which to_json reports.
 */
#include "app/view_schedule.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/logging.h"
#include "hunt/hunt_tracker.h"
#include "ui/hunt/dashboard_panels.h"
#include "ui/hunt/hunt_dashboard_view.h"
#include "ui/hunt/hunt_page.h"
#include "ui/hunt/recent_kills_model.h"

namespace quillane {
namespace {

const Logger& view_schedule_log() { return get_logger("ViewSchedule"); }

void back_to_current_hunt(HuntPage& page) { page.tabs()->setCurrentIndex(HUNT_TAB_CURRENT_HUNT); }

// Without a dashboard it does nothing, so it can also follow an open that was passed over for that
// reason.
void close_detail(HuntPage& page) {
    if (HuntDashboardView* dashboard = page.dashboard()) dashboard->detail_panel()->close_button()->click();
}

// The first tool row of the dashboard's tools table ("" when it lists none).
QString first_tool(const HuntDashboardView& dashboard) {
    // A row without a name would look like the empty answer for "no tool", so it is skipped like a
    // header.
    for (const ToolsTableRow& row : dashboard.tool_rows())
        if (!row.is_header && !row.name.empty()) return QString::fromStdString(row.name);
    return {};
}

bool has_kills(const HuntDashboardView& dashboard) { return dashboard.recent_kills()->rowCount() > 0; }

constexpr const char* NO_DASHBOARD = "no dashboard";
constexpr const char* NO_KILLS = "no kill listed yet";
constexpr const char* NO_TOOLS = "no tool listed yet";

}  // namespace

// The action table is built once and not changed afterwards, so the reference next holds into it
// stays valid while a dialog's loop runs inside open.
ViewSchedule::ViewSchedule(std::function<HuntPage*()> page, std::chrono::milliseconds every,
                           std::chrono::milliseconds shown_for, std::function<double()> clock)
    : page_(std::move(page)), every_(every), shown_for_(shown_for), actions_(actions()), clock_(std::move(clock)) {
    // The default clock turns milliseconds into seconds, 2500 into 2.5, and counts from start,
    // which is also what lets the first tick come.
    if (!clock_) clock_ = [this] { return static_cast<double>(since_start_.elapsed()) / 1000.0; };
    step_timer_.setInterval(every_);
    connect(&step_timer_, &QTimer::timeout, this, &ViewSchedule::next);
    close_timer_.setSingleShot(true);
    connect(&close_timer_, &QTimer::timeout, this, &ViewSchedule::put_back);
}

ViewSchedule::~ViewSchedule() = default;

std::unique_ptr<ViewSchedule> ViewSchedule::from_environment(std::function<HuntPage*()> page,
                                                             std::function<double()> clock) {
    const char* text = std::getenv(VIEW_SCHEDULE_VARIABLE);
    if (text == nullptr || *text == '\0') return nullptr;
    int seconds = 0;
    const char* end = text + std::strlen(text);
    // The number must fill the whole text: "30s" stops before the end, " 30" and "+30" do not
    // parse, and a value too large for int gives an error. Each of these leads to the warning and
    // no schedule.
    const auto [stop, error] = std::from_chars(text, end, seconds);
    if (error != std::errc() || stop != end || seconds < 2 || seconds > 3600) {
        view_schedule_log().warning("{} must be whole seconds from 2 to 3600; no view schedule",
                                    VIEW_SCHEDULE_VARIABLE);
        return nullptr;
    }
    // With 30 s a view stays 20 s, two thirds of the period. With 2 s the other limit wins: 1 s
    // instead of 1.333 s, so at least a second is left for closing. A period of 1 s would give a
    // view no time at all, which the lower bound rules out.
    const std::chrono::milliseconds every = std::chrono::seconds(seconds);
    // A view stays up most of the time between two steps, a dialog as long as a look at it takes.
    return std::make_unique<ViewSchedule>(std::move(page), every,
                                          std::min(every * 2 / 3, every - std::chrono::seconds(1)), std::move(clock));
}

// The order here is the order of the steps. A close runs even when its open was passed over, so
// those that need the dashboard check for it again. An empty close belongs to the actions that
// open a dialog, which put_back closes itself.
std::vector<ViewSchedule::Action> ViewSchedule::actions() {
    using Page = HuntPage;
    return {
        {"History tab",
         [](Page& page) {
             page.tabs()->setCurrentIndex(HUNT_TAB_HISTORY);
             return std::string();
         },
         back_to_current_hunt},
        {"Hunt scope",
         [](Page& page) {
             if (!page.dashboard()) return std::string(NO_DASHBOARD);
             page.dashboard()->hunt_scope_button()->click();
             return std::string();
         },
         [](Page& page) {
             if (page.dashboard()) page.dashboard()->session_scope_button()->click();
         }},
        {"Kill details",
         [](Page& page) {
             if (!page.dashboard()) return std::string(NO_DASHBOARD);
             if (!has_kills(*page.dashboard())) return std::string(NO_KILLS);
             page.dashboard()->show_kill_detail(0);
             return std::string();
         },
         close_detail},
        {"Loot editor",
         [](Page& page) {
             if (!page.dashboard()) return std::string(NO_DASHBOARD);
             if (!has_kills(*page.dashboard())) return std::string(NO_KILLS);
             page.dashboard()->edit_loot(0);
             return std::string();
         },
         {}},
        {"Log tables",
         [](Page& page) {
             page.log_tables_button()->click();
             return std::string();
         },
         [](Page& page) { page.dashboard_button()->click(); }},
        {"Tool details",
         [](Page& page) {
             if (!page.dashboard()) return std::string(NO_DASHBOARD);
             const QString tool = first_tool(*page.dashboard());
             if (tool.isEmpty()) return std::string(NO_TOOLS);
             page.dashboard()->show_tool_detail(tool);
             return std::string();
         },
         close_detail},
        {"Gear override",
         [](Page& page) {
             if (!page.dashboard()) return std::string(NO_DASHBOARD);
             const QString tool = first_tool(*page.dashboard());
             if (tool.isEmpty()) return std::string(NO_TOOLS);
             page.dashboard()->edit_gear_override(tool);
             return std::string();
         },
         {}},
        {"Current Session tab",
         [](Page& page) {
             page.tabs()->setCurrentIndex(HUNT_TAB_CURRENT_SESSION);
             return std::string();
         },
         back_to_current_hunt},
        {"Return mode",
         [](Page& page) {
             if (!page.dashboard()) return std::string(NO_DASHBOARD);
             page.dashboard()->signed_button()->click();
             return std::string();
         },
         [](Page& page) {
             if (page.dashboard()) page.dashboard()->percent_button()->click();
         }},
        {"Enhancer timeline",
         [](Page& page) {
             if (!page.dashboard()) return std::string(NO_DASHBOARD);
             HuntTracker* tracker = page.hunt_tracker();
             if (!tracker || !tracker->session()) return std::string("no session running");
             page.dashboard()->edit_enhancers();
             return std::string();
         },
         {}},
        {"Session markup",
         [](Page& page) {
             if (!page.dashboard()) return std::string(NO_DASHBOARD);
             if (!has_kills(*page.dashboard())) return std::string(NO_KILLS);
             // The row count alone does not prove there is loot: the encounter may be null or its
             // list empty, and front() on an empty list is undefined.
             const MobEncounter* kill = page.dashboard()->recent_kills()->encounter_at(0);
             if (!kill || kill->loot_items.empty()) return std::string("the newest kill lists no loot");
             page.dashboard()->edit_session_markup(QString::fromStdString(kill->loot_items.front().item_name));
             return std::string();
         },
         {}},
    };
}

// The first tick comes one full period later. The clock restarts before the timer, so the default
// times count from this call.
void ViewSchedule::start() {
    since_start_.start();
    step_timer_.start();
}

void ViewSchedule::stop() {
    step_timer_.stop();
    close_timer_.stop();
}

void ViewSchedule::next() {
    HuntPage* page = page_ ? page_() : nullptr;
    // A tick without a page, or with the last step still open, is dropped: nothing is recorded and
    // next_action_ stays, so the same action gets its turn at a later tick.
    if (page == nullptr || in_step_) return;
    const double at_s = clock_();
    if (!rested_) {
        // The resting state: the dashboard of the Current Hunt tab, in the session scope.
        rested_ = true;
        back_to_current_hunt(*page);
        page->dashboard_button()->click();
        if (page->dashboard()) page->dashboard()->session_scope_button()->click();
        // Nothing has to be put back here, so neither in_step_ nor the close timer is touched and
        // the first action of the table opens on the following tick.
        steps_.push_back({at_s, "Session scope", "shown"});
        return;
    }
    // The index only grows and the remainder wraps it: with eleven actions, index 11 is the
    // History tab again.
    const Action& action = actions_[next_action_++ % actions_.size()];
    in_step_ = true;
    // Set before open, since put_back may run inside it and has to find this step's close, not an
    // earlier one.
    pending_close_ = action.close;
    // Armed first: a dialog's own loop runs inside open until this closes it.
    close_timer_.start(shown_for_);
    // For a modal dialog this returns only once the dialog has closed, so its entry is added late;
    // at_s was read before and still tells when the step began.
    const std::string passed_over = action.open(*page);
    steps_.push_back({at_s, action.name, passed_over.empty() ? "shown" : passed_over});
}

void ViewSchedule::put_back() {
    // A modal window anywhere in the application counts. The step ends only on a pass that finds
    // none, so after a dialog has closed one more pass, CLOSE_RETRY later, clears in_step_.
    if (QApplication::activeModalWidget() != nullptr) {
        close_dialog();
        close_timer_.start(CLOSE_RETRY);  // again until it has gone
        return;
    }
    if (pending_close_) {
        // The page is asked for again, as it may have gone since open; the step then ends without
        // its close.
        if (HuntPage* page = page_ ? page_() : nullptr) pending_close_(*page);
    }
    pending_close_ = {};
    in_step_ = false;
}

// A modal window that is not a QDialog has no reject and is closed as a plain widget; with no
// modal window nothing happens.
void ViewSchedule::close_dialog() {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
    else if (modal) modal->close();
}

// A dialog still open is not among the steps yet, but shows as "resting": false.
Json ViewSchedule::to_json() const {
    Json steps = Json::array();
    for (const Step& step : steps_)
        steps.push_back({{"at_s", step.at_s}, {"step", step.name}, {"outcome", step.outcome}});
    return Json{{"resting", resting()}, {"steps", std::move(steps)}};
}

}  // namespace quillane
