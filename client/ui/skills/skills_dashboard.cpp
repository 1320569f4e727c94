/*
 * Builds the dashboard's widgets once, then fills them from loads that run as jobs on worker
 * threads. A change of period, a goal edit or a refresh goes through start_load, which reads the
 * store in the job and queues the result to the GUI thread. There apply_load keeps it in members,
 * and apply_dashboard_view shows goal cards, custom picks, top gains or the onboarding text from
 * them. Request counters mark each load, so a result overtaken by a newer request is dropped.
 * Between loads, live gains are laid over the loaded series and baselines, and the visible numbers
 * are updated in place.
 */
#include "ui/skills/skills_dashboard.h"

#include <algorithm>
#include <chrono>

#include <QButtonGroup>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimeZone>
#include <QVBoxLayout>

#include "core/skill_id_map.h"
#include "core/store/database.h"
#include "core/text_format.h"
#include "gui_base/theme.h"
#include "skills/skill_data_manager.h"
#include "ui/skills/goal_dialog.h"
#include "ui/skills/goal_progress_card.h"
#include "ui/skills/skill_picker_dialog.h"
#include "ui/widgets/multi_line_chart.h"

namespace quillane {

namespace {

QString dash_text(const std::string& text) { return QString::fromStdString(text); }
QString dash_text(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The id map, or an empty map while the reference file cannot be read (a new user's first start,
// before the skill scanner wrote it): the dashboard carries on without ids.
const std::map<std::string, std::int64_t>& dash_name_to_id() {
    // The empty map is static because callers hold on to the returned reference. The failure is
    // not remembered here, so the next call tries the reference file again and picks it up once it
    // can be read.
    static const std::map<std::string, std::int64_t> none;
    try {
        return name_to_id_map();
    } catch (const SkillReferenceError&) {
        return none;
    }
}
// The same fallback for the other direction. With the empty map, show_top_gains finds no names and
// writes rows such as "ID 42".
const std::map<std::int64_t, std::string>& dash_id_to_name() {
    static const std::map<std::int64_t, std::string> none;
    try {
        return id_to_name_map();
    } catch (const SkillReferenceError&) {
        return none;
    }
}

// The button has no parent yet: the layout it is added to hands it to the dashboard, which then
// owns it.
QPushButton* dash_button(const QString& text) {
    auto* button = new QPushButton(text);
    button->setFixedHeight(26);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The flags leave out ItemIsEditable, so the cell can be selected but not changed. The caller's
// setItem passes ownership to the table.
QTableWidgetItem* dash_item(const QString& text, bool right = false) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    if (right) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

const QString DASH_ONBOARDING = QStringLiteral(
    "No skill data yet.\n\nTo start tracking your progression:\n"
    "1. Go to the Scanning tab to scan your skills from the game\n"
    "2. Or import skills from a file in the Scanning tab\n"
    "3. Skill gains from the chat log are tracked automatically\n\n"
    "Once you have data, this dashboard will show your progress.");

}  // namespace

// Widgets are made without a parent and adopted by the layouts or the scroll area. Everything that
// depends on data starts hidden, and nothing is loaded here: the first load comes from on_shown or
// a refresh call.
SkillsDashboard::SkillsDashboard(SkillsDashboardServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(4);
    for (std::size_t i = 0; i < TIME_PERIODS.size(); ++i) {
        w_.periods[i] = dash_button(dash_text(TIME_PERIODS[i].label));
        controls->addWidget(w_.periods[i]);
        // The position in w_.periods is also the index into TIME_PERIODS, and it is what
        // period_index_ holds; the lambda copies i because the loop variable is gone when the
        // click comes.
        connect(w_.periods[i], &QPushButton::clicked, this, [this, i] { select_period(static_cast<int>(i)); });
    }
    w_.custom_range = dash_button(QStringLiteral("Custom"));
    controls->addWidget(w_.custom_range);
    controls->addStretch(1);
    w_.view_box = new QComboBox;
    w_.view_box->setFixedHeight(26);
    w_.view_box->setCursor(Qt::PointingHandCursor);
    w_.view_box->hide();
    controls->addWidget(w_.view_box);
    w_.graph_mode = dash_button(QStringLiteral("Professions"));
    w_.graph_mode->hide();
    controls->addWidget(w_.graph_mode);
    w_.pick = dash_button(QStringLiteral("Pick Skills/Professions"));
    w_.pick->hide();
    controls->addWidget(w_.pick);
    w_.add_goal = dash_button(QStringLiteral("+ Add Goal"));
    controls->addWidget(w_.add_goal);
    column->addLayout(controls);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget;
    auto* inner = new QVBoxLayout(body);
    inner->setContentsMargins(0, 0, 0, 0);
    w_.goals = new QWidget;
    goals_layout_ = new QVBoxLayout(w_.goals);
    goals_layout_->setContentsMargins(0, 0, 0, 0);
    w_.goals->hide();
    inner->addWidget(w_.goals);
    w_.chart = new MultiLineChart;
    w_.chart->setMinimumHeight(200);
    w_.chart->hide();
    // The stretch factor of 1 gives the chart the spare height of the column; its neighbours have
    // none.
    inner->addWidget(w_.chart, 1);
    w_.gains_title = new QLabel;
    w_.gains_title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 13px;"));
    w_.gains_title->hide();
    inner->addWidget(w_.gains_title);
    w_.gains_table = new QTableWidget(0, 4);
    w_.gains_table->setHorizontalHeaderLabels({"Skill", "Gained", "Current", "Rank"});
    w_.gains_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (auto [c, width] : {std::pair{1, 110}, std::pair{2, 100}, std::pair{3, 200}}) {
        w_.gains_table->horizontalHeader()->setSectionResizeMode(c, QHeaderView::Fixed);
        w_.gains_table->setColumnWidth(c, width);
    }
    w_.gains_table->verticalHeader()->setVisible(false);
    w_.gains_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    w_.gains_table->hide();
    inner->addWidget(w_.gains_table);
    w_.onboarding = new QLabel(DASH_ONBOARDING);
    w_.onboarding->setAlignment(Qt::AlignCenter);
    w_.onboarding->setWordWrap(true);
    w_.onboarding->setStyleSheet(
        QStringLiteral("color: %1; font-size: 14px; padding: 40px 20px;").arg(theme::TEXT_MUTED));
    w_.onboarding->hide();
    inner->addWidget(w_.onboarding);
    w_.longer_period = new QPushButton;
    w_.longer_period->setCursor(Qt::PointingHandCursor);
    w_.longer_period->hide();
    inner->addWidget(w_.longer_period, 0, Qt::AlignHCenter);
    connect(w_.longer_period, &QPushButton::clicked, this, [this] {
        // Without stored gains the span has no last time to reach, so the click does nothing.
        if (span_.count > 0) select_period(period_reaching(span_.last_ts, now()));
    });
    w_.loading = new QLabel(QStringLiteral("Loading..."));
    w_.loading->setAlignment(Qt::AlignCenter);
    w_.loading->setStyleSheet(QStringLiteral("color: %1; padding: 20px;").arg(theme::TEXT_MUTED));
    w_.loading->hide();
    inner->addWidget(w_.loading);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);

    style_periods();
    connect(w_.custom_range, &QPushButton::clicked, this, &SkillsDashboard::open_custom_range);
    connect(w_.view_box, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The box reports -1 when it has no current entry, and there is no item data to read then.
        // update_view_combo blocks the box's signals, so refilling it does not arrive here; the
        // mode is taken from the item's data, not from its label.
        if (index < 0) return;
        view_mode_ = w_.view_box->itemData(index).toString().toStdString();
        apply_dashboard_view();
    });
    connect(w_.graph_mode, &QPushButton::clicked, this, &SkillsDashboard::toggle_graph_mode);
    connect(w_.pick, &QPushButton::clicked, this, &SkillsDashboard::pick_skills);
    connect(w_.add_goal, &QPushButton::clicked, this, &SkillsDashboard::add_goal);
}

// Seconds since the Unix epoch, UTC. The service's clock wins when it is set, so that ranges,
// chart ends and the dialog's dates all follow the same clock.
std::int64_t SkillsDashboard::now() const {
    if (services_.now) return services_.now();
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The clock is read at each call, so a range should be taken once per load and reused for all of
// its queries, as start_load does.
DashRange SkillsDashboard::current_range() const { return dashboard_range(period_index_, custom_range_, now()); }

void SkillsDashboard::style_periods() {
    const QString selected =
        QStringLiteral(
            "QPushButton { padding: 2px 8px; background: %1; color: %2; font-weight: bold; border: none; "
            "border-radius: 3px; }")
            .arg(theme::ACCENT, theme::PRIMARY);
    const QString other =
        QStringLiteral("QPushButton { padding: 2px 8px; background: %1; border: 1px solid %2; border-radius: 3px; }")
            .arg(theme::SECONDARY, theme::BORDER);
    // Exactly one choice is highlighted: a custom range takes the mark from the fixed periods even
    // if an index were still set.
    for (std::size_t i = 0; i < w_.periods.size(); ++i)
        w_.periods[i]->setStyleSheet(!custom_range_ && static_cast<int>(i) == period_index_ ? selected : other);
    w_.custom_range->setStyleSheet(custom_range_ ? selected : other);
}

void SkillsDashboard::select_period(int index) {
    period_index_ = index;
    // The custom range has to go before the refresh, because current_range passes it along with
    // the index and style_periods lets it win.
    custom_range_.reset();
    style_periods();
    refresh_dashboard();
}

void SkillsDashboard::set_custom_range(DashRange range) {
    custom_range_ = range;
    // -1 stands for no fixed period. Code that indexes TIME_PERIODS has to check for it, as
    // show_onboarding and show_top_gains do.
    period_index_ = -1;
    style_periods();
    refresh_dashboard();
}

void SkillsDashboard::open_custom_range() {
    // The dialog lives on the stack and exec runs its own event loop, so the widgets below stay
    // valid until this method returns and are destroyed with it.
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("CustomRangeDialog"));
    dialog.setWindowTitle(QStringLiteral("Custom Time Range"));
    dialog.setMinimumWidth(320);
    dialog.setStyleSheet(QStringLiteral("QDialog { background: %1; }").arg(theme::SECONDARY));
    auto* column = new QVBoxLayout(&dialog);
    auto* last = new QRadioButton(QStringLiteral("Last N days"));
    last->setObjectName(QStringLiteral("last_days"));
    auto* days = new QSpinBox;
    days->setObjectName(QStringLiteral("days"));
    days->setRange(1, 3650);
    days->setValue(14);
    days->setSuffix(QStringLiteral(" days"));
    auto* dates = new QRadioButton(QStringLiteral("Date range"));
    dates->setObjectName(QStringLiteral("date_range"));
    // Today is taken in UTC because the chosen dates are turned back into seconds as UTC midnights
    // further down; a local date could be a day off near midnight.
    const QDate today = QDateTime::fromSecsSinceEpoch(now(), QTimeZone::utc()).date();
    auto* from = new QDateEdit(today.addMonths(-1));
    from->setObjectName(QStringLiteral("from"));
    auto* to = new QDateEdit(today);
    to->setObjectName(QStringLiteral("to"));
    for (QDateEdit* edit : {from, to}) edit->setCalendarPopup(true);
    auto* group = new QButtonGroup(&dialog);
    group->addButton(last);
    group->addButton(dates);
    last->setChecked(true);
    auto* last_row = new QHBoxLayout;
    last_row->addWidget(last);
    last_row->addWidget(days);
    column->addLayout(last_row);
    column->addWidget(dates);
    auto* date_row = new QHBoxLayout;
    date_row->addWidget(new QLabel(QStringLiteral("From:")));
    date_row->addWidget(from);
    date_row->addWidget(new QLabel(QStringLiteral("To:")));
    date_row->addWidget(to);
    column->addLayout(date_row);
    // The pointers are captured by value, as the lambda is copied into the connection below. It is
    // also called once by hand, since the radio button was checked before the connection existed.
    auto enable = [=] {
        days->setEnabled(last->isChecked());
        from->setEnabled(dates->isChecked());
        to->setEnabled(dates->isChecked());
    };
    enable();
    // One connection is enough: the group is exclusive, so choosing either button also toggles
    // this one.
    connect(last, &QRadioButton::toggled, &dialog, enable);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    auto* ok = new QPushButton(QStringLiteral("OK"));
    ok->setObjectName(QStringLiteral("ok"));
    ok->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; font-weight: bold; border: none; "
                                     "border-radius: 4px; padding: 6px 16px; }")
                          .arg(theme::ACCENT));
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    if (dialog.exec() != QDialog::Accepted) return;
    if (last->isChecked()) {
        set_custom_range(last_days_range(days->value(), now()));
    } else {
        // Both ends are sent as the first second of their day in UTC, so two neighbouring days
        // give values 86400 apart.
        set_custom_range(date_range(QDateTime(from->date(), QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch(),
                                    QDateTime(to->date(), QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch()));
    }
}

// ---- loading ----

void SkillsDashboard::show_only_loading(bool loading) {
    // Hides the content widgets of all the views, so the caller starts from an empty page and
    // shows only what it needs. The controls row, with the view box and the mode and pick buttons,
    // is left alone.
    for (QWidget* widget : {w_.goals, static_cast<QWidget*>(w_.chart), static_cast<QWidget*>(w_.gains_title),
                            static_cast<QWidget*>(w_.gains_table), static_cast<QWidget*>(w_.onboarding),
                            static_cast<QWidget*>(w_.longer_period)})
        widget->hide();
    w_.loading->setVisible(loading);
}

void SkillsDashboard::refresh_dashboard() { start_load({}); }

// Takes a snapshot of the range, professions and picks on the GUI thread, then lets one job do the
// optional write and all the reads, and queues the result to apply_load. A quiet load leaves the
// present page on show instead of the loading text.
void SkillsDashboard::start_load(std::function<void(SkillStore&)> change, bool quiet) {
    // Without a store there is nothing to read, so the notice is shown at once. loaded_ stays as
    // it was, which lets on_shown try again later, and no request number is used up.
    if (!services_.database) {
        show_only_loading(false);
        span_ = {};
        w_.onboarding->setText(DASH_ONBOARDING);
        w_.onboarding->show();
        return;
    }
    if (quiet) {
        // Stays set until the newest load is applied. While it is set, gains_arrived and on_shown
        // do not start another load for the onboarding page, so a burst of gains causes one load
        // and not one each.
        quiet_load_running_ = true;
    } else {
        show_only_loading(true);
    }
    const std::uint64_t load = ++load_request_;
    // This load reads the custom series too, so a separate custom load under way is now out of
    // date. The number is kept apart from the load's own: if the load holds custom number 8 and
    // new picks raise it to 9, the load still applies, but leaves the custom series to request 9.
    const std::uint64_t custom = ++custom_request_;
    // Makes a profession chart still being read out of date, so it cannot cover the view this load
    // is going to show.
    ++chart_request_;
    ++counters_.loads_started;
    const DashRange range = current_range();
    std::vector<ProfessionMeta> professions = services_.professions();
    // Worked out here and moved into the job, because the picks are members the GUI thread may
    // change while the worker runs.
    std::vector<std::int64_t> custom_ids =
        custom_skill_ids(custom_mode_, custom_ids_, custom_names_, professions, dash_name_to_id());
    Database* db = services_.database;
    SkillDataManager& manager = services_.manager;
    services_.run_job("skills-dashboard", [this, load, custom, range, db, &manager, change = std::move(change),
                                           professions = std::move(professions), custom_ids = std::move(custom_ids)] {
        SkillStore store(*db);
        // The write comes before every read, so the result already shows the goal that was added,
        // changed or deleted.
        if (change) change(store);
        // The rollups are brought up to date before the gain queries below, in the same job.
        store.refresh_skill_rollups();
        LoadResult result;
        for (const Json& goal : store.get_active_goals()) result.goals.push_back(skill_goal_from_json(goal));
        result.top = store.get_top_gaining_skills(range.from, range.to, TOP_GAINS_LIMIT);
        std::vector<std::int64_t> top_ids;
        // The table lists up to TOP_GAINS_LIMIT skills, but only the first TOP_CHARTED of them get
        // a line in the chart. With fewer gaining skills the loop simply ends earlier.
        for (std::size_t i = 0; i < result.top.size() && i < TOP_CHARTED; ++i)
            top_ids.push_back(result.top[i].skill_id);
        if (!top_ids.empty()) {
            result.top_series.rows = store.get_skill_gains_timeseries(top_ids, range.from, range.to);
            result.top_series.skill_ids = {top_ids.begin(), top_ids.end()};
        }
        // Without the reference file nothing has an id yet: the goals and top gains still show.
        const auto& name_to_id = dash_name_to_id();
        // Goals may name professions, so the ids depend on the professions as well as the goals.
        // They can be worked out only now, as the goals have just been read.
        const std::vector<std::int64_t> goal_ids = goal_skill_ids(result.goals, professions, name_to_id);
        if (!goal_ids.empty()) {
            result.goal_series.rows = store.get_skill_gains_timeseries(goal_ids, range.from, range.to);
            result.goal_series.skill_ids = {goal_ids.begin(), goal_ids.end()};
        }
        if (!custom_ids.empty()) {
            result.custom_series.rows = store.get_skill_gains_timeseries(custom_ids, range.from, range.to);
            result.custom_series.skill_ids = {custom_ids.begin(), custom_ids.end()};
        }
        // The baselines are the stored values keyed by skill id. A name without an id is left out,
        // since no gain row could be matched to it.
        for (const auto& [name, value] : manager.skill_values()) {
            auto id = name_to_id.find(name);
            if (id != name_to_id.end()) result.baselines[id->second] = value;
        }
        result.waiting_gains = store.count_waiting_skill_gains();
        result.list_unreadable = skill_reference_unreadable();
        result.span = store.get_skill_gain_span();
        // The page joins this thread before it goes; a call queued to a dashboard already gone is dropped.
        QMetaObject::invokeMethod(
            this,
            [this, load, custom, result = std::move(result)]() mutable { apply_load(load, custom, std::move(result)); },
            Qt::QueuedConnection);
    });
}

// Runs on the GUI thread and replaces the loaded state as a whole, then chooses the view and draws
// it. The order matters: the view choice, the cards and the charts all read the members set above
// them.
void SkillsDashboard::apply_load(std::uint64_t load, std::uint64_t custom, LoadResult result) {
    // Only the newest load counts. If two periods are clicked quickly as loads 3 and 4, result 3
    // is dropped whichever arrives first, and the loading text stays until 4 is applied.
    if (load != load_request_) {
        ++counters_.loads_dropped;
        return;
    }
    quiet_load_running_ = false;
    waiting_gains_ = result.waiting_gains;
    list_unreadable_ = result.list_unreadable;
    span_ = result.span;
    w_.loading->hide();
    goals_ = std::move(result.goals);
    top_gains_ = std::move(result.top);
    goal_series_ = std::move(result.goal_series);
    top_series_ = std::move(result.top_series);
    // Skipped when the picks were loaded again or cleared after this load began; the newer request
    // owns the custom series then.
    if (custom == custom_request_) custom_series_ = std::move(result.custom_series);
    baselines_ = std::move(result.baselines);
    loaded_ = true;

    // The chat log stores every gain of a skill with an id before it tells the page, so the rows
    // just read hold the live gains made so far: they raise the baselines only. Rows of their own
    // would count each of them twice, and draw them all at this moment.
    const auto& live = services_.live_gains();
    const auto& name_to_id = dash_name_to_id();
    // With a stored value of 100 and a live gain of 0.5 the baseline becomes 100.5. The baselines
    // were replaced a few lines up, so the live gains are added once per load and do not pile up.
    for (const auto& [name, gain] : live) {
        auto id = name_to_id.find(name);
        if (id != name_to_id.end()) baselines_[id->second] += gain;
    }
    // Chosen only after the goals and top gains are in place, because the choice depends on them.
    // The returned mode has to be stored before update_view_combo, which selects the entry equal
    // to view_mode_.
    const ViewChoice choice = choose_view(view_mode_, !goals_.empty(), has_custom_picks(), has_data());
    w_.view_box->setVisible(choice.show_selector);
    view_mode_ = choice.mode;
    update_view_combo();
    apply_dashboard_view();
    // The cards and the table were just built from the stored values alone, so the live gains are
    // laid over them here.
    if (!live.empty()) live_refresh();
    ++counters_.loads_applied;
    emit dashboard_applied();
}

// Stored values alone are enough: a user who has scanned but gained nothing in this period gets
// the top gains page with an empty table, not the onboarding text.
bool SkillsDashboard::has_data() const { return !services_.manager.skill_values().empty() || !top_gains_.empty(); }

// isHidden tells whether the notice itself was hidden, whereas isVisible would also be false
// whenever the page around it is not on screen.
bool SkillsDashboard::showing_onboarding() const { return !w_.onboarding->isHidden(); }

void SkillsDashboard::on_shown() {
    // Loads on the first showing, and again each time the onboarding notice is up, since data may
    // have arrived in the meantime. A quiet load already under way will bring that answer.
    if (!loaded_ || (showing_onboarding() && !quiet_load_running_)) refresh_dashboard();
}

void SkillsDashboard::update_view_combo() {
    // Clearing and refilling change the current index. Without the blocker the first added entry
    // would arrive at the box's handler, overwrite view_mode_ and redraw the page halfway through.
    const QSignalBlocker blocker(w_.view_box);
    w_.view_box->clear();
    for (const std::string& mode : dashboard_views(!goals_.empty(), has_custom_picks())) {
        const std::string_view label = mode == VIEW_GOALS ? "Goals" : mode == VIEW_CUSTOM ? "Custom" : "Top";
        w_.view_box->addItem(dash_text(label), dash_text(mode));
        if (mode == view_mode_) w_.view_box->setCurrentIndex(w_.view_box->count() - 1);
    }
}

void SkillsDashboard::apply_dashboard_view() {
    // Everything is hidden first and each branch below shows its own parts; the loading text stays
    // if it is on screen.
    show_only_loading(w_.loading->isVisible());
    w_.graph_mode->hide();
    w_.pick->hide();
    // A mode counts only when it has something to show. Goals without any goal, or custom without
    // picks, fall through to the top gains, and to the onboarding text when there is no data
    // either. redraw_view_chart follows the same order and has to be changed together with this.
    if (view_mode_ == VIEW_GOALS && !goals_.empty()) {
        build_goal_cards();
        const auto& professions = services_.professions();
        bool offer = false;
        for (const SkillGoal& goal : goals_) {
            if (goal.profession()) offer = true;
            // A skill goal offers the switch too when goal_chart_professions finds a profession
            // for it. Each goal is asked alone and with no hidden ids, so hiding goals in the
            // chart does not take the button away.
            if (!goal.profession() && !professions.empty() && !goal_chart_professions({goal}, {}, professions).empty())
                offer = true;
        }
        w_.graph_mode->setVisible(offer);
    } else if (view_mode_ == VIEW_CUSTOM && has_custom_picks()) {
        show_dashboard_custom(custom_series_.rows);
        w_.pick->show();
    } else if (has_data()) {
        show_top_gains();
        w_.pick->show();
    } else {
        show_onboarding();
    }
}

void SkillsDashboard::show_onboarding() {
    const std::string waiting = waiting_gains_notice(waiting_gains_, list_unreadable_);
    w_.longer_period->hide();
    // No gain has been stored at all, so there is no older period to point to; the waiting notice,
    // if there is one, takes the place of the usual instructions.
    if (span_.count <= 0) {
        w_.onboarding->setText(waiting.empty() ? DASH_ONBOARDING
                                               : QStringLiteral("No skill data yet.\n\n") + dash_text(waiting));
        w_.onboarding->show();
        return;
    }
    // Gains are stored, only none in this period: say so, and offer the shortest period with some.
    auto day = [](std::int64_t ts) {
        return QDateTime::fromSecsSinceEpoch(ts).toString(QStringLiteral("yyyy-MM-dd")).toStdString();
    };
    // With a custom range the index is -1, outside the table, and the label becomes "Custom".
    const std::string_view label = period_index_ >= 0 && period_index_ < static_cast<int>(TIME_PERIODS.size())
                                       ? TIME_PERIODS[static_cast<std::size_t>(period_index_)].label
                                       : std::string_view("Custom");
    std::string text = older_gains_notice(label, span_.count, day(span_.first_ts), day(span_.last_ts));
    if (!waiting.empty()) text += "\n\n" + waiting;
    w_.onboarding->setText(dash_text(text));
    w_.onboarding->show();
    const int longer = period_reaching(span_.last_ts, now());
    // No button when the period that reaches the last gain is already the chosen one. For a custom
    // range the index is -1, so it differs from any period in the table and the button appears.
    if (longer != period_index_) {
        w_.longer_period->setText(QStringLiteral("Show ") +
                                  dash_text(TIME_PERIODS[static_cast<std::size_t>(longer)].label));
        w_.longer_period->show();
    }
}

// ---- goal cards ----

void SkillsDashboard::build_goal_cards() {
    // The rebuild can come from a pager button on the old page, whose click is still being
    // handled, so the page is deleted only when control is back in the event loop. Hiding it now
    // keeps two pages from showing together.
    if (goal_page_widget_) {
        goal_page_widget_->hide();
        goal_page_widget_->deleteLater();
    }
    // The cards and the pager widgets belong to the old page and go with it. The pointers are
    // dropped here so that live_refresh does not touch them afterwards.
    cards_.clear();
    w_.page_label = nullptr;
    w_.page_back = nullptr;
    w_.page_next = nullptr;
    goal_page_widget_ = new QWidget;
    goals_layout_->addWidget(goal_page_widget_);
    auto* rows = new QVBoxLayout(goal_page_widget_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(GOAL_CARD_SPACING);

    const SkillPoints values = services_.manager.skill_values();
    const ProfessionLevels levels = profession_level_map(values, services_.professions(), services_.metadata());
    // The container fills the scroll area's column, whose width is known before the container shows.
    const QWidget* column = w_.goals->parentWidget();
    const GoalPaging paging = goal_paging(column->isVisible() ? column->width() : 0, goals_.size(), goal_page_);
    // The page that goal_paging settled on is stored back, so the pager's next step counts from
    // the page on show.
    goal_page_ = paging.page;
    // With 6 cards a page and 8 goals, page 1 starts at goal 6 and ends at min(8, 12) = 8, so it
    // holds two cards.
    const std::size_t first = static_cast<std::size_t>(paging.page * paging.per_page);
    const std::size_t last = std::min(goals_.size(), first + static_cast<std::size_t>(paging.per_page));
    QHBoxLayout* row = nullptr;
    for (std::size_t i = first; i < last; ++i) {
        // A new row starts at each multiple of the column count: with 3 columns at cards 0, 3 and
        // 6 of the page. The stretch closes the row before it and keeps its cards to the left; the
        // last row gets its own after the loop.
        if ((i - first) % static_cast<std::size_t>(paging.columns) == 0) {
            if (row) row->addStretch(1);
            row = new QHBoxLayout;
            row->setSpacing(GOAL_CARD_SPACING);
            rows->addLayout(row);
        }
        const SkillGoal& goal = goals_[i];
        // The last argument tells the card whether its goal is drawn in the chart. It comes from
        // hidden_goal_ids_, so a goal stays hidden there when the page is turned or reloaded.
        auto* card = new GoalProgressCard(goal, values, levels, !hidden_goal_ids_.contains(goal.id));
        card->setMinimumWidth(GOAL_CARD_MIN_W);
        card->setMaximumWidth(GOAL_CARD_MAX_W);
        row->addWidget(card);
        cards_.push_back(card);
        connect(card, &GoalProgressCard::edit_clicked, this, [this](qint64 id) { edit_goal(id); });
        connect(card, &GoalProgressCard::delete_clicked, this, [this](qint64 id) { delete_goal(id); });
        connect(card, &GoalProgressCard::visibility_toggled, this,
                [this](qint64 id, bool visible) { toggle_goal_visibility(id, visible); });
    }
    if (row) row->addStretch(1);
    // With a single page there is no pager, and its three pointers stay null.
    if (paging.pages > 1) {
        auto* pager = new QHBoxLayout;
        pager->addStretch(1);
        w_.page_back = new QPushButton(QStringLiteral("<"));
        w_.page_back->setFixedSize(28, 22);
        w_.page_back->setEnabled(paging.page > 0);
        w_.page_label = new QLabel(dash_text(goal_page_text(paging)));
        w_.page_label->setStyleSheet(QStringLiteral("font-size: 11px; color: %1;").arg(theme::TEXT_MUTED));
        w_.page_next = new QPushButton(QStringLiteral(">"));
        w_.page_next->setFixedSize(28, 22);
        w_.page_next->setEnabled(paging.page < paging.pages - 1);
        pager->addWidget(w_.page_back);
        pager->addWidget(w_.page_label);
        pager->addWidget(w_.page_next);
        pager->addStretch(1);
        rows->addLayout(pager);
        // The step needs no check of its own, because the back button is disabled on the first
        // page and the next button on the last.
        connect(w_.page_back, &QPushButton::clicked, this, [this] { set_goal_page(goal_page_ - 1); });
        connect(w_.page_next, &QPushButton::clicked, this, [this] { set_goal_page(goal_page_ + 1); });
    }
    w_.goals->show();
    // This also brings the chart back on screen, which apply_dashboard_view had hidden.
    populate_goal_chart(goal_series_.rows);
}

// Turning a page rebuilds the cards from the goals already loaded, without reading the store.
void SkillsDashboard::set_goal_page(int page) {
    goal_page_ = page;
    build_goal_cards();
}

void SkillsDashboard::toggle_goal_visibility(std::int64_t goal_id, bool visible) {
    if (visible) {
        hidden_goal_ids_.erase(goal_id);
    } else {
        hidden_goal_ids_.insert(goal_id);
    }
    // Hiding a goal affects only its lines in the chart; the card stays, so only the chart is
    // redrawn, from the rows in hand.
    populate_goal_chart(goal_series_.rows);
}

// Adds a goal when existing is empty, else edits that one. The goal is passed by value, because a
// load applied while the dialog is open replaces goals_.
void SkillsDashboard::open_goal_dialog(std::optional<SkillGoal> existing) {
    const SkillPoints values = services_.manager.skill_values();
    GoalDialogInputs inputs{
        .metadata = services_.metadata(),
        .professions = services_.professions(),
        .values = values,
        .levels = profession_level_map(values, services_.professions(), services_.metadata()),
        .ranks = services_.thresholds(),
        .existing = existing,
    };
    GoalDialog dialog(std::move(inputs), this);
    if (dialog.exec() != QDialog::Accepted || !dialog.get_goal() || !services_.database) return;
    // The write runs first on the load's own thread, so the GUI thread never waits on the store.
    const GoalResult goal = *dialog.get_goal();
    if (existing) {
        start_load([id = existing->id, goal](SkillStore& store) {
            // An edit writes only the target and start values; the goal's type and name stay as
            // they were stored.
            store.update_goal(id, Json{{"target_value", goal.target_value}, {"start_value", goal.start_value}});
        });
    } else {
        start_load([goal](SkillStore& store) {
            store.add_goal(goal.goal_type, goal.target_name, goal.target_value, goal.start_value);
        });
    }
}

void SkillsDashboard::add_goal() { open_goal_dialog(std::nullopt); }

void SkillsDashboard::edit_goal(std::int64_t goal_id) {
    auto goal = std::find_if(goals_.begin(), goals_.end(), [&](const SkillGoal& g) { return g.id == goal_id; });
    // The card may belong to a goal that is no longer in the loaded list; the click is ignored
    // then.
    if (goal == goals_.end()) return;
    open_goal_dialog(*goal);
}

void SkillsDashboard::delete_goal(std::int64_t goal_id) {
    if (!services_.database) return;
    // The delete is the first step of a load, so the page comes back without the card and no
    // separate refresh is needed.
    start_load([goal_id](SkillStore& store) { store.delete_goal(goal_id); });
}

// Reads the active goals in a job and marks as complete those whose current value has reached the
// target; a value of 50 against a target of 50 counts. The page itself is not reloaded here, only
// a counter rises when the job is done.
void SkillsDashboard::check_goal_completion() {
    if (!services_.database) return;
    Database* db = services_.database;
    SkillDataManager& manager = services_.manager;
    services_.run_job("goal-check",
                      [this, db, &manager, professions = services_.professions(), metadata = services_.metadata()] {
                          SkillStore store(*db);
                          std::vector<SkillGoal> goals;
                          for (const Json& goal : store.get_active_goals()) goals.push_back(skill_goal_from_json(goal));
                          if (!goals.empty()) {
                              // The stored values only: live gains do not complete a goal.
                              const SkillPoints values = manager.skill_values();
                              const ProfessionLevels levels = profession_level_map(values, professions, metadata);
                              for (const SkillGoal& goal : goals)
                                  if (goal_current_value(goal, values, levels) >= goal.target_value)
                                      store.complete_goal(goal.id);
                          }
                          QMetaObject::invokeMethod(
                              this, [this] { ++counters_.goal_checks; }, Qt::QueuedConnection);
                      });
}

void SkillsDashboard::refresh_rollups_bg() {
    if (!services_.database) return;
    Database* db = services_.database;
    services_.run_job("skills-rollup", [this, db] {
        SkillStore(*db).refresh_skill_rollups();
        QMetaObject::invokeMethod(
            this,
            [this] {
                ++counters_.rollups;
                // Reloads only when the page says it is the current one. Without an is_current
                // service the rollups are refreshed and the page is left as it is.
                if (services_.is_current && services_.is_current()) refresh_dashboard();
            },
            Qt::QueuedConnection);
    });
}

// ---- top gains ----

void SkillsDashboard::show_top_gains() {
    // A custom range is named first, because its index of -1 does not belong in the table; the
    // clamp keeps the remaining lookups within 0 to 7.
    const std::string label =
        custom_range_ ? std::string("Custom")
                      : std::string(TIME_PERIODS[static_cast<std::size_t>(std::clamp(period_index_, 0, 7))].label);
    w_.gains_title->setText(dash_text("Top Gaining Skills (" + label + ")"));
    const SkillPoints values = services_.manager.skill_values();
    const auto& id_to_name = dash_id_to_name();
    const auto& metadata = services_.metadata();
    QTableWidget* table = w_.gains_table;
    // Painting is held back while the cells are filled, and has to be turned on again after the
    // loop or the table would stop redrawing.
    table->setUpdatesEnabled(false);
    table->setRowCount(static_cast<int>(top_gains_.size()));
    for (int r = 0; r < static_cast<int>(top_gains_.size()); ++r) {
        const TopSkillEntry& entry = top_gains_[static_cast<std::size_t>(r)];
        auto name = id_to_name.find(entry.skill_id);
        // A skill the map does not know is shown by its number. That text matches no stored value
        // either, so its current value is 0.
        const std::string skill = name == id_to_name.end() ? "ID " + std::to_string(entry.skill_id) : name->second;
        auto value = values.find(skill);
        const double points = value == values.end() ? 0.0 : value->second;
        // Stays empty for a skill without metadata, and rank_lookup is then asked without a
        // category.
        std::optional<std::string> category;
        for (const SkillMeta& meta : metadata)
            if (meta.name == skill) category = meta.category;
        auto* gained = dash_item(dash_text("+" + format_fixed(entry.total_amount, 2)), true);
        gained->setForeground(QColor(theme::SUCCESS));
        // The column order follows the header: skill, gained, current, rank. live_refresh reads
        // the name back from column 0 as its key and rewrites column 2, so neither may move or
        // change its text alone.
        table->setItem(r, 0, dash_item(dash_text(skill)));
        table->setItem(r, 1, gained);
        table->setItem(r, 2, dash_item(dash_text(format_grouped(points, 2)), true));
        table->setItem(r, 3, dash_item(dash_text(rank_lookup(points, services_.thresholds(), category).rank)));
    }
    table->setUpdatesEnabled(true);
    w_.gains_title->show();
    table->show();
    populate_chart(top_series_.rows);
}

// ---- charts ----

void SkillsDashboard::show_lines(std::vector<ChartSeries> lines) {
    // No lines means a cleared chart that is still shown, not a hidden one. The drawing modes are
    // set on each call because the chart is shared by all the views.
    if (lines.empty()) {
        w_.chart->clear();
    } else {
        w_.chart->set_smooth(true);
        w_.chart->set_cumulative(false);
        w_.chart->set_data(std::move(lines));
    }
    w_.chart->show();
}

void SkillsDashboard::populate_chart(const std::vector<SkillGainRow>& rows) {
    // The baselines hold the stored values plus the live gains, so the lines take in gains made
    // since the last scan.
    show_lines(skill_lines(rows, baselines_, now(), dash_id_to_name()));
}

void SkillsDashboard::populate_goal_chart(const std::vector<SkillGainRow>& rows) {
    // Works on a copy, so goal_series_ keeps the rows of hidden goals and they can be shown again
    // without a load.
    std::vector<SkillGainRow> shown = rows;
    if (!hidden_goal_ids_.empty())
        shown = rows_without(
            rows, hidden_goal_skill_ids(goals_, hidden_goal_ids_, services_.professions(), dash_name_to_id()));
    if (graph_mode_ == MODE_PROFESSIONS) {
        populate_profession_chart(shown);
    } else {
        populate_chart(shown);
    }
}

void SkillsDashboard::populate_profession_chart(const std::vector<SkillGainRow>& rows) {
    if (rows.empty()) {
        // Drawing no lines clears what an earlier view left in the chart.
        show_lines({});
        return;
    }
    const std::vector<ProfessionMeta> chosen =
        goal_chart_professions(goals_, hidden_goal_ids_, services_.professions());
    // When no profession fits the goals left visible, the chart falls back to the skill lines
    // instead of going empty.
    if (chosen.empty()) {
        populate_chart(rows);
        return;
    }
    show_lines(profession_lines(rows, chosen, services_.manager.skill_values(), services_.metadata(), now(),
                                dash_id_to_name()));
}

void SkillsDashboard::show_dashboard_custom(const std::vector<SkillGainRow>& rows) {
    if (custom_mode_ != MODE_PROFESSIONS) {
        populate_chart(rows);
        return;
    }
    std::vector<ProfessionMeta> chosen;
    // The lines come in the order of the professions list, not in the order of picking, and a
    // picked name that is no longer in the list is passed over.
    for (const ProfessionMeta& profession : services_.professions())
        if (std::find(custom_names_.begin(), custom_names_.end(), profession.name) != custom_names_.end())
            chosen.push_back(profession);
    if (rows.empty() || chosen.empty()) {
        show_lines({});
        return;
    }
    show_lines(profession_lines(rows, chosen, services_.manager.skill_values(), services_.metadata(), now(),
                                dash_id_to_name()));
}

void SkillsDashboard::toggle_graph_mode() {
    graph_mode_ = graph_mode_ == MODE_SKILLS ? std::string(MODE_PROFESSIONS) : std::string(MODE_SKILLS);
    // The button names the mode a click leads to, not the one on show: while skills are drawn it
    // reads "Professions".
    w_.graph_mode->setText(graph_mode_ == MODE_SKILLS ? QStringLiteral("Professions") : QStringLiteral("Skills"));
    // Both modes draw from the same loaded rows, so the switch needs no load.
    populate_goal_chart(goal_series_.rows);
}

// ---- custom picks ----

void SkillsDashboard::pick_skills() {
    std::vector<std::int64_t> top_ids;
    for (std::size_t i = 0; i < top_gains_.size() && i < static_cast<std::size_t>(TOP_GAINS_LIMIT); ++i)
        top_ids.push_back(top_gains_[i].skill_id);
    const SkillPoints values = services_.manager.skill_values();
    SkillPickerInputs inputs{
        .metadata = services_.metadata(),
        .professions = services_.professions(),
        .values = values,
        .levels = profession_level_map(values, services_.professions(), services_.metadata()),
        .top_skill_ids = std::move(top_ids),
        .preselected_ids = custom_ids_,
        .preselected_professions = custom_names_,
        .mode = custom_mode_,
        .name_to_id = dash_name_to_id(),
    };
    SkillPickerDialog dialog(std::move(inputs), this);
    // A cancelled dialog leaves the earlier picks and the view as they are.
    if (dialog.exec() != QDialog::Accepted || !dialog.get_result()) return;
    const PickerResult& result = *dialog.get_result();
    // Picks are either professions or skills: whichever list is set, the other is cleared. An
    // accepted dialog with nothing chosen ends in the last branch and removes the custom view.
    if (result.mode == MODE_PROFESSIONS && !result.profession_names.empty()) {
        custom_mode_ = MODE_PROFESSIONS;
        custom_names_ = result.profession_names;
        custom_ids_.clear();
    } else if (result.mode == MODE_SKILLS && !result.skill_ids.empty()) {
        custom_mode_ = MODE_SKILLS;
        custom_ids_ = result.skill_ids;
        custom_names_.clear();
    } else {
        custom_ids_.clear();
        custom_names_.clear();
        ++custom_request_;  // a custom load still under way has nothing left to show
        // Leaves the custom view before the box is refilled, as that entry goes away with the
        // picks.
        if (view_mode_ == VIEW_CUSTOM) view_mode_ = VIEW_TOP_GAINS;
        update_view_combo();
        apply_dashboard_view();
        return;
    }
    view_mode_ = VIEW_CUSTOM;
    // The page keeps its present content until the worker is done; apply_custom then shows the new
    // picks.
    load_custom_timeseries();
}

// Reads the custom series alone, which spares the goals and top gains a reload when only the picks
// have changed.
void SkillsDashboard::load_custom_timeseries() {
    if (!services_.database || !has_custom_picks()) return;
    std::vector<std::int64_t> ids =
        custom_skill_ids(custom_mode_, custom_ids_, custom_names_, services_.professions(), dash_name_to_id());
    if (ids.empty()) return;
    const DashRange range = current_range();
    // Overtakes earlier custom reads and the custom part of a full load under way. The load's own
    // number is not raised, so its goals and top gains still arrive.
    const std::uint64_t version = ++custom_request_;
    ++chart_request_;
    Database* db = services_.database;
    services_.run_job("custom-chart", [this, db, version, range, ids = std::move(ids)] {
        SkillStore store(*db);
        store.refresh_skill_rollups();
        DashboardSeries series{store.get_skill_gains_timeseries(ids, range.from, range.to), {ids.begin(), ids.end()}};
        QMetaObject::invokeMethod(
            this, [this, version, series = std::move(series)]() mutable { apply_custom(version, std::move(series)); },
            Qt::QueuedConnection);
    });
}

void SkillsDashboard::apply_custom(std::uint64_t version, DashboardSeries series) {
    if (version != custom_request_) {
        ++counters_.loads_dropped;
        return;
    }
    custom_series_ = std::move(series);
    // The box is refilled before it is shown, so a first pick adds the "Custom" entry and selects
    // it. The box appears only from two views on, as one alone leaves nothing to choose.
    update_view_combo();
    w_.view_box->setVisible(dashboard_views(!goals_.empty(), has_custom_picks()).size() > 1);
    apply_dashboard_view();
    ++counters_.custom_applied;
    emit dashboard_applied();
}

// Draws one profession and its skills over whatever view is on show. view_mode_ is not changed, so
// the next apply_dashboard_view brings the chosen view back.
void SkillsDashboard::show_profession_chart(const std::string& profession_name) {
    const auto& professions = services_.professions();
    auto profession = std::find_if(professions.begin(), professions.end(),
                                   [&](const ProfessionMeta& p) { return p.name == profession_name; });
    if (profession == professions.end() || !services_.database) return;
    // Has to come before the version is taken: if showing the tab starts a load, that load raises
    // chart_request_ and would make an earlier version out of date at once.
    if (services_.show_tab) services_.show_tab();
    const auto& name_to_id = dash_name_to_id();
    std::vector<std::int64_t> ids;
    for (const SkillWeight& skill : profession->skills) {
        auto id = name_to_id.find(skill.name);
        // Skills without an id have no rows to read and are left out; when none has an id, no job
        // is started.
        if (id != name_to_id.end()) ids.push_back(id->second);
    }
    if (ids.empty()) return;
    const DashRange range = current_range();
    const std::uint64_t version = ++chart_request_;
    Database* db = services_.database;
    services_.run_job("prof-chart", [this, db, version, range, profession = *profession, ids = std::move(ids)] {
        SkillStore store(*db);
        store.refresh_skill_rollups();
        std::vector<SkillGainRow> rows = store.get_skill_gains_timeseries(ids, range.from, range.to);
        QMetaObject::invokeMethod(
            this,
            [this, version, profession, rows = std::move(rows)] {
                // Checked on the GUI thread when the result arrives: a newer profession chart, a
                // custom load or a full load has raised the number since, and its content must not
                // be covered.
                if (version != chart_request_) {
                    ++counters_.loads_dropped;
                    return;
                }
                for (QWidget* widget : {w_.goals, static_cast<QWidget*>(w_.gains_title),
                                        static_cast<QWidget*>(w_.gains_table), static_cast<QWidget*>(w_.onboarding)})
                    widget->hide();
                if (rows.empty()) {
                    w_.chart->clear();
                } else {
                    const SkillPoints values = services_.manager.skill_values();
                    std::map<std::int64_t, double> stored;
                    const auto& by_name = dash_name_to_id();
                    for (const auto& [name, value] : values) {
                        auto id = by_name.find(name);
                        if (id != by_name.end()) stored[id->second] = value;
                    }
                    std::vector<ChartSeries> lines = skill_lines(rows, stored, now(), dash_id_to_name());
                    // A profession's level is worked out from the skill values, so without any
                    // only the skill lines are drawn. The level line is added last and in the
                    // accent colour, to stand out from them.
                    if (!values.empty()) {
                        std::vector<ChartSeries> level = profession_lines(
                            rows, {profession}, values, services_.metadata(), now(), dash_id_to_name());
                        for (ChartSeries& line : level) {
                            line.color = theme::ACCENT;
                            lines.push_back(std::move(line));
                        }
                    }
                    w_.chart->set_data(std::move(lines));
                }
                w_.chart->set_cumulative(false);
                w_.chart->show();
                ++counters_.profession_charts;
                emit dashboard_applied();
            },
            Qt::QueuedConnection);
    });
}

// ---- live gains ----

void SkillsDashboard::on_live_gain(const std::string& skill_name, double amount) {
    // A gain before the first load needs no place here: apply_load adds the live gains gathered so
    // far to the baselines.
    if (!loaded_) return;
    const auto& name_to_id = dash_name_to_id();
    auto id = name_to_id.find(skill_name);
    if (id == name_to_id.end()) return;
    // The gain goes to the baselines and to all three series, so a change of view does not lose
    // it. Nothing is drawn here; live_refresh does that.
    add_live_gain(id->second, amount, now(), baselines_, {&goal_series_, &top_series_, &custom_series_});
}

SkillPoints SkillsDashboard::live_values() const {
    SkillPoints values = services_.manager.skill_values();
    // A skill with no stored value starts from 0: a live gain of 0.25 gives 0.25, and with 12
    // stored it gives 12.25.
    for (const auto& [name, gain] : services_.live_gains()) values[name] += gain;
    return values;
}

// Redraws the chart alone, following the same choice as apply_dashboard_view but without
// rebuilding cards or table.
void SkillsDashboard::redraw_view_chart() {
    // The view as shown: a goals or custom view without goals or picks shows the top gains.
    if (view_mode_ == VIEW_GOALS && !goals_.empty()) {
        populate_goal_chart(goal_series_.rows);
    } else if (view_mode_ == VIEW_CUSTOM && has_custom_picks()) {
        show_dashboard_custom(custom_series_.rows);
    } else {
        populate_chart(top_series_.rows);
    }
}

// Brings the visible numbers up to date in place, with stored values plus live gains, and without
// reading the store. Cards keep their position and page.
void SkillsDashboard::live_refresh() {
    const SkillPoints values = live_values();
    const auto& professions = services_.professions();
    // Levels need both values and professions; without either the cards get an empty map.
    const ProfessionLevels levels = !values.empty() && !professions.empty()
                                        ? profession_level_map(values, professions, services_.metadata())
                                        : ProfessionLevels{};
    for (GoalProgressCard* card : cards_) card->update_progress(values, levels);
    // Only a chart on show is redrawn: beside the onboarding notice, a chart of nothing would say
    // "No data" above "No skill data yet".
    if (!w_.chart->isHidden()) redraw_view_chart();
    // Only the Current column is rewritten. Gained and Rank keep the figures of the last load
    // until the next one is applied.
    if (!w_.gains_table->isHidden()) {
        for (int r = 0; r < w_.gains_table->rowCount(); ++r) {
            QTableWidgetItem* skill = w_.gains_table->item(r, 0);
            QTableWidgetItem* current = w_.gains_table->item(r, 2);
            if (!skill || !current) continue;
            auto value = values.find(skill->text().toStdString());
            current->setText(dash_text(format_grouped(value == values.end() ? 0.0 : value->second, 2)));
        }
    }
}

void SkillsDashboard::gains_arrived() {
    live_refresh();
    // The first gains after an empty page mean there may be something to show now, so a load is
    // started. It is quiet, so the notice stays up instead of giving way to the loading text, and
    // one already running is not doubled.
    if (showing_onboarding() && !quiet_load_running_ && services_.database) start_load({}, true);
}

}  // namespace quillane
