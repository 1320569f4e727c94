#include "ui/hunt/hunt_dashboard_view.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QButtonGroup>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "core/config.h"
#include "core/event_bus.h"
#include "core/events.h"
#include "core/logging.h"
#include "core/payload.h"
#include "core/store/database.h"
#include "gui_base/theme.h"
#include "hunt/enhancer_inference_engine.h"
#include "hunt/hunt_statistics.h"
#include "hunt/markup_tables.h"
#include "hunt/running_stats.h"
#include "hunt/text_case.h"
#include "hunt/tool_categorizer.h"
#include "hunt/tool_inference_engine.h"
#include "ocr/detectors/detector_readings.h"
#include "ui/hunt/dashboard_detail_views.h"
#include "ui/hunt/enhancer_timeline_dialog.h"
#include "ui/hunt/hunt_edit_dialogs.h"
#include "ui/hunt/loot_editor_dialog.h"
#include "ui/hunt/recent_kills_model.h"
#include "ui/shell/app_signals.h"

namespace quillane {

namespace {

const Logger& dashboard_log() {
    static const Logger& logger = get_logger("HuntDashboard");
    return logger;
}

constexpr const char* CATEGORIES[] = {"offense", "defense", "utility"};

QPushButton* toggle(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setCheckable(true);
    button->setObjectName("dashboardToggle");
    // A checked toggle is drawn bold: each is as wide as its bold text, so checking never clips it.
    button->ensurePolished();
    QFont bold = button->font();
    bold.setBold(true);
    const int extra = QFontMetrics(bold).horizontalAdvance(text) - QFontMetrics(button->font()).horizontalAdvance(text);
    button->setMinimumWidth(button->sizeHint().width() + std::max(0, extra) + 4);
    return button;
}

QLabel* bold_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

const Json* weapon_of(const Json* loadout) {
    if (!loadout || !loadout->is_object()) return nullptr;
    const auto gear = loadout->find("Gear");
    if (gear == loadout->end() || !gear->is_object()) return nullptr;
    const auto weapon = gear->find("Weapon");
    if (weapon == gear->end() || !weapon->is_object()) return nullptr;
    return &*weapon;
}

std::string loadout_weapon_name(const Json* loadout) {
    const Json* weapon = weapon_of(loadout);
    if (!weapon) return {};
    const auto name = weapon->find("Name");
    return name != weapon->end() && name->is_string() ? trim(name->get<std::string>()) : std::string();
}

bool is_loadout_weapon(const Json* loadout, const std::string& tool_name) {
    const Json* weapon = weapon_of(loadout);
    if (!weapon) return false;
    const auto name = weapon->find("Name");
    return name != weapon->end() && name->is_string() && trim(name->get<std::string>()) == trim(tool_name) &&
           !trim(tool_name).empty();
}

}  // namespace

std::vector<std::string> declared_enhancers(const Json* loadout, const std::string& tool_name) {
    std::vector<std::string> entries;
    if (!is_loadout_weapon(loadout, tool_name)) return entries;
    const Json* weapon = weapon_of(loadout);
    const auto enhancers = weapon->find("Enhancers");
    if (enhancers == weapon->end() || !enhancers->is_object()) return entries;
    for (const auto& [slot, count] : enhancers->items()) {
        if (!count.is_number()) continue;
        const double value = count.get<double>();
        if (value <= 0.0) continue;
        entries.push_back(slot + ": " + std::to_string(static_cast<long long>(value)));
    }
    return entries;
}

HuntDashboardView::HuntDashboardView(HuntDashboardServices services, QWidget* parent)
    : QWidget(parent),
      services_(std::move(services)),
      format_(services_.utc_now ? services_.utc_now : system_hunt_clock()) {
    const AppConfig config = services_.config.snapshot();
    scope_ = config.hunt_dashboard_scope == "session" ? "session" : "hunt";
    return_mode_ = config.hunt_dashboard_return_mode == "signed_ped" ? "signed_ped" : "percent";

    setStyleSheet(QString("QPushButton#dashboardToggle:checked { background: %1; color: %2; font-weight: bold; }")
                      .arg(theme::ACCENT, theme::MAIN_DARK));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(8, 6, 8, 6);
    root->setSpacing(6);

    auto* header = new QHBoxLayout();
    header->setSpacing(8);
    header->addWidget(new QLabel("Scope:", this));
    hunt_button_ = toggle("Hunt", this);
    session_button_ = toggle("Session", this);
    auto* scopes = new QButtonGroup(this);
    scopes->setExclusive(true);
    scopes->addButton(hunt_button_);
    scopes->addButton(session_button_);
    header->addWidget(hunt_button_);
    header->addWidget(session_button_);
    header->addSpacing(16);
    header->addWidget(new QLabel("Return:", this));
    percent_button_ = toggle("%", this);
    signed_button_ = toggle("+/-", this);
    auto* modes = new QButtonGroup(this);
    modes->setExclusive(true);
    for (QPushButton* button : {percent_button_, signed_button_}) {
        // The window's button padding would leave too little of 48 px for the bold text.
        button->setStyleSheet("QPushButton { padding-left: 4px; padding-right: 4px; }");
        button->setMinimumWidth(std::min(button->minimumWidth(), 48));
        button->setMaximumWidth(48);
        modes->addButton(button);
        header->addWidget(button);
    }
    header->addStretch(1);
    archive_button_ = new QPushButton("Archive view", this);
    archive_button_->setToolTip("Browse past hunt sessions");
    header->addWidget(archive_button_);
    root->addLayout(header);
    (session_scope() ? session_button_ : hunt_button_)->setChecked(true);
    (signed_return() ? signed_button_ : percent_button_)->setChecked(true);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setChildrenCollapsible(false);
    auto* left = new QWidget(splitter);
    auto* column = new QVBoxLayout(left);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto* cards = new QHBoxLayout();
    tool_card_ = new CurrentToolCard(left);
    encounter_card_ = new CurrentEncounterCard(format_, left);
    encounter_card_->set_idle(nullptr);  // "Waiting for encounter..." until the first fight
    cards->addWidget(tool_card_, 1);
    cards->addWidget(encounter_card_, 1);
    column->addLayout(cards);
    auto* figures = new QHBoxLayout();
    last_kill_card_ = new LastKillCard(left);
    stats_ = new StatsBlock(left);
    figures->addWidget(last_kill_card_, 1);
    figures->addWidget(stats_, 1);
    column->addLayout(figures);

    recent_title_ = bold_label("Recent Kills", left);
    column->addWidget(recent_title_);
    recent_model_ = new RecentKillsModel(format_, this);
    recent_view_ = new QTableView(left);
    recent_view_->setModel(recent_model_);
    recent_view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    recent_view_->setSelectionMode(QAbstractItemView::SingleSelection);
    recent_view_->setAlternatingRowColors(true);
    // The window's palette pairs a dark base with a light alternate one; the rows keep the theme's.
    recent_view_->setStyleSheet(QString("QTableView { background: %1; alternate-background-color: %2; }")
                                    .arg(theme::MAIN_DARK, theme::PRIMARY));
    recent_view_->verticalHeader()->setVisible(false);
    recent_view_->horizontalHeader()->setSectionResizeMode(column_index(RecentKillsModel::Column::MOB),
                                                           QHeaderView::Stretch);
    recent_view_->setContextMenuPolicy(Qt::CustomContextMenu);
    column->addWidget(recent_view_, 2);

    column->addWidget(bold_label("Tools Used", left));
    tools_table_ = new ToolsUsedTable(left);
    column->addWidget(tools_table_, 1);
    open_panel_ = new OpenEncountersPanel(left);
    open_panel_->hide();
    column->addWidget(open_panel_);
    globals_ = new GlobalFeedPanel(format_, left);
    globals_->hide();
    column->addWidget(globals_);

    detail_ = new DetailPanel(splitter);
    detail_->hide();
    splitter->addWidget(left);
    splitter->addWidget(detail_);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    root->addWidget(splitter, 1);

    ticker_ = new QTimer(this);
    ticker_->setInterval(TICKER_INTERVAL_MS);
    connect(ticker_, &QTimer::timeout, this, &HuntDashboardView::tick);
    ticker_->start();
    figures_timer_ = new QTimer(this);
    figures_timer_->setSingleShot(true);
    figures_timer_->setInterval(FIGURES_DELAY_MS);
    connect(figures_timer_, &QTimer::timeout, this, [this] {
        figures_ = totals_.figures(scope_hunt_id());
        refresh_stats();
    });
    cards_timer_ = new QTimer(this);
    cards_timer_->setSingleShot(true);
    cards_timer_->setInterval(0);
    connect(cards_timer_, &QTimer::timeout, this, [this] {
        draw_last_kill();
        encounter_card_->set_idle(last_kill_ ? &*last_kill_ : nullptr);
    });
    refresh_timer_ = new QTimer(this);
    refresh_timer_->setSingleShot(true);
    refresh_timer_->setInterval(REFRESH_DEBOUNCE_MS);
    connect(refresh_timer_, &QTimer::timeout, this, &HuntDashboardView::refresh);

    connect(archive_button_, &QPushButton::clicked, this, &HuntDashboardView::open_archive);
    archive_button_->setEnabled(services_.db != nullptr);
    connect(tool_card_->edit_enhancers_button(), &QPushButton::clicked, this, &HuntDashboardView::edit_enhancers);
    connect(recent_view_, &QTableView::clicked, this,
            [this](const QModelIndex& index) { show_kill_detail(index.row()); });
    connect(recent_view_, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        if (QMenu* menu = make_recent_kill_menu(position)) {
            menu->exec(recent_view_->viewport()->mapToGlobal(position));
            menu->deleteLater();
        }
    });
    connect(tools_table_, &ToolsUsedTable::row_clicked, this, &HuntDashboardView::show_tool_detail);
    connect(detail_, &DetailPanel::closed, this, &HuntDashboardView::close_detail);
    connect(last_kill_card_, &LastKillCard::markup_edit_requested, this, &HuntDashboardView::edit_session_markup);
    connect(last_kill_card_, &LastKillCard::blacklist_global_requested, this,
            &HuntDashboardView::add_to_global_blacklist);
    connect(last_kill_card_, &LastKillCard::blacklist_per_mob_requested, this,
            &HuntDashboardView::add_to_mob_blacklist);
    connect(open_panel_, &OpenEncountersPanel::resolve_as_kill_requested, this,
            [this](const QString& id, const QVariant&) { resolve_open_encounter(id); });
    connect(open_panel_, &OpenEncountersPanel::abandon_requested, this, &HuntDashboardView::abandon_open_encounter);
    connect(open_panel_, &OpenEncountersPanel::undo_merge_requested, this, &HuntDashboardView::undo_merge);
    follow_session_state();
    connect(hunt_button_, &QPushButton::clicked, this, [this] { set_scope("hunt"); });
    connect(session_button_, &QPushButton::clicked, this, [this] { set_scope("session"); });
    connect(percent_button_, &QPushButton::clicked, this, [this] { set_return_mode("percent"); });
    connect(signed_button_, &QPushButton::clicked, this, [this] { set_return_mode("signed_ped"); });

    AppSignals* bridge = &services_.app_signals;
    const auto schedule = [this](const Payload&) { schedule_refresh(); };
    connect(bridge, &AppSignals::hunt_session_started, this, [this](const Payload& payload) {
        last_kill_.reset();
        newest_counted_.reset();
        hunt_id_.reset();
        const auto* started = payload.get<HuntSessionStarted>();
        totals_.reset(started ? started->session_id : std::nullopt);
        restoring_ = started && started->restored;
        schedule_refresh();
    });
    // The session's end is known here at once: the editing dialogs treat its kills as a past
    // session's from now on, without asking the tracker.
    const auto session_ended = [this](const Payload&) {
        snapshot_.session_id.reset();
        follow_session_state();
        schedule_refresh();
    };
    connect(bridge, &AppSignals::hunt_session_stopped, this, session_ended);
    connect(bridge, &AppSignals::session_auto_timeout, this, session_ended);
    connect(bridge, &AppSignals::hunt_session_updated, this, [this](const Payload& payload) {
        if (const auto* summary = payload.get<HuntSessionSummary>()) totals_.reprice(summary->repriced_costs);
        if (restoring_) {
            // The restored session's encounters are all in: the cards show its newest.
            restoring_ = false;
            if (newest_counted_) {
                last_kill_ = newest_counted_;
                last_kill_card_->set_kill(&*last_kill_);
                encounter_card_->set_idle(&*last_kill_);
            }
        }
        schedule_refresh();
    });
    connect(bridge, &AppSignals::hunt_encounter_started, this, [this](const Payload&) { on_encounter_started(); });
    connect(bridge, &AppSignals::hunt_encounter_ended, this, &HuntDashboardView::on_encounter_ended);
    connect(bridge, &AppSignals::hunt_started, this, [this](const Payload& payload) {
        if (const auto* hunt = payload.get<HuntInfo>()) hunt_id_ = hunt->id;
    });
    connect(bridge, &AppSignals::hunt_ended, this, [this](const Payload&) { hunt_id_.reset(); });
    const auto hunt_only = [this](const Payload&) {
        if (!session_scope()) schedule_refresh();
    };
    connect(bridge, &AppSignals::hunt_started, this, hunt_only);
    connect(bridge, &AppSignals::hunt_ended, this, hunt_only);
    connect(bridge, &AppSignals::hunt_split, this, hunt_only);
    connect(bridge, &AppSignals::mob_target_changed, this, [this](const Payload&) { on_encounter_started(); });
    connect(bridge, &AppSignals::active_tool_changed, this, &HuntDashboardView::on_active_tool_changed);
    connect(bridge, &AppSignals::enhancer_break, this, [this](const Payload&) { refresh_tool_card(); });
    connect(bridge, &AppSignals::global_event, this, schedule);
    connect(bridge, &AppSignals::own_global, this, schedule);
    connect(bridge, &AppSignals::open_encounter_updated, this, [this](const Payload&) { read_open_encounters(); });
    connect(bridge, &AppSignals::gear_override_changed, this, schedule);
    connect(bridge, &AppSignals::session_markup_changed, this, schedule);
    connect(bridge, &AppSignals::enhancer_timeline_edited, this, schedule);
}

HuntDashboardView::~HuntDashboardView() = default;

HuntTracker* HuntDashboardView::tracker() const { return services_.hunt_tracker ? services_.hunt_tracker() : nullptr; }

void HuntDashboardView::schedule_refresh() {
    // The engine announces every combat line: in a long fight there is no quiet of 500 ms, and a
    // refresh that only waited for one would leave the kills, tools and duration behind for the
    // whole fight. A burst is coalesced for at most REFRESH_MAX_DELAY_MS.
    if (!refresh_timer_->isActive()) {
        burst_.start();
        refresh_timer_->start();
    } else if (burst_.elapsed() < REFRESH_MAX_DELAY_MS - REFRESH_DEBOUNCE_MS) {
        refresh_timer_->start();
    }
}

void HuntDashboardView::refresh() {
    refreshing_ = true;
    // One read at a time: what is asked meanwhile is read again when it is done.
    if (snapshot_running_) {
        snapshot_again_ = true;
        return;
    }
    start_snapshot();
}

void HuntDashboardView::start_snapshot() {
    snapshot_running_ = true;
    snapshot_again_ = false;
    const std::uint64_t generation = snapshot_generation_;
    const bool hunt_scope = !session_scope();
    HuntTracker* t = tracker();
    // The tracker's lock may be held a while by its own threads (a recalculation, a restore): the
    // snapshot and the rows' copies are made on a worker, and the view is filled from them in
    // short steps when they come.
    workers_.post("dashboard-snapshot", [this, t, generation, hunt_scope](std::stop_token) {
        auto job = std::make_shared<RefreshJob>();
        if (t) job->snapshot = t->view_snapshot(hunt_scope);
        job->rows.reserve(job->snapshot.encounters.size());
        for (const EncounterPtr& encounter : job->snapshot.encounters) job->rows.push_back(*encounter);
        QMetaObject::invokeMethod(
            this,
            [this, generation, hunt_scope, job] {
                snapshot_running_ = false;
                if (snapshot_again_) {
                    start_snapshot();  // asked again since: a fresher read, perhaps of another scope
                    return;
                }
                // Hidden since, or another scope: dropped.
                if (generation != snapshot_generation_ || hunt_scope == session_scope()) {
                    refreshing_ = false;
                    return;
                }
                install_refresh(job);
            },
            Qt::QueuedConnection);
    });
}

void HuntDashboardView::install_refresh(std::shared_ptr<RefreshJob> job) {
    const std::uint64_t generation = ++install_generation_;
    snapshot_ = std::move(job->snapshot);
    // Each step is a few milliseconds at the tracker's bound of held encounters; the event loop
    // paints and takes input between them.
    const auto steps = std::make_shared<std::vector<std::function<void()>>>(std::vector<std::function<void()>>{
        [this, job] {
            follow_totals();
            recent_model_->sync_encounters(job->rows);
            update_recent_title();
        },
        [this] {
            refresh_tools_table();
            refresh_stats();
        },
        [this] {
            refresh_open_encounters();
            refresh_globals_feed();
            if (!current_tool_) refresh_tool_card();  // the loadout's weapon stands in; it may have changed
            follow_session_state();
            start_lookups();
            ++refresh_count_;
            refreshing_ = false;
        },
    });
    run_install_step(generation, steps, 0);
}

void HuntDashboardView::run_install_step(std::uint64_t generation,
                                         std::shared_ptr<std::vector<std::function<void()>>> steps, std::size_t index) {
    if (generation != install_generation_ || index >= steps->size()) return;
    (*steps)[index]();
    if (index + 1 < steps->size())
        QTimer::singleShot(0, this,
                           [this, generation, steps, index] { run_install_step(generation, steps, index + 1); });
}

void HuntDashboardView::follow_totals() {
    if (!snapshot_.session_id) {
        totals_.reset();
        hunt_id_.reset();
    } else if (totals_.session_id() != snapshot_.session_id) {
        totals_.reset(snapshot_.session_id);
    }
    // The tracker's copies of what it still holds are the freshest (a loot blacklist change
    // classifies their loot again without announcing them).
    totals_.take_held(snapshot_.encounters);
    if (!snapshot_.hunt_start) {
        hunt_id_.reset();
    } else if (!session_scope()) {
        for (const EncounterPtr& encounter : snapshot_.encounters)
            if (encounter->hunt_id) hunt_id_ = encounter->hunt_id;
    }
    figures_ = totals_.figures(scope_hunt_id());
}

std::optional<std::string> HuntDashboardView::scope_hunt_id() const {
    // The hunt scope without a current hunt shows the whole session.
    if (session_scope() || !snapshot_.hunt_start) return std::nullopt;
    return hunt_id_;
}

void HuntDashboardView::update_recent_title() {
    // The list holds the encounters the tracker keeps in memory, the newest ones; the figures
    // count them all.
    const auto shown = static_cast<std::size_t>(recent_model_->rowCount());
    std::size_t counted = 0;
    for (const EncounterPtr& encounter : snapshot_.encounters)
        if (encounter->outcome != "merged" && encounter->start_time != HuntTime{}) ++counted;
    const std::size_t all = figures_.encounters > snapshot_.encounters.size()
                                ? counted + (figures_.encounters - snapshot_.encounters.size())
                                : counted;
    recent_title_->setText(all > shown ? QString("Recent Kills (newest %1 of %2)").arg(shown).arg(all)
                                       : QString("Recent Kills"));
}

void HuntDashboardView::start_lookups() {
    lookups_pending_ = true;
    // One read at a time; refreshes meanwhile ask for one more when it is done.
    if (lookups_running_) {
        lookups_again_ = true;
        return;
    }
    lookups_running_ = true;
    std::vector<std::string> tools;
    for (const auto& [name, shots] : figures_.tool_shots) tools.push_back(name);
    Database* db = services_.db;
    HuntTracker* t = tracker();
    // The store's gear overrides, and each tool's cost (which reads them again), off the GUI thread.
    workers_.post("dashboard-lookups", [this, db, t, tools = std::move(tools)](std::stop_token) {
        std::map<std::string, Json> overrides;
        if (db) {
            try {
                for (auto& [name, row] : MarkupTables(*db).get_all_gear_overrides()) overrides[to_lower(name)] = row;
            } catch (const std::exception& error) {
                dashboard_log().warning("Gear overrides could not be read: {}", error.what());
                overrides.clear();
            }
        }
        std::map<std::string, double> costs;
        for (const std::string& name : tools) {
            double cost = 0.0;
            if (t) {
                try {
                    cost = t->tool_inference().get_cost_per_shot(name);
                } catch (const std::exception&) {
                    cost = 0.0;
                }
            }
            costs[name] = cost;
        }
        QMetaObject::invokeMethod(
            this,
            [this, overrides = std::move(overrides), costs = std::move(costs)]() mutable {
                lookups_running_ = false;
                overrides_ = std::move(overrides);
                cost_per_shot_ = std::move(costs);
                const bool again = lookups_again_;
                lookups_again_ = false;
                lookups_pending_ = again;
                refresh_tools_table();
                refresh_stats();
                if (again) start_lookups();
            },
            Qt::QueuedConnection);
    });
}

void HuntDashboardView::follow_session_state() {
    const bool running = tracker() && snapshot_.session_id;
    QPushButton* enhancers = tool_card_->edit_enhancers_button();
    enhancers->setEnabled(running && services_.db);
    enhancers->setToolTip(running ? "Record an enhancer change at a chosen anchor"
                                  : "Enhancer changes are recorded while a hunt session runs");
    last_kill_card_->set_session_running(running);
}

void HuntDashboardView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!ticker_->isActive()) ticker_->start();
    refresh();
}

void HuntDashboardView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    ticker_->stop();
    refresh_timer_->stop();
    // A refresh on its way is dropped with the pending one.
    ++snapshot_generation_;
    ++install_generation_;
    refreshing_ = false;
}

void HuntDashboardView::set_scope(const std::string& scope) {
    if (scope == scope_) return;
    scope_ = scope;
    persist();
    refresh();
}

void HuntDashboardView::set_return_mode(const std::string& mode) {
    if (mode == return_mode_) return;
    return_mode_ = mode;
    persist();
    refresh_stats();
}

void HuntDashboardView::persist() {
    // The record writes itself on its own thread: the click never waits for the disk.
    services_.config.update([&](AppConfig& c) {
        c.hunt_dashboard_scope = scope_;
        c.hunt_dashboard_return_mode = return_mode_;
    });
    services_.event_bus.publish_shared(EVENT_CONFIG_CHANGED, config_changed_record(services_.config));
}

void HuntDashboardView::refresh_tools_table() {
    const Json* loadout = snapshot_.active_loadout ? &*snapshot_.active_loadout : nullptr;
    std::map<std::string, std::vector<ToolsTableRow>> by_category;
    for (const auto& [name, shots] : figures_.tool_shots) {
        // Until the categorizer's lists have arrived (on the page's "markup-cache" thread) every
        // tool counts as utility: the look-up would wait for the network here.
        std::optional<std::string> category = std::string("utility");
        if (services_.tool_categorizer && services_.tool_categorizer->ready())
            category = services_.tool_categorizer->category_for(name);
        if (!category) continue;  // mining gear
        // As the worker last read it; 0 until it has (and without a tracker).
        const auto known = cost_per_shot_.find(name);
        const double cost_per_shot = known != cost_per_shot_.end() ? known->second : 0.0;
        ToolsTableRow row;
        row.name = name;
        row.shots = shots;
        row.cost = static_cast<double>(row.shots) * cost_per_shot / 100.0;
        row.in_loadout = services_.tool_categorizer && ToolCategorizer::is_in_loadout(name, loadout);
        row.flags = overrides_.count(to_lower(name)) ? "OVR" : "";
        by_category[*category].push_back(std::move(row));
    }
    tool_rows_.clear();
    for (const char* category : CATEGORIES) {
        auto it = by_category.find(category);
        if (it == by_category.end() || it->second.empty()) continue;
        std::stable_sort(it->second.begin(), it->second.end(),
                         [](const ToolsTableRow& a, const ToolsTableRow& b) { return a.cost > b.cost; });
        ToolsTableRow header;
        header.is_header = true;
        header.title = category;
        header.title[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(header.title[0])));
        tool_rows_.push_back(std::move(header));
        for (auto& row : it->second) tool_rows_.push_back(std::move(row));
    }
    tools_table_->populate(tool_rows_);
}

void HuntDashboardView::refresh_stats() {
    // The scope's running figures: every closed encounter of it, those the tracker let go included.
    const double cost = round_to(figures_.cost, 4) / 100.0;
    const double loot = round_to(figures_.loot, 4);
    StatsFigures figures;
    figures.return_mode = return_mode_;
    // Without a cost (no active loadout prices the shots) there is no return: 0 % would read as
    // all of it lost, and the loot alone as all of it won.
    if (cost > 0.0) {
        figures.profit_loss = loot - cost;
        figures.return_pct = loot / cost * 100.0;
    } else {
        figures.cost_unknown = figures_.encounters > 0;
    }
    figures.avg_kill_cost =
        figures_.kills > 0 ? round_to(figures_.kill_cost / static_cast<double>(figures_.kills), 4) / 100.0 : 0.0;
    if (const auto start = snapshot_.scope_start(!session_scope()))
        figures.duration_s = std::chrono::duration<double>(format_.now() - *start).count();
    figures.globals_count = figures_.globals;
    figures.hof_count = figures_.hofs;
    // From the gear overrides the worker last read: no store read here.
    if (services_.markup_resolver) figures.mu_consumed = markup_consumed(figures_.tool_shots, overrides_);
    stats_->set_stats(figures);
}

void HuntDashboardView::refresh_open_encounters() {
    if (!tracker()) {
        open_panel_->hide();
        return;
    }
    open_panel_->set_encounters(snapshot_.open_encounters);
    // A newer read or an action is still on its way: the rows shown may be about to change.
    if (reading_open_ || open_actions_ > 0) open_panel_->set_loading(true);
    open_panel_->setVisible(!snapshot_.open_encounters.empty());
}

void HuntDashboardView::read_open_encounters() {
    HuntTracker* t = tracker();
    if (!t) {
        refresh_open_encounters();
        return;
    }
    // The change may come inside a click of the panel's own buttons: the list is read under the
    // tracker's lock on a worker, and the panel says it is updating until it comes.
    open_panel_->set_loading(true);
    if (reading_open_) {
        read_open_again_ = true;
        return;
    }
    reading_open_ = true;
    const bool hunt_scope = !session_scope();
    workers_.post("dashboard-open", [this, t, hunt_scope](std::stop_token) {
        std::vector<MobEncounter> open = t->view_snapshot(hunt_scope).open_encounters;
        QMetaObject::invokeMethod(
            this,
            [this, open = std::move(open)]() mutable {
                reading_open_ = false;
                if (read_open_again_) {
                    read_open_again_ = false;
                    read_open_encounters();
                    return;
                }
                snapshot_.open_encounters = std::move(open);
                refresh_open_encounters();
            },
            Qt::QueuedConnection);
    });
}

void HuntDashboardView::act_on_open_encounter(const char* name, const std::string& id, const char* refusal,
                                              std::function<bool(HuntTracker&)> action) {
    HuntTracker* t = tracker();
    if (!t) return;
    // The tracker takes its lock and writes the store: on a worker. What it publishes comes back
    // queued, and the panel is read again then.
    open_panel_->set_loading(true);
    ++open_actions_;
    workers_.post("dashboard-open-act", [this, t, name, id, refusal, action = std::move(action)](std::stop_token) {
        bool done = false;
        try {
            done = action(*t);
            if (!done) dashboard_log().warning("{}({}) failed: {}", name, id, refusal);
        } catch (const std::exception& error) {
            dashboard_log().warning("{}({}) failed: {}", name, id, error.what());
        }
        QMetaObject::invokeMethod(
            this,
            [this, done] {
                --open_actions_;
                // Refused, nothing was published: the panel is read again to show its rows as they are.
                if (!done) read_open_encounters();
                else if (!reading_open_ && open_actions_ == 0) open_panel_->set_loading(false);
            },
            Qt::QueuedConnection);
    });
}

void HuntDashboardView::refresh_globals_feed() {
    std::vector<GlobalFeedEntry> entries;
    for (auto it = snapshot_.encounters.rbegin();
         it != snapshot_.encounters.rend() && static_cast<int>(entries.size()) < GlobalFeedPanel::MAX_ROWS; ++it) {
        const MobEncounter& e = **it;
        if (!e.is_global && !e.is_hof) continue;
        entries.push_back({e.end_time ? *e.end_time : e.start_time, e.mob_name.empty() ? "Unknown" : e.mob_name,
                           e.loot_total_ped, e.is_hof});
    }
    globals_->set_entries(entries);
    globals_->setVisible(!entries.empty());
}

void HuntDashboardView::refresh_tool_card() {
    HuntTracker* t = tracker();
    const std::uint64_t generation = ++tool_card_generation_;
    if (!t) {
        tool_card_->set_tool(current_tool_.value_or(""), std::nullopt, std::nullopt, {}, {});
        tool_card_shown_.reset();
        return;
    }
    // The tool's cost reads the store's gear overrides, and its enhancers and the loadout take
    // the tracker's lock: read on a worker, shown when they come (a tool read from the screen by
    // its name at once).
    const std::string screen_tool = trim(current_tool_.value_or(""));
    const bool hunt_scope = !session_scope();
    workers_.post("dashboard-tool", [this, t, generation, screen_tool, hunt_scope](std::stop_token) {
        const HuntViewSnapshot snapshot = t->view_snapshot(hunt_scope);
        const Json* loadout = snapshot.active_loadout ? &*snapshot.active_loadout : nullptr;
        // Without a tool read from the screen the shots are priced as the active loadout's
        // weapon's: the card shows that weapon and its figures.
        const std::string name = screen_tool.empty() ? loadout_weapon_name(loadout) : screen_tool;
        std::optional<double> cost;
        std::vector<std::string> inferred;
        std::optional<double> dpp;
        std::vector<std::string> declared;
        if (!name.empty()) {
            try {
                cost = t->tool_inference().get_cost_per_shot(name) / 100.0;
            } catch (const std::exception&) {
                cost.reset();
            }
            try {
                const auto state = t->enhancer_inference().get_state(name);
                if (state && state->state == InferenceState::CONFIRMED_PRESENT) inferred.push_back("(auto-detected)");
            } catch (const std::exception&) {
                inferred.clear();
            }
            dpp = is_loadout_weapon(loadout, name) ? snapshot.expected_dpp : std::nullopt;
            // The enhancers in use: what the hunt's breaks left of the loadout's, as its cost is.
            if (is_loadout_weapon(loadout, name))
                declared = snapshot.enhancers_in_use ? loadout::enhancer_entries(*snapshot.enhancers_in_use)
                                                     : declared_enhancers(loadout, name);
        }
        QMetaObject::invokeMethod(
            this,
            [this, generation, name, cost, dpp, declared = std::move(declared), inferred = std::move(inferred)] {
                if (generation != tool_card_generation_) return;  // another tool since
                tool_card_->set_tool(name, cost, dpp, declared, inferred);
                tool_card_shown_ = name;
            },
            Qt::QueuedConnection);
    });
    if (!screen_tool.empty() && (!tool_card_shown_ || *tool_card_shown_ != screen_tool)) {
        tool_card_->set_tool(screen_tool, std::nullopt, std::nullopt, {}, {});
        tool_card_shown_ = screen_tool;
    }
}

void HuntDashboardView::tick() {
    recent_model_->tick_time_column();
    encounter_card_->refresh_duration();
    // The running figures follow every announced encounter: no snapshot and no store here.
    figures_ = totals_.figures(scope_hunt_id());
    refresh_stats();
    follow_session_state();
}

void HuntDashboardView::on_encounter_started() {
    schedule_refresh();
    HuntTracker* t = tracker();
    if (!t) return;
    // The target changes often: one read at a time, and one more when changes came meanwhile.
    if (reading_current_) {
        read_current_again_ = true;
        return;
    }
    reading_current_ = true;
    const bool hunt_scope = !session_scope();
    workers_.post("dashboard-current", [this, t, hunt_scope](std::stop_token) {
        std::optional<MobEncounter> current = t->view_snapshot(hunt_scope).current_encounter;
        QMetaObject::invokeMethod(
            this,
            [this, current = std::move(current)] {
                reading_current_ = false;
                if (current) {
                    // The ended fight's idle card, still waiting, would cover the new one.
                    if (cards_timer_->isActive()) {
                        cards_timer_->stop();
                        draw_last_kill();
                    }
                    encounter_card_->set_active(*current);
                }
                if (read_current_again_) {
                    read_current_again_ = false;
                    on_encounter_started();
                }
            },
            Qt::QueuedConnection);
    });
}

void HuntDashboardView::on_encounter_ended(const Payload& payload) {
    HuntTracker* t = tracker();
    const auto* ended = payload.get<MobEncounter>();
    if (!t || !ended) return;
    const bool is_new = totals_.take(*ended);
    const bool was_newest = newest_counted_ && newest_counted_->id == ended->id;
    // A fight merged into another is counted there, so the card shows the newest one that was not.
    if (ended->outcome != "merged" && (is_new || was_newest)) {
        newest_counted_ = *ended;
    } else if (was_newest) {
        // The newest was merged away: the one before it, as the last refresh held them (the
        // tracker's lock is not waited for here; the refresh this schedules brings the rest).
        std::vector<EncounterPtr> before;
        before.reserve(snapshot_.encounters.size());
        for (const EncounterPtr& encounter : snapshot_.encounters)
            if (encounter->id != ended->id) before.push_back(encounter);
        if (const MobEncounter* last = last_counted_encounter(before)) newest_counted_ = *last;
        else newest_counted_.reset();
    }
    schedule_refresh();
    if (restoring_) return;  // the burst of a restored session: the cards follow its end
    if (newest_counted_) last_kill_ = newest_counted_;
    // A pass over the chat log ends many fights in one turn of the event loop: the cards show the
    // newest once, at the turn's end.
    last_kill_drawn_ = false;
    if (!cards_timer_->isActive()) cards_timer_->start();
    // A kill every few tenths of a second in a long session: the figures walk every share, so they
    // follow a burst of kills once, a moment after its first.
    if (!figures_timer_->isActive()) figures_timer_->start();
}

bool HuntDashboardView::cards_waiting() const { return cards_timer_->isActive(); }

void HuntDashboardView::draw_last_kill() {
    if (last_kill_drawn_) return;
    last_kill_drawn_ = true;
    ++card_draws_;
    if (last_kill_) last_kill_card_->set_kill(&*last_kill_);
}

void HuntDashboardView::on_active_tool_changed(const Payload& payload) {
    const auto* change = payload.get<ActiveToolChange>();
    current_tool_ = change ? change->tool_name : std::nullopt;
    refresh_tool_card();
}

// ---- The user's actions ------------------------------------------------------------------------

int HuntDashboardView::run(QDialog& dialog) {
    return services_.run_dialog ? services_.run_dialog(dialog) : run_modal(dialog);
}

void HuntDashboardView::show_kill_detail(int row) {
    const MobEncounter* encounter = recent_model_->encounter_at(row);
    if (!encounter) return;
    auto* view = new EncounterDetailView(*encounter, detail_);
    const QString mob = encounter->mob_name.empty() ? QString("Unknown") : QString::fromStdString(encounter->mob_name);
    detail_->show_view(mob + " - kill", view);
    detail_->show();
    kill_detail_ = view;
    HuntTracker* t = tracker();
    if (!t) return;
    // The kill's combat events are the tracker's, under its lock, which the chat log watcher's
    // pass can hold for long: read on a worker; the figures show at once, the events when they come.
    view->show_event_log_loading();
    const std::uint64_t request = ++kill_detail_request_;
    workers_.post("dashboard-kill", [this, t, request, id = encounter->id](std::stop_token) {
        std::vector<CombatAction> actions;
        if (t->session())
            if (const auto log = t->combat_log()) actions = log->get_by_encounter(id);
        QMetaObject::invokeMethod(
            this,
            [this, request, actions = std::move(actions)] {
                // A later click's view has taken the panel, or the view is gone.
                if (request != kill_detail_request_ || !kill_detail_) return;
                kill_detail_->set_event_log(actions);
            },
            Qt::QueuedConnection);
    });
}

void HuntDashboardView::show_tool_detail(const QString& tool_name) {
    if (tool_name.isEmpty()) return;
    const std::string name = tool_name.toStdString();
    std::optional<std::string> category = std::string("utility");
    std::optional<std::string> item_type;
    // The categorizer's lists come over the network: asked only once its worker has read them.
    if (services_.tool_categorizer && services_.tool_categorizer->ready()) {
        category = services_.tool_categorizer->category_for(name);
        item_type = services_.tool_categorizer->item_type_for(name);
    }
    // The scope's shares count every encounter of it, those the tracker let go included, as the
    // Tools Used row does.
    ToolDetailView* view = tool_detail_for(name, totals_.tool(name, scope_hunt_id()), category, item_type, detail_);
    connect(view, &ToolDetailView::edit_override_requested, this, &HuntDashboardView::edit_gear_override);
    detail_->show_view(tool_name, view);
    detail_->show();
}

void HuntDashboardView::close_detail() {
    detail_->clear();
    detail_->hide();
}

QMenu* HuntDashboardView::make_recent_kill_menu(const QPoint& position) {
    const QModelIndex index = recent_view_->indexAt(position);
    if (!index.isValid() || !recent_model_->encounter_at(index.row())) return nullptr;
    auto* menu = new QMenu(this);
    QAction* edit = menu->addAction("Edit loot...");
    edit->setEnabled(tracker() && services_.db);
    const int row = index.row();
    connect(edit, &QAction::triggered, this, [this, row] { edit_loot(row); });
    return menu;
}

void HuntDashboardView::edit_loot(int row) {
    HuntTracker* t = tracker();
    const MobEncounter* encounter = recent_model_->encounter_at(row);
    if (!t || !encounter || !services_.db) return;
    // The running session as the last refresh read it: the tracker's lock is not waited for here.
    const bool past_session = !snapshot_.session_id || encounter->session_id != *snapshot_.session_id;
    LootEditorDialog dialog(*encounter, t, *services_.db, services_.event_bus, past_session, services_.ask_question,
                            services_.show_message, this);
    run(dialog);
}

void HuntDashboardView::edit_gear_override(const QString& tool_name) {
    if (!services_.db || tool_name.isEmpty()) return;
    GearOverrideDialog dialog(tool_name.toStdString(), *services_.db, services_.event_bus, services_.show_message,
                              this);
    run(dialog);
}

void HuntDashboardView::edit_enhancers() {
    HuntTracker* t = tracker();
    const auto session = t ? t->session() : nullptr;
    if (!session || !services_.db) return;
    // The tracker lives as long as the program; the dialog only while this call runs.
    EnhancerTimelineDialog dialog(
        session->id, [t](const std::optional<std::string>& from) { return t->replay_enhancer_timeline(from); },
        *services_.db, services_.utc_now, services_.show_message, this);
    run(dialog);
}

void HuntDashboardView::open_archive() {
    if (!services_.db) return;
    ArchiveDialog dialog(*services_.db, this);
    run(dialog);
}

void HuntDashboardView::edit_session_markup(const QString& item_name) {
    if (!tracker() || !snapshot_.session_id || !services_.db || item_name.isEmpty()) return;
    SessionMarkupDialog dialog(item_name.toStdString(), *snapshot_.session_id, *services_.db, services_.event_bus,
                               services_.show_message, this);
    run(dialog);
}

namespace {
bool holds_without_case(const std::vector<std::string>& names, const std::string& name) {
    const std::string key = to_lower(name);
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return to_lower(n) == key; });
}
}  // namespace

void HuntDashboardView::add_to_global_blacklist(const QString& item_name) {
    const std::string name = item_name.toStdString();
    if (trim(name).empty()) return;
    bool added = false;
    services_.config.update([&](AppConfig& c) {
        if (holds_without_case(c.loot_blacklist, name)) return;
        c.loot_blacklist.push_back(name);
        added = true;
    });
    if (!added) return;
    services_.event_bus.publish(EVENT_LOOT_BLACKLIST_CHANGED, LootBlacklistChange{});
}

void HuntDashboardView::add_to_mob_blacklist(const QString& item_name) {
    const auto& mob = last_kill_card_->current_mob();
    const std::string name = item_name.toStdString();
    if (!mob || trim(*mob).empty() || trim(name).empty()) return;
    const std::string key = to_lower(*mob);
    bool added = false;
    services_.config.update([&](AppConfig& c) {
        auto& items = c.loot_blacklist_per_mob[key];
        if (holds_without_case(items, name)) return;
        items.push_back(name);
        added = true;
    });
    if (!added) return;
    services_.event_bus.publish(EVENT_LOOT_BLACKLIST_CHANGED, LootBlacklistChange{*mob});
}

void HuntDashboardView::resolve_open_encounter(const QString& encounter_id) {
    HuntTracker* t = tracker();
    if (!t || encounter_id.isEmpty()) return;
    const std::string id = encounter_id.toStdString();
    // The prompt starts at the loot the encounter holds, so accepting it never wipes that loot.
    double current = 0.0;
    for (const MobEncounter& open : snapshot_.open_encounters)
        if (open.id == id) current = open.loot_total_ped;
    const NumberPrompt prompt{"Resolve as kill", "Loot (PED) - leave 0 for no loot:", current, 0.0, 1000000.0, 2};
    const auto answer = services_.ask_number ? services_.ask_number(this, prompt) : ask_number(this, prompt);
    if (!answer) return;
    // What the prompt showed, at its two decimals: accepted as shown, the loot stays as it is.
    const bool unchanged = std::abs(*answer - std::round(current * 100.0) / 100.0) < 0.005;
    const std::optional<double> loot = unchanged ? std::nullopt : answer;
    act_on_open_encounter(
        "resolve_open_encounter_as_kill", id, "not an open encounter",
        [id, loot](HuntTracker& tracker) { return tracker.resolve_open_encounter_as_kill(id, loot); });
}

void HuntDashboardView::abandon_open_encounter(const QString& encounter_id) {
    HuntTracker* t = tracker();
    if (!t || encounter_id.isEmpty()) return;
    const std::string id = encounter_id.toStdString();
    act_on_open_encounter("abandon_open_encounter", id, "not an open encounter",
                          [id](HuntTracker& tracker) { return tracker.abandon_open_encounter(id); });
}

void HuntDashboardView::undo_merge(const QString& encounter_id) {
    HuntTracker* t = tracker();
    if (!t || encounter_id.isEmpty()) return;
    const std::string id = encounter_id.toStdString();
    // Merges are undone newest first: the source merged last is split off.
    std::optional<std::string> source;
    for (const MobEncounter& open : snapshot_.open_encounters)
        if (open.id == id && !open.merged_from.empty()) source = open.merged_from.back();
    if (!source) {
        dashboard_log().warning("split_merged_encounter({}) failed: {}", id, "nothing merged into it");
        return;
    }
    act_on_open_encounter(
        "split_merged_encounter", id, "the merged encounter was not found",
        [id, source = *source](HuntTracker& tracker) { return tracker.split_merged_encounter(id, source); });
}

}  // namespace quillane
