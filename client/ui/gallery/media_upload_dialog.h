#pragma once
// Attaching one capture to the service as media of its global: the monthly budget, a hint when the
// same file was uploaded before, an optional note, the picture upload and, for clips, the link of
// a video the user put on a video platform. The budget, the file's digest and the upload or link
// run on "media-budget", "media-hash" and "media-upload" threads, each delivering one result to
// the GUI thread; a result never touches a dialog that has closed (the upload thread marks the
// row itself, and the opening function refreshes the host's tile then). A clip dialog uploads no
// file: its Link resolves the server global on the upload thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QDialog>

#include "capture/capture_register.h"
#include "core/json.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace quillane {

class Database;
class QuillaneClient;
struct UploadResult;

class MediaUploadDialog : public QDialog {
    Q_OBJECT

public:
    MediaUploadDialog(std::string file_path, ScreenshotRecord record, Database* db, QuillaneClient* client,
                      QWidget* parent = nullptr);
    ~MediaUploadDialog() override;

    // Runs when an upload or link succeeds after the dialog has gone (the host's refresh).
    void set_completion_fallback(std::function<void(const QString& path, qint64 server_global_id)> fallback);

    bool is_clip() const { return clip_; }
    QLabel* status_line() const { return status_; }
    QLabel* image_budget_line() const { return image_line_; }
    QLabel* video_budget_line() const { return video_line_; }
    QProgressBar* image_bar() const { return image_bar_; }
    QLabel* duplicate_hint() const { return duplicate_; }
    QPlainTextEdit* note_field() const { return note_; }
    QPushButton* upload_button() const { return upload_; }
    QPushButton* cancel_button() const { return cancel_; }
    QPushButton* link_button() const { return link_; }
    QLineEdit* url_field() const { return url_; }
    const std::optional<std::string>& file_hash() const { return hash_; }

    // Whether the budget and digest answers have come (tests wait on them).
    bool budget_known() const { return budget_known_; }
    bool hash_known() const { return hash_known_; }

    void start_upload();
    void start_link();

    // The "media-*" threads under way in the process, raised before each starts and lowered once
    // its result is posted (tests wait for none before their store and service go).
    static int workers_running();

signals:
    void upload_completed(const QString& path, qint64 server_global_id);

private:
    void show_budget(const Json& budget);
    void take_hash(std::optional<std::string> digest);
    void take_upload_result(const UploadResult& result);
    void take_link_result(const UploadResult& result);
    void set_status(const QString& text, const char* colour);
    void open_platform(int index);
    void run_upload_worker(std::optional<std::string> video_url, bool link);

    std::string path_;
    ScreenshotRecord record_;
    Database* db_;
    QuillaneClient* client_;
    bool clip_;
    bool has_global_;
    std::optional<std::string> hash_;
    bool budget_known_ = false;
    bool hash_known_ = false;
    std::function<void(const QString&, qint64)> fallback_;

    QLabel* image_line_ = nullptr;
    QProgressBar* image_bar_ = nullptr;
    QLabel* video_line_ = nullptr;
    QProgressBar* video_bar_ = nullptr;
    QLabel* duplicate_ = nullptr;
    QPlainTextEdit* note_ = nullptr;
    QLabel* platform_status_ = nullptr;
    QLineEdit* url_ = nullptr;
    QPushButton* link_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* upload_ = nullptr;
};

// The store's facts of a capture as a tile shows them, read again after an upload.
std::shared_ptr<ScreenshotInfo> capture_facts(const ScreenshotRecord& record);

// The opening procedure both hosts run when a tile asks for an upload: nothing without both the
// store and the client; the row read or registered (type from the extension, the file's time as
// local ISO text); the dialog run modally with host as parent; on success the row read again and
// refresh called with the path and its new facts, also when the dialog has closed by then.
using UploadRefresh =
    std::function<void(const std::string& path, std::shared_ptr<ScreenshotInfo> facts, qint64 server_global_id)>;
void open_media_upload(QWidget* host, const std::string& path, Database* db, QuillaneClient* client,
                       UploadRefresh refresh);

}  // namespace quillane
