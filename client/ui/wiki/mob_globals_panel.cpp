/*
 * Shows the globals scored on one mob inside a section of its wiki page: period buttons, summary
 * figures, an activity chart and two paged tables. A full load runs in the background and rebuilds
 * the whole content, while a timed refresh rewrites the figures, subtitle and table rows in place.
 * Both kinds of reply carry the period they were asked for and are dropped if another one has been
 * chosen since. The lists from the last report are kept, so sorting and paging work without a new
 * request.
 */
#include "ui/wiki/mob_globals_panel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "api/data_client.h"
#include "data/mob_globals.h"
#include "data/wiki_values.h"
#include "gui_base/gui_job.h"
#include "gui_base/theme.h"
#include "ui/widgets/fancy_table.h"
#include "ui/widgets/multi_line_chart.h"
#include "ui/wiki/kit/wiki_detail.h"

namespace quillane {

namespace {

// Each text is the button's caption and also the period value passed on to get_mob_globals, so
// changing one changes the request too.
constexpr std::array<const char*, 6> PERIODS = {"24h", "7d", "30d", "90d", "1y", "all"};

// The active style has no hover rule, since its border already has the accent colour. The padding
// is the sole difference between the period and sort buttons.
QString choice_style(bool active, const char* padding) {
    if (active)
        return QStringLiteral(
                   "QPushButton { background: %1; color: white; border: 1px solid %1; border-radius: 4px;"
                   " padding: %2; font-size: 12px; }")
            .arg(theme::ACCENT, QString::fromUtf8(padding));
    return QStringLiteral(
               "QPushButton { background: transparent; color: %1; border: 1px solid %2; border-radius: 4px;"
               " padding: %3; font-size: 12px; }"
               "QPushButton:hover { border-color: %4; }")
        .arg(theme::TEXT_MUTED, theme::BORDER, QString::fromUtf8(padding), theme::ACCENT);
}

QString period_style(bool active) { return choice_style(active, "4px 10px"); }
QString sort_style(bool active) { return choice_style(active, "2px 8px"); }

QString page_button_style() {
    return QStringLiteral(
               "QPushButton { background: transparent; color: %1; font-weight: bold; font-size: 14px;"
               " border: 1px solid %2; border-radius: 4px; padding: 0px 8px; }"
               "QPushButton:hover { border-color: %3; }"
               "QPushButton:disabled { color: %2; border-color: %2; }")
        .arg(theme::TEXT_MUTED, theme::BORDER, theme::ACCENT);
}

// The style passed in must end with a semicolon, because the background rule is appended to it.
// Plain text format stops Qt from reading markup in the text.
QLabel* styled_label(const QString& text, const QString& style, QWidget* parent = nullptr) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(style + QStringLiteral(" background: transparent;"));
    return label;
}

// The background rule is bound to the object name, as a bare rule on the box would be inherited by
// its child widgets and override their backgrounds.
QWidget* transparent_box(QBoxLayout* layout) {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("globalsBox"));
    box->setStyleSheet(QStringLiteral("#globalsBox { background: transparent; }"));
    box->setLayout(layout);
    return box;
}

ColumnDef text_column(const std::string& key, const std::string& header, bool main = false) {
    ColumnDef column;
    column.key = key;
    column.header = header;
    column.main = main;
    return column;
}

// A right-aligned column of PED amounts. A value that is zero or not a number is shown as "-", so
// a raw 0 gives "-" and not a zero amount with a unit.
ColumnDef ped_column(const std::string& key, const std::string& header) {
    ColumnDef column = text_column(key, header);
    column.alignment = Qt::AlignRight;
    column.format = [](const Json& raw) {
        if (!raw.is_number() || raw.get<double>() == 0.0) return std::string("-");
        return wiki::format_ped(raw) + " PED";
    };
    return column;
}

// The column keys here and in recent_columns must match the fields of the rows made by
// wiki::top_player_rows and wiki::recent_rows.
std::vector<ColumnDef> top_columns() {
    ColumnDef count = text_column("count", "#");
    count.alignment = Qt::AlignRight;
    count.format = [](const Json& raw) { return wiki::count_text(raw, true); };
    return {text_column("player", "Player", true), count, ped_column("value", "Total"),
            ped_column("best_value", "Best")};
}

std::vector<ColumnDef> recent_columns() {
    return {text_column("player", "Player", true), ped_column("value", "Value"), text_column("badge", ""),
            text_column("time", "Time")};
}

// A table gets the rows of one page at a time, so the visible row limit equals PAGE_SIZE.
// Searching is off, as it could reach the current page only.
FancyTable* globals_table(std::vector<ColumnDef> columns, std::vector<Json> rows) {
    return make_section_table(std::move(columns), std::move(rows),
                              {.max_visible_rows = MobGlobalsPanel::PAGE_SIZE, .searchable = false});
}

// Anything but an array gives an empty list.
std::vector<Json> as_list(const Json& value) {
    std::vector<Json> items;
    if (value.is_array())
        for (const Json& item : value) items.push_back(item);
    return items;
}

}  // namespace

// The first load starts at once, so the members that fetch() and its reply use must be set before
// the body runs. loading_shown_ records that the section already shows its loading state, which
// change_period() checks.
MobGlobalsPanel::MobGlobalsPanel(DataSection* section, std::string mob_name, DataClient* data_client,
                                 std::function<double()> clock, std::chrono::milliseconds refresh_interval,
                                 QObject* parent)
    : QObject(parent),
      section_(section),
      mob_name_(std::move(mob_name)),
      data_client_(data_client),
      clock_(std::move(clock)),
      refresh_interval_(refresh_interval) {
    section_->set_loading();
    loading_shown_ = true;
    fetch();
}

// Gives null for a caption that has no label, as before the first report or when a message stands
// in place of the figures.
QLabel* MobGlobalsPanel::stat_label(const QString& caption) const {
    const auto found = stat_labels_.find(caption);
    return found != stat_labels_.end() ? found->second.data() : nullptr;
}

QPushButton* MobGlobalsPanel::period_button(const QString& period) const {
    const auto found = period_buttons_.find(period);
    return found != period_buttons_.end() ? found->second.data() : nullptr;
}

// The map is keyed by sort key and not by caption, so the button is found by its text: "Total"
// finds the one stored under "value".
QPushButton* MobGlobalsPanel::sort_button(const QString& caption) const {
    for (const auto& [key, button] : sort_buttons_)
        if (button && button->text() == caption) return button;
    return nullptr;
}

// Starts a full load for the current period. The first lambda does its work off the GUI thread, so
// it captures the client, name and period by value and must not touch the panel. The second hands
// the result to on_globals_loaded(), turning a null report into an empty object, which is later
// shown as a failed load. workers_ counts the job while it uses the client.
void MobGlobalsPanel::fetch() {
    if (data_client_ == nullptr || mob_name_.empty()) return;
    DataClient* client = data_client_;
    run_gui_job<JsonPtr>(
        WorkKind::Service, "wiki-mob-globals", this,
        [client, name = mob_name_, period = period_] { return client->get_mob_globals(name, period); },
        [this, period = period_](JsonPtr report) { on_globals_loaded(period, report ? *report : Json::object()); },
        workers_);
}

// Applies a full report by replacing the section's content, which also ends the loading state.
void MobGlobalsPanel::on_globals_loaded(const std::string& period, const Json& report) {
    if (period != period_) return;  // the user has left that period
    ++reports_applied_;
    // The sort and pages must be reset before build_content(), which sorts by top_sort_, styles
    // the sort buttons from it and always fills the tables with page 1.
    top_sort_ = "value";
    top_page_ = 1;
    recent_page_ = 1;
    QWidget* content = build_content(report);
    content_ = content;
    section_->set_content(content);
    loading_shown_ = false;
    const Json count = wiki::deep_get(report, {"summary", "total_count"});
    // The refresh timer runs only for a period that has globals. An empty period or a failed load
    // stops it, and it starts again once a later full load brings a count above zero.
    if (count.is_number() && count.get<double>() != 0) {
        section_->set_subtitle(QString::fromStdString(wiki::count_text(count, false)) + QStringLiteral(" globals"));
        start_refresh();
    } else {
        section_->set_subtitle(QStringLiteral("No globals"));
        stop_refresh();
    }
}

// Builds the content from scratch and returns it for the caller to place in the section. The
// lookup maps and page controls are cleared first, so that they refer to the new widgets alone and
// whatever is not built this time stays unset.
QWidget* MobGlobalsPanel::build_content(const Json& report) {
    stat_labels_.clear();
    period_buttons_.clear();
    sort_buttons_.clear();
    top_pages_ = {};
    recent_pages_ = {};
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    QWidget* content = transparent_box(column);

    auto* periods = new QHBoxLayout;
    periods->setSpacing(4);
    periods->addWidget(
        styled_label(QStringLiteral("PERIOD"),
                     QStringLiteral("color: %1; font-size: 11px; font-weight: 600;").arg(theme::TEXT_MUTED)));
    // The period buttons are added before the report is examined, so the user can still pick
    // another period, or the same one again, when only a message is shown.
    for (const char* period : PERIODS) {
        auto* button = new QPushButton(QString::fromUtf8(period));
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(period_style(period_ == period));
        // Capturing the bare pointer is fine because PERIODS holds string literals, which live as
        // long as the program.
        connect(button, &QPushButton::clicked, this, [this, period] { change_period(period); });
        periods->addWidget(button);
        period_buttons_[QString::fromUtf8(period)] = button;
    }
    periods->addStretch(1);
    column->addLayout(periods);

    const Json summary = wiki::deep_get(report, {"summary"});
    const Json count = wiki::deep_get(summary, {"total_count"});
    // With no usable count there is just a message. An empty report, as left by a null result,
    // gives FAILED_TEXT; a report whose total_count is 0 gives EMPTY_TEXT.
    if (!summary.is_object() || summary.empty() || !count.is_number() || count.get<double>() == 0) {
        const bool failed = !report.is_object() || report.empty();
        auto* message = styled_label(QString::fromUtf8(failed ? FAILED_TEXT : EMPTY_TEXT),
                                     QStringLiteral("color: %1; font-size: 13px;").arg(theme::TEXT_MUTED));
        message->setObjectName(QStringLiteral("globalsMessage"));
        message->setAlignment(Qt::AlignCenter);
        column->addWidget(message);
        return content;
    }

    auto* figures = new QFrame;
    figures->setObjectName(QStringLiteral("globalsSummary"));
    figures->setStyleSheet(
        QStringLiteral("#globalsSummary { background: %1; border-radius: 6px; }").arg(theme::SECONDARY));
    auto* cells = new QHBoxLayout(figures);
    // These captions are also the keys under which write_summary() finds the labels, so the two
    // lists must be changed together. The upper-case form is for display only.
    for (const char* caption : {"Globals", "Total", "Avg", "Highest", "HoF", "ATH"}) {
        auto* cell = new QVBoxLayout;
        cell->setSpacing(2);
        QLabel* value =
            styled_label({}, QStringLiteral("color: %1; font-size: 15px; font-weight: 700;").arg(theme::TEXT), figures);
        value->setAlignment(Qt::AlignCenter);
        QLabel* name = styled_label(
            QString::fromUtf8(caption).toUpper(),
            QStringLiteral("color: %1; font-size: 10px; font-weight: 600;").arg(theme::TEXT_MUTED), figures);
        name->setAlignment(Qt::AlignCenter);
        cell->addWidget(value);
        cell->addWidget(name);
        cells->addLayout(cell, 1);
        stat_labels_[QString::fromUtf8(caption)] = value;
    }
    // This must come after the loop, because write_summary() skips any caption that is not yet in
    // stat_labels_.
    write_summary(summary);
    column->addWidget(figures);

    const Json activity = wiki::deep_get(report, {"activity"});
    if (activity.is_array() && !activity.empty()) {
        column->addWidget(
            styled_label(QStringLiteral("Activity"),
                         QStringLiteral("color: %1; font-size: 14px; font-weight: 600;").arg(theme::TEXT)));
        auto* chart = new MultiLineChart;
        chart->setObjectName(QStringLiteral("globalsChart"));
        chart->setMinimumHeight(160);
        chart->setFixedHeight(160);
        // Counts and PED values differ in scale, so they go to the left and right axes, the values
        // with a 6-3 dash pattern. The value series is left out unless any_value is set, and a
        // chart with no series gets no data.
        const wiki::ActivityPoints points = wiki::activity_points(activity);
        std::vector<ChartSeries> series;
        if (!points.counts.empty())
            series.push_back(ChartSeries{"Count", theme::ACCENT, points.counts, true, "left", {}});
        if (points.any_value)
            series.push_back(ChartSeries{"Value (PED)", theme::SUCCESS, points.values, true, "right", {6, 3}});
        if (!series.empty()) {
            chart->set_data(std::move(series));
            chart->set_smooth(true);
        }
        column->addWidget(chart);
    }

    // Both lists are kept as members because paging, sorting and refreshing cut new pages from
    // them. Turning anything else into an empty array lets the code below test them with empty()
    // alone.
    top_players_ = wiki::deep_get(report, {"top_players"});
    if (!top_players_.is_array()) top_players_ = Json::array();
    recent_list_ = wiki::deep_get(report, {"recent"});
    if (!recent_list_.is_array()) recent_list_ = Json::array();
    if (top_players_.empty() && recent_list_.empty()) return content;

    auto* tables = new QHBoxLayout;
    tables->setSpacing(12);
    QWidget* top_header = nullptr;
    if (!top_players_.empty()) {
        auto* side = new QVBoxLayout;
        side->setContentsMargins(0, 0, 0, 0);
        side->setSpacing(6);
        auto* header_row = new QHBoxLayout;
        header_row->setContentsMargins(0, 0, 0, 0);
        header_row->addWidget(
            styled_label(QStringLiteral("Top Players"),
                         QStringLiteral("color: %1; font-size: 13px; font-weight: 600;").arg(theme::TEXT)));
        header_row->addStretch(1);
        // Each pair holds the caption and the field to sort by. The key is copied into a
        // std::string for the click handler, which runs long after this loop has ended.
        for (const auto& [caption, key] :
             {std::pair{"Total", "value"}, std::pair{"Count", "count"}, std::pair{"Best", "best_value"}}) {
            auto* button = new QPushButton(QString::fromUtf8(caption));
            button->setCursor(Qt::PointingHandCursor);
            connect(button, &QPushButton::clicked, this, [this, key = std::string(key)] { sort_top_players(key); });
            header_row->addWidget(button);
            sort_buttons_[key] = button;
        }
        // The buttons get their style only here, once all of them are in sort_buttons_, so that
        // the one matching top_sort_ is highlighted.
        style_sort_buttons();
        top_header = transparent_box(header_row);
        side->addWidget(top_header);
        // The whole list is sorted before page 1 is cut from it; sorting just the page would give
        // the wrong top players.
        const std::vector<Json> sorted = top_sorted();
        top_pages_.table = globals_table(top_columns(), wiki::top_player_rows(wiki::page_of(sorted, 1, PAGE_SIZE)));
        side->addWidget(top_pages_.table);
        side->addWidget(build_pagination(top_pages_, sorted.size()));
        side->addStretch(1);
        tables->addWidget(transparent_box(side), 1, Qt::AlignTop);
    }
    if (!recent_list_.empty()) {
        auto* side = new QVBoxLayout;
        side->setContentsMargins(0, 0, 0, 0);
        side->setSpacing(6);
        auto* header_row = new QHBoxLayout;
        header_row->setContentsMargins(0, 0, 0, 0);
        header_row->addWidget(
            styled_label(QStringLiteral("Recent Globals"),
                         QStringLiteral("color: %1; font-size: 13px; font-weight: 600;").arg(theme::TEXT)));
        header_row->addStretch(1);
        QWidget* header = transparent_box(header_row);
        // Both tables start at the same height.
        if (top_header != nullptr) header->setFixedHeight(top_header->sizeHint().height());
        side->addWidget(header);
        const std::vector<Json> items = as_list(recent_list_);
        recent_pages_.table =
            globals_table(recent_columns(), wiki::recent_rows(wiki::page_of(items, 1, PAGE_SIZE), clock_()));
        side->addWidget(recent_pages_.table);
        side->addWidget(build_pagination(recent_pages_, items.size()));
        side->addStretch(1);
        tables->addWidget(transparent_box(side), 1, Qt::AlignTop);
    }
    column->addLayout(tables);
    return content;
}

// Fills in the page controls of one table and returns their box. With a single page the box stays
// empty and the pointers in pages stay null, which show_page() allows for.
QWidget* MobGlobalsPanel::build_pagination(Pages& pages, std::size_t items) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    QWidget* box = transparent_box(row);
    const int count = wiki::page_count(items, PAGE_SIZE);
    if (count <= 1) return box;
    row->addStretch(1);
    pages.previous = new QPushButton(QStringLiteral("\u2039"));
    pages.label = styled_label(QStringLiteral("1 / %1").arg(count),
                               QStringLiteral("color: %1; font-size: 11px;").arg(theme::TEXT_MUTED));
    pages.next = new QPushButton(QStringLiteral("\u203a"));
    // Which table the buttons turn is told by address, so pages must be the member itself and not
    // a copy. The handlers keep just this flag and look the member up again on each click.
    const bool top = &pages == &top_pages_;
    for (QPushButton* button : {pages.previous.data(), pages.next.data()}) {
        button->setStyleSheet(page_button_style());
        button->setCursor(Qt::PointingHandCursor);
    }
    // The table starts on page 1, so there is nothing before it. The next button can stay enabled,
    // as at least two pages exist here.
    pages.previous->setEnabled(false);
    connect(pages.previous, &QPushButton::clicked, this, [this, top] { turn_page(top, -1); });
    connect(pages.next, &QPushButton::clicked, this, [this, top] { turn_page(top, +1); });
    row->addWidget(pages.previous);
    row->addWidget(pages.label);
    row->addWidget(pages.next);
    row->addStretch(1);
    return box;
}

std::vector<Json> MobGlobalsPanel::top_sorted() const { return wiki::top_players_sorted(top_players_, top_sort_); }

void MobGlobalsPanel::style_sort_buttons() {
    for (const auto& [key, button] : sort_buttons_)
        if (button) button->setStyleSheet(sort_style(key == top_sort_));
}

// Redraws one table from its stored list at its current page, then updates the controls. It does
// nothing if the last build made no such table. The clock is read again for the recent rows, so
// their ages are brought up to date on each redraw.
void MobGlobalsPanel::show_page(bool top) {
    Pages& pages = top ? top_pages_ : recent_pages_;
    if (!pages.table) return;
    const std::vector<Json> items = top ? top_sorted() : as_list(recent_list_);
    const int count = wiki::page_count(items.size(), PAGE_SIZE);
    int& page = top ? top_page_ : recent_page_;
    // A page turn or a refreshed list can leave the page out of range: on page 3 of a list that
    // has shrunk to two pages, this gives page 2. The lower bound relies on count being at least
    // 1; a list behind an existing table is not empty, as a refresh replaces it only with a
    // non-empty one.
    page = std::clamp(page, 1, count);
    const std::vector<Json> shown = wiki::page_of(items, page, PAGE_SIZE);
    // If replacing the rows moves the keyboard focus, it is given back to the widget that had it,
    // so a refresh does not interrupt someone typing elsewhere in the window.
    QWidget* focused = QApplication::focusWidget();
    pages.table->setUpdatesEnabled(false);
    pages.table->set_data(top ? wiki::top_player_rows(shown) : wiki::recent_rows(shown, clock_()));
    pages.table->setUpdatesEnabled(true);
    if (focused != nullptr && focused != QApplication::focusWidget()) focused->setFocus();
    if (pages.label) pages.label->setText(QStringLiteral("%1 / %2").arg(page).arg(count));
    if (pages.previous) pages.previous->setEnabled(page > 1);
    if (pages.next) pages.next->setEnabled(page < count);
}

// The step is added unchecked, because show_page() brings the page back into range.
void MobGlobalsPanel::turn_page(bool top, int step) {
    (top ? top_page_ : recent_page_) += step;
    show_page(top);
}

// Choosing the active sort again changes nothing and keeps the page. A new sort goes back to page
// 1, and top_sort_ must be set before the two calls that read it.
void MobGlobalsPanel::sort_top_players(const std::string& key) {
    if (key == top_sort_) return;
    top_sort_ = key;
    top_page_ = 1;
    style_sort_buttons();
    show_page(true);
}

// Setting period_ first makes replies still on their way for another period stale. The timer is
// stopped so that no refresh runs beside the full load, and on_globals_loaded() starts it again if
// there are globals.
void MobGlobalsPanel::change_period(const std::string& period) {
    period_ = period;
    stop_refresh();
    for (const auto& [name, button] : period_buttons_)
        if (button) button->setStyleSheet(period_style(name.toStdString() == period_));
    // Choosing several periods in quick succession puts the section into its loading state once,
    // though each choice starts its own request.
    if (!loading_shown_) {
        section_->set_loading();
        loading_shown_ = true;
    }
    fetch();
}

// Writes the figures into the existing labels, both for a new build and for a refresh. A caption
// without a label is passed over.
void MobGlobalsPanel::write_summary(const Json& summary) {
    const auto set = [this](const char* caption, const std::string& text) {
        if (QLabel* label = stat_label(QString::fromUtf8(caption))) label->setText(QString::fromStdString(text));
    };
    // A null member counts as 0, so a summary without avg_value still shows an amount under "Avg".
    auto member = [&summary](const char* key) {
        const Json value = wiki::deep_get(summary, {key});
        return value.is_null() ? Json(0) : value;
    };
    set("Globals", wiki::count_text(member("total_count"), false));
    set("Total", wiki::format_ped(member("total_value")) + " PED");
    set("Avg", wiki::format_ped(member("avg_value")) + " PED");
    set("Highest", wiki::format_ped(member("max_value")) + " PED");
    set("HoF", wiki::count_text(member("hof_count"), false));
    set("ATH", wiki::count_text(member("ath_count"), false));
}

// The timer is created and connected once, then reused; connecting it on each call would make one
// timeout run refresh() several times. Restarting it gives a full interval after every full load.
void MobGlobalsPanel::start_refresh() {
    if (refresh_timer_ == nullptr) {
        refresh_timer_ = new QTimer(this);
        connect(refresh_timer_, &QTimer::timeout, this, &MobGlobalsPanel::refresh);
    }
    refresh_timer_->stop();
    refresh_timer_->start(static_cast<int>(refresh_interval_.count()));
}

void MobGlobalsPanel::stop_refresh() {
    if (refresh_timer_ != nullptr) refresh_timer_->stop();
}

// Asks for the current period again without showing the loading state, so the old figures stay
// readable until the reply arrives. As in fetch(), the work lambda uses copies only.
void MobGlobalsPanel::refresh() {
    if (data_client_ == nullptr || mob_name_.empty()) return;
    DataClient* client = data_client_;
    run_gui_job<JsonPtr>(
        WorkKind::Service, "wiki-mob-globals-refresh", this,
        [client, name = mob_name_, period = period_] { return client->get_mob_globals(name, period, true); },
        [this, period = period_](JsonPtr report) { on_globals_refreshed(period, report ? *report : Json::object()); },
        workers_);
}

// Updates what is on screen and keeps the user's sort and, where it still exists, the page. The
// chart is not redrawn; it changes with the next full load.
void MobGlobalsPanel::on_globals_refreshed(const std::string& period, const Json& report) {
    if (period != period_) return;
    const Json summary = wiki::deep_get(report, {"summary"});
    // A failed refresh arrives as an empty object and ends here, leaving the last good figures in
    // place and the timer running for another try.
    if (!summary.is_object() || summary.empty()) return;
    ++reports_applied_;
    write_summary(summary);
    const Json count = wiki::deep_get(summary, {"total_count"});
    if (count.is_number() && count.get<double>() != 0)
        section_->set_subtitle(QString::fromStdString(wiki::count_text(count, false)) + QStringLiteral(" globals"));
    // A missing or empty list leaves the rows shown as they are, here and for the top players
    // below. The new list must be stored before show_page(), which reads it from the member.
    if (const Json recent = wiki::deep_get(report, {"recent"}); recent.is_array() && !recent.empty()) {
        recent_list_ = recent;
        show_page(false);
    }
    if (const Json top = wiki::deep_get(report, {"top_players"}); top.is_array() && !top.empty()) {
        top_players_ = top;
        show_page(true);
    }
}

}  // namespace quillane
