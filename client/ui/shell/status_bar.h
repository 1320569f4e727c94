#pragma once
// The thin bar across the bottom of the main window: what is wrong with the chat log path (the
// configuration's warning), chat-log catch-up progress, the number of observations waiting for
// upload, and the update download, whose button starts the restart into the new version once the
// download is ready. It listens only through AppSignals, so every handler runs on the GUI thread.
#include <cstdint>
#include <string>

#include <QWidget>

class QLabel;
class QPushButton;

namespace quillane {

class AppSignals;
class Payload;

class StatusBar : public QWidget {
    Q_OBJECT

public:
    // Without app_signals the bar stays empty.
    explicit StatusBar(AppSignals* app_signals = nullptr, QWidget* parent = nullptr);

    QLabel* chat_log_label() const { return chat_log_label_; }
    QLabel* catchup_label() const { return catchup_label_; }
    QLabel* ingestion_label() const { return ingestion_label_; }
    QPushButton* update_button() const { return update_button_; }

    // The configuration's warning about chat_log_path ("chat_log_path is a folder: ..."), shown
    // until replaced; an empty text hides it.
    void show_chat_log_warning(const std::string& warning);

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

    QLabel* chat_log_label_;
    QLabel* catchup_label_;
    QLabel* ingestion_label_;
    QPushButton* update_button_;
};

// The download size of the update announcement: whole B, KB or MB rounded half to even, and
// GB with one decimal beyond that ("2 KB", "3.0 GB").
std::string status_size_text(std::int64_t bytes);

}  // namespace quillane
