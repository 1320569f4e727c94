/*
 * Shows a mob's globals for a chosen period: summary figures, recent entries and top players. The
 * constructor asks for a report on a worker, and on_report builds the fixed widgets at the first
 * answer and then fills them. Choosing a period sends a new request and refills the same widgets,
 * while choosing a sort only reorders the report kept in last_report_. request_ numbers the
 * requests so that a late answer can't overwrite a newer choice, and built_ tells whether the
 * fixed widgets exist, which filling needs.
 */
#include "ui/detail/globals_tab.h"

#include <chrono>
#include <exception>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "api/data_client.h"
#include "core/logging.h"
#include "data/detail_entity_tabs.h"
#include "data/mob_globals.h"
#include "data/wiki_values.h"
#include "gui_base/gui_job.h"
#include "ui/detail/card_blocks.h"
#include "ui/detail/card_builders.h"
#include "ui/detail/elided_label.h"

namespace quillane::card {

namespace {

QString glob_q(const std::string& text) { return QString::fromStdString(text); }

// A row's labels are made in their row: a label with a style sheet is styled again each time it
// changes parent, and a period's answer makes some forty of them.
QLabel* glob_label(const QString& text, const QString& style, QWidget* parent = nullptr) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    // The caller's style comes after the defaults and so wins where both set a property: the
    // badge's own background and its padding of 0px 3px replace the transparent background and 0px
    // given here.
    label->setStyleSheet("background: transparent; padding: 0px; " + style);
    return label;
}

// Setting a widget's style sheet restyles it even when the sheet is the one it has.
void set_glob_sheet(QWidget* widget, const QString& sheet) {
    if (widget->styleSheet() != sheet) widget->setStyleSheet(sheet);
}

// Both states have a border of 1px, the same font size and the same padding, so a button keeps its
// size when it is selected and its neighbours don't move.
QString glob_button_style(bool selected, const char* padding) {
    if (selected)
        return QString(
                   "QPushButton { background: %1; color: #fff; border: 1px solid %1; border-radius: 2px; "
                   "font-size: 10px; padding: %2; } QPushButton:hover { color: #fff; border-color: %1; }")
            .arg(ACCENT, padding);
    return QString(
               "QPushButton { background: transparent; color: %1; border: 1px solid %2; border-radius: 2px; "
               "font-size: 10px; padding: %3; } QPushButton:hover { color: %4; border-color: %5; }")
        .arg(TEXT_DIM, BORDER, padding, TEXT_COLOR, ACCENT);
}

// Seconds since the system clock's epoch, with the fraction kept.
double glob_now() { return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(); }

const Logger& glob_log() {
    static const Logger& log = get_logger("DetailOverlay");
    return log;
}

}  // namespace

// Leaves only the loading text in place; the buttons and figures wait for the first report.
// Without a data client no job is started and that text stays until apply_report brings a report.
GlobalsTab::GlobalsTab(const CardContext& context, QWidget* parent)
    : QWidget(parent), data_(context.services != nullptr ? context.services->data_client : nullptr), layout_(nullptr) {
    const Json name = wiki::deep_get(context.full_item(), {"Name"});
    // A missing or non-string name becomes empty here, because get<std::string>() would throw on
    // another type.
    mob_ = name.is_string() ? name.get<std::string>() : std::string();
    setAttribute(Qt::WA_TranslucentBackground);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(6, 4, 6, 4);
    layout_->setSpacing(1);
    loading_ = glob_label("Loading globals...", QString("color: %1; font-size: 11px;").arg(TEXT_DIM));
    loading_->setAlignment(Qt::AlignCenter);
    layout_->addWidget(loading_);
    // Counted before the check for a client, so apply_report has a current number to pass in
    // either case.
    const std::uint64_t request = ++request_;
    if (data_ == nullptr) return;
    DataClient* client = data_;
    const std::string mob = mob_;
    // The job captures the client pointer and a copy of the mob name, not the widget, so the
    // worker never reads the tab's members. The second function changes widgets and must therefore
    // run on the GUI thread. The period is fixed at "30d" here, so period_ has to start with the
    // same value for the right button to be highlighted.
    run_gui_job<Json>(
        WorkKind::Service, "overlay-mob-globals", this,
        [client, mob] {
            // A null report is turned into an empty object, so on_report still runs and the
            // loading text is removed.
            JsonPtr report = client->get_mob_globals(mob, "30d");
            return report ? *report : Json::object();
        },
        [this, request](Json report) { on_report(request, std::move(report), true); }, card_workers());
}

void GlobalsTab::on_report(std::uint64_t request, Json report, bool first) {
    if (request != request_) return;  // a newer period was asked for since
    // Both conditions matter. If apply_report fills the tab while the first request is still
    // running, the number still matches when its answer comes, but built_ is already true; that
    // answer then only refills, and no second set of buttons is made.
    if (first && !built_) {
        clear_layout(layout_);
        // clear_layout takes the loading label away, so the pointer to it must not be used again.
        loading_ = nullptr;
        try {
            build_skeleton();
            fill(report);
        } catch (const std::exception& error) {
            glob_log().error("Failed to populate globals overlay: {}", error.what());
            layout_->addWidget(
                glob_label("Error loading globals", QString("color: %1; font-size: 12px;").arg(TEXT_DIM)));
        }
        return;
    }
    try {
        fill(report);
    } catch (const std::exception& error) {
        glob_log().error("Failed to update globals overlay: {}", error.what());
        // message_ is still null if an exception ended build_skeleton before it was made.
        if (message_ != nullptr) {
            message_->setText("Error loading globals");
            message_->show();
        }
    }
}

// Passes the current request number, so a report handed in directly is not dropped as old, and
// builds the fixed widgets first if they don't exist yet.
void GlobalsTab::apply_report(const Json& report) { on_report(request_, report, !built_); }

// Makes the parts that stay for the tab's lifetime. The two row layouts are put in their places
// while still empty, so later fills swap only the rows and the order of the sections never
// changes. The message, the recent title and the top header start hidden until there is something
// to show.
void GlobalsTab::build_skeleton() {
    auto* periods = new QHBoxLayout;
    periods->setSpacing(3);
    for (const char* period : GLOBALS_PERIODS) {
        auto* button = new QPushButton(period);
        button->setObjectName("globalsPeriod");
        button->setCursor(Qt::PointingHandCursor);
        // The lambda holds the pointer, not a copy of the text, so the strings of GLOBALS_PERIODS
        // have to outlive the buttons.
        connect(button, &QPushButton::clicked, this, [this, period] { select_period(period); });
        period_buttons_[period] = button;
        periods->addWidget(button);
    }
    periods->addStretch(1);
    layout_->addLayout(periods);
    update_period_styles();

    auto* cards = new QHBoxLayout;
    cards->setContentsMargins(0, 8, 0, 0);
    cards->setSpacing(4);
    // The keys serve three purposes: they name the fields read from the report's summary, index
    // stat_values_ and end the labels' object names, as in globalsValue_total_count. Changing one
    // here affects the lookup in fill as well.
    const std::pair<const char*, const char*> stats[] = {
        {"total_count", "Globals"}, {"total_value", "Total"}, {"max_value", "Highest"}, {"hof_count", "HoF"}};
    for (const auto& [key, caption] : stats) {
        auto* card = new QWidget;
        card->setObjectName("globalsStat");
        card->setAttribute(Qt::WA_StyledBackground);
        card->setStyleSheet("#globalsStat { background: rgba(30, 30, 50, 80); border-radius: 3px; }");
        auto* column = new QVBoxLayout(card);
        column->setContentsMargins(6, 4, 6, 4);
        column->setSpacing(1);
        QLabel* value = glob_label("-", QString("color: %1; font-size: 12px; font-weight: 700;").arg(TEXT_BRIGHT));
        value->setObjectName(QString("globalsValue_%1").arg(key));
        value->setAlignment(Qt::AlignCenter);
        QLabel* label =
            glob_label(QString(caption).toUpper(),
                       QString("color: %1; font-size: 9px; font-weight: 600; letter-spacing: 0.2px;").arg(TEXT_DIM));
        label->setAlignment(Qt::AlignCenter);
        column->addWidget(value);
        column->addWidget(label);
        stat_values_[key] = value;
        cards->addWidget(card, 1);
    }
    layout_->addLayout(cards);

    message_ = glob_label("", QString("color: %1; font-size: 12px;").arg(TEXT_DIM));
    message_->setObjectName("globalsMessage");
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    message_->hide();
    layout_->addWidget(message_);

    const QString title_style =
        QString("color: %1; font-size: 10px; font-weight: 600; letter-spacing: 0.3px;").arg(TEXT_DIM);
    recent_title_ = glob_label("RECENT", title_style);
    recent_title_->setObjectName("globalsRecentTitle");
    recent_title_->setContentsMargins(0, 8, 0, 0);
    recent_title_->hide();
    layout_->addWidget(recent_title_);
    recent_rows_ = new QVBoxLayout;
    recent_rows_->setContentsMargins(0, 0, 0, 0);
    recent_rows_->setSpacing(0);
    layout_->addLayout(recent_rows_);

    top_header_ = new QWidget;
    top_header_->setObjectName("globalsTopHeader");
    top_header_->setAttribute(Qt::WA_TranslucentBackground);
    auto* header = new QHBoxLayout(top_header_);
    header->setContentsMargins(0, 8, 0, 0);
    header->setSpacing(6);
    header->addWidget(glob_label("TOP PLAYERS", title_style));
    header->addStretch(1);
    const std::pair<const char*, const char*> sorts[] = {
        {"value", "Total"}, {"count", "Count"}, {"best_value", "Best"}};
    for (const auto& [key, label] : sorts) {
        auto* button = new QPushButton(label);
        button->setObjectName("globalsSort");
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QPushButton::clicked, this, [this, key = std::string(key)] { select_sort(key); });
        sort_buttons_[key] = button;
        header->addWidget(button);
    }
    top_header_->hide();
    update_sort_styles();
    layout_->addWidget(top_header_);
    top_rows_ = new QVBoxLayout;
    top_rows_->setContentsMargins(0, 0, 0, 0);
    top_rows_->setSpacing(0);
    layout_->addLayout(top_rows_);
    layout_->addStretch(1);
    // Set last, so an exception on the way leaves it false and the fixed widgets count as not
    // built.
    built_ = true;
}

void GlobalsTab::fill(const Json& report) {
    // Stored before anything is drawn, because fill_top_players reads the kept report rather than
    // a parameter.
    last_report_ = report;
    const bool has_data = wiki::globals_have_data(report);
    const Json summary = wiki::deep_get(report, {"summary"});
    for (const auto& [key, label] : stat_values_) {
        if (!has_data) {
            label->setText("-");
            continue;
        }
        // A figure the summary lacks counts as 0. Without data the labels show "-" instead, which
        // keeps "nothing known" apart from a real zero.
        const Json value = wiki::deep_get(summary, {key}, Json(0));
        // The two counts are formatted as plain numbers, the other two figures as PED amounts.
        const bool count = key == "total_count" || key == "hof_count";
        label->setText(glob_q(count ? wiki::count_text(value, false) : overlay_format_ped(value)));
    }
    message_->setText(glob_q(wiki::globals_message(report)));
    message_->setVisible(!has_data);
    fill_recent(report, has_data);
    const Json players = wiki::deep_get(report, {"top_players"});
    top_header_->setVisible(has_data && players.is_array() && !players.empty());
    fill_top_players();
}

// Replaces the rows of the last report. Without data, or when "recent" is not an array, the old
// rows still go and the title is hidden.
void GlobalsTab::fill_recent(const Json& report, bool has_data) {
    clear_layout(recent_rows_);
    std::vector<Json> recent;
    if (const Json list = wiki::deep_get(report, {"recent"}); has_data && list.is_array())
        for (const Json& entry : list) {
            // Keeps the first eight in the report's own order: of 25 entries, numbers 9 to 25 are
            // not shown.
            if (recent.size() == 8) break;
            recent.push_back(entry);
        }
    recent_title_->setVisible(!recent.empty());
    for (const Json& row : wiki::recent_rows(recent, glob_now())) {
        // The nested layout reports the widget that the tab's layout sits on, which is the row's
        // final parent. Made there at once, the row doesn't change parent when it is added to the
        // layout.
        auto* line = new QWidget(recent_rows_->parentWidget());
        line->setObjectName("globalsRecentRow");
        line->setAttribute(Qt::WA_TranslucentBackground);
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(0, 1, 0, 1);
        h->setSpacing(4);
        auto* player = new ElidedLabel(glob_q(row.value("player", "?")), line);
        player->setObjectName("globalsPlayer");
        player->setStyleSheet(QString("color: %1; font-size: 12px; background: transparent;").arg(TEXT_COLOR));
        // The name alone has a stretch factor and may shrink to nothing, so a long name is cut
        // with an ellipsis while the badge, amount and time keep their room.
        h->addWidget(player, 1);
        const std::string badge = row.value("badge", "");
        if (!badge.empty()) {
            // "ATH" is drawn in red; any other non-empty badge gets the yellow.
            const bool ath = badge == "ATH";
            QLabel* mark = glob_label(
                glob_q(badge),
                QString("color: %1; background: %2; border-radius: 2px; "
                        "padding: 0px 3px; font-size: 9px; font-weight: 700;")
                    .arg(ath ? "#ef4444" : "#eab308", ath ? "rgba(239, 68, 68, 0.2)" : "rgba(234, 179, 8, 0.15)"),
                line);
            mark->setObjectName("globalsBadge");
            h->addWidget(mark);
        }
        // Null is tested as well as absence, because a default given to value() replaces only a
        // missing key and would let a stored null through.
        const Json value = row.contains("value") && !row["value"].is_null() ? row["value"] : Json(0);
        h->addWidget(glob_label(glob_q(overlay_format_ped(value) + " PED"),
                                QString("color: %1; font-size: 12px; font-weight: 600;").arg(TEXT_COLOR), line));
        h->addWidget(
            glob_label(glob_q(row.value("time", "")), QString("color: %1; font-size: 10px;").arg(TEXT_DIM), line));
        recent_rows_->addWidget(line);
    }
}

// Also called by itself after a change of sort, so it clears the old rows first and takes the
// players from last_report_. A missing or empty list leaves the section without rows.
void GlobalsTab::fill_top_players() {
    clear_layout(top_rows_);
    const Json players = wiki::deep_get(last_report_, {"top_players"});
    if (!players.is_array() || players.empty()) return;
    update_sort_styles();
    std::vector<Json> sorted = wiki::top_players_sorted(players, sort_key_);
    // Cut after sorting, not before: with 25 players, a change from total to count can bring in
    // someone who was outside the first ten. Cutting first would only reorder the same ten.
    if (sorted.size() > 10) sorted.resize(10);
    int rank = 0;
    for (const Json& row : wiki::top_player_rows(sorted)) {
        auto* line = new QWidget(top_rows_->parentWidget());
        line->setObjectName("globalsTopRow");
        line->setAttribute(Qt::WA_TranslucentBackground);
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(0, 1, 0, 1);
        h->setSpacing(4);
        QLabel* place =
            glob_label(QString("#%1").arg(++rank), QString("color: %1; font-size: 11px;").arg(TEXT_DIM), line);
        place->setFixedWidth(20);
        h->addWidget(place);
        auto* player = new ElidedLabel(glob_q(row.value("player", "?")), line);
        player->setObjectName("globalsPlayer");
        player->setStyleSheet(QString("color: %1; font-size: 12px; background: transparent;").arg(TEXT_COLOR));
        h->addWidget(player, 1);
        QLabel* count = glob_label(glob_q(wiki::count_text(row.value("count", Json(0)), false)),
                                   QString("color: %1; font-size: 11px;").arg(TEXT_DIM), line);
        count->setObjectName("globalsCount");
        h->addWidget(count);
        const Json value = row.contains("value") && !row["value"].is_null() ? row["value"] : Json(0);
        QLabel* total = glob_label(glob_q(overlay_format_ped(value) + " PED"),
                                   QString("color: %1; font-size: 12px; font-weight: 600;").arg(TEXT_COLOR), line);
        total->setObjectName("globalsTotal");
        h->addWidget(total);
        top_rows_->addWidget(line);
    }
}

// Goes through all buttons, but set_glob_sheet skips those whose sheet is unchanged, so moving the
// selection restyles only the old and the new one.
void GlobalsTab::update_period_styles() {
    for (const auto& [period, button] : period_buttons_)
        set_glob_sheet(button, glob_button_style(period == period_, "2px 8px"));
}

void GlobalsTab::update_sort_styles() {
    for (const auto& [key, button] : sort_buttons_)
        set_glob_sheet(button, glob_button_style(key == sort_key_, "1px 6px"));
}

// Empties the tab before the answer arrives, so that figures of the old period never stand under
// the newly highlighted button. Choosing the period already shown fetches it again.
void GlobalsTab::select_period(const std::string& period) {
    period_ = period;
    // Raising the number makes earlier requests stale: if number 4 is still running, this one
    // becomes 5 and on_report drops the answer to 4, whichever arrives first.
    const std::uint64_t request = ++request_;
    update_period_styles();
    for (const auto& [key, label] : stat_values_) label->setText("-");
    message_->setText("Loading\u2026");
    message_->show();
    recent_title_->hide();
    // Hides the sort buttons too. last_report_ still holds the old period until the answer comes,
    // and a click on a sort would bring its players back.
    top_header_->hide();
    clear_layout(recent_rows_);
    clear_layout(top_rows_);
    if (data_ == nullptr) return;
    DataClient* client = data_;
    const std::string mob = mob_;
    run_gui_job<Json>(
        WorkKind::Service, "overlay-mob-globals-refetch", this,
        [client, mob, period] {
            JsonPtr report = client->get_mob_globals(mob, period);
            return report ? *report : Json::object();
        },
        [this, request](Json report) { on_report(request, std::move(report), false); }, card_workers());
}

// Needs no request, since the kept report has the players for each sort.
void GlobalsTab::select_sort(const std::string& key) {
    sort_key_ = key;
    fill_top_players();
}

// A missing, non-string or empty name gives a plain label instead of the tab, so no request goes
// out for a mob without a name.
QWidget* build_globals_tab_content(const CardContext& context) {
    const Json name = wiki::deep_get(context.full_item(), {"Name"});
    if (!name.is_string() || name.get<std::string>().empty()) return make_centered_label("No mob name");
    return new GlobalsTab(context);
}

}  // namespace quillane::card
