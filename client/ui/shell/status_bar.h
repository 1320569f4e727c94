#pragma once
// The thin bar across the bottom of the main window: what is wrong with the chat log path (the
// configuration's warning: not set, not there, a folder), chat-log catch-up progress, the number of observations waiting for upload, and the update download,
// whose button starts the restart into the new version once the download is ready. It listens
// only through AppSignals, so every handler runs on the GUI thread; it looks for the chat log on
// a thread of its own, which it joins when it goes.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <QWidget>

class QLabel;
class QPushButton;
class QTimer;

namespace quillane {

class AppSignals;
class JobGroup;
class Payload;

// What the ingestion label's tip says of its count.
inline constexpr const char* PENDING_UPLOADS_TIP =
    "Globals, trade chat lines and market prices waiting to be uploaded to the Quillane service. "
    "They go out while you are signed in and the service answers.";

// Shown while the chat log path in Settings is not the one being read.
inline constexpr const char* CHAT_LOG_CHANGED_TEXT = "New chat log path takes effect at the next start";

class StatusBar : public QWidget {
    Q_OBJECT

public:
    // Without app_signals the bar stays empty.
    explicit StatusBar(AppSignals* app_signals = nullptr, QWidget* parent = nullptr);
    ~StatusBar() override;

    // Shows the configuration's warning about path ("chat_log_path does not exist: ...", "... is a
    // folder: ...", "... is not set") while there is one (the dashboard's globals and trade tickers
    // stay empty until the file is there), looking again every recheck and after each catch-up.
    static constexpr std::chrono::milliseconds CHAT_LOG_RECHECK{5000};
    void watch_chat_log(const std::string& path);
    // The warning shown until replaced; an empty text hides it.
    void show_chat_log_warning(const std::string& warning);
    // The path now in the configuration. The watcher keeps the one it started with, so while the
    // two differ the bar says that the new one is read at the next start.
    void set_configured_chat_log(const std::string& path);

    QLabel* chat_log_label() const { return chat_log_label_; }
    QLabel* catchup_label() const { return catchup_label_; }
    QLabel* ingestion_label() const { return ingestion_label_; }
    QPushButton* update_button() const { return update_button_; }

signals:
    // The update button was clicked; it is enabled only once a download is ready.
    void update_restart_clicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void on_catchup_progress(const Payload& payload);
    void on_catchup_complete();
    void on_ingestion_status(const Payload& payload);
    void on_update_available(const Payload& payload);
    void on_update_progress(const Payload& payload);
    void on_update_ready(const Payload& payload);
    void on_update_error(const Payload& payload);
    void check_chat_log();

    QLabel* chat_log_label_;
    QLabel* catchup_label_;
    QLabel* ingestion_label_;
    QPushButton* update_button_;
    QTimer* chat_log_timer_;
    std::string chat_log_path_;
    std::string configured_chat_log_;  // empty: the same as chat_log_path_
    std::string chat_log_warning_;     // the last warning about chat_log_path_
    // Last: it is stopped and joined before the rest goes.
    std::unique_ptr<JobGroup> chat_log_check_;
};

// The download size of the update announcement: whole B, KB or MB rounded half to even, and
// GB with one decimal beyond that ("2 KB", "3.0 GB").
std::string status_size_text(std::int64_t bytes);

}  // namespace quillane
