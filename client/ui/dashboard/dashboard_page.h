#pragma once
// Page 0 of the main window, shown at start: the service's news posts and scheduled game events
// (switchable, refreshed every minute and whenever the page shows), an article view that renders
// a news post inside the application, and the live tickers below. The page announces posts and
// events that appear while it runs on AppSignals (the window turns them into tray messages) and
// has one sub-state, "article". Widgets and state belong to the GUI thread; each fetch runs on a
// short thread of its own that only calls the client and hands its result back queued.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QTimer>
#include <QWidget>

#include "core/job_group.h"
#include "core/json.h"
#include "ui/dashboard/dashboard_feed.h"
#include "ui/shell/shell_page.h"

class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace quillane {

class AppSignals;
class MainWindow;
class ArticleBrowser;
class DashboardTickers;
class DataClient;
class QuillaneClient;
class SharedConfig;

inline constexpr int DASHBOARD_REFRESH_MS = 60000;
inline constexpr std::int64_t DASHBOARD_NEWS_LIMIT = 500;
inline constexpr std::int64_t DASHBOARD_EVENTS_LIMIT = 20;

class DashboardPage : public QWidget, public ShellPage {
    Q_OBJECT

public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    static constexpr int VIEW_LIST = 0;
    static constexpr int VIEW_ARTICLE = 1;

    // The clients may be absent: nothing is fetched then. Without a clock the system clock is used.
    DashboardPage(AppSignals& app_signals, SharedConfig& config, QuillaneClient* quillane_client,
                  DataClient* data_client, Clock clock = {}, QWidget* parent = nullptr);
    ~DashboardPage() override;

    bool offers_sub_state() const override { return true; }
    // "article" shows the article view, anything else the list; reports nothing.
    void set_sub_state(const Json& state) override;
    bool offers_cleanup() const override { return true; }
    // Stops the timers and waits up to 2 s for each fetch still running.
    void cleanup() override;

    // Fetches news and events now, each unless its previous fetch still runs.
    void refresh();
    // The feed's steps, public for the tests: a successful load (a list), or a failed one.
    void on_news_loaded(const std::optional<Json>& posts);
    void on_events_loaded(const std::optional<Json>& events);
    // body: the article's HTML as prepared on the fetch's worker; without it, it is prepared here.
    void on_article_loaded(const std::optional<Json>& article, std::uint64_t generation,
                           const std::optional<QString>& body = std::nullopt);
    void on_news_row_clicked(const Json& post);
    void on_event_row_clicked(const Json& event);
    void show_feed(const QString& feed);
    void show_article(const Json& article, const Json& post, const std::optional<QString>& prepared = std::nullopt);
    void show_summary_only(const Json& post);

    // What the tests look at.
    QStackedWidget* stack() const { return stack_; }
    DashboardTickers* tickers() const { return tickers_; }
    ArticleBrowser* article_browser() const { return browser_; }
    QPushButton* news_tab() const { return news_tab_; }
    QPushButton* events_tab() const { return events_tab_; }
    QPushButton* back_button() const { return back_button_; }
    QPushButton* external_button() const { return external_button_; }
    QLabel* article_title() const { return title_; }
    QLabel* article_meta() const { return meta_; }
    QLabel* news_placeholder() const { return news_placeholder_; }
    QLabel* events_placeholder() const { return events_placeholder_; }
    const QString& active_feed() const { return active_feed_; }
    bool news_highlighted() const { return news_highlight_; }
    bool events_highlighted() const { return events_highlight_; }
    // Rows shown in each list, and a shown row's widget.
    int shown_news_rows() const { return shown_news_; }
    int shown_event_rows() const { return shown_events_; }
    QFrame* news_row(int index) const;
    QFrame* event_row(int index) const;
    bool fetching() const;
    const QUrl& external_address() const { return external_address_; }

signals:
    // "article" when the article view opens, null when the back button returns to the list.
    void navigation_changed(const quillane::Json& state);
    void open_settings();
    void open_notifications();
    // Each load has been handled on the GUI thread (for the tests).
    void news_handled();
    void events_handled();
    void article_handled();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* build_list_view();
    QWidget* build_article_view();
    QScrollArea* build_feed_list(QVBoxLayout*& rows, QLabel*& placeholder);
    void fetch_news();
    void fetch_events();
    void fetch_article(std::int64_t id);
    void style_tabs();
    void fill_news_row(QFrame* row, const Json& post);
    void fill_event_row(QFrame* row, const Json& event);
    QFrame* make_row(QVBoxLayout* rows, std::vector<QFrame*>& pool, const char* kind, int index);
    void open_article_view();
    void set_external(const QString& text, const std::optional<QUrl>& address);
    void open_address(const QString& address);
    void restore_cursor();
    QString web_base() const;
    FeedClock::time_point now() const { return clock_(); }

    AppSignals& app_signals_;
    SharedConfig& config_;
    QuillaneClient* quillane_client_;
    Clock clock_;

    QStackedWidget* stack_ = nullptr;
    QStackedWidget* feed_stack_ = nullptr;
    QPushButton* news_tab_ = nullptr;
    QPushButton* events_tab_ = nullptr;
    QVBoxLayout* news_rows_ = nullptr;
    QVBoxLayout* event_rows_ = nullptr;
    QLabel* news_placeholder_ = nullptr;
    QLabel* events_placeholder_ = nullptr;
    std::vector<QFrame*> news_pool_;
    std::vector<QFrame*> event_pool_;
    std::vector<Json> news_;    // the posts of the shown rows
    std::vector<Json> events_;  // the events of the shown rows
    int shown_news_ = 0;
    int shown_events_ = 0;
    DashboardTickers* tickers_ = nullptr;

    QPushButton* back_button_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* meta_ = nullptr;
    ArticleBrowser* browser_ = nullptr;
    QPushButton* external_button_ = nullptr;
    QUrl external_address_;

    QString active_feed_ = QStringLiteral("news");
    bool news_highlight_ = false;
    bool events_highlight_ = false;
    FeedMemory news_memory_;
    FeedMemory event_memory_;
    Json pending_post_;
    std::uint64_t article_generation_ = 0;
    bool wait_cursor_ = false;
    QTimer refresh_timer_;

    JobGroup news_fetch_{WorkKind::Service};
    JobGroup events_fetch_{WorkKind::Service};
    JobGroup article_fetch_{WorkKind::Service};
};

// The window's dashboard (start-up's factory), built with the window's services; its header
// buttons reach the window's settings jump and the notification centre's rules.
QWidget* make_dashboard_page(MainWindow& window);

}  // namespace quillane
