/*
 * Shows the news and events feeds above the tickers, and an article view that takes their place in
 * the same stacked widget. Fetches run as jobs in one group each and hand their results back
 * through queued calls, so the lists and widgets change only in the page's own thread. A loaded
 * list replaces news_ or events_ and is written into pooled row frames, whose index property leads
 * a click back to its record. A click opens an address, a summary or a fetched article, and a
 * generation number keeps late article results out. cleanup stops the timer before it waits for
 * the jobs.
 */
#include "ui/dashboard/dashboard_page.h"

#include <utility>

#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "api/quillane_client.h"
#include "core/config.h"
#include "core/json_field.h"
#include "core/logging.h"
#include "gui_base/theme.h"
#include "ui/dashboard/article_browser.h"
#include "ui/dashboard/article_html.h"
#include "ui/dashboard/dashboard_tickers.h"
#include "ui/shell/app_signals.h"
#include "ui/shell/main_window.h"

namespace quillane {
namespace {

// cleanup waits for each busy group in turn, so this limit applies per group. The shorter one
// below holds up a click, because fetch_article waits inside the click handler.
constexpr std::chrono::milliseconds PAGE_FETCH_WAIT{2000};
constexpr std::chrono::milliseconds ARTICLE_RESTART_WAIT{1000};
// make_row sets these properties on each row it builds and eventFilter reads them; an object
// without the kind is not treated as a row.
constexpr const char* DASH_ROW_KIND = "dashboardRowKind";
constexpr const char* DASH_ROW_INDEX = "dashboardRowIndex";

const Logger& dashboard_page_log() {
    static const Logger& logger = get_logger("Dashboard");
    return logger;
}

// An empty string is treated like an absent one, which lets calls be nested: the article's title,
// else the post's title, else nothing.
QString post_text(const Json& record, const char* key, const QString& fallback = {}) {
    const auto value = json_field<std::string>(record, key);
    return value && !value->empty() ? QString::fromStdString(*value) : fallback;
}

std::string post_source(const Json& record) { return json_field<std::string>(record, "source").value_or(""); }

// The rule names the object because QLabel is itself a QFrame: a plain QFrame rule would draw the
// border and hover colour on the labels inside the row too.
QString feed_row_style() {
    return QStringLiteral(
               "QFrame#dashboardRow { background: transparent; border: none; border-bottom: 1px solid %1; }"
               "QFrame#dashboardRow:hover { background: %2; }")
        .arg(theme::BORDER, theme::HOVER);
}

// The active look wins over the highlight, so a highlighted flag shows only on the tab that is not
// open.
QString feed_tab_style(bool active, bool highlighted) {
    const QString common = QStringLiteral("padding: 4px 14px; border-radius: 4px;");
    if (active) {
        return QStringLiteral(
                   "QPushButton { background: %1; color: white; font-weight: bold; font-size: 12px; "
                   "border: 1px solid %1; %2 }")
            .arg(theme::ACCENT, common);
    }
    const QString colour = highlighted ? theme::ACCENT : theme::TEXT_MUTED;
    const QString border = highlighted ? theme::ACCENT : theme::BORDER;
    const QString weight = highlighted ? QStringLiteral("font-weight: bold;") : QString();
    return QStringLiteral(
               "QPushButton { background: transparent; color: %1; border: 1px solid %2; %3 %4 }"
               "QPushButton:hover { background: %5; }")
        .arg(colour, border, weight, common, theme::HOVER);
}

// The fixed width lines up the titles of all rows whatever the badge says. Text and colours come
// later from set_feed_badge.
QLabel* feed_badge(const QString& name) {
    auto* label = new QLabel();
    label->setObjectName(name);
    label->setFixedWidth(52);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// The live state is part of the key, so an event that starts between two loads counts as new: id 7
// changes from "7|not-live" to "7|live" and is announced a second time, now as live.
std::optional<std::string> event_memory_key(const Json& event, FeedClock::time_point now) {
    const Json& id = json_member(event, "id");
    return id.dump() + (event_is_active(event, now) ? "|live" : "|not-live");
}

// The article's HTML made fit for the browser; absent when it has none.
std::optional<QString> prepared_article_body(const std::optional<Json>& article, const QString& base) {
    // fetch_article's job calls this outside the GUI thread, so it works from its arguments alone
    // and touches neither widgets nor the configuration.
    if (!article || !article->is_object()) return std::nullopt;
    const QString html = post_text(*article, "content_html");
    if (html.isEmpty()) return std::nullopt;
    return prepare_article_html(html, base, json_field<std::int64_t>(*article, "id"));
}

}  // namespace

// The order matters: build_list_view places tickers_ in its layout, so they must exist first, and
// the loads start only when the widgets they fill are built. An empty clock falls back to the
// system clock.
DashboardPage::DashboardPage(AppSignals& app_signals, SharedConfig& config, QuillaneClient* quillane_client,
                             DataClient* data_client, Clock clock, QWidget* parent)
    : QWidget(parent),
      app_signals_(app_signals),
      config_(config),
      quillane_client_(quillane_client),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); })) {
    tickers_ = new DashboardTickers(app_signals_, config_, quillane_client, data_client, clock_);
    connect(tickers_, &DashboardTickers::open_settings, this, &DashboardPage::open_settings);
    connect(tickers_, &DashboardTickers::open_notifications, this, &DashboardPage::open_notifications);

    stack_ = new QStackedWidget();
    // The views are chosen by index, so they must be added in the order of VIEW_LIST and
    // VIEW_ARTICLE.
    stack_->addWidget(build_list_view());
    stack_->addWidget(build_article_view());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(stack_);

    refresh_timer_.setInterval(DASHBOARD_REFRESH_MS);
    connect(&refresh_timer_, &QTimer::timeout, this, &DashboardPage::refresh);
    refresh_timer_.start();
    tickers_->start_loads();
    refresh();
}

// The wait cursor belongs to the whole application and would outlive the page if it were destroyed
// during an article fetch.
DashboardPage::~DashboardPage() { restore_cursor(); }

// Hands the new layout and label back through the two reference parameters, so one function builds
// both feeds.
QScrollArea* DashboardPage::build_feed_list(QVBoxLayout*& rows, QLabel*& placeholder) {
    auto* area = new QScrollArea();
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidgetResizable(true);
    auto* body = new QWidget();
    rows = new QVBoxLayout(body);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    placeholder = new QLabel(QStringLiteral("Loading..."));
    placeholder->setAlignment(Qt::AlignCenter);
    placeholder->setStyleSheet(QStringLiteral("color: %1; padding: 12px;").arg(theme::TEXT_MUTED));
    rows->addWidget(placeholder);
    // The stretch keeps the rows at the top and must stay the last item, because make_row inserts
    // just before it.
    rows->addStretch(1);
    area->setWidget(body);
    return area;
}

QWidget* DashboardPage::build_list_view() {
    auto* view = new QWidget();
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);

    auto* feed = new QGroupBox();
    auto* feed_layout = new QVBoxLayout(feed);
    feed_layout->setContentsMargins(4, 0, 4, 4);
    feed_layout->setSpacing(0);
    auto* tabs = new QHBoxLayout();
    tabs->setSpacing(4);
    tabs->setContentsMargins(0, 0, 0, 4);
    news_tab_ = new QPushButton(QStringLiteral("News"));
    events_tab_ = new QPushButton(QStringLiteral("Events"));
    for (QPushButton* tab : {news_tab_, events_tab_}) {
        tab->setFixedHeight(28);
        tab->setCursor(Qt::PointingHandCursor);
        tabs->addWidget(tab, 1);
    }
    connect(news_tab_, &QPushButton::clicked, this, [this] { show_feed(QStringLiteral("news")); });
    connect(events_tab_, &QPushButton::clicked, this, [this] { show_feed(QStringLiteral("events")); });
    feed_layout->addLayout(tabs);
    feed_stack_ = new QStackedWidget();
    // News must be page 0 and events page 1, the indexes show_feed uses.
    feed_stack_->addWidget(build_feed_list(news_rows_, news_placeholder_));
    feed_stack_->addWidget(build_feed_list(event_rows_, events_placeholder_));
    feed_layout->addWidget(feed_stack_, 1);
    // Needs both tab buttons, so it comes after the loop that sets them up.
    style_tabs();

    // The feed and the tickers share the height 3 to 2.
    column->addWidget(feed, 3);
    column->addWidget(tickers_, 2);
    return view;
}

// Builds the empty frame of the view; show_article and show_summary_only fill its labels, browser
// and external button for each article.
QWidget* DashboardPage::build_article_view() {
    auto* view = new QWidget();
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(12, 8, 12, 8);
    back_button_ = new QPushButton(QStringLiteral("\u2190  Back to News"));
    back_button_->setFixedWidth(140);
    back_button_->setCursor(Qt::PointingHandCursor);
    back_button_->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; color: %1; "
                                               "font-size: 12px; text-align: left; }"
                                               "QPushButton:hover { color: %2; }")
                                    .arg(theme::TEXT_MUTED, theme::ACCENT));
    connect(back_button_, &QPushButton::clicked, this, [this] {
        stack_->setCurrentIndex(VIEW_LIST);
        // A null state stands for the list: set_sub_state takes anything but the string "article"
        // as VIEW_LIST.
        emit navigation_changed(nullptr);
    });
    column->addWidget(back_button_, 0, Qt::AlignLeft);
    title_ = new QLabel();
    title_->setTextFormat(Qt::PlainText);  // titles, authors and places as the service wrote them
    title_->setWordWrap(true);
    title_->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: bold; color: %1;").arg(theme::TEXT));
    column->addWidget(title_);
    meta_ = new QLabel();
    meta_->setTextFormat(Qt::PlainText);
    meta_->setStyleSheet(QStringLiteral("font-size: 12px; color: %1;").arg(theme::TEXT_MUTED));
    column->addWidget(meta_);
    auto* content = new QFrame();
    content->setObjectName(QStringLiteral("dashboardArticleFrame"));
    content->setStyleSheet(QStringLiteral("QFrame#dashboardArticleFrame { background: %1; border: 1px solid %2; "
                                          "border-radius: 6px; }")
                               .arg(theme::PRIMARY, theme::BORDER));
    auto* content_layout = new QVBoxLayout(content);
    content_layout->setContentsMargins(1, 1, 1, 1);
    browser_ = new ArticleBrowser();
    browser_->setStyleSheet(
        QStringLiteral("QTextBrowser { background: %1; color: %2; border: none; }").arg(theme::PRIMARY, theme::TEXT));
    // Links inside an article take the same way out as clicked rows, so web_address decides here
    // too whether one opens.
    connect(browser_, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) { open_address(url.toString()); });
    content_layout->addWidget(browser_);
    column->addWidget(content, 1);
    external_button_ = new QPushButton();
    external_button_->setCursor(Qt::PointingHandCursor);
    external_button_->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; color: %1; "
                                                   "font-size: 12px; text-align: left; }"
                                                   "QPushButton:hover { color: %2; }")
                                        .arg(theme::ACCENT, theme::ACCENT_HOVER));
    external_button_->hide();
    connect(external_button_, &QPushButton::clicked, this, [this] {
        // set_external stores an empty QUrl when there is no address, and an empty QUrl is not
        // valid, so nothing opens.
        if (external_address_.isValid()) QDesktopServices::openUrl(external_address_);
    });
    column->addWidget(external_button_, 0, Qt::AlignLeft);
    return view;
}

// Removes every trailing slash, not just one: a base ending in "//" loses both.
QString DashboardPage::web_base() const {
    QString base = QString::fromStdString(config_.get(&AppConfig::quillane_base_url));
    while (base.endsWith('/')) base.chop(1);
    return base;
}

// Only switches the view: nothing is fetched and no navigation_changed is sent, so going back to a
// recorded state does not record another. The article view shows whatever it was last filled with.
void DashboardPage::set_sub_state(const Json& state) {
    stack_->setCurrentIndex(state.is_string() && state.get<std::string>() == "article" ? VIEW_ARTICLE : VIEW_LIST);
}

// The timer is stopped first so that it cannot start a fetch while the loop waits for the running
// ones.
void DashboardPage::cleanup() {
    refresh_timer_.stop();
    tickers_->cleanup();
    for (JobGroup* fetch : {&news_fetch_, &events_fetch_, &article_fetch_}) {
        if (!fetch->busy()) continue;
        // Cancelling only asks: a job looks at its stop token after its client call returns, so
        // the wait covers a request that is still under way.
        fetch->cancel();
        fetch->wait_for(PAGE_FETCH_WAIT);
    }
    restore_cursor();
}

// True while any of the page's own fetches or a load of the tickers is running.
bool DashboardPage::fetching() const {
    return news_fetch_.busy() || events_fetch_.busy() || article_fetch_.busy() || tickers_->loads_running();
}

void DashboardPage::refresh() {
    fetch_news();
    fetch_events();
}

// Timer, showEvent and constructor may all ask at nearly the same time; post_if_idle starts
// nothing while a fetch is running, so such a request is dropped rather than queued.
void DashboardPage::fetch_news() {
    if (quillane_client_ == nullptr) return;
    news_fetch_.post_if_idle("dash-news", [this, client = quillane_client_](std::stop_token stop) {
        std::optional<Json> posts = client->fetch_news(DASHBOARD_NEWS_LIMIT);
        // A job cancelled during the request ends without posting a result.
        if (stop.stop_requested()) return;
        // The queued call runs on_news_loaded in the page's thread, since widgets may not be
        // touched from the job's. An absent value is passed on as it is, because on_news_loaded
        // treats a failed load differently from an empty list.
        QMetaObject::invokeMethod(
            this, [this, posts = std::move(posts)] { on_news_loaded(posts); }, Qt::QueuedConnection);
    });
}

// Works like fetch_news but has a job group of its own, so a slow news request does not hold back
// the events.
void DashboardPage::fetch_events() {
    if (quillane_client_ == nullptr) return;
    events_fetch_.post_if_idle("dash-events", [this, client = quillane_client_](std::stop_token stop) {
        std::optional<Json> events = client->fetch_events(DASHBOARD_EVENTS_LIMIT);
        if (stop.stop_requested()) return;
        QMetaObject::invokeMethod(
            this, [this, events = std::move(events)] { on_events_loaded(events); }, Qt::QueuedConnection);
    });
}

void DashboardPage::fetch_article(std::int64_t id) {
    // Unlike a feed refresh, a new click replaces the running fetch: the reader wants the article
    // clicked last. The wait gives the old job time to end, since post_if_idle needs an idle
    // group.
    if (article_fetch_.busy()) {
        article_fetch_.cancel();
        article_fetch_.wait_for(ARTICLE_RESTART_WAIT);
    }
    // The old job may already have queued its result before it was cancelled. If it ran as
    // generation 4, this click becomes 5 and on_article_loaded drops the result marked 4.
    const std::uint64_t generation = ++article_generation_;
    // The capture list is evaluated here, in the calling thread, so web_base reads the
    // configuration before the job begins and the job works with its own copy.
    const bool started = quillane_client_ != nullptr &&
                         article_fetch_.post_if_idle("dash-article", [this, client = quillane_client_, id, generation,
                                                                      base = web_base()](std::stop_token stop) {
                             std::optional<Json> article = client->get_news_article(id);
                             if (stop.stop_requested()) return;
                             // The article's HTML is made fit for the browser here, off the GUI thread.
                             std::optional<QString> body = prepared_article_body(article, base);
                             // Asked again because preparing a long article takes time, during
                             // which another click may have cancelled this job.
                             if (stop.stop_requested()) return;
                             QMetaObject::invokeMethod(
                                 this,
                                 [this, article = std::move(article), body = std::move(body), generation] {
                                     on_article_loaded(article, generation, body);
                                 },
                                 Qt::QueuedConnection);
                         });
    // Without a client, or with the previous fetch still stuck, the post's summary stands in.
    if (!started) on_article_loaded(std::nullopt, generation);
}

// An absent value means the load failed: the memory and the tab highlight stay as they are, but
// the list is emptied and the placeholder shown. A value that is not an array counts as a
// successful load of an empty list.
void DashboardPage::on_news_loaded(const std::optional<Json>& posts) {
    const Json list = posts && posts->is_array() ? *posts : Json::array();
    if (posts) {
        std::vector<std::optional<std::string>> keys;
        for (const Json& post : list) {
            const Json& id = json_member(post, "id");
            // A post without an id still gets an entry, an absent one, so that positions in keys
            // stay equal to positions in list; change.announce is used as an index into list
            // below.
            keys.push_back(id.is_null() ? std::nullopt : std::optional<std::string>(id.dump()));
        }
        const FeedMemory::Change change = news_memory_.load(keys);
        // Only the tab that is not open is highlighted. any_new also covers posts beyond the
        // announcement limit.
        if (change.any_new && active_feed_ == QStringLiteral("events")) {
            news_highlight_ = true;
            style_tabs();
        }
        for (std::size_t index : change.announce) {
            const Json& post = list[index];
            emit app_signals_.new_news_post(post_text(post, "title", QStringLiteral("News")),
                                            post_text(post, "summary"));
        }
    }
    // The records are replaced together with the rows, in one call, because eventFilter looks up a
    // clicked row's index in news_.
    news_.assign(list.begin(), list.end());
    for (std::size_t i = 0; i < news_.size(); ++i)
        fill_news_row(make_row(news_rows_, news_pool_, "news", static_cast<int>(i)), news_[i]);
    // Rows are kept for later loads rather than deleted: after 8 posts and then 5, rows 5 to 7 are
    // hidden and come back when the list grows.
    for (std::size_t i = news_.size(); i < news_pool_.size(); ++i) news_pool_[i]->hide();
    shown_news_ = static_cast<int>(news_.size());
    news_placeholder_->setText(QStringLiteral("No posts available"));
    news_placeholder_->setVisible(news_.empty());
    emit news_handled();
}

void DashboardPage::on_events_loaded(const std::optional<Json>& loaded) {
    const Json list = loaded && loaded->is_array() ? *loaded : Json::array();
    // One moment serves the keys and the announcements, so an event that starts while this runs
    // cannot be keyed as not live and announced as live.
    const FeedClock::time_point current = now();
    if (loaded) {
        std::vector<std::optional<std::string>> keys;
        for (const Json& event : list) keys.push_back(event_memory_key(event, current));
        const FeedMemory::Change change = event_memory_.load(keys);
        // Events also count when they disappear, so a cancelled or removed one highlights the tab
        // although nothing is announced.
        if ((change.any_new || change.any_gone) && active_feed_ == QStringLiteral("news")) {
            events_highlight_ = true;
            style_tabs();
        }
        for (std::size_t index : change.announce) {
            const Json& event = list[index];
            emit app_signals_.new_event(post_text(event, "title", QStringLiteral("Event")),
                                        QString::fromStdString(event_announcement(event, current)));
        }
    }
    events_.assign(list.begin(), list.end());
    for (std::size_t i = 0; i < events_.size(); ++i)
        fill_event_row(make_row(event_rows_, event_pool_, "event", static_cast<int>(i)), events_[i]);
    // Hides the rows left over from a longer list, as for the news.
    for (std::size_t i = events_.size(); i < event_pool_.size(); ++i) event_pool_[i]->hide();
    shown_events_ = static_cast<int>(events_.size());
    events_placeholder_->setText(QStringLiteral("No upcoming events"));
    events_placeholder_->setVisible(events_.empty());
    emit events_handled();
}

// Returns the pooled row at index, or builds it. Callers count up from 0, so a missing row is
// exactly the next one and its index property equals its place in the pool. A reused row keeps its
// kind, index and event filter; only its contents are filled again.
QFrame* DashboardPage::make_row(QVBoxLayout* rows, std::vector<QFrame*>& pool, const char* kind, int index) {
    if (static_cast<std::size_t>(index) < pool.size()) {
        pool[static_cast<std::size_t>(index)]->show();
        return pool[static_cast<std::size_t>(index)];
    }
    auto* row = new QFrame();
    row->setObjectName(QStringLiteral("dashboardRow"));
    row->setStyleSheet(feed_row_style());
    row->setProperty(DASH_ROW_KIND, QString::fromUtf8(kind));
    row->setProperty(DASH_ROW_INDEX, index);
    row->installEventFilter(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(8);
    const auto label = [](const char* name, const QString& style) {
        auto* made = new QLabel();
        // Titles and places come from the service; plain text shows any markup in them as
        // characters.
        made->setTextFormat(Qt::PlainText);
        // The object name is how row_part finds the label again when the row is filled.
        made->setObjectName(QString::fromUtf8(name));
        made->setStyleSheet(style);
        return made;
    };
    const QString title_style = QStringLiteral("font-size: 12px; color: %1; background: transparent;").arg(theme::TEXT);
    if (std::string_view(kind) == "news") {
        layout->addWidget(feed_badge(QStringLiteral("rowBadge")));
        // The title takes all spare width, which pushes the date to the right edge.
        layout->addWidget(label("rowTitle", title_style), 1);
        layout->addWidget(label(
            "rowDate", QStringLiteral("font-size: 11px; color: %1; background: transparent;").arg(theme::TEXT_MUTED)));
    } else {
        QLabel* date =
            label("rowDate", QStringLiteral("font-size: 10px; font-weight: bold; color: %1; background: transparent;")
                                 .arg(theme::TEXT_MUTED));
        // Narrow because fill_event_row writes the month above the day.
        date->setFixedWidth(52);
        date->setAlignment(Qt::AlignCenter);
        layout->addWidget(date);
        layout->addWidget(feed_badge(QStringLiteral("rowBadge")));
        auto* texts = new QVBoxLayout();
        texts->setSpacing(0);
        texts->addWidget(label("rowTitle", title_style));
        texts->addWidget(
            label("rowDetail",
                  QStringLiteral("font-size: 10px; color: %1; background: transparent;").arg(theme::TEXT_MUTED)));
        layout->addLayout(texts, 1);
        layout->addWidget(label("rowStatus", {}));
    }
    // Places the row before the closing stretch. At first the layout holds the placeholder and the
    // stretch, so count is 2 and the row goes to position 1; the next goes to 2, below it.
    rows->insertWidget(rows->count() - 1, row);
    pool.push_back(row);
    return row;
}

namespace {

// Style sheets are costly to apply: a reused row's labels only get a new one when it differs.
void set_label_style(QLabel* label, const QString& style) {
    if (label->styleSheet() != style) label->setStyleSheet(style);
}

// findChild gives null for an unknown name and the callers use the result unchecked, so make_row
// must create each label that the fill function of that kind asks for. Only event rows have
// "rowDetail" and "rowStatus".
QLabel* row_part(QFrame* row, const char* name) { return row->findChild<QLabel*>(QString::fromUtf8(name)); }

void set_feed_badge(QLabel* label, const QString& text, const QString& background, const QString& colour) {
    label->setText(text);
    set_label_style(label, QStringLiteral("background: %1; color: %2; font-size: 10px; font-weight: bold; "
                                          "padding: 1px 4px; border-radius: 3px;")
                               .arg(background, colour));
}

}  // namespace

// Must set every part that varies, as the row may still show another post. The relative age is
// worked out here, so it moves on only with the next load.
void DashboardPage::fill_news_row(QFrame* row, const Json& post) {
    row->setCursor(Qt::PointingHandCursor);
    const SourceBadge source = source_badge(post_source(post));
    set_feed_badge(row_part(row, "rowBadge"), QString::fromUtf8(source.label), QString::fromUtf8(source.background),
                   QString::fromUtf8(source.colour));
    row_part(row, "rowTitle")->setText(post_text(post, "title"));
    row_part(row, "rowDate")->setText(QString::fromStdString(time_ago(feed_time(post, "date"), now())));
}

void DashboardPage::fill_event_row(QFrame* row, const Json& event) {
    if (!post_text(event, "link").isEmpty()) {
        row->setCursor(Qt::PointingHandCursor);
    } else {
        // A reused row may still have the hand cursor of an event that had a link.
        row->unsetCursor();
    }
    const auto start = feed_time(event, "start_date");
    QString date_text;
    if (start) {
        const QString day = QString::fromStdString(month_day(*start)).toUpper();
        // "MAR 04" becomes "MAR" and "04" on two lines: left(3) takes the month and mid(4) skips
        // the space.
        date_text = day.left(3) + QStringLiteral("\n") + day.mid(4);
    }
    row_part(row, "rowDate")->setText(date_text);
    // Every type other than "official", a missing one included, is shown as "Player".
    const bool official = json_field<std::string>(event, "type").value_or("") == "official";
    set_feed_badge(row_part(row, "rowBadge"), official ? QStringLiteral("Official") : QStringLiteral("Player"),
                   official ? QString::fromUtf8(theme::ACCENT) : QStringLiteral("#000"), QStringLiteral("white"));
    row_part(row, "rowTitle")->setText(post_text(event, "title"));
    QStringList detail;
    if (start) detail << QString::fromStdString(utc_clock(*start));
    if (const QString location = post_text(event, "location"); !location.isEmpty()) detail << location;
    QLabel* sub = row_part(row, "rowDetail");
    sub->setText(detail.join(QStringLiteral(" \u2022 ")));
    // Without a start and a location the line is hidden, so the title does not sit above an empty
    // one.
    sub->setVisible(!detail.isEmpty());
    const EventStatus status = event_status(event, now());
    QLabel* status_label = row_part(row, "rowStatus");
    status_label->setText(QString::fromStdString(status.label));
    set_label_style(status_label, QStringLiteral("font-size: 11px; color: %1; background: transparent; %2")
                                      .arg(QString::fromStdString(status.colour),
                                           status.label == "Live" ? QStringLiteral("font-weight: bold;") : QString()));
}

// Receives the events of the rows, on which make_row installed it. A left-button release on a row
// is consumed even when its index no longer has a record; everything else goes on to QWidget.
bool DashboardPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        const QVariant kind = watched->property(DASH_ROW_KIND);
        if (kind.isValid()) {
            const auto index = static_cast<std::size_t>(watched->property(DASH_ROW_INDEX).toInt());
            if (kind.toString() == QStringLiteral("news") && index < news_.size()) {
                // A copy, so the record stays valid for the handler even if news_ is replaced
                // while its signals are being handled.
                const Json post = news_[index];
                on_news_row_clicked(post);
            } else if (kind.toString() == QStringLiteral("event") && index < events_.size()) {
                const Json scheduled = events_[index];
                on_event_row_clicked(scheduled);
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// An empty address is ignored silently, since posts and events may simply lack one; an address
// that web_address refuses is logged.
void DashboardPage::open_address(const QString& address) {
    if (const auto url = web_address(address, web_base())) {
        QDesktopServices::openUrl(*url);
    } else if (!address.isEmpty()) {
        dashboard_page_log().info("Not opening {}: only http and https addresses open", address.toStdString());
    }
}

// The tests go from most to least specific: a featured post opens its address even if it has
// content, a post with id and content is fetched, one with only an id shows its summary, and one
// without an id opens its address.
void DashboardPage::on_news_row_clicked(const Json& post) {
    const QString url = post_text(post, "url");
    if (json_field<bool>(post, "featured").value_or(false)) {
        open_address(url);
        return;
    }
    const auto id = json_field<std::int64_t>(post, "id");
    if (id && json_field<bool>(post, "has_content").value_or(false)) {
        // Must be set before fetch_article, which calls on_article_loaded directly when no fetch
        // can start; that call already reads pending_post_.
        pending_post_ = post;
        // Qt stacks override cursors and each needs its own restore. The flag keeps a second click
        // during a fetch from adding another that restore_cursor would leave behind.
        if (!wait_cursor_) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            wait_cursor_ = true;
        }
        fetch_article(*id);
        return;
    }
    if (id) {
        show_summary_only(post);
        open_article_view();
        return;
    }
    open_address(url);
}

void DashboardPage::on_event_row_clicked(const Json& event) { open_address(post_text(event, "link")); }

void DashboardPage::on_article_loaded(const std::optional<Json>& article, std::uint64_t generation,
                                      const std::optional<QString>& body) {
    if (generation != article_generation_) return;  // a later click asked for another article
    // Comes after the generation check, so a late result of an earlier click does not end the wait
    // cursor of the current one.
    restore_cursor();
    // A missing article and a reply that is not an object are handled alike, with the summary of
    // the clicked post.
    if (article && article->is_object()) {
        show_article(*article, pending_post_, body);
    } else {
        show_summary_only(pending_post_);
    }
    open_article_view();
    emit article_handled();
}

void DashboardPage::open_article_view() {
    stack_->setCurrentIndex(VIEW_ARTICLE);
    // The state recorded here is the string set_sub_state later compares with to show this view
    // again.
    emit navigation_changed("article");
}

// May be called at any time and more than once: without a wait cursor of the page's own it does
// nothing, so it cannot remove one set elsewhere.
void DashboardPage::restore_cursor() {
    if (!wait_cursor_) return;
    QApplication::restoreOverrideCursor();
    wait_cursor_ = false;
}

// Text, address and visibility change together, so no address of an earlier article stays behind a
// hidden button.
void DashboardPage::set_external(const QString& text, const std::optional<QUrl>& address) {
    external_address_ = address.value_or(QUrl());
    external_button_->setText(text);
    external_button_->setVisible(address.has_value());
}

// The fetched article comes first and the clicked post fills its gaps, field by field, for title,
// source, date and summary.
void DashboardPage::show_article(const Json& article, const Json& post, const std::optional<QString>& prepared) {
    title_->setText(post_text(article, "title", post_text(post, "title")));
    std::string source = post_source(article);
    if (source.empty()) source = post_source(post);
    QStringList meta{QString::fromUtf8(source_badge(source).label)};
    // Without either name the author is left out of the line rather than shown as an empty "By".
    const QString author = post_text(article, "author_name", post_text(article, "global_name"));
    if (!author.isEmpty()) meta << QStringLiteral("By ") + author;
    auto when = feed_time(article, "created_at");
    if (!when) when = feed_time(post, "date");
    if (when) meta << QString::fromStdString(long_date(*when));
    meta_->setText(meta.join(QStringLiteral("  \u00b7  ")));

    const QString base = web_base();
    QString body;
    // The fetch job normally delivers the body ready. Without it the HTML is prepared here, in the
    // calling thread, and without any HTML the summary becomes one paragraph, escaped so that "a <
    // b" appears as written.
    if (prepared) {
        body = *prepared;
    } else if (const QString html = post_text(article, "content_html"); !html.isEmpty()) {
        const auto id = json_field<std::int64_t>(article, "id");
        body = prepare_article_html(html, base, id);
    } else {
        body =
            QStringLiteral("<p>%1</p>").arg(post_text(article, "summary", post_text(post, "summary")).toHtmlEscaped());
    }
    // Both values go into a single arg call, which replaces the markers in one pass: a "%1" or
    // "%2" inside the article text stays as it is. Chained calls would expand it.
    browser_->set_article_html(
        QStringLiteral("<html><head><style>%1</style></head><body>%2</body></html>").arg(article_style_sheet(), body));

    // The article's own link goes before the post's url, which is used only if it begins with
    // "http". The button stays hidden when neither is there or web_address accepts none.
    if (const QString link = post_text(article, "link"); !link.isEmpty()) {
        set_external(
            source == "steam" ? QStringLiteral("View on Steam \u2192") : QStringLiteral("View original source \u2192"),
            web_address(link, base));
    } else if (const QString url = post_text(post, "url"); url.startsWith(QStringLiteral("http"))) {
        set_external(QStringLiteral("View in browser \u2192"), web_address(url, base));
    } else {
        set_external({}, std::nullopt);
    }
}

// Fills the view from the list's record alone, without a request: for posts that have no content
// to fetch and for articles whose fetch failed or could not start.
void DashboardPage::show_summary_only(const Json& post) {
    title_->setText(post_text(post, "title"));
    QStringList meta{QString::fromUtf8(source_badge(post_source(post)).label)};
    if (const auto when = feed_time(post, "date")) meta << QString::fromStdString(long_date(*when));
    meta_->setText(meta.join(QStringLiteral("  \u00b7  ")));
    browser_->set_article_html(QStringLiteral("<html><head><style>%1</style></head><body><p>%2</p></body></html>")
                                   .arg(article_style_sheet(), post_text(post, "summary").toHtmlEscaped()));
    const QString url = post_text(post, "url");
    set_external(post_source(post) == "steam" ? QStringLiteral("View on Steam \u2192")
                                              : QStringLiteral("View in browser \u2192"),
                 url.isEmpty() ? std::nullopt : web_address(url, web_base()));
}

// Any name other than "events" selects the news, so active_feed_ holds just the two values that
// the load handlers and style_tabs compare with.
void DashboardPage::show_feed(const QString& feed) {
    active_feed_ = feed == QStringLiteral("events") ? QStringLiteral("events") : QStringLiteral("news");
    const bool events = active_feed_ == QStringLiteral("events");
    feed_stack_->setCurrentIndex(events ? 1 : 0);
    if (events) {
        // Opening a feed counts as having seen its news, so its highlight ends; the other feed's
        // flag is left alone.
        events_highlight_ = false;
    } else {
        news_highlight_ = false;
    }
    // Comes last because it reads active_feed_ and both flags.
    style_tabs();
}

void DashboardPage::style_tabs() {
    const bool events = active_feed_ == QStringLiteral("events");
    news_tab_->setStyleSheet(feed_tab_style(!events, news_highlight_));
    events_tab_->setStyleSheet(feed_tab_style(events, events_highlight_));
}

// The bound is the number of posts shown, not the pool's size, so a hidden leftover row is never
// returned; any other index gives null.
QFrame* DashboardPage::news_row(int index) const {
    return index >= 0 && index < shown_news_ ? news_pool_[static_cast<std::size_t>(index)] : nullptr;
}

QFrame* DashboardPage::event_row(int index) const {
    return index >= 0 && index < shown_events_ ? event_pool_[static_cast<std::size_t>(index)] : nullptr;
}

// Coming back to the page refreshes it at once instead of at the next timer tick.
void DashboardPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

// The dashboard, built with the window's services; its header buttons reach the window's settings
// jump and the notification centre's rules.
QWidget* make_dashboard_page(MainWindow& window) {
    const MainWindowServices& services = window.services();
    const auto utc_now = services.utc_now;
    // An empty utc_now becomes an empty Clock, for which the constructor puts in the system clock.
    // The page is created without a parent, so the caller has to take it over.
    auto* page =
        new DashboardPage(services.app_signals, services.config, services.quillane_client, services.data_client,
                          utc_now ? DashboardPage::Clock(utc_now) : DashboardPage::Clock());
    // The window is the connection's context object, so Qt drops the connection when either the
    // window or the page is destroyed and the captured reference is not used afterwards.
    QObject::connect(page, &DashboardPage::navigation_changed, &window,
                     [&window](const Json& state) { window.record_navigation(PAGE_DASHBOARD, state); });
    QObject::connect(page, &DashboardPage::open_settings, &window, [&window] { window.open_dashboard_settings(); });
    QObject::connect(page, &DashboardPage::open_notifications, &window,
                     [&window] { window.show_notification_rules(); });
    return page;
}

}  // namespace quillane
