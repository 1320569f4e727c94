/*
 * Builds the tabbed skills page and keeps its skill and profession displays in step with stored
 * values, live gains, scans and sign-in. A load runs on a worker, brings back a new catalogue and
 * rank table, and data_loaded on the GUI thread then refills the filter boxes, refreshes both
 * displays and turns to the dashboard. A refresh snapshots widget state on the GUI thread,
 * computes on a worker or in place, and applies the result only while its version is still the
 * newest. Clicks, filters and tab changes meet in emit_navigation, which applying_ silences while
 * a state is being set by code. The destructor joins the jobs, because their bodies use the page
 * and its manager.
 */
#include "ui/skills/skills_page.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <utility>

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "auth/auth_state.h"
#include "chat_parser/chat_records.h"
#include "core/logging.h"
#include "core/skill_id_map.h"
#include "core/text_format.h"
#include "core/threads.h"
#include "gui_base/theme.h"
#include "skills/skill_data_manager.h"
#include "skills/skill_store.h"
#include "ui/shell/app_signals.h"
#include "ui/shell/main_window.h"
#include "ui/skills/card_grid.h"
#include "ui/skills/skill_cards.h"
#include "ui/skills/skill_data_optin_dialog.h"
#include "ui/skills/skills_dashboard.h"

namespace quillane {

namespace {

const Logger& skills_page_log() {
    static const Logger& logger = get_logger("SkillsPage");
    return logger;
}

// The room the grid leaves for the scroll bar and the container's margin.
constexpr int GRID_WIDTH_RESERVE = 20;
// The index of "Points" in the header list in build_grid_tab and in the item array in
// fill_skills_table. The delegate, the click filter and the edit handler all rely on it, so a
// moved column must move this number too.
constexpr int SKILLS_POINTS_COLUMN = 3;

const QString LOADING_TEXT = QStringLiteral("Loading…");
const QString NO_SKILLS_TEXT = QStringLiteral("No skills to display. Scan, import, or login to sync.");
const QString NO_PROFESSIONS_TEXT = QStringLiteral("No professions to display.");

QString qtext(const std::string& text) { return QString::fromStdString(text); }

// A state that is not an object, a missing key, a null and a value of another type all give
// nullopt, so the null that to_json writes for no filter reads back as no filter.
std::optional<std::string> optional_text(const Json& state, const char* key) {
    if (!state.is_object()) return std::nullopt;
    auto found = state.find(key);
    if (found == state.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// The Points cell's editor: a number with two decimals from 0 to 999999, nothing else typed.
class PointsDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        auto* editor = new QDoubleSpinBox(parent);
        editor->setDecimals(2);
        editor->setRange(0, 999999);
        editor->setButtonSymbols(QAbstractSpinBox::NoButtons);
        return editor;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        static_cast<QDoubleSpinBox*>(editor)->setValue(index.data(Qt::EditRole).toString().remove(',').toDouble());
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        auto* spin = static_cast<QDoubleSpinBox*>(editor);
        // Takes over text that was typed but not yet parsed, since value() could otherwise still
        // return the number from before the typing.
        spin->interpretText();
        // Writing to the model makes the table emit cellChanged, which is how the edit reaches
        // on_skills_table_edited.
        model->setData(index, qtext(format_fixed(spin->value(), 2)), Qt::EditRole);
    }
};

QTableWidgetItem* table_item(const QString& text, bool right = false) {
    auto* item = new QTableWidgetItem(text);
    // Items are read-only by default. fill_skills_table adds the editable flag back for the points
    // cells alone.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    if (right) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

// Makes an empty table whose first column takes the spare width. It starts hidden because the tab
// opens in grid view, and sorting stays off because setItem on a sorted table can move the row
// that is being filled.
QTableWidget* make_table(const QStringList& headers) {
    auto* table = new QTableWidget(0, static_cast<int>(headers.size()));
    table->setHorizontalHeaderLabels(headers);
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table->verticalHeader()->setVisible(false);
    table->setSortingEnabled(false);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->hide();
    return table;
}

}  // namespace

// ---- sub-state ----

Json SkillsSubState::to_json() const {
    // Both filter keys are written even when no filter is set, as null, so a recorded state also
    // says that a filter was absent.
    Json state = Json::object();
    state["tab"] = tab;
    state["skill_filter"] = skill_filter ? Json(*skill_filter) : Json(nullptr);
    state["prof_filter"] = prof_filter ? Json(*prof_filter) : Json(nullptr);
    return state;
}

// Reads leniently: whatever is missing or of the wrong type keeps its default. The tab number is
// not checked against the tabs here; set_sub_state clamps it.
SkillsSubState SkillsSubState::from_json(const Json& state) {
    SkillsSubState out;
    if (state.is_object()) {
        auto tab = state.find("tab");
        if (tab != state.end() && tab->is_number_integer()) out.tab = tab->get<int>();
    }
    out.skill_filter = optional_text(state, "skill_filter");
    out.prof_filter = optional_text(state, "prof_filter");
    return out;
}

// ---- construction ----

SkillsPage::SkillsPage(SkillsPageServices services, QWidget* parent)
    : QWidget(parent),
      services_(std::move(services)),
      manager_(
          std::make_unique<SkillDataManager>(services_.data_client, services_.quillane_client, services_.database)),
      catalogue_(std::make_shared<Catalogue>()) {
    // With a default in place the later code can call signed_in without testing it, and a page
    // without sign-in state counts as signed out.
    if (!services_.signed_in) services_.signed_in = [] { return false; };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    tabs_ = new QTabWidget;
    tabs_->setStyleSheet(
        QStringLiteral("QTabWidget::pane { border: none; border-top: 1px solid %1; }").arg(theme::BORDER));
    layout->addWidget(tabs_);

    std::array<QWidget*, SKILLS_TAB_TITLES.size()> pages{};
    // The pages are filled through their TAB_ indexes and added further down in array order, so
    // the TAB_ constants and SKILLS_TAB_TITLES must agree on the order.
    for (std::size_t i = 0; i < pages.size(); ++i) pages[i] = new QWidget;
    build_dashboard_tab(pages[TAB_DASHBOARD]);
    build_grid_tab(skills_, pages[TAB_SKILLS], true);
    build_placeholder_tab(pages[TAB_ANALYTICS], true);
    build_placeholder_tab(pages[TAB_OPTIMIZER], false);
    build_grid_tab(professions_, pages[TAB_PROFESSIONS], false);
    auto* scanning_layout = new QVBoxLayout(pages[TAB_SCANNING]);
    scanning_layout->setContentsMargins(0, 0, 0, 0);
    scanning_ = new SkillScanningTab(ScanningTabServices{
        .manager = *manager_,
        .config = services_.config,
        .event_bus = services_.event_bus,
        .database = services_.database,
        .dialogs = services_.dialogs,
        .now = {},
        .run_job = [this](const char* name, std::function<void()> body) { run_job(name, std::move(body)); },
        .imported =
            [this] {
                // Cleared before the refreshes, because each refresh copies live_gains_ into its
                // input and would show the old gains on top of the imported values.
                live_gains_.clear();
                refresh_skills();
                refresh_professions();
            },
    });
    scanning_layout->addWidget(scanning_);
    for (std::size_t i = 0; i < pages.size(); ++i)
        tabs_->addTab(pages[i], QString::fromUtf8(SKILLS_TAB_TITLES[i].data(),
                                                  static_cast<qsizetype>(SKILLS_TAB_TITLES[i].size())));
    // Connected only after the tabs are in. Adding the first tab changes the current index, which
    // would otherwise run on_tab_changed, and with it a dashboard load and a navigation entry,
    // during construction.
    connect(tabs_, &QTabWidget::currentChanged, this, &SkillsPage::on_tab_changed);

    // Each resize event restarts this single-shot timer, so a drag of the window edge leads to one
    // layout check after the size has been still for the whole delay.
    resize_timer_ = new QTimer(this);
    resize_timer_->setSingleShot(true);
    resize_timer_->setInterval(SKILLS_RESIZE_DELAY_MS);
    connect(resize_timer_, &QTimer::timeout, this, &SkillsPage::on_resize_timeout);
    rollup_timer_ = new QTimer(this);
    rollup_timer_->setInterval(SKILLS_ROLLUP_INTERVAL_MS);
    // The receiver is the dashboard itself, so build_dashboard_tab must have run before this line.
    connect(rollup_timer_, &QTimer::timeout, dashboard_, &SkillsDashboard::refresh_rollups_bg);
    rollup_timer_->start();

    // The delay leaves room for prewarm_data to come first; initial_load then finds the prewarm
    // running or finished and does nothing.
    QTimer::singleShot(SKILLS_INITIAL_LOAD_DELAY_MS, this, &SkillsPage::initial_load);
    connect_signals();
}

// Connects the application's signals to the page's handlers. Without the bridge the page still
// loads and shows data but hears of no scans, gains or sign-ins. A payload that yields no value of
// the expected type is ignored.
void SkillsPage::connect_signals() {
    AppSignals* signals_bridge = services_.app_signals;
    if (!signals_bridge) return;
    connect(signals_bridge, &AppSignals::skill_scanned, this, [this](const Payload& payload) {
        if (const auto* reading = payload.get<SkillReading>()) on_scan_reading(*reading);
    });
    connect(signals_bridge, &AppSignals::ocr_complete, this, [this](const Payload& payload) {
        if (const auto* result = payload.get<SkillScanResult>()) on_scan_complete(*result);
    });
    connect(signals_bridge, &AppSignals::auth_state_changed, this, [this](const Payload& payload) {
        if (const auto* state = payload.get<AuthState>()) on_auth_changed(state->authenticated);
    });
    connect(signals_bridge, &AppSignals::skill_gain, this, [this](const Payload& payload) {
        if (const auto* gain = payload.get<SkillGainEvent>()) on_skill_gain(gain->skill_name, gain->amount);
    });
    if (services_.event_bus)
        connect(signals_bridge, &AppSignals::config_changed, this, [this] { scanning_->on_config_changed(); });
}

SkillsPage::~SkillsPage() {
    // The jobs use the manager and post to this page: they end before either goes.
    jobs_.cancel();
    // Blocks until the running bodies have returned. Results they queued but that were not yet
    // delivered are discarded by Qt with the page, so no apply step runs on a destroyed object.
    jobs_.wait();
}

// Builds the toolbar, card grid and table that both displays share. The skills form also gets the
// total labels, the notice and the editable points column, so for professions the notice pointer
// is not set here and must not be used.
void SkillsPage::build_grid_tab(Display& display, QWidget* tab, bool skills) {
    DisplayWidgets& w = display.widgets;
    auto* column = new QVBoxLayout(tab);
    column->setContentsMargins(4, 4, 4, 4);

    auto* toolbar = new QHBoxLayout;
    w.view_button = new QPushButton(QStringLiteral("List View"));
    w.view_button->setMinimumWidth(100);
    toolbar->addWidget(w.view_button);
    toolbar->addWidget(new QLabel(QStringLiteral("Sort:")));
    w.sort_box = new QComboBox;
    if (skills) {
        for (std::string_view sort : SKILL_SORTS) w.sort_box->addItem(QString::fromUtf8(sort.data(), sort.size()));
    } else {
        for (std::string_view sort : PROFESSION_SORTS) w.sort_box->addItem(QString::fromUtf8(sort.data(), sort.size()));
    }
    toolbar->addWidget(w.sort_box);
    toolbar->addWidget(new QLabel(skills ? QStringLiteral("Profession:") : QStringLiteral("Skill:")));
    w.filter_box = new QComboBox;
    // The fixed first entry stands for no filter. on_filter_box_changed recognises it by its text,
    // and data_loaded puts it back whenever it refills the box.
    w.filter_box->addItem(QStringLiteral("All"));
    toolbar->addWidget(w.filter_box);
    if (skills) {
        w.sort_box->setMinimumWidth(160);
        w.filter_box->setMinimumWidth(160);
    }
    w.clear_button = new QPushButton(QStringLiteral("Clear Filters"));
    toolbar->addWidget(w.clear_button);
    toolbar->addStretch(1);
    if (skills) {
        const QString muted = QStringLiteral("color: %1; font-size: 11px;").arg(theme::TEXT_MUTED);
        total_label_ = new QLabel;
        total_label_->setStyleSheet(muted);
        profession_label_ = new QLabel;
        profession_label_->setStyleSheet(muted + QStringLiteral(" margin-left: 8px;"));
        toolbar->addWidget(total_label_);
        toolbar->addWidget(profession_label_);
    }
    column->addLayout(toolbar);
    if (skills) {
        w.notice = new QLabel;
        w.notice->setTextFormat(Qt::PlainText);
        w.notice->setWordWrap(true);
        w.notice->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(theme::TEXT_MUTED));
        w.notice->hide();
        column->addWidget(w.notice);
    }

    w.scroll = new QScrollArea;
    w.scroll->setWidgetResizable(true);
    w.scroll->setFrameShape(QFrame::NoFrame);
    // A scroll bar that came and went with the content would change the width the grid was laid
    // out for.
    w.scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    w.container = new QWidget;
    // The container gets no layout, so this label is placed by hand. show_no_rows later resizes it
    // when a longer text has to fit.
    w.loading = new QLabel(QStringLiteral("Loading..."), w.container);
    w.loading->setGeometry(0, 0, 400, 30);
    w.loading->setAlignment(Qt::AlignCenter);
    w.loading->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(theme::TEXT_MUTED));
    w.scroll->setWidget(w.container);
    column->addWidget(w.scroll, 1);
    display.grid = new CardGrid(w.scroll, w.container, this);

    if (skills) {
        w.table = make_table({"Name", "Category", "Level", "Points", "Gain", "HP", "Badges"});
        // The view does not take ownership of a delegate, so the table is made its parent to have
        // it deleted along with the table.
        w.table->setItemDelegateForColumn(SKILLS_POINTS_COLUMN, new PointsDelegate(w.table));
        // make_table switched editing off. Double clicks turn it on for the whole table, but only
        // the cells with the editable flag, those of the points column, open an editor.
        w.table->setEditTriggers(QAbstractItemView::DoubleClicked);
        connect(w.table, &QTableWidget::cellChanged, this, &SkillsPage::on_skills_table_edited);
    } else {
        w.table = make_table({"Name", "Category", "Level", "Skill Count"});
    }
    column->addWidget(w.table, 1);

    // The handlers are connected after the boxes received their items, because the first item
    // added changes the current index and would start a refresh on a half-built tab. They capture
    // display by reference, so it has to be a member of the page, not a local.
    connect(w.view_button, &QPushButton::clicked, this, [this, &display] { toggle_view(display); });
    connect(w.sort_box, &QComboBox::currentIndexChanged, this, [this, &display] { refresh(display, false); });
    connect(w.filter_box, &QComboBox::currentTextChanged, this, [this, &display] { on_filter_box_changed(display); });
    connect(w.clear_button, &QPushButton::clicked, this, [this, &display] { clear_filters(display); });
    connect(w.table, &QTableWidget::cellClicked, this, [this, skills, table = w.table](int row, int column_index) {
        // A click on a skill's points is the start of an edit.
        if (skills && column_index == SKILLS_POINTS_COLUMN) return;
        QTableWidgetItem* name = table->item(row, 0);
        if (!name) return;
        if (skills) {
            show_professions_of(name->text().toStdString());
        } else {
            show_skills_of(name->text().toStdString());
        }
    });
}

// Hands the dashboard functions instead of values, since a load replaces catalogue_ as a whole and
// the dashboard must read the current one. The references returned point into that catalogue, so
// they should not be kept across a load.
void SkillsPage::build_dashboard_tab(QWidget* tab) {
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);
    dashboard_ = new SkillsDashboard(SkillsDashboardServices{
        .manager = *manager_,
        .database = services_.database,
        .run_job = [this](const char* name, std::function<void()> body) { run_job(name, std::move(body)); },
        .now = services_.now,
        .metadata = [this]() -> const std::vector<SkillMeta>& { return catalogue_->metadata; },
        .professions = [this]() -> const std::vector<ProfessionMeta>& { return catalogue_->professions; },
        .thresholds = [this]() -> const std::vector<RankThreshold>& { return thresholds_; },
        .live_gains = [this]() -> const std::map<std::string, double>& { return live_gains_; },
        .show_tab = [this] { tabs_->setCurrentIndex(TAB_DASHBOARD); },
        .is_current = [this] { return tabs_->currentIndex() == TAB_DASHBOARD; },
    });
    layout->addWidget(dashboard_);
}

void SkillsPage::build_placeholder_tab(QWidget* tab, bool analytics) {
    auto* layout = new QVBoxLayout(tab);
    layout->addStretch(1);
    auto* title = new QLabel(QStringLiteral("Coming Soon"));
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    if (analytics) {
        title->setStyleSheet(QStringLiteral("font-size: 18px; color: #888;"));
        auto* text = new QLabel(QStringLiteral(
            "This tab will break down skill gains by source:\nhunting, codex rewards, and ESI implants."));
        text->setAlignment(Qt::AlignCenter);
        text->setStyleSheet(QStringLiteral("color: #666;"));
        layout->addWidget(text);
    } else {
        title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold; color: gray;"));
    }
    layout->addStretch(1);
}

void SkillsPage::show_profession_chart(const std::string& profession_name) {
    dashboard_->show_profession_chart(profession_name);
}

SkillScanData* SkillsPage::skill_data_manager() { return manager_.get(); }

// Uses the thresholds of the last successful load, so before the first one the lookup runs on
// whatever the table starts with.
RankInfo SkillsPage::rank_for(double points, const std::optional<std::string>& category) const {
    return rank_lookup(points, thresholds_, category);
}

// ---- jobs ----

void SkillsPage::run_job(const char* name, std::function<void()> body) {
    // The stop token is not passed on, so a body that has started runs to its end and the
    // destructor waits for it.
    jobs_.post(name, [body = std::move(body)](std::stop_token) { body(); });
}

// ---- loading ----

void SkillsPage::initial_load() {
    // Recorded even when the method then does nothing: on_load_finished uses it to tell whether a
    // failed prewarm can still count on this timer or must start the retry itself.
    initial_load_fired_ = true;
    if (prewarmed_ || load_running_) return;
    start_load(false);
}

void SkillsPage::prewarm_data() {
    // prewarmed_ is set by a successful prewarm alone, so after a finished initial load a call
    // here still loads once more.
    if (prewarmed_ || load_running_) return;
    start_load(true);
}

// Runs on the worker and touches no widgets. It brings the values into the manager, from the
// service when a sync is wanted and succeeds, otherwise from the local store, and returns the
// catalogue and rank table for the GUI thread to adopt.
SkillsPage::LoadResult SkillsPage::core_load(bool with_sync) {
    LoadResult result;
    manager_->refresh_metadata();
    // A new catalogue is built instead of changing the current one, which a display job may be
    // reading at this moment.
    auto catalogue = std::make_shared<Catalogue>();
    catalogue->metadata = manager_->skill_metadata();
    catalogue->professions = manager_->professions();
    result.catalogue = std::move(catalogue);
    result.thresholds = rank_thresholds_from_json(manager_->skill_ranks());
    // The exchange stands last so that the flag is taken only when a sync really follows. If
    // "skills-sync" already holds it, this load skips its own sync and reads the local values.
    if (with_sync && services_.signed_in() && !syncing_.exchange(true)) {
        result.synced = manager_->sync_from_quillane();
        syncing_.store(false);
        ++syncs_finished_;
    }
    if (!result.synced) manager_->load_from_local();
    result.ok = true;
    return result;
}

// Marks the load as running on the GUI thread before the job is posted, so a second request made
// before the worker starts is already refused. on_load_finished clears the mark, after a failure
// too.
void SkillsPage::start_load(bool prewarm) {
    load_running_ = true;
    ++loads_started_;
    run_job("skills-load", [this, prewarm] {
        LoadResult result;
        try {
            // The prewarm leaves the service sync to "skills-sync", so the values show first.
            result = core_load(!prewarm);
        } catch (const std::exception& e) {
            skills_page_log().error(
                "{}: {}", prewarm ? "Skills data prewarm failed — will retry on timer" : "Skills data load failed",
                e.what());
            result = LoadResult{};
        }
        // The page joins this thread before it goes, so it is alive here.
        QMetaObject::invokeMethod(
            this,
            [this, prewarm, result = std::move(result)]() mutable { on_load_finished(prewarm, std::move(result)); },
            Qt::QueuedConnection);
    });
}

// Adopts a load's result on the GUI thread. A failed load leaves catalogue, thresholds and
// displays as they were.
void SkillsPage::on_load_finished(bool prewarm, LoadResult result) {
    load_running_ = false;
    if (!result.ok) {
        // A failed prewarm is retried once, in the background, by the initial load; when that
        // load's time has passed meanwhile it runs now.
        if (prewarm && initial_load_fired_) start_load(false);
        return;
    }
    // Only the pointer is swapped. A compute job that captured the old catalogue keeps it alive
    // until it is done.
    catalogue_ = result.catalogue;
    thresholds_ = std::move(result.thresholds);
    synced_ = result.synced;
    if (prewarm) prewarmed_ = true;
    // A prewarm computes the displays in place here, so they are filled from local values before
    // the sync below is started.
    data_loaded(prewarm);
    if (prewarm && services_.signed_in()) start_sync();
}

// Syncs on a worker, one at a time. The two callers differ on failure: after a sign-in the local
// values are loaded and shown all the same, while after a prewarm they are already on show and
// nothing is refreshed.
void SkillsPage::start_sync(bool after_sign_in) {
    // The exchange tests and takes the flag in one step, so of two threads asking at once only one
    // goes on. A request made during a sync is dropped, not queued.
    if (syncing_.exchange(true)) return;
    run_job("skills-sync", [this, after_sign_in] {
        bool ok = false;
        try {
            ok = manager_->sync_from_quillane();
            // Reached when the sync reports failure by its return value; an exception goes
            // straight to the handler and skips this local load.
            if (!ok && after_sign_in) manager_->load_from_local();
        } catch (const std::exception& e) {
            skills_page_log().error("Background skills sync failed: {}", e.what());
        }
        // Placed after the handler so that a sync that threw also frees the flag. Otherwise no
        // later sync could start.
        syncing_.store(false);
        ++syncs_finished_;
        QMetaObject::invokeMethod(
            this,
            [this, ok, after_sign_in] {
                synced_ = ok;
                if (ok || after_sign_in) data_loaded(false);
            },
            Qt::QueuedConnection);
    });
}

// ---- outside changes ----

void SkillsPage::clear_scan_results() { scanning_->clear_scan_results(); }

// Redraws both displays from the manager's values and, unlike on_scan_complete, leaves the live
// gains in place.
void SkillsPage::scan_results_stored() {
    refresh_skills();
    refresh_professions();
}

void SkillsPage::on_scan_reading(const SkillReading& reading) { scanning_->on_reading(reading); }

void SkillsPage::on_scan_complete(const SkillScanResult& result) {
    // The scanning tab decides whether the result counts. When it answers false, the live gains
    // and the displays stay as they are.
    if (!scanning_->on_complete(result)) return;
    live_gains_.clear();
    refresh_skills();
    refresh_professions();
}

void SkillsPage::on_auth_changed(bool authenticated) {
    if (!authenticated) {
        // Forgetting the sync lets the next sign-in start a new one. The values on show are left
        // alone.
        synced_ = false;
        return;
    }
    if (!synced_ && !syncing_.load()) start_sync(true);
}

// Adds up the gain at once but batches the redraw: the first gain starts the timer and later ones
// only add to the sum. Three gains of 0.5 in one skill within the interval leave 1.5 in
// live_gains_ and cause one gain_refresh.
void SkillsPage::on_skill_gain(const std::string& skill_name, double amount) {
    live_gains_[skill_name] += amount;
    // Must follow the addition above, since the dashboard expects the gain to be in the page's
    // live gains already.
    dashboard_->on_live_gain(skill_name, amount);
    if (gain_refresh_pending_) return;
    gain_refresh_pending_ = true;
    QTimer::singleShot(SKILLS_GAIN_REFRESH_MS, this, &SkillsPage::gain_refresh);
}

void SkillsPage::gain_refresh() {
    // Cleared first, so the next gain can arm a new timer.
    gain_refresh_pending_ = false;
    ++gain_refreshes_;
    // The Skills tab's cards show the live gains: one not on show is brought up to date when shown,
    // so that it never shows less than the Dashboard.
    if (tabs_->currentIndex() == TAB_SKILLS) {
        refresh_skills();
    } else {
        skills_.state.stale = true;
    }
    // A dashboard that has not loaded yet is skipped, as on_shown loads it when its tab is opened.
    if (tabs_->currentIndex() == TAB_DASHBOARD && dashboard_->loaded()) dashboard_->gains_arrived();
}

// Puts freshly loaded data on screen: filter boxes, both displays, then the dashboard. The
// synchronous form computes the displays before it returns; the other hands them to workers.
void SkillsPage::data_loaded(bool synchronous) {
    auto refill = [](QComboBox* box, std::vector<std::string> names) {
        std::sort(names.begin(), names.end());
        // Clearing and refilling changes the box's text. Unblocked, that would reach
        // on_filter_box_changed, which would overwrite the filter, start refreshes and record
        // navigation entries.
        const QSignalBlocker blocker(box);
        box->clear();
        box->addItem(QStringLiteral("All"));
        for (const std::string& name : names) box->addItem(qtext(name));
        box->setCurrentIndex(0);
    };
    std::vector<std::string> professions;
    for (const ProfessionMeta& profession : catalogue_->professions) professions.push_back(profession.name);
    // The boxes cross over: the Skills tab is filtered by a profession and the Professions tab by
    // a skill.
    refill(skills_.widgets.filter_box, std::move(professions));
    std::vector<std::string> skills;
    for (const SkillMeta& skill : catalogue_->metadata)
        if (!skill.is_hidden) skills.push_back(skill.name);
    refill(professions_.widgets.filter_box, std::move(skills));

    refresh_skills(synchronous);
    refresh_professions(synchronous);
    // The synchronous form (the start-up prewarm) loads the dashboard only when it is the tab on
    // show; otherwise its tab loads it when shown. Goals are checked after every load, so an offline
    // start completes them too.
    dashboard_->mark_unloaded();
    if (!synchronous || tabs_->currentIndex() == TAB_DASHBOARD) dashboard_->refresh_dashboard();
    dashboard_->check_goal_completion();
}

// ---- displays ----

int SkillsPage::available_width(const Display& display) const {
    // A viewport 820 pixels wide gives 800. Before the first layout the result can be zero or
    // negative, which callers must treat as no width yet.
    return display.widgets.scroll->viewport()->width() - GRID_WIDTH_RESERVE;
}

// Copies everything that depends on widgets or on members of the GUI thread, so the compute step
// can run on a worker. Catalogue data and skill values are not included; refresh adds them inside
// its compute step.
SkillsComputeInput SkillsPage::compute_snapshot(const Display& display) const {
    SkillsComputeInput input;
    input.gains = live_gains_;
    input.thresholds = thresholds_;
    input.filter = display.state.filter;
    // A box without a selection reports -1, which is taken as the first sort.
    input.sort_index = std::max(0, display.widgets.sort_box->currentIndex());
    input.available_width = available_width(display);
    input.grid_mode = !display.state.list_mode;
    return input;
}

void SkillsPage::refresh_skills(bool synchronous) { refresh(skills_, synchronous); }

void SkillsPage::refresh_professions(bool synchronous) { refresh(professions_, synchronous); }

// Recomputes one display. The address tells which of the two it is, so only skills_ or
// professions_ may be passed. Callers need not wait for earlier refreshes, because the version
// makes their results void.
void SkillsPage::refresh(Display& display, bool synchronous) {
    const bool skills = &display == &skills_;
    // Raised even when the refresh is then put off for lack of width, so a result still under way
    // for an older filter or sort is not applied.
    const std::uint64_t version = ++display.version;
    SkillsComputeInput input = compute_snapshot(display);
    // Only the grid needs a width to be laid out; a table is computed without one.
    if (input.grid_mode && input.available_width <= 0) {
        // The flag keeps the wish for a refresh. A synchronous call sets no timer and leaves it to
        // flush_prewarm, showEvent or the next tab or resize check.
        display.state.deferred = true;
        if (!synchronous) QTimer::singleShot(50, this, &SkillsPage::flush_deferred);
        return;
    }
    ++display.state.computations;
    if (input.grid_mode) {
        display.widgets.loading->setText(LOADING_TEXT);
        display.widgets.loading->show();
    }
    // Runs on the worker (or in place): the catalogue is shared read-only, the values are a copy.
    auto compute = [this, skills, catalogue = catalogue_, input = std::move(input)]() mutable {
        input.metadata = catalogue->metadata;
        input.professions = catalogue->professions;
        // Read when the job runs, whereas the gains, filter and sort are those of the moment the
        // refresh was asked for.
        input.values = manager_->skill_values();
        SkillsComputeResult skill_result;
        ProfessionsComputeResult profession_result;
        try {
            if (skills) {
                skill_result = compute_skills_display(input);
                bool unreadable = false;
                // The map itself is not needed. The call is made for its exception, after which
                // skill_reference_unreadable tells whether an unreadable list is the cause.
                try {
                    (void)name_to_id_map();
                } catch (const SkillReferenceError&) {
                    unreadable = skill_reference_unreadable();
                }
                // The store is asked only when the skill list is empty or unreadable, so an
                // ordinary refresh does no counting query.
                if ((input.metadata.empty() || unreadable) && services_.database) {
                    skill_result.waiting_gains = SkillStore(*services_.database).count_waiting_skill_gains();
                    skill_result.list_unreadable = unreadable;
                }
            } else {
                profession_result = compute_professions_display(input);
            }
        } catch (const std::exception& e) {
            skills_page_log().error("{}: {}", skills ? "skills compute error" : "prof compute error", e.what());
            // Both results are emptied so that nothing half computed is shown. They still go
            // through the apply step under their version like any other result.
            skill_result = SkillsComputeResult{};
            profession_result = ProfessionsComputeResult{};
        }
        return std::make_pair(std::move(skill_result), std::move(profession_result));
    };
    // Nothing else runs on the GUI thread between the version step above and the apply, so a
    // result computed in place is always the newest.
    if (synchronous) {
        auto [skill_result, profession_result] = compute();
        if (skills) {
            apply_skills(version, std::move(skill_result));
        } else {
            apply_professions(version, std::move(profession_result));
        }
        return;
    }
    // The worker only computes. The result is queued back to the GUI thread, where apply_skills or
    // apply_professions checks the version before touching a widget.
    run_job(skills ? "skills-grid" : "prof-grid", [this, skills, version, compute = std::move(compute)]() mutable {
        auto results = compute();
        QMetaObject::invokeMethod(
            this,
            [this, skills, version, results = std::move(results)]() mutable {
                if (skills) {
                    apply_skills(version, std::move(results.first));
                } else {
                    apply_professions(version, std::move(results.second));
                }
            },
            Qt::QueuedConnection);
    });
}

void SkillsPage::show_no_rows(Display& display, const QString& text) {
    QLabel* label = display.widgets.loading;
    label->setText(text);
    // A longer notice wraps over the container's width instead of being cut at the label's.
    label->setWordWrap(true);
    // The label is at least 400 wide and 30 high: in a container 300 wide it still gets 400, and a
    // text needing 48 pixels at that width makes both label and container 48 high, so it can be
    // read in full.
    const int width = std::max(400, display.widgets.container->width());
    label->setGeometry(0, 0, width, std::max(30, label->heightForWidth(width)));
    label->show();
    display.widgets.container->setMinimumHeight(std::max(30, label->height()));
}

// Shows a skills result as table or grid, according to the mode at the time it arrives, and then
// updates the notice and the totals in either mode.
void SkillsPage::apply_skills(std::uint64_t version, SkillsComputeResult result) {
    Display& display = skills_;
    ++display.state.results_received;
    // If refresh number 4 was asked for while number 3 was computing, number 3 arrives to find
    // version 4 and is dropped. It is still counted as received.
    if (version != display.version) return;
    ++display.state.models_applied;
    // Cleared only by a result that is applied, so a dropped one leaves the tab due for a refresh
    // when it is shown.
    display.state.stale = false;
    const std::string waiting = waiting_gains_notice(result.waiting_gains, result.list_unreadable);
    bool waiting_in_grid = false;
    if (display.state.list_mode) {
        fill_skills_table(result.table);
    } else {
        display.grid->clear();
        GridModel<SkillCardEntry>& model = result.grid;
        // The model was computed without a usable width. The flag asks for another refresh once
        // there is one, and until then the grid stays empty.
        if (model.deferred) {
            display.state.deferred = true;
        } else {
            display.state.deferred = false;
            display.widgets.loading->hide();
            if (model.rows.empty()) {
                // With no cards to show, the notice takes their place in the grid, and the label
                // above the grid stays hidden so the text does not appear twice.
                waiting_in_grid = !waiting.empty();
                show_no_rows(display, waiting.empty() ? NO_SKILLS_TEXT : qtext(waiting));
            } else {
                // Columns and card width are remembered so that grid_check and on_resize_timeout
                // can tell whether a new width really changes the layout.
                display.state.columns = grid_columns(std::max(1, available_width(display)));
                display.state.card_width = model.card_width;
                // The cards are placed by hand, so the scroll range comes from this height. Twelve
                // pixels stay free under the last row: a total of 600 gives 612.
                display.widgets.container->setMinimumHeight(model.total_height + 12);
                std::vector<CardGrid::Row> rows;
                for (const auto& row : model.rows) rows.push_back({row.y, row.height});
                // The row builder can run after this method has returned, so it shares ownership
                // of the model. The move comes last, once the row positions, height and card width
                // have been read.
                auto shared = std::make_shared<GridModel<SkillCardEntry>>(std::move(model));
                display.grid->set_rows(std::move(rows), [this, shared](std::size_t index, QWidget* container) {
                    const GridRow<SkillCardEntry>& row = shared->rows[index];
                    if (row.header) return std::vector<QWidget*>{make_grid_header(row, container)};
                    std::vector<QWidget*> widgets;
                    for (SkillCard* card : make_skill_cards(row, shared->card_width, container)) {
                        connect(card, &SkillCard::clicked, this,
                                [this](const QString& name) { show_professions_of(name.toStdString()); });
                        connect(card, &SkillCard::value_edited, this, &SkillsPage::correct_value);
                        widgets.push_back(card);
                    }
                    return widgets;
                });
                display.grid->render_visible();
            }
        }
    }
    display.widgets.notice->setText(qtext(waiting));
    display.widgets.notice->setVisible(!waiting.empty() && !waiting_in_grid);
    total_label_->setText(QStringLiteral("Total: ") + qtext(format_grouped(result.total, 2)));
    profession_label_->setText(QStringLiteral("Avg Prof: ") + qtext(format_grouped(result.profession_figure, 1)));
    emit display_applied(TAB_SKILLS);
}

void SkillsPage::apply_professions(std::uint64_t version, ProfessionsComputeResult result) {
    Display& display = professions_;
    ++display.state.results_received;
    if (version != display.version) return;
    ++display.state.models_applied;
    // put_professions has several early returns. Keeping it separate lets display_applied be
    // emitted after each of them.
    put_professions(std::move(result));
    emit display_applied(TAB_PROFESSIONS);
}

// The professions' counterpart of the grid and table part of apply_skills, without notice or
// totals. The caller has already checked the version.
void SkillsPage::put_professions(ProfessionsComputeResult result) {
    Display& display = professions_;
    if (display.state.list_mode) {
        fill_professions_table(result.table);
        return;
    }
    display.grid->clear();
    GridModel<ProfessionCardEntry>& model = result.grid;
    if (model.deferred) {
        display.state.deferred = true;
        return;
    }
    display.state.deferred = false;
    display.widgets.loading->hide();
    if (model.rows.empty()) {
        show_no_rows(display, NO_PROFESSIONS_TEXT);
        return;
    }
    display.state.columns = grid_columns(std::max(1, available_width(display)));
    display.state.card_width = model.card_width;
    display.widgets.container->setMinimumHeight(model.total_height + 12);
    std::vector<CardGrid::Row> rows;
    for (const auto& row : model.rows) rows.push_back({row.y, row.height});
    auto shared = std::make_shared<GridModel<ProfessionCardEntry>>(std::move(model));
    display.grid->set_rows(std::move(rows), [this, shared](std::size_t index, QWidget* container) {
        const GridRow<ProfessionCardEntry>& row = shared->rows[index];
        if (row.header) return std::vector<QWidget*>{make_grid_header(row, container)};
        std::vector<QWidget*> widgets;
        for (ProfessionCard* card : make_profession_cards(row, shared->card_width, container)) {
            connect(card, &ProfessionCard::clicked, this,
                    [this](const QString& name) { show_skills_of(name.toStdString()); });
            widgets.push_back(card);
        }
        return widgets;
    });
    display.grid->render_visible();
}

// Replaces the table's contents. The item array follows the header order, and the table takes
// ownership of each item and deletes the one it replaces.
void SkillsPage::fill_skills_table(const std::vector<SkillTableRow>& rows) {
    QTableWidget* table = skills_.widgets.table;
    // setItem emits cellChanged just as a user's edit does. Without this flag, filling the table
    // would run the edit handler for every points cell.
    filling_table_ = true;
    table->setUpdatesEnabled(false);
    table->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const SkillTableRow& row = rows[static_cast<std::size_t>(r)];
        QString badges;
        for (const Badge& badge : row.badges) {
            if (!badges.isEmpty()) badges += ' ';
            badges += qtext(badge.label);
        }
        std::array<QTableWidgetItem*, 7> items{
            table_item(qtext(row.name)),
            table_item(qtext(row.category)),
            table_item(qtext(row.rank)),
            table_item(qtext(format_fixed(row.points, 2)), true),
            table_item(row.gain > 0.001 ? QStringLiteral("+") + qtext(format_fixed(row.gain, 4)) : QString(), true),
            table_item(row.hp_increase > 0 ? qtext(format_real(row.hp_increase)) : QString()),
            table_item(badges),
        };
        // Keeps the shown points as a number for the edit check. A value of 12.347 is shown as
        // "12.35" and 12.35 is stored, so closing the editor without a change does not look like a
        // correction.
        items[SKILLS_POINTS_COLUMN]->setData(Qt::UserRole, items[SKILLS_POINTS_COLUMN]->text().toDouble());
        items[SKILLS_POINTS_COLUMN]->setFlags(items[SKILLS_POINTS_COLUMN]->flags() | Qt::ItemIsEditable);
        if (row.gain > 0.001) items[4]->setForeground(QColor(theme::SUCCESS));
        for (int c = 0; c < static_cast<int>(items.size()); ++c) {
            // Set after the gain's green so that grey wins across the whole of a dimmed row.
            if (row.dimmed) items[static_cast<std::size_t>(c)]->setForeground(QColor(Qt::gray));
            table->setItem(r, c, items[static_cast<std::size_t>(c)]);
        }
    }
    table->setUpdatesEnabled(true);
    filling_table_ = false;
}

// Needs no filling flag, because this table's cellChanged is not connected and its cells cannot be
// edited.
void SkillsPage::fill_professions_table(const std::vector<ProfessionTableRow>& rows) {
    QTableWidget* table = professions_.widgets.table;
    table->setUpdatesEnabled(false);
    table->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const ProfessionTableRow& row = rows[static_cast<std::size_t>(r)];
        table->setItem(r, 0, table_item(qtext(row.name)));
        table->setItem(r, 1, table_item(qtext(row.category)));
        table->setItem(r, 2, table_item(qtext(format_fixed(row.level, 2)), true));
        table->setItem(r, 3, table_item(QString::number(row.skill_count), true));
    }
    table->setUpdatesEnabled(true);
}

// Turns a finished edit of a points cell into a correction. Changes made by fill_skills_table and
// changes in other columns are ignored.
void SkillsPage::on_skills_table_edited(int row, int column) {
    if (filling_table_ || column != SKILLS_POINTS_COLUMN) return;
    QTableWidget* table = skills_.widgets.table;
    QTableWidgetItem* name = table->item(row, 0);
    QTableWidgetItem* points = table->item(row, column);
    if (!name || !points) return;
    // An edit is compared with the points as shown (two decimals).
    const QVariant shown = points->data(Qt::UserRole);
    // The manager's value is only the fallback for a cell that carries no stored number.
    const double before = shown.isValid() ? shown.toDouble() : manager_->get_skill_value(name->text().toStdString());
    bool ok = false;
    const double after = points->text().toDouble(&ok);
    // Reopening a cell that shows 12.35 and closing it writes "12.35" again. The difference is 0,
    // so no correction is sent; text that is not a number is ignored as well.
    if (!ok || std::abs(after - before) <= VALUE_EDIT_EPSILON) return;
    {
        // Storing the new number would itself emit cellChanged and enter this handler again. The
        // number is kept so that the next edit is compared with this one, not with the value
        // before it.
        const QSignalBlocker blocker(table);
        points->setData(Qt::UserRole, after);
    }
    correct_value(name->text(), after);
}

// The common end of card and table edits. The name is copied into the job, and the correction runs
// on a worker so that the GUI thread does not wait for it.
void SkillsPage::correct_value(const QString& name, double points) {
    run_job("skill-correct", [this, skill = name.toStdString(), points] { manager_->apply_correction(skill, points); });
}

// ---- navigation ----

SkillsSubState SkillsPage::sub_state() const {
    return SkillsSubState{tabs_->currentIndex(), skills_.state.filter, professions_.state.filter};
}

void SkillsPage::emit_navigation() {
    // While a state is being applied, the filter and tab changes come from code. Reporting them
    // would record a new navigation entry for a step back to an old one.
    if (applying_) return;
    emit navigation_changed(sub_state().to_json());
}

// The filter in the state is what counts and the box only mirrors it. A name the box does not list
// is still kept in the state and used by the refresh, and an unchanged filter causes no refresh.
void SkillsPage::set_filter_box(Display& display, const std::optional<std::string>& filter) {
    const bool changed = display.state.filter != filter;
    display.state.filter = filter;
    QComboBox* box = display.widgets.filter_box;
    // A name the box does not list yet (its data are still loading) leaves the box on "All".
    const int index = filter ? std::max(0, box->findText(qtext(*filter))) : 0;
    if (index != box->currentIndex()) {
        // Unblocked, the box would write its own text back into the state, and a name it does not
        // list would be lost as "All".
        const QSignalBlocker blocker(box);
        box->setCurrentIndex(index);
    }
    if (changed) refresh(display, false);
}

void SkillsPage::set_sub_state(const Json& state) {
    // Null means that nothing was recorded and leaves the page alone. An empty object is
    // different: it clears both filters and selects the default tab.
    if (state.is_null()) return;
    const SkillsSubState wanted = SkillsSubState::from_json(state);
    applying_ = true;
    try {
        set_filter_box(skills_, wanted.skill_filter);
        set_filter_box(professions_, wanted.prof_filter);
        // Clamped because the number comes from recorded data: 99 selects the last tab and -1 the
        // first.
        tabs_->setCurrentIndex(std::clamp(wanted.tab, 0, tabs_->count() - 1));
    } catch (...) {
        // Without this reset an exception would leave emit_navigation silent for the rest of the
        // page's life.
        applying_ = false;
        throw;
    }
    applying_ = false;
}

// Follows a click on a skill to the professions filtered by it. The inner steps are silenced and
// one entry is emitted at the end, so going back undoes filter and tab together.
void SkillsPage::show_professions_of(const std::string& skill) {
    applying_ = true;
    set_filter_box(professions_, skill);
    tabs_->setCurrentIndex(TAB_PROFESSIONS);
    applying_ = false;
    emit_navigation();
}

// The same jump the other way, from a profession to its skills, again recorded as a single
// navigation entry.
void SkillsPage::show_skills_of(const std::string& profession) {
    applying_ = true;
    set_filter_box(skills_, profession);
    tabs_->setCurrentIndex(TAB_SKILLS);
    applying_ = false;
    emit_navigation();
}

// Handles a choice made in the box itself. Code that sets the box blocks its signals, so it does
// not arrive here.
void SkillsPage::on_filter_box_changed(Display& display) {
    const QString text = display.widgets.filter_box->currentText();
    display.state.filter =
        text == QStringLiteral("All") || text.isEmpty() ? std::nullopt : std::optional<std::string>(text.toStdString());
    refresh(display, false);
    emit_navigation();
}

void SkillsPage::clear_filters(Display& display) {
    display.state.filter = std::nullopt;
    {
        // Resetting the boxes unblocked could start a refresh for each of them and an extra
        // navigation entry. Blocked, the one refresh and the one entry below cover both.
        const QSignalBlocker filter_blocker(display.widgets.filter_box);
        const QSignalBlocker sort_blocker(display.widgets.sort_box);
        display.widgets.filter_box->setCurrentIndex(0);
        display.widgets.sort_box->setCurrentIndex(0);
    }
    refresh(display, false);
    emit_navigation();
}

void SkillsPage::toggle_view(Display& display) {
    DisplayState& state = display.state;
    state.list_mode = !state.list_mode;
    // The button names the view that the next click leads to, not the one on show.
    display.widgets.view_button->setText(state.list_mode ? QStringLiteral("Grid View") : QStringLiteral("List View"));
    display.widgets.scroll->setVisible(!state.list_mode);
    display.widgets.table->setVisible(state.list_mode);
    // Cards left from before the switch to the table may be out of date, so they go before the
    // refresh builds new ones.
    if (!state.list_mode) display.grid->clear();
    refresh(display, false);
}

// Brings the newly shown tab up to date. A stale Skills tab gets a full refresh, which also fits
// the new width; otherwise a grid is only checked against it.
void SkillsPage::on_tab_changed(int index) {
    if (index == TAB_DASHBOARD) dashboard_->on_shown();
    if (index == TAB_SKILLS && skills_.state.stale) {
        refresh_skills();
    } else if (index == TAB_SKILLS && !skills_.state.list_mode) {
        // The zero delay lets the event loop lay out the new tab first, so that the check reads
        // the viewport's real width.
        QTimer::singleShot(0, this, [this] { grid_check(skills_, TAB_SKILLS); });
    }
    if (index == TAB_PROFESSIONS && !professions_.state.list_mode)
        QTimer::singleShot(0, this, [this] { grid_check(professions_, TAB_PROFESSIONS); });
    emit_navigation();
}

void SkillsPage::grid_check(Display& display, int tab) {
    // The user may have gone on to another tab before the timer fired.
    if (tabs_->currentIndex() != tab) return;
    const int available = available_width(display);
    if (available <= 0) return;
    // A grid laid out in 4 columns whose width now holds 3 is recomputed. A change in card width
    // alone is left to on_resize_timeout.
    if (display.state.deferred || grid_columns(available) != display.state.columns) refresh(display, false);
}

void SkillsPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    resize_timer_->start();
}

void SkillsPage::on_resize_timeout() {
    for (auto [display, tab] : {std::pair{&skills_, TAB_SKILLS}, std::pair{&professions_, TAB_PROFESSIONS}}) {
        // A grid that is not on show is checked by on_tab_changed when it is opened, and a table
        // follows the width without help.
        if (tabs_->currentIndex() != tab || display->state.list_mode) continue;
        const int available = available_width(*display);
        if (available <= 0) continue;
        if (display->state.deferred) {
            refresh(*display, false);
            continue;
        }
        const int columns = grid_columns(available);
        if (columns != display->state.columns || grid_card_width(available, columns) != display->state.card_width) {
            refresh(*display, false);
        } else {
            // The layout still fits, but a taller viewport can show rows that have no cards yet.
            display->grid->render_visible();
        }
    }
}

void SkillsPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Queued so that the layout after the show event has given the viewports their width before
    // the refreshes ask for it.
    if (skills_.state.deferred || professions_.state.deferred) QTimer::singleShot(0, this, &SkillsPage::flush_deferred);
    // Coming back to the page counts as showing its Dashboard tab again: gains that got their ids
    // meanwhile (the skill list arrived after the first load) show instead of "No skill data yet".
    if (tabs_->currentIndex() == TAB_DASHBOARD && dashboard_->loaded()) dashboard_->on_shown();
}

void SkillsPage::flush_deferred() {
    if (skills_.state.deferred) refresh(skills_, false);
    if (professions_.state.deferred) refresh(professions_, false);
}

// The in-place form of flush_deferred: when it returns, each grid that had a width is filled. One
// still without a width keeps its flag.
void SkillsPage::flush_prewarm() {
    if (skills_.state.deferred) refresh(skills_, true);
    if (professions_.state.deferred) refresh(professions_, true);
}

// The skills page over the window's data client, web client, store and sign-in state.
QWidget* make_skills_page(MainWindow& window) {
    const MainWindowServices& services = window.services();
    // Checked before the page is built, because the client is dereferenced below. The other
    // pointers may be null.
    if (services.data_client == nullptr) throw std::runtime_error("The skills page needs the data client");
    ShellAuth* auth = services.auth;
    auto* page = new SkillsPage(SkillsPageServices{
        .data_client = *services.data_client,
        .quillane_client = services.quillane_client,
        .database = services.database,
        .signed_in = [auth] { return auth != nullptr && auth->signed_in(); },
        .config = &services.config,
        .event_bus = &services.event_bus,
        .app_signals = &services.app_signals,
    });
    QObject::connect(page, &SkillsPage::navigation_changed, &window,
                     [&window](const Json& state) { window.record_navigation(PAGE_SKILLS, state); });
    connect_skill_data_optin(*page, services.app_signals, &services.event_bus);
    return page;
}

}  // namespace quillane
