#include "ui/dashboard/dashboard_tickers.h"

#include <algorithm>
#include <utility>

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>

#include "api/data_client.h"
#include "api/quillane_client.h"
#include "core/config.h"
#include "core/iso_time.h"
#include "core/logging.h"
#include "gui_base/icons.h"
#include "gui_base/theme.h"
#include "ingestion/ingestion_events.h"
#include "ui/dashboard/article_html.h"
#include "ui/dashboard/dashboard_feed.h"
#include "ui/shell/app_signals.h"

namespace quillane {
namespace {

constexpr std::chrono::milliseconds TICKER_LOAD_WAIT{2000};

const Logger& dashboard_tickers_log() {
    static const Logger& logger = get_logger("Dashboard");
    return logger;
}
constexpr int COPIED_TIP_MS = 1500;

QString ticker_button_style() {
    return QStringLiteral(
               "QPushButton { background: transparent; border: none; padding: 0; }"
               "QPushButton:hover { background: %1; border-radius: 3px; }")
        .arg(theme::HOVER);
}

QPushButton* ticker_header_button(std::string_view icon, const QString& tip) {
    auto* button = new QPushButton();
    button->setFixedSize(20, 20);
    button->setIcon(svg_icon(icon, theme::TEXT_MUTED, 14));
    button->setIconSize(QSize(14, 14));
    button->setToolTip(tip);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(ticker_button_style());
    return button;
}

std::int64_t ticker_unix_seconds(std::chrono::system_clock::time_point when) {
    return std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
}

// Items of a feed reply sorted by their timestamp text, oldest first.
std::vector<Json> oldest_first(const Json& items) {
    std::vector<Json> sorted;
    if (!items.is_array()) return sorted;
    sorted.assign(items.begin(), items.end());
    const auto stamp = [](const Json& item) {
        const auto found = item.is_object() ? item.find("timestamp") : item.end();
        return item.is_object() && found != item.end() && found->is_string() ? found->get<std::string>()
                                                                             : std::string();
    };
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&stamp](const Json& a, const Json& b) { return stamp(a) < stamp(b); });
    return sorted;
}

// Rows of a batch appended in one turn of the event loop: each costs a layout of its own.
constexpr std::size_t ROWS_PER_TURN = 2;
// A global of the chat log that follows the last one drawn at once within this long joins the rows
// drawn a few per turn.
constexpr qint64 BACK_TO_BACK_MS = 2;

void append_ticker_row(QTextEdit* view, const QString& html) {
    view->setUpdatesEnabled(false);
    view->append(html);
    view->setUpdatesEnabled(true);
}

// The view's oldest rows go, the rest stay as they are: every globals row is a table of its
// own (a frame of the document's root), every trade row a paragraph.
void drop_oldest_global_rows(QTextEdit* view, std::size_t count) {
    if (count == 0) return;
    const QList<QTextFrame*> frames = view->document()->rootFrame()->childFrames();
    if (frames.isEmpty()) return;
    QTextFrame* last = frames[static_cast<qsizetype>(std::min<std::size_t>(count, frames.size()) - 1)];
    QTextCursor cursor(view->document());
    cursor.setPosition(0);
    cursor.setPosition(last->lastPosition() + 1, QTextCursor::KeepAnchor);
    view->setUpdatesEnabled(false);
    cursor.removeSelectedText();
    view->setUpdatesEnabled(true);
}

// Appends the rows, each a paragraph, and drops the oldest beyond the limit, in one edit of the
// document: the view lays out once however many rows came, and stays at the bottom if it was there.
void append_trade_rows(QTextEdit* view, const std::deque<QString>& rows, std::size_t drop) {
    QScrollBar* bar = view->verticalScrollBar();
    const bool at_bottom = bar->value() == bar->maximum();
    QTextDocument* document = view->document();
    QTextCursor cursor(document);
    view->setUpdatesEnabled(false);
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    for (const QString& row : rows) {
        if (!document->isEmpty()) cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
        cursor.insertHtml(row);
    }
    if (drop > 0) {
        cursor.setPosition(0);
        cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, static_cast<int>(drop));
        cursor.removeSelectedText();
    }
    cursor.endEditBlock();
    view->setUpdatesEnabled(true);
    if (at_bottom) bar->setValue(bar->maximum());
}

void replace_ticker_rows(QTextEdit* view, const QString& html) {
    view->setUpdatesEnabled(false);
    view->setHtml(html);
    view->moveCursor(QTextCursor::End);
    view->setUpdatesEnabled(true);
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
}

}  // namespace

DashboardTickers::DashboardTickers(AppSignals& app_signals, SharedConfig& config, QuillaneClient* quillane_client,
                                   DataClient* data_client, Clock clock, QWidget* parent)
    : QWidget(parent),
      app_signals_(app_signals),
      config_(config),
      quillane_client_(quillane_client),
      data_client_(data_client),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); })) {
    globals_view_ = new QTextEdit();
    globals_view_->setReadOnly(true);
    // Nothing here is undone; an undo history would keep every appended and dropped row.
    globals_view_->document()->setUndoRedoEnabled(false);
    globals_view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    globals_view_->setObjectName(QStringLiteral("dashboardGlobals"));
    trade_view_ = new QTextBrowser();
    trade_view_->setOpenLinks(false);
    trade_view_->setOpenExternalLinks(false);
    trade_view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    trade_view_->setObjectName(QStringLiteral("dashboardTrade"));
    // Until the first line comes, each says where its lines come from and what to check.
    globals_view_->setPlaceholderText(TICKER_NO_GLOBALS_TEXT);
    trade_view_->setPlaceholderText(TICKER_NO_TRADE_TEXT);
    connect(trade_view_, &QTextBrowser::anchorClicked, this, &DashboardTickers::on_trade_link);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(make_box(QStringLiteral("Globals"), globals_view_), 1);
    row->addWidget(make_box(QStringLiteral("Trade"), trade_view_), 1);

    batch_timer_.setSingleShot(true);
    batch_timer_.setInterval(GLOBAL_INGEST_BATCH_WINDOW_MS);
    connect(&batch_timer_, &QTimer::timeout, this, &DashboardTickers::flush_ingested);
    append_timer_.setSingleShot(true);
    append_timer_.setInterval(0);
    connect(&append_timer_, &QTimer::timeout, this, [this] {
        if (!rows_to_append_.empty()) append_waiting_rows();
    });
    trade_timer_.setSingleShot(true);
    trade_timer_.setInterval(0);
    connect(&trade_timer_, &QTimer::timeout, this, &DashboardTickers::append_waiting_trades);
    resize_timer_.setSingleShot(true);
    resize_timer_.setInterval(TICKER_RESIZE_QUIET_MS);
    connect(&resize_timer_, &QTimer::timeout, this, &DashboardTickers::rebuild_globals);

    connect(&app_signals_, &AppSignals::catchup_complete, this, [this](const Payload&) { live_ = true; });
    connect(&app_signals_, &AppSignals::global_event, this, [this](const Payload& payload) {
        if (const auto* global = payload.get<GlobalEvent>()) on_live_global(*global);
    });
    connect(&app_signals_, &AppSignals::ingested_global, this, [this](const Payload& payload) {
        if (const auto* global = payload.get<IngestedGlobal>()) on_ingested_global(global->item);
    });
    connect(&app_signals_, &AppSignals::trade_chat, this, [this](const Payload& payload) {
        if (const auto* line = payload.get<TradeChatMessage>()) on_trade_chat(*line);
    });
    connect(&app_signals_, &AppSignals::config_changed, this, [this](const Payload&) { rebuild_globals(); });
}

DashboardTickers::~DashboardTickers() = default;

QWidget* DashboardTickers::make_box(const QString& title, QWidget* view) {
    auto* box = new QWidget();
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* header = new QHBoxLayout();
    header->setContentsMargins(4, 0, 0, 0);
    header->setSpacing(2);
    auto* label = new QLabel(title);
    label->setStyleSheet(QStringLiteral("font-weight: bold; color: %1;").arg(theme::TEXT));
    header->addWidget(label);
    header->addStretch(1);
    QPushButton* gear = ticker_header_button(icons::SETTINGS, QStringLiteral("Dashboard settings"));
    QPushButton* bell = ticker_header_button(icons::BELL, QStringLiteral("Notification settings"));
    connect(gear, &QPushButton::clicked, this, &DashboardTickers::open_settings);
    connect(bell, &QPushButton::clicked, this, &DashboardTickers::open_notifications);
    header->addWidget(gear);
    header->addWidget(bell);
    column->addLayout(header);
    column->addWidget(view, 1);
    return box;
}

std::string DashboardTickers::web_base() const {
    std::string base = config_.get(&AppConfig::quillane_base_url);
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

ElideText DashboardTickers::elide() const {
    return [metrics = QFontMetrics(globals_view_->document()->defaultFont())](const std::string& text, int width) {
        return metrics.elidedText(QString::fromStdString(text), Qt::ElideRight, width).toStdString();
    };
}

void DashboardTickers::start_loads() {
    if (data_client_ != nullptr) {
        items_fetch_.post_if_idle("dash-items", [this, client = data_client_](std::stop_token stop) {
            ItemLookup lookup;
            try {
                const JsonPtr items = client->get_items();
                if (items && items->is_array()) {
                    for (const Json& item : *items) {
                        if (!item.is_object()) continue;
                        const auto name = item.find("Name");
                        const auto type = item.find("Type");
                        if (name == item.end() || type == item.end() || !name->is_string() || !type->is_string())
                            continue;
                        lookup.emplace(name->get<std::string>(), type->get<std::string>());
                    }
                }
            } catch (const std::exception& error) {
                dashboard_tickers_log().warning("Dashboard item list failed: {}", error.what());
            }
            if (stop.stop_requested()) return;
            QMetaObject::invokeMethod(
                this,
                [this, lookup = std::move(lookup)]() mutable {
                    item_lookup_ = std::move(lookup);
                    emit items_loaded();
                },
                Qt::QueuedConnection);
        });
    }
    if (quillane_client_ != nullptr) {
        const std::string since = format_utc_stamp(clock_() - TICKER_HISTORY_MINUTES);
        history_fetch_.post_if_idle("dash-history", [this, client = quillane_client_, since](std::stop_token stop) {
            Json globals = Json::array();
            Json trades = Json::array();
            try {
                if (const auto reply = client->get_globals(since, static_cast<std::int64_t>(MAX_TICKER_LINES));
                    reply && reply->is_object() && reply->contains("globals"))
                    globals = (*reply)["globals"];
                if (client->is_authenticated()) {
                    if (const auto reply =
                            client->get_ingested_trades(since, static_cast<std::int64_t>(MAX_TICKER_LINES));
                        reply && reply->is_object() && reply->contains("trades"))
                        trades = (*reply)["trades"];
                }
            } catch (const std::exception& error) {
                dashboard_tickers_log().warning("Dashboard ticker history failed: {}", error.what());
            }
            if (stop.stop_requested()) return;
            QMetaObject::invokeMethod(
                this, [this, globals = std::move(globals), trades = std::move(trades)] { on_history(globals, trades); },
                Qt::QueuedConnection);
        });
    }
}

void DashboardTickers::cleanup() {
    batch_timer_.stop();
    append_timer_.stop();
    trade_timer_.stop();
    trades_to_append_.clear();
    rows_to_append_.clear();
    resize_timer_.stop();
    for (JobGroup* fetch : {&history_fetch_, &items_fetch_}) {
        if (!fetch->busy()) continue;
        fetch->cancel();
        fetch->wait_for(TICKER_LOAD_WAIT);
    }
}

void DashboardTickers::on_history(const Json& globals, const Json& trades) {
    bool any = false;
    for (const Json& item : oldest_first(globals)) {
        const auto global = feed_global(item, false);
        if (global && accept_global(global->event, false)) any = true;
    }
    if (any) rebuild_globals();
    for (const Json& item : oldest_first(trades)) queue_trade(feed_trade(item));
    append_waiting_trades();
    emit history_loaded();
}

bool DashboardTickers::accept_global(const GlobalEvent& global, bool render) {
    const GlobalFingerprint fingerprint =
        GlobalFingerprint::of(to_text(global.global_type), global.player_name, global.target_name, global.value);
    if (global_fingerprints_.contains(fingerprint)) return false;
    global_fingerprints_.record(fingerprint);
    global_events_.push_back(global);
    while (global_events_.size() > MAX_TICKER_LINES) global_events_.pop_front();
    if (!render) return true;
    // Behind the rows of a batch still waiting, so the view keeps the order of arrival.
    if (rows_to_append_.empty()) render_global(global);
    else rows_to_append_.push_back(global);
    return true;
}

void DashboardTickers::on_live_global(const GlobalEvent& global) {
    // A burst of the chat log's globals (a pass over many lines) arrives in one turn of the event
    // loop: after the first, its rows go in a few per turn, as a received batch does.
    const bool back_to_back = live_rendered_.isValid() && live_rendered_.elapsed() < BACK_TO_BACK_MS;
    if (rows_to_append_.empty() && !back_to_back) {
        if (accept_global(global, true)) live_rendered_.start();
        return;
    }
    if (!accept_global(global, false)) return;
    rows_to_append_.push_back(global);
    while (rows_to_append_.size() > MAX_TICKER_LINES) rows_to_append_.pop_front();
    if (!append_timer_.isActive()) append_timer_.start();
}

void DashboardTickers::on_ingested_global(const Json& item) {
    const auto global = feed_global(item, true);
    if (!global) return;
    const auto age = std::chrono::seconds(ticker_unix_seconds(clock_()) - global->unix_time);
    if (age > GLOBAL_INGEST_MAX_AGE) return;
    pending_ingested_.push_back(global->event);
    if (!batch_timer_.isActive()) batch_timer_.start();
}

void DashboardTickers::flush_ingested() {
    std::vector<GlobalEvent> batch = std::move(pending_ingested_);
    pending_ingested_.clear();
    if (batch.size() == 1) {
        accept_global(batch.front(), true);
        return;
    }
    // A burst is appended row by row, a few per turn, the oldest rows dropped as it goes: the
    // rows already shown stay, and the window answers between the turns.
    const bool idle = rows_to_append_.empty();
    for (const GlobalEvent& global : batch)
        if (accept_global(global, false)) rows_to_append_.push_back(global);
    while (rows_to_append_.size() > MAX_TICKER_LINES) rows_to_append_.pop_front();
    if (idle && !rows_to_append_.empty()) append_waiting_rows();
}

void DashboardTickers::append_waiting_rows() {
    for (std::size_t i = 0; i < ROWS_PER_TURN && !rows_to_append_.empty(); ++i) {
        // Taken off first: a full redraw on the way draws the waiting rows too and empties them.
        const GlobalEvent global = std::move(rows_to_append_.front());
        rows_to_append_.pop_front();
        render_global(global);
    }
    // A timer, not a posted call: the event loop handles input and paints between the turns.
    if (!rows_to_append_.empty()) append_timer_.start();
}

void DashboardTickers::render_global(const GlobalEvent& global) {
    const std::string row = config_.read([&](const AppConfig& config) {
        return should_show_global(global, config)
                   ? global_row_html(global, global_name_widths(globals_view_->viewport()->width()), elide())
                   : std::string();
    });
    if (row.empty()) return;
    append_ticker_row(globals_view_, QString::fromStdString(row));
    ++global_lines_;
    if (global_lines_ > MAX_TICKER_LINES) {
        drop_oldest_global_rows(globals_view_, global_lines_ - MAX_TICKER_LINES);
        global_lines_ = MAX_TICKER_LINES;
    }
    if (++globals_appended_ >= GLOBAL_ROWS_PER_REDRAW) rebuild_globals();
}

void DashboardTickers::rebuild_globals() {
    // The redraw shows every stored global that passes: rows of a batch still waiting are in it.
    rows_to_append_.clear();
    const GlobalNameWidths widths = global_name_widths(globals_view_->viewport()->width());
    const ElideText cut = elide();
    std::deque<std::string> rows;
    config_.read([&](const AppConfig& config) {
        for (const GlobalEvent& global : global_events_) {
            if (!should_show_global(global, config)) continue;
            rows.push_back(global_row_cells(global, widths, cut));
            if (rows.size() > MAX_TICKER_LINES) rows.pop_front();
        }
    });
    // One table a row, as appended rows are, so the oldest can be dropped alone.
    std::string tables;
    for (const std::string& row : rows) tables += global_rows_html(row);
    replace_ticker_rows(globals_view_, QString::fromStdString(tables));
    global_lines_ = rows.size();
    globals_appended_ = 0;
    ++global_redraws_;
}

void DashboardTickers::on_trade_chat(const TradeChatMessage& line) {
    if (!live_) return;
    // A pass over many lines brings its trade lines in one turn of the event loop: they go in
    // together at the turn's end, so the view lays out once for the lot and not once a line.
    queue_trade(line);
    if (!trades_to_append_.empty() && !trade_timer_.isActive()) trade_timer_.start();
}

void DashboardTickers::queue_trade(const TradeChatMessage& line) {
    const bool shown = config_.read([&](const AppConfig& config) { return should_show_trade(line, config, matcher_); });
    if (!shown) return;
    trades_to_append_.push_back(QString::fromStdString(trade_row_html(line, item_lookup_, web_base())));
    // Rows older than the view's limit would be dropped as soon as drawn.
    while (trades_to_append_.size() > MAX_TICKER_LINES) trades_to_append_.pop_front();
}

void DashboardTickers::append_waiting_trades() {
    if (trades_to_append_.empty()) return;
    const std::size_t total = trade_lines_ + trades_to_append_.size();
    const std::size_t drop = total > MAX_TICKER_LINES ? total - MAX_TICKER_LINES : 0;
    append_trade_rows(trade_view_, trades_to_append_, drop);
    trades_to_append_.clear();
    trade_lines_ = total - drop;
    ++trade_edits_;
}

void DashboardTickers::on_trade_link(const QUrl& address) {
    const QByteArray encoded = address.toEncoded();
    if (const auto waypoint = waypoint_clipboard_text(std::string_view(encoded.constData(), encoded.size()))) {
        QApplication::clipboard()->setText(QString::fromStdString(*waypoint));
        QToolTip::showText(QCursor::pos(), QStringLiteral("Copied!"), trade_view_, QRect(), COPIED_TIP_MS);
        return;
    }
    if (const auto url = web_address(address.toString(), QString::fromStdString(web_base())))
        QDesktopServices::openUrl(*url);
}

void DashboardTickers::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    resize_timer_.start();
}

}  // namespace quillane
