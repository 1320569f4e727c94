#pragma once
// The modal dialog that fetches libmpv after the user agreed (Windows, where the program does not
// ship it). The download runs as the job "mpv-download" on the long queue, which shares what it uses and
// reports to the GUI thread through queued calls guarded by a weak reference. Cancel, Escape and
// the close button do nothing while it runs. Accepted once the library is installed; its path is
// then handed to the next probe (_try_import_mpv), so the search path is never changed.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include <QDialog>

#include "streaming/mpv_download.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace quillane {

class MpvDownloadDialog : public QDialog {
    Q_OBJECT

public:
    using Download = std::function<std::optional<std::filesystem::path>(const MpvDownloadProgress&)>;
    // download: download_mpv_dll by default; tests give their own.
    explicit MpvDownloadDialog(QWidget* parent = nullptr, Download download = {});

    bool downloading() const { return downloading_; }
    const std::filesystem::path& installed_path() const { return installed_; }
    void reject() override;

    QLabel* status_line() const { return status_; }
    QProgressBar* progress_bar() const { return bar_; }
    QPushButton* download_button() const { return download_; }
    QPushButton* cancel_button() const { return cancel_; }

private:
    void start_download();
    void on_progress(std::uint64_t downloaded, std::uint64_t total);
    void on_finished(const std::filesystem::path& path);
    void on_failed(const QString& text);

    Download download_job_;
    bool downloading_ = false;
    std::filesystem::path installed_;
    QLabel* status_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* download_ = nullptr;
};

}  // namespace quillane
