/*
 * Asks for consent to a library download, runs it on a worker and shows how it goes.
 * start_download marks the dialog busy and posts the job; progress, result and errors come back
 * through post_to_dialog, so the widgets are touched on the GUI thread alone. The flag
 * downloading_ ties the steps together: it blocks a second start, lets progress through and keeps
 * the dialog from being dismissed. Success stores the path and accepts; failure returns the dialog
 * to a state from which the download can start again.
 */
#include "ui/streams/mpv_download_dialog.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/work_queue.h"
#include "core/work_queues.h"
#include "gui_base/icons.h"
#include "gui_base/theme.h"

namespace quillane {
namespace {

using namespace theme;

// Setting a style sheet replaces the one before, so the whole style is rebuilt for a change of
// colour: on_failed sets the error colour and start_download takes it away again.
QString mpv_status_style(const char* color) { return QString("font-size: 12px; color: %1;").arg(color); }

// Runs fn on the GUI thread if the dialog still exists then; callable from any thread.
template <class Fn>
void post_to_dialog(const QPointer<MpvDownloadDialog>& dialog, Fn fn) {
    // With the application object as context, the call runs in the GUI thread's event loop. The
    // weak pointer is tested there, on the thread that also destroys the dialog, so the dialog
    // cannot vanish between the test and fn.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [dialog, fn = std::move(fn)] {
            if (dialog) fn(*dialog);
        },
        Qt::QueuedConnection);
}

}  // namespace

MpvDownloadDialog::MpvDownloadDialog(QWidget* parent, Download download)
    : QDialog(parent), download_job_(std::move(download)) {
    // An empty std::function throws when called, so the default is filled in before a job can copy
    // it.
    if (!download_job_) download_job_ = [](const MpvDownloadProgress& progress) { return download_mpv_dll(progress); };
    setWindowTitle("mpv Required");
    setModal(true);
    setMinimumWidth(440);
    setFixedHeight(220);
    setStyleSheet(QString("QDialog { background-color: %1; }").arg(SECONDARY));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout();
    auto* icon = new QLabel(this);
    icon->setPixmap(svg_pixmap(icons::UPDATE, ACCENT, 28));
    icon->setFixedSize(28, 28);
    auto* title = new QLabel("mpv Download Required", this);
    title->setStyleSheet(QString("font-size: 15px; font-weight: bold; color: %1;").arg(TEXT));
    header->addWidget(icon);
    header->addWidget(title, 1);
    layout->addLayout(header);

    auto* text = new QLabel(
        "Stream playback requires the mpv video library (libmpv), which will be downloaded automatically (~30 MB).",
        this);
    text->setWordWrap(true);
    text->setStyleSheet(QString("font-size: 12px; color: %1;").arg(TEXT_MUTED));
    layout->addWidget(text);

    status_ = new QLabel(this);
    status_->setWordWrap(true);
    // The line may show an exception's words, which plain text keeps from being read as markup.
    status_->setTextFormat(Qt::PlainText);
    status_->setStyleSheet(mpv_status_style(TEXT));
    layout->addWidget(status_);

    bar_ = new QProgressBar(this);
    bar_->setRange(0, 100);
    bar_->setValue(0);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(8);
    bar_->setStyleSheet(QString("QProgressBar { background-color: %1; border: none; border-radius: 4px; }"
                                "QProgressBar::chunk { background-color: %2; border-radius: 4px; }")
                            .arg(PRIMARY, ACCENT));
    bar_->hide();
    layout->addWidget(bar_);
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout();
    cancel_ = new QPushButton("Cancel", this);
    cancel_->setCursor(Qt::PointingHandCursor);
    // Push buttons in a QDialog are auto-default; with that off here, Enter goes to Download and
    // not to Cancel.
    cancel_->setAutoDefault(false);
    cancel_->setStyleSheet(QString("QPushButton { background: transparent; color: %1; border: 1px solid %2;"
                                   " border-radius: 4px; padding: 8px 16px; font-size: 12px; }"
                                   "QPushButton:hover { background-color: %3; color: %4; }")
                               .arg(TEXT_MUTED, BORDER, HOVER, TEXT));
    // The call is virtual, so it reaches the override below, which refuses while a download runs.
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    download_ = new QPushButton("Download", this);
    download_->setCursor(Qt::PointingHandCursor);
    download_->setStyleSheet(QString("QPushButton { background-color: %1; color: %2; border: none; border-radius: 4px;"
                                     " padding: 8px 20px; font-size: 13px; font-weight: bold; }"
                                     "QPushButton:hover { background-color: %3; }"
                                     "QPushButton:disabled { background-color: %4; color: %5; }")
                                 .arg(ACCENT, TEXT, ACCENT_HOVER, BORDER, TEXT_MUTED));
    connect(download_, &QPushButton::clicked, this, &MpvDownloadDialog::start_download);
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    buttons->addWidget(download_);
    layout->addLayout(buttons);
}

void MpvDownloadDialog::start_download() {
    if (downloading_) return;
    downloading_ = true;
    download_->setEnabled(false);
    download_->setText("Downloading...");
    bar_->show();
    status_->setStyleSheet(mpv_status_style(TEXT));
    status_->setText("Downloading mpv...");
    // The job holds its own copy of the function and a weak pointer instead of this, so it can
    // outlive the dialog.
    work_queue(WorkKind::Long)
        ->post("mpv-download", [job = download_job_, self = QPointer<MpvDownloadDialog>(this)](std::stop_token) {
            try {
                const auto path = job([self](std::uint64_t done, std::uint64_t total) {
                    post_to_dialog(self, [done, total](MpvDownloadDialog& dialog) { dialog.on_progress(done, total); });
                });
                // No path and an empty path mean the same from here on: on_finished treats both as
                // a failure.
                post_to_dialog(self, [found = path.value_or(std::filesystem::path())](MpvDownloadDialog& dialog) {
                    dialog.on_finished(found);
                });
            } catch (const std::exception& error) {
                // The text is copied now, because error is gone by the time the queued call runs.
                post_to_dialog(self, [text = QString::fromUtf8(error.what())](MpvDownloadDialog& dialog) {
                    dialog.on_failed("Download failed: " + text);
                });
            }
        });
}

void MpvDownloadDialog::on_progress(std::uint64_t downloaded, std::uint64_t total) {
    // A total of 0 means the size is unknown; returning here also avoids a division by zero.
    if (!downloading_ || total == 0) return;
    // Whole percent, rounded down and capped at the bar's maximum: 7 of 30 bytes gives 700 / 30 =
    // 23.
    bar_->setValue(static_cast<int>(std::min<std::uint64_t>(downloaded * 100 / total, 100)));
    status_->setText(
        QString::fromStdString("Downloading mpv... " + _format_size(downloaded) + " / " + _format_size(total)));
}

void MpvDownloadDialog::on_finished(const std::filesystem::path& path) {
    if (path.empty()) {
        on_failed("Download failed.");
        return;
    }
    downloading_ = false;
    installed_ = path;
    status_->setText("mpv downloaded successfully!");
    accept();
}

void MpvDownloadDialog::on_failed(const QString& text) {
    // Clearing the flag lets both start_download and reject work again; the bar stays visible, at
    // zero.
    downloading_ = false;
    status_->setText(text);
    status_->setStyleSheet(mpv_status_style(ERROR));
    download_->setText("Retry");
    download_->setEnabled(true);
    bar_->setValue(0);
}

void MpvDownloadDialog::reject() {
    if (downloading_) return;
    QDialog::reject();
}

}  // namespace quillane
