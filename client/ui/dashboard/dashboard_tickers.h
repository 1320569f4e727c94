#pragma once
// The dashboard's two live tickers side by side: "Globals" (own globals as the chat log reads
// them, all users' confirmed globals from the ingestion receiver, and the service's last five
// minutes at start) and "Trade" (own trade lines once the chat log has caught up, and all users'
// last five minutes at start when signed in). Both keep the newest MAX_TICKER_LINES rows, follow
// the dashboard keys of the configuration, and trade lines link bracketed item names and
// waypoints. Everything runs on the GUI thread; the two start-up loads run on short threads of
// their own that only call the clients and hand back their results.
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include "chat_parser/chat_records.h"
#include "core/job_group.h"
#include "core/json.h"
#include "notifications/fingerprint_window.h"
#include "notifications/keyword_regex.h"
#include "ui/dashboard/ticker_text.h"

class QTextBrowser;
class QTextEdit;
class QUrl;

namespace quillane {

// The tickers' texts while they have nothing to show.
inline constexpr const char* TICKER_NO_GLOBALS_TEXT =
    "No globals yet. They appear here as the game writes them to its chat log; if none come while you play, "
    "check the chat log path in Settings \u203a Chat Log.";
inline constexpr const char* TICKER_NO_TRADE_TEXT =
    "No trade chat yet. Trade channel messages appear here as the game writes them to its chat log; if none come "
    "while you play, check the chat log path in Settings \u203a Chat Log.";

class AppSignals;
class DataClient;
class QuillaneClient;
class SharedConfig;

inline constexpr std::size_t MAX_TICKER_LINES = 200;
inline constexpr std::size_t MAX_GLOBAL_FINGERPRINTS = 500;
inline constexpr int GLOBAL_INGEST_BATCH_WINDOW_MS = 50;
inline constexpr std::chrono::minutes GLOBAL_INGEST_MAX_AGE{10};
inline constexpr std::chrono::minutes TICKER_HISTORY_MINUTES{5};
inline constexpr int TICKER_RESIZE_QUIET_MS = 100;
// A text document keeps every format it ever held, and each globals row brings its table's own, so
// a view that only appended and dropped rows would grow with every global of the run: after this
// many appended rows the view is redrawn in full, which starts its document afresh.
inline constexpr std::size_t GLOBAL_ROWS_PER_REDRAW = 1000;

class DashboardTickers : public QWidget {
    Q_OBJECT

public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // The clients may be absent: the loads then do nothing. The clock gives the current time.
    DashboardTickers(AppSignals& app_signals, SharedConfig& config, QuillaneClient* quillane_client,
                     DataClient* data_client, Clock clock, QWidget* parent = nullptr);
    ~DashboardTickers() override;

    // Starts the history and item-list loads; the page calls it once.
    void start_loads();
    // Stops the batching and resize timers, asks the loads to end and waits up to 2 s for each.
    void cleanup();

    // Takes a global into the store unless its fingerprint is remembered, drawing its row when
    // render is set; whether it was taken.
    bool accept_global(const GlobalEvent& global, bool render);
    // A global of the chat log: drawn at once, unless it follows another within a moment (a pass
    // over many lines), when it joins the rows drawn a few per turn.
    void on_live_global(const GlobalEvent& global);
    // A global item of the receiver: too old, unknown or unreadable ones are dropped, the rest
    // wait for the batch.
    void on_ingested_global(const Json& item);
    // An own trade line, drawn with the others of its turn; ignored until the chat log has caught up.
    void on_trade_chat(const TradeChatMessage& line);
    void set_live() { live_ = true; }
    void set_item_lookup(ItemLookup lookup) { item_lookup_ = std::move(lookup); }
    // Redraws the globals view from the stored globals: the newest MAX_TICKER_LINES that pass.
    void rebuild_globals();
    // Handles a click on a trade link: waypoints go to the clipboard, the rest to the browser.
    void on_trade_link(const QUrl& address);

    QTextEdit* globals_view() const { return globals_view_; }
    QTextBrowser* trade_view() const { return trade_view_; }
    std::size_t global_lines() const { return global_lines_; }
    std::size_t trade_lines() const { return trade_lines_; }
    std::size_t stored_globals() const { return global_events_.size(); }
    std::size_t pending_ingested() const { return pending_ingested_.size(); }
    // Full redraws of the globals view so far (configuration changes, resizes, the history).
    std::size_t global_redraws() const { return global_redraws_; }
    // Rows of a batch of received globals still waiting to be appended, a few per turn of the
    // event loop.
    std::size_t rows_to_append() const { return rows_to_append_.size(); }
    // Trade rows waiting for the end of the turn, and the edits that drew trade rows so far.
    std::size_t trades_to_append() const { return trades_to_append_.size(); }
    std::size_t trade_edits() const { return trade_edits_; }
    bool loads_running() const { return history_fetch_.busy() || items_fetch_.busy(); }

signals:
    void open_settings();
    void open_notifications();
    // The start-up loads have handed over their results.
    void history_loaded();
    void items_loaded();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* make_box(const QString& title, QWidget* view);
    void render_global(const GlobalEvent& global);
    // Appends the waiting rows of a batch, a few at a time.
    void append_waiting_rows();
    // Takes a trade line that passes the filters into the rows drawn at the end of the turn.
    void queue_trade(const TradeChatMessage& line);
    // Draws the waiting trade rows, the oldest beyond the limit dropped, in one edit.
    void append_waiting_trades();
    void flush_ingested();
    void on_history(const Json& globals, const Json& trades);
    std::string web_base() const;
    ElideText elide() const;

    AppSignals& app_signals_;
    SharedConfig& config_;
    QuillaneClient* quillane_client_;
    DataClient* data_client_;
    Clock clock_;

    QTextEdit* globals_view_ = nullptr;
    QTextBrowser* trade_view_ = nullptr;
    QTimer batch_timer_;
    QTimer append_timer_;          // the next rows of a batch
    QElapsedTimer live_rendered_;  // since a global of the chat log was last drawn at once
    QTimer resize_timer_;
    QTimer trade_timer_;  // the waiting trade rows, at the end of the turn

    bool live_ = false;
    std::deque<GlobalEvent> global_events_;  // newest MAX_TICKER_LINES taken, oldest first
    FingerprintWindow global_fingerprints_{MAX_GLOBAL_FINGERPRINTS};
    std::size_t global_lines_ = 0;
    std::size_t trade_lines_ = 0;
    std::size_t global_redraws_ = 0;
    std::size_t globals_appended_ = 0;  // rows appended since the last full redraw
    std::vector<GlobalEvent> pending_ingested_;
    std::deque<GlobalEvent> rows_to_append_;  // accepted globals of a batch, not drawn yet
    std::deque<QString> trades_to_append_;    // shown trade rows of this turn, oldest first
    std::size_t trade_edits_ = 0;
    ItemLookup item_lookup_;
    KeywordRegex matcher_;

    JobGroup history_fetch_{WorkKind::Service};
    JobGroup items_fetch_{WorkKind::Service};
};

}  // namespace quillane
