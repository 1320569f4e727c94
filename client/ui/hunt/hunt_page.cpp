/*
 * Builds the tabs of the hunt page and keeps them in step with the application's hunt signals. An
 * ended encounter goes through on_encounter_ended to record, which files it in the session list
 * and the current hunt's list, indexes it by id and updates the tables. After a restored session,
 * or when too many encounters have piled up, a rebuild sums the loot on a worker, installs the
 * rows in short slices on the GUI thread, and then applies what arrived meanwhile. The hunt's list
 * is the tail of the session's from hunt_begin_ on, and generation counters drop worker results
 * that have been overtaken.
 */
#include "ui/hunt/hunt_page.h"

#include <algorithm>

#include <stdexcept>
#include <utility>

#include <QButtonGroup>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "chat_parser/chat_records.h"
#include "core/event_bus.h"
#include "core/logging.h"
#include "gui_base/column_titles.h"
#include "gui_base/theme.h"
#include "hunt/hunt_events.h"
#include "ocr/detectors/target_lock_readings.h"
#include "ui/hunt/encounter_rows_model.h"
#include "ui/hunt/hunt_config_dialog.h"
#include "ui/hunt/hunt_dashboard_view.h"
#include "ui/hunt/hunt_history_tab.h"
#include "ui/hunt/hunt_lookups.h"
#include "ui/hunt/hunt_loot_table.h"
#include "ui/hunt/hunt_settings_tab.h"
#include "ui/hunt/hunt_view_texts.h"
#include "ui/hunt/kill_log_view.h"
#include "ui/hunt/table_columns.h"
#include "ui/shell/app_signals.h"
#include "ui/shell/main_window.h"

namespace quillane {

namespace {

// Qt would otherwise guess the format and render text that looks like HTML; the status line, which
// shows mob names, is one of these labels.
QLabel* plain_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A row of cells, each a centred title over a centred value label drawn by the style sheet's
// "summaryValue" rule; every value starts as "-".
template <typename Column, typename Row>
QWidget* summary_row(const TableColumns<Column, Row>& columns, std::array<QLabel*, COLUMN_COUNT<Column>>& values,
                     QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        auto* cell = new QVBoxLayout();
        auto* title = plain_label(columns[i].title, row);
        title->setAlignment(Qt::AlignCenter);
        auto* value = plain_label("-", row);
        value->setObjectName("summaryValue");
        value->setAlignment(Qt::AlignCenter);
        cell->addWidget(title);
        cell->addWidget(value);
        layout->addLayout(cell);
        // Label i belongs to column i; show_cells relies on the same order.
        values[i] = value;
    }
    return row;
}

// The labels must come from summary_row with the same column list, since both go by position.
template <typename Column, typename Row>
void show_cells(const std::array<QLabel*, COLUMN_COUNT<Column>>& labels, const TableColumns<Column, Row>& columns,
                const Row& row) {
    for (std::size_t i = 0; i < columns.size(); ++i) labels[i]->setText(QString::fromStdString(columns[i].cell(row)));
}

// A table of the page that is only read; its model (or its headers) must be set.
void set_up_read_only(QTableView* table) {
    fit_columns_to_titles(table->horizontalHeader(), 0);
    table->setMinimumHeight(90);
    table->verticalHeader()->setVisible(false);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

QTableWidget* read_only_table(const QStringList& headers, QWidget* parent) {
    auto* table = new QTableWidget(0, static_cast<int>(headers.size()), parent);
    table->setHorizontalHeaderLabels(headers);
    set_up_read_only(table);
    return table;
}

// Null margins, all four being 0, stand for the style's own, so margins of 0 cannot be asked for
// here.
QGroupBox* group(const QString& title, QWidget* content, QWidget* parent, QMargins margins = {}) {
    auto* box = new QGroupBox(title, parent);
    auto* layout = new QVBoxLayout(box);
    if (!margins.isNull()) layout->setContentsMargins(margins);
    layout->addWidget(content);
    return box;
}

// The logger is looked up once, at the first message, and the reference kept.
const Logger& hunt_page_log() {
    static const Logger& logger = get_logger("HuntPage");
    return logger;
}

QLabel* muted_note(const QString& text, QWidget* parent) {
    auto* label = plain_label(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet(QString("color: %1;").arg(theme::TEXT_MUTED));
    return label;
}

}  // namespace

// What a rebuild hands from its worker to the GUI thread: the lists as they were when it started,
// whose rows the tables then show in slices, and both loot tables' groups of them.
struct HuntPage::Rebuild {
    // The value of rebuild_generation_ when the job was posted; its result counts only while the
    // two are equal.
    std::uint64_t generation = 0;
    std::vector<EncounterPtr> session;
    std::vector<EncounterPtr> hunt;
    LootGroups hunt_loot;
    LootGroups session_loot;
};

namespace {

// How long one slice of an installing rebuild may take: the window must answer between slices.
constexpr qint64 INSTALL_SLICE_MS = 4;
// The clock is read once per batch, so a slice runs over its time by at most the batch it is in.
constexpr std::size_t INSTALL_ROWS_PER_CHECK = 25;
// Encounters that piled up during a rebuild past this many are installed by another rebuild.
constexpr std::size_t PENDING_REBUILD_THRESHOLD = 100;

}  // namespace

// The book is made before the tabs, since both loot tables receive its pointer while the tabs are
// built.
HuntPage::HuntPage(HuntPageServices services, QWidget* parent)
    : QWidget(parent),
      services_(std::move(services)),
      markup_book_(std::make_unique<MarkupBook>(services_.markup_resolver)) {
    // Must come before the tabs: the dashboard is given a copy of this clock, and now() calls it
    // without a check.
    if (!services_.utc_now) services_.utc_now = system_hunt_clock();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->setSpacing(6);
    tabs_ = new QTabWidget(this);
    layout->addWidget(tabs_, 1);
    tabs_->addTab(build_current_hunt_tab(), "Current Hunt");
    tabs_->addTab(build_current_session_tab(), "Current Session");
    tabs_->addTab(build_analytics_tab(), "Analytics");
    tabs_->addTab(build_overlay_tab(), "Overlay");
    // The history tab asks for the session id through a function, because the id changes with each
    // session while the tab stays.
    history_ = new HuntHistoryTab(
        services_.db, services_.ask_question, [this] { return active_session_id_; }, tabs_);
    tabs_->addTab(history_, "History");
    settings_ = new HuntSettingsTab(
        services_.config, services_.config_path, services_.event_bus,
        [this](QWidget* owner) { open_configuration(owner); }, tabs_);
    tabs_->addTab(settings_, "Settings");

    AppSignals* app_signals = &services_.app_signals;
    connect(app_signals, &AppSignals::hunt_session_started, this, &HuntPage::on_session_started);
    connect(app_signals, &AppSignals::hunt_session_stopped, this, &HuntPage::on_session_stopped);
    connect(app_signals, &AppSignals::hunt_session_updated, this, &HuntPage::on_session_updated);
    connect(app_signals, &AppSignals::hunt_encounter_ended, this, &HuntPage::on_encounter_ended);
    connect(app_signals, &AppSignals::mob_target_changed, this, &HuntPage::on_mob_changed);
    connect(app_signals, &AppSignals::hunt_started, this, &HuntPage::on_hunt_started);
    // hunt_ended changes nothing here: the hunt's figures arrive with the session update.
    connect(app_signals, &AppSignals::hunt_split, this, &HuntPage::on_hunt_split);
    connect(app_signals, &AppSignals::session_auto_timeout, this, &HuntPage::on_auto_timeout);
    connect(app_signals, &AppSignals::global_event, this, &HuntPage::on_global_event);
    // With an interval of 0 a slice runs as soon as the event loop comes round again; install_step
    // starts the timer anew for each further slice.
    install_timer_.setSingleShot(true);
    install_timer_.setInterval(0);
    // The generation is read when the timer fires, so it matches by itself; a slice left over from
    // a replaced rebuild is stopped by install_ being empty.
    connect(&install_timer_, &QTimer::timeout, this, [this] { install_step(rebuild_generation_); });
    // Comes after the tabs, because its result ends in on_markup_changed, which uses both loot
    // tables.
    load_markups();
}

// The workers' jobs hold this, so they have to finish before the members go. Calls they have
// queued for the page by then are dropped by Qt with the object.
HuntPage::~HuntPage() { workers_.wait(); }

// Reads the custom markups on a worker and puts them into the book on the GUI thread. Without a
// resolver there is nothing to read and the markups count as loaded.
void HuntPage::load_markups() {
    MarkupResolver* resolver = services_.markup_resolver;
    if (!resolver) {
        markups_loaded_ = true;
        return;
    }
    markups_loaded_ = false;
    // Each read gets a number and the newest one counts. If an edit is made while read 3 is under
    // way, read 4 starts and the result of 3 is dropped; otherwise its older rows would overwrite
    // the edit in the book.
    const std::uint64_t generation = ++markup_generation_;
    workers_.post("hunt-markups", [this, resolver, generation](std::stop_token) {
        std::vector<Json> rows;
        try {
            rows = resolver->get_all_custom_markups();
            // The first valuation may load the item-type rule: here rather than on the GUI thread.
            resolver->resolve_from_caches("");
        } catch (const std::exception& error) {
            hunt_page_log().warning("Reading the custom markups failed: {}", error.what());
        }
        // Posted after a failed read too, so that markups_loaded_ does not stay false. The call is
        // queued because the book and the tables belong to the GUI thread.
        QMetaObject::invokeMethod(
            this,
            [this, generation, rows = std::move(rows)] {
                if (generation != markup_generation_) return;  // a newer read follows
                markup_book_->take(rows);
                markups_loaded_ = true;
                on_markup_changed();
            },
            Qt::QueuedConnection);
    });
}

// The tracker is asked for at each call and not stored, so callers must be ready for null.
HuntTracker* HuntPage::hunt_tracker() const { return services_.hunt_tracker ? services_.hunt_tracker() : nullptr; }

// Hands the page the object that owns the resolver and the categorizer its services point to, as
// make_hunt_page sets them up; it has to live as long as the page uses them.
void HuntPage::adopt_lookups(std::unique_ptr<HuntLookups> lookups) { lookups_ = std::move(lookups); }

HuntTime HuntPage::now() const { return services_.utc_now(); }

// Modal: the call returns once the dialog is closed.
void HuntPage::open_configuration(QWidget* parent) {
    HuntConfigDialog dialog(services_.config, services_.config_path, services_.db, services_.event_bus,
                            services_.loadouts_file, parent);
    dialog.exec();
}

QWidget* HuntPage::build_current_hunt_tab() {
    auto* tab = new QWidget(tabs_);
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* toggles = new QHBoxLayout();
    toggles->setContentsMargins(8, 4, 8, 0);
    dashboard_button_ = new QPushButton("Dashboard", tab);
    log_tables_button_ = new QPushButton("Log Tables", tab);
    view_buttons_ = new QButtonGroup(tab);
    view_buttons_->setExclusive(true);
    for (QPushButton* button : {dashboard_button_, log_tables_button_}) {
        button->setCheckable(true);
        button->setObjectName("huntViewToggle");
        view_buttons_->addButton(button);
        toggles->addWidget(button);
    }
    toggles->addStretch(1);
    dashboard_button_->setChecked(true);
    tab->setStyleSheet(QString("QPushButton#huntViewToggle:checked { background: %1; color: %2; font-weight: bold; }")
                           .arg(theme::ACCENT, theme::MAIN_DARK));
    // A checked toggle is drawn bold: each is as wide as its bold text, so checking never clips it.
    for (QPushButton* button : {dashboard_button_, log_tables_button_}) {
        // The style sheet's font reaches a button when it is polished; measured earlier, the
        // widths would be those of the default font.
        button->ensurePolished();
        const QFont plain = button->font();
        QFont bold = plain;
        bold.setBold(true);
        const int extra = QFontMetrics(bold).horizontalAdvance(button->text()) -
                          QFontMetrics(plain).horizontalAdvance(button->text());
        // If the text takes 60 pixels plain and 66 bold, the button gets its normal width plus 6,
        // and 4 more to spare.
        button->setMinimumWidth(button->sizeHint().width() + extra + 4);
    }
    layout->addLayout(toggles);

    current_hunt_stack_ = new QStackedWidget(tab);
    QWidget* dashboard = nullptr;
    // A dashboard that throws while it is built costs only its own view: a note takes its place,
    // dashboard_ is null, and the log tables are built as usual.
    try {
        dashboard_ = new HuntDashboardView(
            HuntDashboardServices{
                .app_signals = services_.app_signals,
                .db = services_.db,
                .event_bus = services_.event_bus,
                .config = services_.config,
                .config_path = services_.config_path,
                .markup_resolver = services_.markup_resolver,
                .data_client = services_.data_client,
                .tool_categorizer = services_.tool_categorizer,
                .hunt_tracker = services_.hunt_tracker,
                .utc_now = services_.utc_now,
                .ask_number = services_.ask_number,
                .ask_question = services_.ask_question,
            },
            current_hunt_stack_);
        dashboard = dashboard_;
    } catch (const std::exception& error) {
        hunt_page_log().error("Hunt dashboard failed to build: {}", error.what());
        dashboard_ = nullptr;
        auto* failed = new QWidget(current_hunt_stack_);
        auto* failed_layout = new QVBoxLayout(failed);
        auto* note = muted_note("Dashboard failed to load. See logs.", failed);
        note->setAlignment(Qt::AlignCenter);
        failed_layout->addWidget(note, 1);
        dashboard = failed;
    }
    // Either widget becomes page 0 of the stack and the log tables become page 1; the two toggle
    // buttons switch by these fixed numbers, so the order of the addWidget calls matters.
    current_hunt_stack_->addWidget(dashboard);

    // The log tables scroll as one when the window is too low for all of them.
    auto* tables_scroll = new QScrollArea(current_hunt_stack_);
    tables_scroll->setWidgetResizable(true);
    tables_scroll->setFrameShape(QFrame::NoFrame);
    auto* tables = new QWidget(tables_scroll);
    auto* tables_layout = new QVBoxLayout(tables);
    tables_layout->addWidget(
        group("Hunt Summary", summary_row(hunt_view::hunt_figures::COLUMNS, hunt_values_, tables), tables));
    // Shares the book with the session's loot table, so a markup set in one values the item in
    // both.
    hunt_loot_ = new HuntLootTable(markup_book_.get(), services_.ask_number, tables);
    tables_layout->addWidget(group("Loot", hunt_loot_, tables, QMargins(4, 8, 4, 4)));
    kill_log_ = new KillLogView(services_.db, tables);
    tables_layout->addWidget(group("Kill Log", kill_log_, tables), 1);
    tables_scroll->setWidget(tables);
    current_hunt_stack_->addWidget(tables_scroll);
    layout->addWidget(current_hunt_stack_, 1);

    connect(dashboard_button_, &QPushButton::clicked, this, [this] { current_hunt_stack_->setCurrentIndex(0); });
    connect(log_tables_button_, &QPushButton::clicked, this, [this] { current_hunt_stack_->setCurrentIndex(1); });
    // An edit from a table is in the book already; a read of the store started before it is
    // dropped for a new one.
    connect(hunt_loot_, &HuntLootTable::markup_changed, this, [this] {
        load_markups();
        // The tables are valued from the book at once, without waiting for the read just started.
        on_markup_changed();
    });
    return tab;
}

QWidget* HuntPage::build_current_session_tab() {
    auto* tab = new QWidget(tabs_);
    auto* layout = new QVBoxLayout(tab);

    auto* commands = new QHBoxLayout();
    stop_button_ = new QPushButton("Stop Session", tab);
    end_hunt_button_ = new QPushButton("End Hunt", tab);
    end_hunt_button_->setToolTip("End the current hunt. A new hunt starts on the next kill.");
    // Both commands need a session: on_session_started enables them and enter_stopped_state
    // disables them.
    stop_button_->setEnabled(false);
    end_hunt_button_->setEnabled(false);
    commands->addWidget(stop_button_);
    commands->addWidget(end_hunt_button_);
    commands->addStretch(1);
    layout->addLayout(commands);

    status_label_ = plain_label(HUNT_IDLE_STATUS, tab);
    layout->addWidget(status_label_);

    auto* splitter = new QSplitter(Qt::Vertical, tab);
    splitter->addWidget(group("Session Summary",
                              summary_row(hunt_view::session_figures::COLUMNS, session_values_, splitter), splitter));
    hunt_tree_ = new QTreeWidget(splitter);
    const QStringList hunt_titles = column_titles(hunt_view::hunt_tree::COLUMNS);
    hunt_tree_->setColumnCount(static_cast<int>(hunt_titles.size()));
    hunt_tree_->setHeaderLabels(hunt_titles);
    // Hunt rows are short ("Hunt 3"); the mob names are what needs the width.
    fit_columns_to_titles(hunt_tree_->header(), column_index(hunt_view::hunt_tree::Column::MOB), 120);
    hunt_tree_->setMinimumHeight(80);
    hunt_tree_->setRootIsDecorated(false);
    splitter->addWidget(group("Hunts", hunt_tree_, splitter));
    encounter_model_ = new EncounterTableModel(this);
    encounter_table_ = new QTableView(splitter);
    encounter_table_->setModel(encounter_model_);
    set_up_read_only(encounter_table_);
    splitter->addWidget(group("All Encounters", encounter_table_, splitter));
    session_loot_ = new HuntLootTable(markup_book_.get(), services_.ask_number, splitter);
    splitter->addWidget(group("Session Loot", session_loot_, splitter, QMargins(4, 8, 4, 4)));
    // The numbers act as proportions: the splitter shares out its real height at about 1 : 2 : 2 :
    // 2, within the minimum heights.
    splitter->setSizes({100, 200, 200, 200});
    splitter->setChildrenCollapsible(false);
    layout->addWidget(splitter, 1);

    connect(stop_button_, &QPushButton::clicked, this, &HuntPage::on_stop);
    connect(end_hunt_button_, &QPushButton::clicked, this, &HuntPage::on_end_hunt);
    connect(session_loot_, &HuntLootTable::markup_changed, this, [this] {
        // The same two steps as for the hunt's loot table: an edit from either table values the
        // rows of both.
        load_markups();
        on_markup_changed();
    });
    return tab;
}

QWidget* HuntPage::build_analytics_tab() {
    auto* scroll = new QScrollArea(tabs_);
    scroll->setWidgetResizable(true);
    auto* content = new QWidget(scroll);
    auto* layout = new QVBoxLayout(content);
    layout->addWidget(
        muted_note("Per-hunt and per-tool statistics are not computed yet; these tables stay empty.", content));
    layout->addWidget(plain_label("Per-Hunt Statistics", content));
    layout->addWidget(read_only_table(
        {"Hunt", "Mob", "Kills", "DPS", "Cost/Kill", "Return %", "Kill Rate (/hr)", "Tools Used"}, content));
    layout->addWidget(plain_label("Tool Usage Breakdown", content));
    layout->addWidget(read_only_table({"Tool", "Shots", "Damage", "Crits"}, content));
    scroll->setWidget(content);
    return scroll;
}

QWidget* HuntPage::build_overlay_tab() {
    auto* tab = new QWidget(tabs_);
    auto* layout = new QVBoxLayout(tab);
    layout->addWidget(plain_label("Configure which stats appear in the hunt overlay.", tab));
    auto* fields = new QGroupBox("Overlay Fields", tab);
    auto* fields_layout = new QVBoxLayout(fields);
    fields_layout->addWidget(plain_label("Overlay configuration coming soon.", fields));
    fields_layout->addWidget(plain_label("Position and opacity can be adjusted in Settings.", fields));
    layout->addWidget(fields);
    layout->addStretch(1);
    return tab;
}

// Empties the page for a new session. The session starts even if the payload is of another type;
// it then has no id and does not count as restored.
void HuntPage::on_session_started(const Payload& payload) {
    const auto* started = payload.get<HuntSessionStarted>();
    // First of all, so that no rebuild of the previous session can install its rows into the
    // emptied tables, and no encounter waiting from it is filed in the new one.
    cancel_rebuild();
    // While this is set, encounters gather in pending_; the first session update ends it and
    // installs them together.
    restoring_ = started && started->restored;
    active_session_id_ = started ? started->session_id : std::nullopt;
    // The session's time counts from the arrival of this signal, for a restored session too.
    session_start_time_ = now();
    stop_button_->setEnabled(true);
    end_hunt_button_->setEnabled(true);
    status_label_->setText("Hunt in progress...");
    encounter_model_->clear();
    hunt_tree_->clear();
    for (QLabel* value : session_values_) value->setText("0");
    session_encounters_.clear();
    // The index holds positions in the list just emptied, so the two are cleared together.
    session_index_.clear();
    // Otherwise a rebuild that finishes before the first update would show the previous session's
    // figures.
    last_summary_.reset();
    session_loot_->clear_groups();
    // Has to follow the clearing of the session list, from whose size it takes hunt_begin_, here
    // 0.
    reset_current_hunt();
    history_->update_buttons();
    load_markups();  // what other views changed since is read again, off this thread
}

// Ends the session on the page but leaves its rows and figures to be read; they go when the next
// session starts. The id is reset before update_buttons, because the history tab reads it through
// the function it was given.
void HuntPage::enter_stopped_state() {
    active_session_id_.reset();
    session_start_time_.reset();
    stop_button_->setEnabled(false);
    end_hunt_button_->setEnabled(false);
    status_label_->setText(HUNT_IDLE_STATUS);
    history_->update_buttons();
}

void HuntPage::on_session_stopped(const Payload&) { enter_stopped_state(); }

void HuntPage::on_auto_timeout(const Payload&) {
    enter_stopped_state();
    // Set after enter_stopped_state, which writes the idle status.
    status_label_->setText("Session ended (auto-timeout)");
}

// Takes one summary: a restored burst is filed first, then the costs in the records are brought up
// to date, then the figures and the hunt rows are drawn.
void HuntPage::on_session_updated(const Payload& payload) {
    const auto* summary = payload.get<HuntSessionSummary>();
    if (!summary) return;
    if (restoring_) {
        // The restored session's encounters are all in: one rebuild installs them.
        restoring_ = false;
        // Taken out before the rebuild starts, so that pending_ then holds just the encounters
        // that arrive during it. They are recorded without drawing, as the rebuild draws all rows.
        std::vector<MobEncounter> burst = std::move(pending_);
        pending_.clear();
        for (const MobEncounter& encounter : burst) record(encounter, false);
        start_rebuild();
    }
    // Kept so that finish_rebuild can draw the figures again once the loot tables have their new
    // totals.
    last_summary_ = *summary;
    take_repriced_costs(summary->repriced_costs);
    // The MU total comes from the rows of the loot table. While a rebuild is under way those are
    // still the old ones, and finish_rebuild shows the figures again.
    show_cells(session_values_, hunt_view::session_figures::COLUMNS,
               {*summary, session_loot_->mu_total(), session_start_time_, now()});
    rebuild_hunt_tree(summary->hunts);
    // The last hunt in the list is taken as the current one. With no hunts the hunt's figures stay
    // as they are.
    if (!summary->hunts.empty()) update_hunt_summary(summary->hunts.back());
}

void HuntPage::rebuild_hunt_tree(const std::vector<HuntInfo>& hunts) {
    // Every combat line brings a session update: the hunts' rows are rewritten where they changed.
    const int count = static_cast<int>(hunts.size());
    while (hunt_tree_->topLevelItemCount() > count) delete hunt_tree_->takeTopLevelItem(count);
    for (int i = 0; i < count; ++i) {
        QTreeWidgetItem* item = hunt_tree_->topLevelItem(i);
        // Constructed with the tree as parent, the item appends itself and belongs to the tree.
        // Rows are filled in ascending order, so it lands at position i.
        if (!item) item = new QTreeWidgetItem(hunt_tree_);
        // Rows count from 0 and hunts from 1: the entry at index 2 is given the number 3.
        const hunt_view::hunt_tree::Row row{hunts[static_cast<std::size_t>(i)], static_cast<std::size_t>(i) + 1};
        for (const auto& column : hunt_view::hunt_tree::COLUMNS) {
            const QString text = QString::fromStdString(column.cell(row));
            if (item->text(column_index(column.column)) != text) item->setText(column_index(column.column), text);
        }
    }
}

void HuntPage::update_hunt_summary(const HuntInfo& hunt) {
    // Lets a markup change or a finished rebuild draw the figures without a new update. Both of
    // them pass the stored hunt itself, so this can be an assignment to itself.
    last_hunt_data_ = hunt;
    show_cells(hunt_values_, hunt_view::hunt_figures::COLUMNS, {hunt, hunt_loot_->mu_total(), now()});
}

// Puts new costs into records the page already has; an id it does not know is passed over.
void HuntPage::take_repriced_costs(const std::map<std::string, double>& costs) {
    for (const auto& [id, cost] : costs) {
        const auto known = session_index_.find(id);
        if (known == session_index_.end()) continue;
        // Records are never changed in place: a rebuild's worker may be reading them.
        auto copy = std::make_shared<MobEncounter>(*session_encounters_[known->second]);
        copy->cost = cost;
        replace_record(known->second, std::move(copy));
    }
}

// Puts a new copy of a known encounter everywhere the old one is held: the session list and its
// table and, if it belongs to the current hunt, the hunt list and the kill log. The loot tables
// are left alone, so a caller whose copy has other loot must also call replace_encounter on them,
// as record does.
void HuntPage::replace_record(std::size_t session_index, EncounterPtr record) {
    if (session_index >= session_encounters_.size()) return;
    session_encounters_[session_index] = record;
    // The rebuild under way took its lists before this change and will install the old copy;
    // finish_rebuild goes through these ids and puts the new one in.
    if (rebuild_running_) changed_in_rebuild_.insert(record->id);
    encounter_model_->replace(session_index, record);
    // Checked before subtracting, because the indexes are unsigned and would wrap around. With
    // hunt_begin_ at 40, session index 43 is row 3 of the hunt, while 39 belongs to an earlier
    // hunt.
    if (session_index >= hunt_begin_) {
        const std::size_t hunt_index = session_index - hunt_begin_;
        if (hunt_index < hunt_encounters_.size()) {
            hunt_encounters_[hunt_index] = record;
            kill_log_->replace(hunt_index, std::move(record));
        }
    }
}

void HuntPage::on_encounter_ended(const Payload& payload) {
    const auto* ended = payload.get<MobEncounter>();
    if (!ended) return;
    // A restored session's burst, or what arrives while a rebuild is on its way, waits for it.
    if (rebuilding()) {
        pending_.push_back(*ended);
        return;
    }
    record(*ended, true);
}

// Files an encounter, new or corrected. With render false only the lists and the index change, and
// the caller must start a rebuild afterwards to bring the tables in line.
void HuntPage::record(const MobEncounter& ended, bool render) {
    auto copy = std::make_shared<MobEncounter>(ended);
    // A correction (resolve, abandon, a merge or its undo, a loot edit, late loot) announces an
    // encounter again: its copy and its rows take the new figures, in place, and its loot
    // replaces its old loot in the running groups.
    if (const auto known = session_index_.find(ended.id); known != session_index_.end()) {
        const std::size_t index = known->second;
        // Holds on to the old copy: replace_record overwrites its place in the list, and the loot
        // tables still need its loot to take it back.
        const EncounterPtr before = session_encounters_[index];
        // A global that the page matched itself stays marked.
        copy->is_global = copy->is_global || before->is_global;
        copy->is_hof = copy->is_hof || before->is_hof;
        // A correction to an encounter of an earlier hunt must not touch the current hunt's
        // tables; it changes the session's alone.
        const bool in_hunt = index >= hunt_begin_ && index - hunt_begin_ < hunt_encounters_.size();
        if (render) {
            replace_record(index, copy);
            session_loot_->replace_encounter(*before, *copy);
            if (in_hunt) {
                hunt_loot_->replace_encounter(*before, *copy);
                kill_log_->check_multi_mob();
            }
        } else {
            session_encounters_[index] = copy;
            if (in_hunt) hunt_encounters_[index - hunt_begin_] = copy;
        }
        return;
    }
    // The size before the push is the position the record is about to get, so the index entry
    // comes first.
    session_index_.emplace(ended.id, session_encounters_.size());
    // Both lists point to the same record, and both grow together; that keeps the hunt's list
    // equal to the session's tail from hunt_begin_.
    hunt_encounters_.push_back(copy);
    session_encounters_.push_back(copy);
    if (!render) return;
    encounter_model_->append(copy);
    kill_log_->add_newest(copy);
    kill_log_->check_multi_mob();
    hunt_loot_->add_encounter(ended);
    session_loot_->add_encounter(ended);
}

// Leaves the page as if no rebuild had been asked for. The waiting encounters are dropped as well,
// so this suits a change of session, not a restart within one.
void HuntPage::cancel_rebuild() {
    ++rebuild_generation_;  // a result on its way, or an install under way, is dropped
    rebuild_running_ = false;
    install_.reset();
    install_timer_.stop();
    pending_.clear();
    changed_in_rebuild_.clear();
}

// Starts a rebuild from the lists as they are now and overtakes one already under way. pending_ is
// not touched: what waits there is filed when the rebuild finishes.
void HuntPage::start_rebuild() {
    const std::uint64_t generation = ++rebuild_generation_;
    rebuild_running_ = true;
    install_.reset();
    // The lists copied below already hold the changes noted so far.
    changed_in_rebuild_.clear();
    // The records are shared, never changed in place, so the worker reads them as they are now.
    auto job = std::make_shared<Rebuild>();
    job->generation = generation;
    // Copies pointers, not encounters. The page's own lists may grow or change while the worker
    // reads these.
    job->session = session_encounters_;
    job->hunt = hunt_encounters_;
    workers_.post("hunt-rebuild", [this, job](std::stop_token) {
        for (const EncounterPtr& encounter : job->session) job->session_loot.add(*encounter);
        for (const EncounterPtr& encounter : job->hunt) job->hunt_loot.add(*encounter);
        QMetaObject::invokeMethod(
            this,
            [this, job] {
                if (job->generation != rebuild_generation_) return;
                install_ = job;
                // The worker is done with the lists by now, so they can be moved into the models;
                // install_step then shows their rows bit by bit.
                encounter_model_->set_encounters(std::move(job->session), false);
                kill_log_->begin_install(std::move(job->hunt));
                install_step(job->generation);
            },
            Qt::QueuedConnection);
    });
}

// Does one slice of the installation: encounter rows first, kill log rows in whatever time is
// left, and the loot groups once both are in. Until then it starts the timer for another slice.
void HuntPage::install_step(std::uint64_t generation) {
    if (generation != rebuild_generation_ || !install_) return;
    // Refers into install_, which finish_rebuild resets, so job must not be used after that call.
    Rebuild& job = *install_;
    QElapsedTimer slice;
    slice.start();
    // True from the start when an earlier slice finished this table; the whole slice then goes to
    // the kill log.
    bool encounters_in = encounter_model_->all_shown();
    while (!encounters_in && slice.elapsed() < INSTALL_SLICE_MS)
        encounters_in = encounter_model_->show_more(INSTALL_ROWS_PER_CHECK);
    bool kills_in = kill_log_->model()->all_shown();
    while (!kills_in && slice.elapsed() < INSTALL_SLICE_MS) kills_in = kill_log_->install_rows(INSTALL_ROWS_PER_CHECK);
    if (!encounters_in || !kills_in) {
        // A timer, not a posted call: the event loop handles input and paints between the slices.
        install_timer_.start();
        return;
    }
    // The groups were summed on the worker, so each loot table changes from its old rows to the
    // new ones in one step. They are of the lists as they were at the start, which is why
    // finish_rebuild has to follow.
    hunt_loot_->take_groups(std::move(job.hunt_loot));
    session_loot_->take_groups(std::move(job.session_loot));
    kill_log_->check_multi_mob();
    finish_rebuild();
}

// Brings the installed rows up to the present: records replaced meanwhile are put in again, then
// the waiting encounters are recorded, then the figures are drawn with the new totals.
void HuntPage::finish_rebuild() {
    install_.reset();
    // Cleared before the waiting encounters are recorded, so that replace_record no longer notes
    // their ids for a rebuild that is over.
    rebuild_running_ = false;
    ++table_rebuilds_;
    // What changed while the rebuild was on its way: the rows it installed are of before.
    for (const std::string& id : changed_in_rebuild_) {
        const auto known = session_index_.find(id);
        if (known == session_index_.end()) continue;
        const std::size_t index = known->second;
        encounter_model_->replace(index, session_encounters_[index]);
        if (index >= hunt_begin_ && index - hunt_begin_ < hunt_encounters_.size())
            kill_log_->replace(index - hunt_begin_, session_encounters_[index]);
    }
    changed_in_rebuild_.clear();
    // Moved out first, leaving pending_ empty for what arrives during another rebuild.
    std::vector<MobEncounter> waiting = std::move(pending_);
    pending_.clear();
    // With 100 waiting they are recorded one by one, each updating the tables; with 101 they are
    // filed without drawing and a new rebuild shows them. The figures are left to the end of that
    // one, hence the early return.
    if (waiting.size() > PENDING_REBUILD_THRESHOLD) {
        for (const MobEncounter& encounter : waiting) record(encounter, false);
        start_rebuild();
        return;
    }
    // The loot groups were of before as well: the waiting encounters go in one by one.
    for (const MobEncounter& encounter : waiting) record(encounter, true);
    // The MU totals have changed with the groups, so the last figures are worked out again without
    // waiting for the next update.
    if (last_summary_)
        show_cells(session_values_, hunt_view::session_figures::COLUMNS,
                   {*last_summary_, session_loot_->mu_total(), session_start_time_, now()});
    if (last_hunt_data_) update_hunt_summary(*last_hunt_data_);
}

void HuntPage::on_markup_changed() {
    // Only the values change: every group is valued again and the cells that changed rewritten.
    hunt_loot_->show_groups();
    session_loot_->show_groups();
    // Follows the two show_groups calls, because the hunt's MU total is read from the rows they
    // have just rewritten.
    if (last_hunt_data_) update_hunt_summary(*last_hunt_data_);
}

void HuntPage::on_hunt_started(const Payload& payload) {
    if (const auto* hunt = payload.get<HuntInfo>()) {
        // A missing name and an empty one are treated alike.
        const std::string mob = hunt->primary_mob && !hunt->primary_mob->empty() ? *hunt->primary_mob : "Unknown";
        status_label_->setText(QString::fromStdString("Hunt started: " + mob));
    }
    // Done for any payload: the new hunt needs empty tables even when its details cannot be read.
    reset_current_hunt();
}

// Changes the status line and nothing else; the hunt's rows are cleared by on_hunt_started.
void HuntPage::on_hunt_split(const Payload& payload) {
    const auto* split = payload.get<HuntSplitInfo>();
    if (!split) return;
    auto mob = [](const std::optional<std::string>& name) { return name && !name->empty() ? *name : "?"; };
    status_label_->setText(QString::fromStdString("Hunt split: " + mob(split->old_mob) + " -> " + mob(split->new_mob)));
}

void HuntPage::on_mob_changed(const Payload& payload) {
    const auto* change = payload.get<MobTargetChange>();
    if (!change) return;
    status_label_->setText(QString::fromStdString("Hunting: " + change->mob_name));
}

// Begins a new hunt without touching the session's records: they stay in the session list, and the
// hunt begins at its end. With 12 encounters recorded hunt_begin_ becomes 12, and the next new one
// is row 0 of the hunt.
void HuntPage::reset_current_hunt() {
    hunt_encounters_.clear();
    hunt_begin_ = session_encounters_.size();
    last_hunt_data_.reset();
    for (QLabel* value : hunt_values_) value->setText("-");
    kill_log_->reset();
    hunt_loot_->clear_groups();
    // A rebuild on its way holds the hunt as it was: it starts again from the lists as they are.
    if (rebuild_running_) {
        // The waiting encounters are in neither list yet, so the new rebuild does not include
        // them; they stay queued across the restart and finish_rebuild records them.
        std::vector<MobEncounter> waiting = std::move(pending_);
        pending_.clear();
        start_rebuild();
        pending_ = std::move(waiting);
    }
}

// Marks the kill of the current hunt that a global belongs to. Without a session, without
// encounters in the hunt or without a match the event is passed over.
void HuntPage::on_global_event(const Payload& payload) {
    const auto* global = payload.get<GlobalEvent>();
    if (!global || !active_session_id_ || hunt_encounters_.empty()) return;
    // Plain pointers for the matching only; hunt_encounters_ keeps the records alive during the
    // call, and the positions of the two lists agree.
    std::vector<const MobEncounter*> records;
    records.reserve(hunt_encounters_.size());
    for (const EncounterPtr& e : hunt_encounters_) records.push_back(e.get());
    const std::optional<std::size_t> match = hunt_view::match_global(records, *global, now());
    if (!match) return;
    // Worked on as a copy, since tables and a running rebuild may share the record.
    auto kill = std::make_shared<MobEncounter>(*hunt_encounters_[*match]);
    kill->is_global = true;
    kill->is_hof = global->is_hof || global->is_ath;
    // The match counts within the hunt and replace_record within the session: match 2 with
    // hunt_begin_ at 40 is record 42. The loot is unchanged, so the loot tables need no update.
    replace_record(hunt_begin_ + *match, std::move(kill));
}

// Publishes the event and changes nothing on the page itself; the buttons and the status follow
// when the stopped signal arrives. Without a session id an empty one is sent.
void HuntPage::on_stop() {
    services_.event_bus.publish(EVENT_HUNT_SESSION_STOPPED, HuntSessionEvent{active_session_id_.value_or("")});
}

// Likewise just publishes a request; the hunt's tables are emptied later, when on_hunt_started is
// called.
void HuntPage::on_end_hunt() {
    services_.event_bus.publish(EVENT_HUNT_END_REQUESTED, HuntSessionEvent{active_session_id_.value_or("")});
}

// Builds the page together with the lookups it depends on. The page is returned without a parent,
// so the caller has to take ownership of it.
QWidget* make_hunt_page(MainWindow& window, std::function<HuntTracker*()> hunt_tracker) {
    const MainWindowServices& services = window.services();
    // Checked before anything is built, because the lookups take the database by reference.
    if (services.database == nullptr) throw std::runtime_error("The hunt page needs the store");
    auto lookups = std::make_unique<HuntLookups>(*services.database, services.quillane_client, services.data_client);
    // No clock is given, so the page's constructor falls back to the system's.
    auto* page = new HuntPage(HuntPageServices{
        .app_signals = services.app_signals,
        .db = services.database,
        .event_bus = services.event_bus,
        .config = services.config,
        .config_path = services.config_path,
        .markup_resolver = &lookups->markup_resolver(),
        .data_client = services.data_client,
        .tool_categorizer = &lookups->tool_categorizer(),
        .hunt_tracker = std::move(hunt_tracker),
    });
    lookups->refresh_caches_in_background();
    // The page holds plain pointers to the resolver and the categorizer inside this object. Moving
    // the unique_ptr leaves the object where it is, so they stay valid, and from here on it lives
    // with the page.
    page->adopt_lookups(std::move(lookups));
    return page;
}

}  // namespace quillane
