/*
 * Shows the tracker's tabs and turns clicks, a repeating tick and background fetches into changes
 * of one list of entries, which store_ owns. An operation finds its entry by id, changes it and
 * calls changed(), which schedules a save and rebuilds the dailies table. A rebuild recomputes
 * rows_ and the arrays beside it, indexed by table row; buttons carry ids instead, because
 * positions shift. Between rebuilds the tick rewrites the status texts and sends notices and
 * reminders. Fetches run in the background and queue their results to the GUI thread, where
 * cleaned_up_ is checked before the page is touched.
 */
#include "ui/tracker/tracker_page.h"

#include <algorithm>
#include <set>
#include <stdexcept>

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

#include "api/data_client.h"
#include "auth/auth_state.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "core/events.h"
#include "core/iso_time.h"
#include "core/json_field.h"
#include "core/logging.h"
#include "gui_base/icons.h"
#include "gui_base/theme.h"
#include "tracker/event_schedule.h"
#include "tracker/tracker_rules.h"
#include "ui/shell/app_signals.h"
#include "ui/shell/main_window.h"
#include "ui/tracker/custom_daily_dialog.h"
#include "ui/tracker/mission_picker_dialog.h"
#include "ui/tracker/mission_settings_dialog.h"
#include "ui/tracker/qt_tracker_timer.h"
#include "ui/widgets/plain_tool_tip.h"
#include "ui/widgets/web_address.h"

namespace quillane {
namespace {

const Logger& log() {
    // Fetch jobs log through here too; a function-local static is initialized once even when two
    // threads arrive together.
    static const Logger& logger = get_logger("Tracker");
    return logger;
}

// The order has to match the order in which the constructor adds the pages, since switch_tab()
// uses one index for both the button and the page.
constexpr const char* TAB_LABELS[] = {"Dailies", "Events", "Mining", "Crafting"};
constexpr int TAB_BAR_HEIGHT = 40;
constexpr int SMALL_BUTTON_HEIGHT = 22;
constexpr int TEXT_BUTTON_WIDTH = 50;
constexpr int ICON_SIZE = 14;
// cleanup() passes this to the two fetch runners in turn, so closing the page can take about 2 x
// 2000 ms = 4 s when neither fetch ends.
constexpr std::chrono::milliseconds FETCH_CLEANUP_WAIT{2000};
// Rows whose widgets a rebuild makes at least, before the table has its final height.
constexpr int MIN_BUILT_ROWS = 20;

QString page_text(const std::string& text) { return QString::fromStdString(text); }

// The small buttons of the action cells, by their "kind": flat with a border, accent-filled, or
// in the danger colours. One sheet on the table serves every row.
QString table_style() {
    // The selectors in brackets read dynamic properties, which small_button(), badge() and
    // mission_cell() set on their widgets. Ten values go in with one arg() call, so %10 is place
    // ten and not %1 followed by a zero.
    return QStringLiteral(
               "QPushButton[kind] { background-color: transparent; color: %1; border: 1px solid %2;"
               " border-radius: 3px; padding: 0px; min-height: 0px; font-size: 11px; }"
               "QPushButton[kind]:hover { background-color: %3; color: %4; }"
               "QPushButton[kind]:disabled { color: %5; border: 1px solid %6; }"
               "QPushButton[kind=\"accent\"] { background-color: %7; color: #ffffff; border: 1px solid %7; }"
               "QPushButton[kind=\"accent\"]:hover { background-color: %8; border: 1px solid %8; }"
               "QPushButton[kind=\"danger\"] { color: %9; border: 1px solid %9; }"
               "QLabel[badge] { border-radius: 3px; padding: 0px 4px; font-size: 10px; }"
               "QLabel[badge=\"custom\"] { color: %7; border: 1px solid %7; }"
               "QLabel[badge=\"off\"] { color: %5; border: 1px solid %5; }"
               "QLabel[badge=\"expiry\"] { color: %10; border: 1px solid %10; }"
               "QLabel[name=\"on\"] { color: %4; }"
               "QLabel[name=\"off\"] { color: %5; }")
        .arg(theme::TEXT_MUTED, theme::BORDER, theme::HOVER, theme::TEXT, theme::DISABLED, theme::SECONDARY,
             theme::ACCENT, theme::ACCENT_HOVER, theme::ERROR, theme::WARNING);
}

// A style sheet chooses its rules when a widget is polished, and a changed property alone does not
// repeat that. Without the unpolish and polish the button would keep the look of its old kind.
void set_kind(QPushButton* button, const char* kind) {
    button->setProperty("kind", kind);
    button->style()->unpolish(button);
    button->style()->polish(button);
}

QPushButton* small_button(QWidget* parent, const char* name, const QString& text, const char* kind, int width) {
    auto* button = new QPushButton(text, parent);
    // row_button() finds a button by this name, so the names within one action cell have to
    // differ.
    button->setObjectName(QString::fromUtf8(name));
    button->setProperty("kind", kind);
    button->setFixedSize(width, SMALL_BUTTON_HEIGHT);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QPushButton* icon_button(QWidget* parent, const char* name, std::string_view icon, const QString& tip) {
    QPushButton* button = small_button(parent, name, QString(), "small", SMALL_BUTTON_HEIGHT);
    QIcon drawn = svg_icon(icon, theme::TEXT_MUTED, ICON_SIZE);
    // A greyed arrow shows that the row has no partner on that side.
    drawn.addPixmap(svg_pixmap(icon, theme::DISABLED, ICON_SIZE), QIcon::Disabled);
    button->setIcon(drawn);
    button->setIconSize(QSize(ICON_SIZE, ICON_SIZE));
    button->setToolTip(tip);
    return button;
}

// kind: "custom", "off" or "expiry", which the table's sheet colours.
QLabel* badge(QWidget* parent, const char* text, const char* kind) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setProperty("badge", kind);
    return label;
}

QTableWidgetItem* text_item(const QString& text, const char* color) {
    auto* item = new QTableWidgetItem(text);
    // Enabled and nothing more: the cell is drawn in its own colour but can't be selected or
    // edited.
    item->setFlags(Qt::ItemIsEnabled);
    item->setForeground(QColor(color));
    return item;
}

}  // namespace

// notices_ gets the entries through a function and not as a list, because store_ does not exist
// yet while the members are initialized. That function may only be called once the body below has
// made store_.
TrackerPage::TrackerPage(AppSignals& app_signals, SharedConfig& config, DataClient* data_client, EventBus& event_bus,
                         bool signed_in, Database& db, TrackerPageOptions options, QWidget* parent)
    : QWidget(parent),
      app_signals_(app_signals),
      config_(config),
      event_bus_(event_bus),
      signed_in_(signed_in),
      options_(std::move(options)),
      notices_(event_bus, options_.timers ? options_.timers : qt_tracker_timers(),
               [this]() -> const std::vector<TrackedMission>& { return store_->entries(); }) {
    // An option the caller left empty gets its live counterpart here: the system clock, Qt timers,
    // the data client and a dialog's own exec(). The rest of the page then calls the options
    // without checking them.
    if (!options_.clock) options_.clock = [] { return std::chrono::system_clock::now(); };
    if (!options_.timers) options_.timers = qt_tracker_timers();
    if (!options_.fetch_missions) {
        options_.fetch_missions = [data_client]() -> Json {
            // A missing client becomes an exception, which the fetch job catches and logs, so the
            // page still opens without game data.
            if (data_client == nullptr) throw std::runtime_error("no game-data client");
            const JsonPtr list = data_client->get_missions();
            // No list is answered with an empty array, which recurring_of() treats as a failed
            // fetch.
            return list ? *list : Json::array();
        };
    }
    if (!options_.fetch_events) {
        options_.fetch_events = [data_client]() -> Json {
            if (data_client == nullptr) throw std::runtime_error("no game-data client");
            const JsonPtr reply = data_client->get_events(20, true, 20);
            return reply ? *reply : Json();
        };
    }
    if (!options_.run_dialog) options_.run_dialog = [](QDialog& dialog) { return dialog.exec(); };

    store_ = std::make_unique<TrackerStore>(db, config_, options_.timers);
    tick_timer_ = options_.timers(TRACKER_TICK, TimerKind::Repeating, [this] { on_tick(); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* strip = new QWidget(this);
    build_tab_bar(strip);
    layout->addWidget(strip);
    tab_pages_ = new QStackedWidget(this);
    tab_pages_->addWidget(build_dailies_tab());
    tab_pages_->addWidget(build_events_tab());
    tab_pages_->addWidget(build_placeholder_tab("Mining"));
    tab_pages_->addWidget(build_placeholder_tab("Crafting"));
    layout->addWidget(tab_pages_, 1);
    // These calls touch the tab buttons, the dailies table and the "Submit Event" button, so they
    // have to come after the tabs are built.
    switch_tab(TRACKER_TAB_DAILIES);
    refresh_missions_table();
    on_auth_changed(signed_in_);
    connect(&app_signals_, &AppSignals::auth_state_changed, this, [this](const Payload& payload) {
        // A payload of another type gives null here and leaves the signed-in state as it is.
        if (const auto* state = payload.get<AuthState>()) on_auth_changed(state->authenticated);
    });

    start_fetch();
    // Started last, because a tick reads the store, the table rows and the notices that are set up
    // above.
    tick_timer_->start();
}

TrackerPage::~TrackerPage() {
    fetch_.cancel();
    retry_.cancel();
}

void TrackerPage::cleanup() {
    if (cleaned_up_) return;
    // Set before anything else, so that a fetch result or a queued rebuild that still arrives
    // returns without touching the page.
    cleaned_up_ = true;
    tick_timer_->stop();
    notices_.stop();  // notices waiting in the queue are dropped
    reset_timers_.clear();
    // Flushed once the timers are stopped, so no tick asks for another save afterwards, and before
    // the waits below, which can take seconds.
    store_->flush();
    // Both fetches are told to stop before either is waited for, so they can wind down side by
    // side.
    fetch_.cancel();
    retry_.cancel();
    fetch_.wait_for(FETCH_CLEANUP_WAIT);
    retry_.wait_for(FETCH_CLEANUP_WAIT);
}

// ---- Layout ---------------------------------------------------------------------------------

void TrackerPage::build_tab_bar(QWidget* strip) {
    strip->setObjectName(QStringLiteral("trackerTabBar"));
    // One pixel more than the buttons, for the border line; the bottom margin of 1 below keeps the
    // buttons off it.
    strip->setFixedHeight(TAB_BAR_HEIGHT + 1);
    strip->setAttribute(Qt::WA_StyledBackground);
    strip->setStyleSheet(QStringLiteral("QWidget#trackerTabBar { border-bottom: 1px solid %1; }").arg(theme::BORDER));
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(8, 0, 8, 1);
    row->setSpacing(0);
    for (int index = 0; index < static_cast<int>(std::size(TAB_LABELS)); ++index) {
        auto* button = new QPushButton(QString::fromUtf8(TAB_LABELS[index]), strip);
        button->setFlat(true);
        button->setFixedHeight(TAB_BAR_HEIGHT);
        button->setCursor(Qt::PointingHandCursor);
        // The index is captured by value, since the loop variable is gone by the time of a click.
        connect(button, &QPushButton::clicked, this, [this, index] { switch_tab(index); });
        row->addWidget(button);
        tab_buttons_.push_back(button);
    }
    row->addStretch(1);
}

QWidget* TrackerPage::build_dailies_tab() {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(12, 12, 12, 12);
    auto* header = new QHBoxLayout();
    auto* title = new QLabel(QStringLiteral("Tracked Missions"), page);
    title->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: bold;"));
    header->addWidget(title);
    header->addStretch(1);
    add_mission_ = new QPushButton(QStringLiteral("+ Add Mission"), page);
    add_mission_->setObjectName(QStringLiteral("accentButton"));
    add_custom_ = new QPushButton(QStringLiteral("+ Custom Daily"), page);
    for (QPushButton* button : {add_mission_, add_custom_}) {
        button->setFixedHeight(28);
        button->setStyleSheet(QStringLiteral("padding: 0px 12px; min-height: 0px;"));
        header->addWidget(button);
    }
    planet_filter_ = new QComboBox(page);
    planet_filter_->setMinimumWidth(140);
    planet_filter_->addItem(TRACKER_ALL_PLANETS);
    header->addWidget(planet_filter_);
    layout->addLayout(header);

    empty_label_ = new QLabel(
        QStringLiteral("No missions tracked yet. Add a recurring mission or a custom daily to count its cooldown."),
        page);
    empty_label_->setAlignment(Qt::AlignCenter);
    empty_label_->setWordWrap(true);
    empty_label_->setStyleSheet(QStringLiteral("color: %1; padding: 16px;").arg(theme::TEXT_MUTED));
    layout->addWidget(empty_label_);

    table_ = new QTableWidget(0, 6, page);
    table_->setHorizontalHeaderLabels({"Mission", "Planet", "Cooldown", "Starts On", "Status", ""});
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setFocusPolicy(Qt::NoFocus);
    table_->setShowGrid(false);
    table_->setWordWrap(false);
    table_->verticalHeader()->setVisible(false);
    // Fixed heights give each row its place before its widgets exist, which lets
    // build_visible_rows() ask the table what is in view.
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(DAILIES_ROW_HEIGHT);
    QHeaderView* columns = table_->horizontalHeader();
    columns->setMinimumSectionSize(100);
    columns->setSectionResizeMode(DAILIES_COL_NAME, QHeaderView::Stretch);
    for (const auto& [column, width] : {std::pair{DAILIES_COL_PLANET, 100},
                                        {DAILIES_COL_COOLDOWN, 100},
                                        {DAILIES_COL_STARTS_ON, 100},
                                        {DAILIES_COL_STATUS, 100},
                                        {DAILIES_COL_ACTIONS, 280}}) {
        columns->setSectionResizeMode(column, QHeaderView::Fixed);
        table_->setColumnWidth(column, width);
    }
    table_->setStyleSheet(table_style());
    // A resize can uncover rows whose widgets are not built yet. eventFilter() catches that case,
    // and the scroll bar connection below catches scrolling.
    table_->viewport()->installEventFilter(this);
    connect(table_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { build_visible_rows(); });
    layout->addWidget(table_, 1);

    connect(add_mission_, &QPushButton::clicked, this, &TrackerPage::open_mission_picker);
    connect(add_custom_, &QPushButton::clicked, this, &TrackerPage::open_custom_daily_dialog);
    // Connected after the first item is added, because that changes the current index from -1 to 0
    // and would already run a refresh here.
    connect(planet_filter_, &QComboBox::currentIndexChanged, this, [this] { refresh_missions_table(); });
    return page;
}

QWidget* TrackerPage::build_events_tab() {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(12, 12, 12, 12);
    auto* header = new QHBoxLayout();
    // The loading text stays until refresh_events_table() replaces it with the label that belongs
    // to the rows.
    events_label_ = new QLabel(QString::fromUtf8(EVENTS_LOADING_TEXT), page);
    events_label_->setStyleSheet(QStringLiteral("color: %1;").arg(theme::TEXT_MUTED));
    header->addWidget(events_label_);
    header->addStretch(1);
    submit_event_ = new QPushButton(QStringLiteral("Submit Event"), page);
    submit_event_->setObjectName(QStringLiteral("accentButton"));
    submit_event_->setFixedHeight(28);
    // The theme's accent button looks the same disabled; greyed, it says that signing in is needed.
    // The height is in the sheet too (26 px inside the 1 px border): a change of the enabled state
    // polishes the button again, and the sheet's sizes then replace the fixed height.
    submit_event_->setStyleSheet(QStringLiteral("QPushButton { padding: 0px 12px; min-height: 26px; max-height: 26px; }"
                                                "QPushButton:disabled { background-color: %1; color: %2; }")
                                     .arg(theme::DISABLED, theme::TEXT_MUTED));
    header->addWidget(submit_event_);
    layout->addLayout(header);

    events_table_ = new QTableWidget(0, 5, page);
    events_table_->setHorizontalHeaderLabels({"Event", "Date", "Location", "Status", ""});
    events_table_->setSelectionMode(QAbstractItemView::NoSelection);
    events_table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    events_table_->setFocusPolicy(Qt::NoFocus);
    events_table_->setShowGrid(false);
    events_table_->setWordWrap(false);
    events_table_->verticalHeader()->setVisible(false);
    events_table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    events_table_->verticalHeader()->setDefaultSectionSize(EVENTS_ROW_HEIGHT);
    QHeaderView* columns = events_table_->horizontalHeader();
    columns->setSectionResizeMode(0, QHeaderView::Stretch);
    // The middle columns follow their contents, the title takes the space that is left, and the
    // last column has a fixed width for the reminder button.
    for (int column : {1, 2, 3}) columns->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    columns->setSectionResizeMode(4, QHeaderView::Fixed);
    events_table_->setColumnWidth(4, 100);
    events_table_->setStyleSheet(table_style());
    layout->addWidget(events_table_, 1);
    connect(submit_event_, &QPushButton::clicked, this, &TrackerPage::open_submit_event);
    return page;
}

QWidget* TrackerPage::build_placeholder_tab(const char* label) {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    auto* text = new QLabel(QString::fromUtf8(label) + QStringLiteral("\nComing Soon"), page);
    text->setAlignment(Qt::AlignCenter);
    text->setStyleSheet(QStringLiteral("color: %1; font-size: 16px;").arg(theme::TEXT_MUTED));
    layout->addWidget(text);
    return page;
}

void TrackerPage::switch_tab(int index) {
    // An index without a button is ignored: with four tabs, -1 and 4 both leave the current tab as
    // it is.
    if (index < 0 || index >= static_cast<int>(tab_buttons_.size())) return;
    active_tab_ = index;
    tab_pages_->setCurrentIndex(index);
    style_tabs();
}

void TrackerPage::style_tabs() {
    for (int index = 0; index < static_cast<int>(tab_buttons_.size()); ++index) {
        const bool active = index == active_tab_;
        // The inactive style keeps a transparent border of the same 2 px, so the label does not
        // move when a tab becomes active.
        tab_buttons_[static_cast<std::size_t>(index)]->setStyleSheet(
            active ? QStringLiteral("QPushButton { color: %1; font-weight: bold; background: transparent; border: none;"
                                    " border-bottom: 2px solid %1; border-radius: 0px; padding: 0px 16px; }")
                         .arg(theme::ACCENT)
                   : QStringLiteral("QPushButton { color: %1; background: transparent; border: none;"
                                    " border-bottom: 2px solid transparent; border-radius: 0px; padding: 0px 16px; }"
                                    "QPushButton:hover { color: %2; }")
                         .arg(theme::TEXT_MUTED, theme::TEXT));
    }
}

// ---- The dailies table ----------------------------------------------------------------------

void TrackerPage::rebuild_planet_filter() {
    // Without the block, clearing and refilling the list would emit index changes, each of which
    // runs refresh_missions_table(), and that calls this function again.
    const QSignalBlocker block(planet_filter_);
    const QString chosen = planet_filter_->currentText();
    planet_filter_->clear();
    planet_filter_->addItem(TRACKER_ALL_PLANETS);
    for (const auto& planet : filter_planets(store_->entries())) planet_filter_->addItem(page_text(planet));
    const int index = planet_filter_->findText(chosen);
    // When the last entry of the chosen planet is gone, the filter falls back to index 0. The
    // refresh reads the filter after this call, so it then shows all planets instead of an empty
    // table.
    planet_filter_->setCurrentIndex(index < 0 ? 0 : index);
}

void TrackerPage::refresh_missions_table() {
    // This rebuild also does the work of one still waiting in the queue. That call finds the flag
    // cleared and does nothing.
    refresh_queued_ = false;
    const std::int64_t now = now_ms();
    rebuild_planet_filter();
    const std::string planet = planet_filter_->currentIndex() > 0 ? planet_filter_->currentText().toStdString() : "";
    const auto& entries = store_->entries();
    // Each row holds the index of its entry in the list, not a copy. The indexes go stale when the
    // list changes, so an operation that adds, removes or moves entries has to be followed by a
    // rebuild.
    rows_ = dailies_rows(entries, planet, now);
    entry_index_.clear();
    // Leads from a key to a position in the list, so that update_status_cells() needs no search
    // for each row at each tick.
    for (std::size_t index = 0; index < entries.size(); ++index) entry_index_[entry_key(entries[index])] = index;
    // New buttons are unarmed; the old ones' timers have nothing left to disarm.
    reset_timers_.clear();

    table_->setUpdatesEnabled(false);
    table_->setRowCount(0);  // lets every row widget go
    table_->setRowCount(static_cast<int>(rows_.size()));
    // These three run parallel to rows_ and need their size before fill_row() writes into them.
    // The old status pointers belong to items that went with the rows above, so none may survive.
    row_keys_.assign(rows_.size(), std::string());
    status_items_.assign(rows_.size(), nullptr);
    row_built_.assign(rows_.size(), false);
    for (std::size_t row = 0; row < rows_.size(); ++row) fill_row(static_cast<int>(row), rows_[row]);
    // Comes after all rows are filled, since it needs the final row count and the cleared
    // row_built_ marks.
    build_visible_rows();
    table_->setUpdatesEnabled(true);
    empty_label_->setVisible(entries.empty());
}

void TrackerPage::fill_row(int row, const DailyRow& daily) {
    const TrackedMission& entry = store_->entries()[daily.entry];
    const bool disabled = daily.state == RowState::Disabled;
    const char* text_color = disabled ? theme::DISABLED : theme::TEXT;
    const std::string key = entry_key(entry);
    row_keys_[static_cast<std::size_t>(row)] = key;

    // Such a row shows its name in a widget laid over the cell. The item's own text stays empty,
    // or it would be drawn behind that widget.
    const bool composite = entry.is_custom || entry.has_expiry;
    auto* name = text_item(composite ? QString() : page_text(entry.name.empty() ? "?" : entry.name), text_color);
    // The key travels with the item, so a row can be matched to its entry even when the visible
    // name is empty or shared.
    name->setData(Qt::UserRole, page_text(key));
    // A long name is cut to the column; the whole name shows on hover.
    name->setToolTip(plain_tool_tip(page_text(entry.name.empty() ? "?" : entry.name)));
    table_->setItem(row, DAILIES_COL_NAME, name);
    table_->setItem(row, DAILIES_COL_PLANET,
                    text_item(page_text(entry.planet.empty() ? "—" : entry.planet), text_color));
    table_->setItem(row, DAILIES_COL_COOLDOWN,
                    text_item(page_text(format_cooldown_label(entry.cooldown_duration)), text_color));
    table_->setItem(
        row, DAILIES_COL_STARTS_ON,
        text_item(page_text(entry.cooldown_starts_on.empty() ? STARTS_ON_COMPLETION : entry.cooldown_starts_on),
                  text_color));
    auto* status = text_item(QString(), theme::TEXT_MUTED);
    set_status_cell(status, daily);
    table_->setItem(row, DAILIES_COL_STATUS, status);
    // The table owns the item; the pointer is kept so that a tick can rewrite the text directly,
    // and it is good until the next rebuild.
    status_items_[static_cast<std::size_t>(row)] = status;
}

// The widgets of a row (its composite mission cell and its buttons) are made once the row comes
// into view: hundreds of rows of buttons in the viewport at once cost a rebuild most of its time.
void TrackerPage::build_row_widgets(int row) {
    if (row < 0 || row >= static_cast<int>(rows_.size()) || row_built_[static_cast<std::size_t>(row)]) return;
    // Each row is built once per rebuild. Building it again on every scroll would replace its
    // buttons and lose a Reset button that is waiting for its second click.
    row_built_[static_cast<std::size_t>(row)] = true;
    const DailyRow& daily = rows_[static_cast<std::size_t>(row)];
    const TrackedMission& entry = store_->entries()[daily.entry];
    if (entry.is_custom || entry.has_expiry) {
        table_->setCellWidget(row, DAILIES_COL_NAME, mission_cell(entry, daily.state == RowState::Disabled));
    }
    table_->setCellWidget(row, DAILIES_COL_ACTIONS, action_cell(daily));
}

void TrackerPage::build_visible_rows() {
    if (rows_.empty()) return;
    const int first = std::max(0, table_->rowAt(0));
    // rowAt() gives -1 when the rows end above the lower edge, and the last row is used then. With
    // 100 rows, a first row of 10 and a last one of 15, the sum below is max(15, 30) + 4 = 34, so
    // rows 6 to 34 are built. With 12 rows and the first at 0, the end is cut to row 11.
    int last = table_->rowAt(table_->viewport()->height());
    if (last < 0) last = static_cast<int>(rows_.size()) - 1;
    // A few rows beyond the edge, so a small scroll shows ready rows at once.
    last = std::min(static_cast<int>(rows_.size()) - 1, std::max(last, first + MIN_BUILT_ROWS) + 4);
    for (int row = std::max(0, first - 4); row <= last; ++row) build_row_widgets(row);
}

void TrackerPage::set_status_cell(QTableWidgetItem* item, const DailyRow& daily) {
    // update_status_cells() writes the same texts and colours for a running and a ready row, and
    // compares against the word "Ready", so the two places have to change together.
    switch (daily.state) {
        case RowState::Disabled:
            item->setText(QStringLiteral("Disabled"));
            item->setForeground(QColor(theme::DISABLED));
            break;
        case RowState::Running:
            item->setText(page_text(format_countdown(daily.remaining_ms)));
            item->setForeground(QColor(theme::TEXT_MUTED));
            break;
        case RowState::Ready:
            item->setText(QStringLiteral("Ready"));
            item->setForeground(QColor(theme::SUCCESS));
            break;
        case RowState::NeverStarted:
            item->setText(QStringLiteral("—"));
            item->setForeground(QColor(theme::TEXT_MUTED));
            break;
    }
}

QWidget* TrackerPage::mission_cell(const TrackedMission& entry, bool disabled) {
    // Made without a parent, because setCellWidget() hands it to the table.
    auto* cell = new QWidget();
    auto* row = new QHBoxLayout(cell);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(6);
    // The handlers capture a copy of the id. The entry reference is no use to them, since the list
    // may have changed by the time of a click.
    const Json id = entry.id;
    if (entry.is_custom) {
        auto* enabled = new QCheckBox(cell);
        enabled->setObjectName(QStringLiteral("enabledBox"));
        enabled->setChecked(entry.enabled);
        enabled->setToolTip(QStringLiteral("Enable / disable this custom daily"));
        enabled->setFocusPolicy(Qt::NoFocus);
        // Connected after setChecked(), so showing the stored state does not count as a toggle and
        // start a save and a rebuild.
        connect(enabled, &QCheckBox::toggled, this, [this, id](bool on) { toggle_custom_enabled(id, on); });
        row->addWidget(enabled);
    }
    auto* name = new QLabel(page_text(entry.name.empty() ? "?" : entry.name), cell);
    name->setTextFormat(Qt::PlainText);
    name->setObjectName(QStringLiteral("missionName"));
    // Read by the QLabel[name=...] rules of table_style(), which grey the name of a disabled row.
    name->setProperty("name", disabled ? "off" : "on");
    name->setToolTip(plain_tool_tip(name->text()));
    row->addWidget(name);
    if (entry.is_custom) row->addWidget(badge(cell, "Custom", disabled ? "off" : "custom"));
    if (entry.has_expiry) {
        QLabel* expiry = badge(cell, "24h", "expiry");
        expiry->setToolTip(QStringLiteral("Expires 24h after accept"));
        row->addWidget(expiry);
    }
    row->addStretch(1);
    return cell;
}

// The buttons follow from the row's state: a running row gets Reset and Snooze, another row that
// is not disabled gets Start. A change of state therefore needs a rebuild, which
// update_status_cells() queues when a cooldown runs out.
QWidget* TrackerPage::action_cell(const DailyRow& daily) {
    const TrackedMission& entry = store_->entries()[daily.entry];
    const Json id = entry.id;
    auto* cell = new QWidget();
    auto* layout = new QHBoxLayout(cell);
    layout->setContentsMargins(6, 0, 6, 0);
    layout->setSpacing(4);
    const bool disabled = daily.state == RowState::Disabled;
    if (daily.state == RowState::Running) {
        QPushButton* reset = small_button(cell, "resetButton", QStringLiteral("Reset"), "small", TEXT_BUTTON_WIDTH);
        // The handler passes the button along, because the first click only changes that button's
        // look.
        connect(reset, &QPushButton::clicked, this, [this, id, reset] { on_reset_clicked(id, reset); });
        QPushButton* snooze_button =
            small_button(cell, "snoozeButton", QStringLiteral("Snooze"), "small", TEXT_BUTTON_WIDTH);
        snooze_button->setToolTip(QStringLiteral("Snooze notification 30 min"));
        connect(snooze_button, &QPushButton::clicked, this, [this, id] { snooze(id); });
        layout->addWidget(reset);
        layout->addWidget(snooze_button);
    } else if (!disabled) {
        QPushButton* start = small_button(cell, "startButton", QStringLiteral("Start"), "accent", TEXT_BUTTON_WIDTH);
        connect(start, &QPushButton::clicked, this, [this, id] { start_cooldown(id); });
        layout->addWidget(start);
    }
    if (is_orderable(daily.state)) {
        for (const auto& [name, icon, tip, partner] :
             {std::tuple{"upButton", icons::ARROW_UP, "Move up", daily.up_partner},
              std::tuple{"downButton", icons::ARROW_DOWN, "Move down", daily.down_partner}}) {
            QPushButton* move = icon_button(cell, name, icon, QString::fromUtf8(tip));
            // A negative partner means that there is no row to swap with on that side; the arrow
            // stays in place but greyed, so the buttons line up between rows.
            move->setEnabled(partner >= 0);
            if (partner >= 0) {
                // The partner is a row number and would be stale after the next rebuild, so it is
                // turned into the neighbour's id now.
                const Json other = store_->entries()[rows_[static_cast<std::size_t>(partner)].entry].id;
                connect(move, &QPushButton::clicked, this, [this, id, other] { swap_mission_order(id, other); });
            }
            layout->addWidget(move);
        }
    }
    if (!disabled) {
        QPushButton* settings =
            icon_button(cell, "settingsButton", icons::BELL, QStringLiteral("Notification settings"));
        connect(settings, &QPushButton::clicked, this, [this, id] { open_mission_settings(id); });
        layout->addWidget(settings);
        QPushButton* copy = icon_button(cell, "copyButton", icons::COPY, QString());
        if (const auto text = waypoint_copy_string(entry)) {
            // The text is fixed when the cell is built. An edit of the waypoint ends in changed(),
            // whose rebuild makes a new cell with the new text.
            const QString command = page_text(*text);
            copy->setToolTip(plain_tool_tip(command));
            connect(copy, &QPushButton::clicked, this, [this, command] { copy_waypoint(command); });
        } else {
            copy->setEnabled(false);
            copy->setToolTip(QStringLiteral("No waypoint"));
        }
        layout->addWidget(copy);
    }
    // Edit and remove stand outside the check for a disabled row, so a custom daily that is
    // switched off can still be changed or deleted.
    if (entry.is_custom) {
        QPushButton* edit = icon_button(cell, "editButton", icons::PENCIL, QStringLiteral("Edit custom daily"));
        connect(edit, &QPushButton::clicked, this, [this, id] { edit_custom_daily(id); });
        layout->addWidget(edit);
    }
    QPushButton* remove = small_button(cell, "removeButton", QStringLiteral("x"), "danger", SMALL_BUTTON_HEIGHT);
    remove->setToolTip(QStringLiteral("Remove"));
    connect(remove, &QPushButton::clicked, this, [this, id] { remove_mission(id); });
    layout->addWidget(remove);
    layout->addStretch(1);
    return cell;
}

QWidget* TrackerPage::mission_widget(int row) {
    // Builds the row first, so the widget is there even for a row that was never scrolled into
    // view. A row with a plain name has no such widget and gives null.
    build_row_widgets(row);
    return table_->cellWidget(row, DAILIES_COL_NAME);
}

QPushButton* TrackerPage::row_button(int row, const char* name) {
    // Works for a row out of view too. The result is null when the row's state does not call for
    // that button, and a button found is good only until the next rebuild.
    build_row_widgets(row);
    QWidget* cell = table_->cellWidget(row, DAILIES_COL_ACTIONS);
    return cell ? cell->findChild<QPushButton*>(QString::fromUtf8(name)) : nullptr;
}

bool TrackerPage::eventFilter(QObject* watched, QEvent* event) {
    if (table_ != nullptr && watched == table_->viewport() && event->type() == QEvent::Resize) build_visible_rows();
    // The event is passed on, since the page only listens and the viewport still has to handle its
    // own resize.
    return QWidget::eventFilter(watched, event);
}

// ---- Operations -----------------------------------------------------------------------------

void TrackerPage::changed() {
    store_->schedule_save();
    // An operation calls changed() as its last step: the rebuild lets go of the row's buttons, and
    // the id a click handler was called with is held by one of them.
    refresh_missions_table();
}

std::int64_t TrackerPage::now_ms() const { return epoch_ms(options_.clock()); }

int TrackerPage::run_dialog(QDialog& dialog) { return options_.run_dialog(dialog); }

void TrackerPage::start_cooldown(const Json& id) {
    TrackedMission* entry = store_->find(id);
    if (entry == nullptr) return;
    // Overwrites an earlier start, so pressing Start on a ready row begins a full new cooldown.
    entry->cooldown_started_at = format_utc_stamp(options_.clock());
    notices_.clear_marks(entry_key(id));
    changed();
}

void TrackerPage::on_reset_clicked(const Json& id, QPushButton* button) {
    if (store_->find(id) == nullptr || button == nullptr) return;
    // Reset takes two clicks. The first one arms the button and asks "Sure?", and a second one
    // while it is armed does the reset.
    if (button->property("armed").toBool()) {
        reset_cooldown(id);
        return;
    }
    button->setProperty("armed", true);
    button->setText(QStringLiteral("Sure?"));
    set_kind(button, "danger");
    // A rebuild may delete the button before the timer fires. The QPointer then reads null and the
    // callback returns at once.
    QPointer<QPushButton> guard(button);
    // The map keeps the timer alive; a local one would be destroyed at the end of this function
    // and never disarm the button. A later timer for the same entry takes the place of the old
    // one.
    auto& timer = reset_timers_[entry_key(id)];
    timer = options_.timers(RESET_ARM_TIME, TimerKind::SingleShot, [guard] {
        if (!guard || !guard->property("armed").toBool()) return;
        guard->setProperty("armed", false);
        guard->setText(QStringLiteral("Reset"));
        set_kind(guard, "small");
    });
    timer->start();
}

void TrackerPage::reset_cooldown(const Json& id) {
    TrackedMission* entry = store_->find(id);
    if (entry == nullptr) return;
    // Without a start time there is nothing to count down, and the tick passes over the entry.
    entry->cooldown_started_at.reset();
    notices_.clear_marks(entry_key(id));
    changed();
}

void TrackerPage::snooze(const Json& id) {
    if (store_->find(id) == nullptr) return;
    // Nothing in the entry itself changes, so there is no save and no rebuild here.
    notices_.snooze(entry_key(id));
}

void TrackerPage::remove_mission(const Json& id) {
    auto& entries = store_->entries();
    const auto found = std::find_if(entries.begin(), entries.end(), [&](const auto& entry) { return entry.id == id; });
    if (found == entries.end()) return;
    entries.erase(found);
    // erase() has made found invalid, so the key is taken from id. For the same reason id must not
    // be a reference into the erased entry; the buttons pass their own copy.
    notices_.forget(entry_key(id));
    changed();
}

void TrackerPage::swap_mission_order(const Json& first, const Json& second) {
    auto& entries = store_->entries();
    auto position = [&](const Json& id) {
        return std::find_if(entries.begin(), entries.end(), [&](const auto& entry) { return entry.id == id; });
    };
    const auto a = position(first), b = position(second);
    if (a == entries.end() || b == entries.end() || a == b) return;
    // The order numbers are swapped as well as the places, so each place in the list keeps its
    // number. With A (order 1) at place 0 and B (order 4) at place 3, B ends up at place 0 with
    // order 1 and A at place 3 with order 4. The entries between them stay as they are.
    std::swap(a->order, b->order);
    std::iter_swap(a, b);
    changed();
}

void TrackerPage::toggle_custom_enabled(const Json& id, bool enabled) {
    TrackedMission* entry = store_->find(id);
    // Only a custom entry can be switched off here; an id of another kind of entry is ignored.
    if (entry == nullptr || !entry->is_custom) return;
    entry->enabled = enabled;
    changed();
}

void TrackerPage::open_mission_settings(const Json& id) {
    const TrackedMission* entry = store_->find(id);
    if (entry == nullptr) return;
    MissionSettingsDialog dialog(this, *entry);
    if (run_dialog(dialog) != QDialog::Accepted) return;
    // The dialog runs an event loop of its own, in which other code can change the list. The old
    // pointer is not used again; the entry is looked up once more and may be gone.
    TrackedMission* still = store_->find(id);
    if (still == nullptr) return;
    still->notify = dialog.notify();
    still->notify_minutes_before = dialog.minutes_before();
    changed();
}

void TrackerPage::edit_custom_daily(const Json& id) {
    const TrackedMission* entry = store_->find(id);
    if (entry == nullptr || !entry->is_custom) return;
    CustomDailyDialog dialog(this, entry);
    // An accepted dialog without a result is treated like a cancelled one, so the dereference
    // below always has a value.
    if (run_dialog(dialog) != QDialog::Accepted || !dialog.result_data()) return;
    TrackedMission* still = store_->find(id);
    if (still == nullptr) return;
    apply_custom_edit(*still, *dialog.result_data());
    changed();
}

void TrackerPage::open_custom_daily_dialog() {
    CustomDailyDialog dialog(this, nullptr);
    if (run_dialog(dialog) != QDialog::Accepted || !dialog.result_data()) return;
    auto& entries = store_->entries();
    // custom_entry() still sees the list without the new entry, because the argument is worked out
    // before push_back() changes it.
    entries.push_back(custom_entry(*dialog.result_data(), entries));
    changed();
}

void TrackerPage::open_mission_picker() {
    // The picker leaves out missions whose key is in this set, so a mission that is already
    // tracked can't be added twice.
    std::set<std::string> tracked;
    for (const auto& entry : store_->entries()) tracked.insert(entry_key(entry));
    MissionPickerDialog picker(this, missions_, planets_, std::move(tracked));
    // Lets a fetch that ends while the picker is open deliver its list to it. The pointer aims at
    // a local object, so it is only set while the dialog runs.
    picker_ = &picker;
    // If the first fetch is still running, on_fetched() will fill the picker. If it failed,
    // opening the picker starts another try, and the user sees the loading text in both cases.
    if (fetch_.busy()) {
        picker.set_status(MISSIONS_LOADING_TEXT);
    } else if (missions_failed_) {
        picker.set_status(MISSIONS_LOADING_TEXT);
        retry_missions();
    }
    const int result = run_dialog(picker);
    // Cleared before the picker goes out of scope; a later result would otherwise be handed to a
    // destroyed dialog.
    picker_ = nullptr;
    if (result != QDialog::Accepted || picker.selected().empty()) return;
    auto& entries = store_->entries();
    for (const Json& record : picker.selected()) {
        // The size is read before each push, so the new entries are numbered on from the end: with
        // 3 entries in the list, two picked missions get 3 and 4.
        entries.push_back(mission_entry(record, static_cast<std::int64_t>(entries.size())));
    }
    changed();
}

void TrackerPage::copy_waypoint(const QString& text) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
}

void TrackerPage::on_tick() {
    if (cleaned_up_) return;
    // One time serves all three steps, so the countdown shown and a notice sent in the same tick
    // agree.
    const std::int64_t now = now_ms();
    update_status_cells(now);
    notices_.check(store_->entries(), now);
    check_reminders(now);
}

void TrackerPage::update_status_cells(std::int64_t now) {
    const auto& entries = store_->entries();
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        const auto found = entry_index_.find(row_keys_[row]);
        // A row whose key is unknown, or whose index lies past the end of the list, is left alone
        // until the next rebuild.
        if (found == entry_index_.end() || found->second >= entries.size()) continue;
        const TrackedMission& entry = entries[found->second];
        // Disabled entries and entries never started have a text that does not change with time.
        if (is_disabled(entry) || !entry.cooldown_started_at) continue;
        const auto remaining = remaining_ms(entry, now);
        if (!remaining) continue;  // a start that can't be read keeps its cell
        QTableWidgetItem* status = status_items_[row];
        if (*remaining > 0) {
            status->setText(page_text(format_countdown(*remaining)));
            status->setForeground(QColor(theme::TEXT_MUTED));
        } else if (status->text() != QStringLiteral("Ready")) {
            // The text doubles as the memory of the change: once it reads "Ready", later ticks
            // leave the cell alone and queue nothing.
            status->setText(QStringLiteral("Ready"));
            status->setForeground(QColor(theme::SUCCESS));
            // The row gets its Start button and moves to the ready group with the next rebuild.
            if (!refresh_queued_) {
                // The rebuild is queued and not called, because it would replace rows_ and
                // status_items_ while this loop walks over them. The flag folds several cooldowns
                // that end in the same tick into one rebuild.
                refresh_queued_ = true;
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        if (refresh_queued_ && !cleaned_up_) refresh_missions_table();
                    },
                    Qt::QueuedConnection);
            }
        }
    }
}

std::string TrackerPage::fetched_event_end(const Json& event_id) const {
    // Upcoming events are searched before past ones, and the first match decides. An event in
    // neither list, or one without an end date, gives an empty string.
    for (const auto* list : {&upcoming_, &past_}) {
        for (const Json& event : *list) {
            if (json_member(event, "id") == event_id) return json_field<std::string>(event, "end_date").value_or("");
        }
    }
    return {};
}

Json TrackerPage::fetched_event(const Json& event_id) const {
    for (const auto* list : {&upcoming_, &past_}) {
        for (const Json& event : *list) {
            if (json_member(event, "id") != event_id) continue;
            // What a reminder keeps of its event.
            Json fields = Json::object();
            for (const char* key : {"title", "start_date", "end_date"}) {
                // A missing field and one that holds null are both left out, so a reminder never
                // stores nulls.
                if (const Json& value = json_member(event, key); !value.is_null()) fields[key] = value;
            }
            return fields;
        }
    }
    // An event that is no longer in the lists gives an empty object; toggle_event_reminder() then
    // works with the id alone.
    return Json::object();
}

void TrackerPage::check_reminders(std::int64_t now) {
    ReminderPass pass;
    config_.update([&](AppConfig& config) {
        pass = check_event_reminders(config.tracker_event_reminders, now,
                                     [this](const Json& id) { return fetched_event_end(id); });
    });
    // Published after update() has returned, so a handler that uses the config does not run in the
    // middle of the change.
    for (TrackerNotice& notice : pass.notices) event_bus_.publish(EVENT_TRACKER_EVENT_REMINDER, std::move(notice));
    // This pass runs at every tick, so a save is only scheduled when a reminder really changed.
    if (pass.changed) store_->schedule_save();
}

// ---- The events tab -------------------------------------------------------------------------

void TrackerPage::refresh_events_table() {
    const std::int64_t now = now_ms();
    const EventTable table = event_table(upcoming_, past_, now);
    // Read once for the whole table, so each row is judged against the same set of reminders.
    const Json reminders = config_.get(&AppConfig::tracker_event_reminders);
    events_label_->setText(page_text(table.label));
    events_table_->setUpdatesEnabled(false);
    // Past events set no widget in the last column. Without going down to zero rows first, a
    // button from an earlier fill could remain on such a row.
    events_table_->setRowCount(0);
    events_table_->setRowCount(static_cast<int>(table.rows.size()));
    for (int row = 0; row < static_cast<int>(table.rows.size()); ++row) {
        const EventRow& line = table.rows[static_cast<std::size_t>(row)];
        const bool past = line.status == EventCategory::Past;
        const char* text_color = past ? theme::TEXT_MUTED : theme::TEXT;
        const Json& id = json_member(*line.event, "id");
        auto* title = text_item(page_text(line.title), text_color);
        // dump() writes the id as JSON text, in which a string keeps its quotes, so the number 7
        // and the string "7" stay apart.
        title->setData(Qt::UserRole, page_text(id.dump()));
        events_table_->setItem(row, 0, title);
        events_table_->setItem(row, 1, text_item(page_text(line.date), text_color));
        events_table_->setItem(row, 2, text_item(page_text(line.location), text_color));
        const char* status_text = line.status == EventCategory::Active     ? "Active"
                                  : line.status == EventCategory::Upcoming ? "Upcoming"
                                                                           : "Past";
        const char* status_color = line.status == EventCategory::Active     ? theme::SUCCESS
                                   : line.status == EventCategory::Upcoming ? theme::ACCENT
                                                                            : theme::TEXT_MUTED;
        events_table_->setItem(row, 3, text_item(QString::fromUtf8(status_text), status_color));
        // A past event has nothing left to remind of, so its last cell stays empty.
        if (past) continue;
        const bool reminded = is_reminded(reminders, id);
        auto* cell = new QWidget();
        auto* box = new QHBoxLayout(cell);
        // The style sheet's cell padding already insets the cell widget.
        box->setContentsMargins(0, 0, 0, 0);
        QPushButton* remind =
            small_button(cell, "remindButton", reminded ? QStringLiteral("Reminded") : QStringLiteral("Remind me"),
                         reminded ? "accent" : "small", 84);
        // The reminder keeps a few fields of the event, taken when it is clicked: copying every
        // event the service sent for every refresh would cost the GUI thread their whole size.
        connect(remind, &QPushButton::clicked, this, [this, id] { toggle_event_reminder(id, fetched_event(id)); });
        box->addWidget(remind);
        box->addStretch(1);
        events_table_->setCellWidget(row, 4, cell);
    }
    events_table_->setUpdatesEnabled(true);
}

void TrackerPage::toggle_event_reminder(const Json& event_id, const Json& event) {
    Json known = event;
    // Setting a key needs an object, so anything else is replaced by an empty one. The id is
    // written last and wins over an id the event may carry.
    if (!known.is_object()) known = Json::object();
    known["id"] = event_id;
    // The qualified name reaches the free function; the plain name would find this member function
    // instead.
    config_.update([&](AppConfig& config) { quillane::toggle_event_reminder(config.tracker_event_reminders, known); });
    // Reminders live in the config and not in the list of entries, so only the save and the events
    // table are needed, not changed().
    store_->schedule_save();
    refresh_events_table();
}

void TrackerPage::open_submit_event() {
    const QString base = page_text(config_.get(&AppConfig::quillane_base_url));
    // When no address can be made from the configured base, the click does nothing.
    if (const auto address = web_address(QStringLiteral("/events/submit"), base)) QDesktopServices::openUrl(*address);
}

void TrackerPage::on_auth_changed(bool signed_in) {
    // Called by the constructor for the first state and by the signal for later ones, so the
    // button and its hint are set in one place.
    signed_in_ = signed_in;
    submit_event_->setEnabled(signed_in);
    submit_event_->setToolTip(signed_in ? SUBMIT_EVENT_TIP : SUBMIT_EVENT_SIGNED_OUT_TIP);
}

// ---- The game data --------------------------------------------------------------------------

std::optional<std::vector<Json>> TrackerPage::recurring_of(const Json& reply) {
    // The data client answers a failed fetch with an empty list: nothing to pick counts as failed.
    if (!reply.is_array() || reply.empty()) return std::nullopt;
    // A reply with missions but no recurring ones gives an empty list and not an absent one: the
    // fetch counts as good, and the picker says that there is nothing to add.
    std::vector<Json> recurring;
    for (const Json& record : reply) {
        if (json_field<std::string>(json_member(record, "Properties"), "Type") == "Recurring") {
            recurring.push_back(record);
        }
    }
    return recurring;
}

std::vector<std::string> TrackerPage::planets_of(const std::vector<Json>& missions) {
    // The set sorts the names and drops duplicates: "B", "A", "B" gives "A", "B".
    std::set<std::string> planets;
    for (const Json& record : missions) {
        const auto planet = json_field<std::string>(json_member(record, "Planet"), "Name");
        if (planet && !planet->empty()) planets.insert(*planet);
    }
    return {planets.begin(), planets.end()};
}

void TrackerPage::start_fetch() {
    // The job takes its own copies of the two fetch functions, so the worker does not read
    // options_ while the page is in use.
    fetch_.post_if_idle("tracker-fetch", [this, missions = options_.fetch_missions,
                                          events = options_.fetch_events](std::stop_token stop) {
        FetchResult result;
        // Missions and events are fetched under separate try blocks, so a failure of one still
        // delivers the other. Failed missions stay absent, while failed events leave both lists
        // empty.
        try {
            result.missions = recurring_of(missions());
        } catch (const std::exception& error) {
            log().warning("Failed to fetch missions: {}", error.what());
        }
        if (result.missions) result.planets = planets_of(*result.missions);
        try {
            const Json reply = events();
            auto list_of = [](const Json& value) {
                return value.is_array() ? std::vector<Json>(value.begin(), value.end()) : std::vector<Json>();
            };
            if (reply.is_object()) {
                result.upcoming = list_of(json_member(reply, "upcoming"));
                result.past = list_of(json_member(reply, "past"));
            } else {
                // A reply that is a plain array counts as upcoming events; any other reply that is
                // not an object gives no events.
                result.upcoming = list_of(reply);
            }
        } catch (const std::exception& error) {
            log().warning("Failed to fetch events: {}", error.what());
        }
        // Checked after the requests, which can take long, so a fetch cancelled in the meantime
        // posts nothing to the page.
        if (stop.stop_requested()) return;
        // Widgets may only be touched on the GUI thread. With the page as context object, Qt drops
        // the queued call if the page is destroyed first.
        QMetaObject::invokeMethod(
            this, [this, result = std::move(result)]() mutable { on_fetched(std::move(result)); },
            Qt::QueuedConnection);
    });
}

void TrackerPage::on_fetched(FetchResult result) {
    // A result queued before cleanup() can still be delivered after it.
    if (cleaned_up_) return;
    if (result.missions) {
        missions_ = std::move(*result.missions);
        planets_ = std::move(result.planets);
        missions_failed_ = false;
        // The page keeps its lists for the next time the picker opens, so the picker gets copies
        // and not the lists themselves.
        if (picker_) picker_->set_missions(missions_, planets_);
    } else {
        // Remembered for open_mission_picker(), which tries again when the picker is next opened.
        missions_failed_ = true;
        if (picker_) picker_->set_status(MISSIONS_FAILED_TEXT);
    }
    // Replaced even when the missions failed, since the two parts of the result do not depend on
    // each other.
    upcoming_ = std::move(result.upcoming);
    past_ = std::move(result.past);
    refresh_events_table();
    emit data_loaded();
}

void TrackerPage::retry_missions() {
    // Fetches the missions alone, on a runner of its own, so the events already shown stay
    // untouched.
    retry_.post_if_idle("tracker-missions", [this, missions = options_.fetch_missions](std::stop_token stop) {
        std::optional<std::vector<Json>> list;
        try {
            list = recurring_of(missions());
        } catch (const std::exception& error) {
            log().warning("Failed to fetch missions: {}", error.what());
        }
        if (stop.stop_requested()) return;
        QMetaObject::invokeMethod(
            this,
            [this, list = std::move(list)]() mutable {
                if (cleaned_up_) return;
                // After another failure missions_failed_ stays true, and the next opening of the
                // picker tries once more. The user may have closed the picker meanwhile; a good
                // list is stored all the same.
                if (list) {
                    missions_ = std::move(*list);
                    planets_ = planets_of(missions_);
                    missions_failed_ = false;
                    if (picker_) picker_->set_missions(missions_, planets_);
                } else if (picker_) {
                    picker_->set_status(MISSIONS_FAILED_TEXT);
                }
                // Emitted after a failure as well, so it tells that the try has ended and not that
                // it went well.
                emit missions_retried();
            },
            Qt::QueuedConnection);
    });
}

bool TrackerPage::fetching() const { return fetch_.busy() || retry_.busy(); }

QWidget* make_tracker_page(MainWindow& window) {
    const MainWindowServices& services = window.services();
    // Checked here because the constructor takes the database by reference, which can't be null.
    if (services.database == nullptr) throw std::runtime_error("The tracker page needs the store");
    TrackerPageOptions options;
    // Left empty otherwise, so the constructor falls back to the system clock.
    if (services.utc_now) options.clock = services.utc_now;
    // Without a sign-in service the page starts as signed out, with "Submit Event" disabled.
    const bool signed_in = services.auth != nullptr && services.auth->signed_in();
    // No parent is passed, so the caller has to take the page over.
    auto* page = new TrackerPage(services.app_signals, services.config, services.data_client, services.event_bus,
                                 signed_in, *services.database, std::move(options));
    // The window is the context object, so the connection ends with whichever of the two goes
    // first, and the captured reference is not used after the window is gone.
    QObject::connect(page, &TrackerPage::navigation_changed, &window,
                     [&window](const Json& state) { window.record_navigation(PAGE_TRACKER, state); });
    return page;
}

}  // namespace quillane
