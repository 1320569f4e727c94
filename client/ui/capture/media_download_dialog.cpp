/*
 * Fetches missing media components through two modal dialogs built from the same set of widgets.
 * The media dialog asks for the size in a background job, enables its button if the answer is
 * above zero, and follows the download through app signals connected for that attempt. The FFmpeg
 * dialog runs its download inside the job itself and gets progress and outcome by posted calls. In
 * both, downloading_ blocks a second start and closing, a failure turns the button into Retry, and
 * success accepts the dialog.
 */
#include "ui/capture/media_download_dialog.h"

#include <algorithm>
#include <exception>
#include <utility>

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "core/payload.h"
#include "core/work_queue.h"
#include "core/work_queues.h"
#include "gui_base/icons.h"
#include "gui_base/theme.h"
#include "ui/shell/app_signals.h"
#include "updater/update_checker.h"
#include "updater/update_events.h"
#include "updater/update_manifest.h"

namespace quillane {
namespace {

using namespace theme;

QString qs(const std::string& text) { return QString::fromStdString(text); }

QString status_style(const char* color) { return QString("font-size: 12px; color: %1;").arg(color); }

// The parts both dialogs share: header, description, status line, progress bar and buttons.
struct DownloadDialogParts {
    QVBoxLayout* layout = nullptr;
    QLabel* status = nullptr;
    QProgressBar* bar = nullptr;
    // Not in the layout yet: the caller adds it last, so that a stretch or an extra label can go
    // between the bar and the buttons.
    QHBoxLayout* buttons = nullptr;
    QPushButton* cancel = nullptr;
};

DownloadDialogParts build_parts(QDialog* dialog, const char* window_title, int min_height, const char* header,
                                const QString& description) {
    DownloadDialogParts parts;
    dialog->setWindowTitle(window_title);
    dialog->setModal(true);
    dialog->setMinimumSize(440, min_height);
    dialog->setStyleSheet(QString("QDialog { background-color: %1; }").arg(SECONDARY));

    parts.layout = new QVBoxLayout(dialog);
    parts.layout->setContentsMargins(24, 20, 24, 20);
    parts.layout->setSpacing(12);

    auto* header_row = new QHBoxLayout();
    auto* icon = new QLabel(dialog);
    icon->setPixmap(svg_pixmap(icons::UPDATE, ACCENT, 28));
    icon->setFixedSize(28, 28);
    auto* title = new QLabel(header, dialog);
    title->setObjectName("headerLabel");
    title->setStyleSheet(QString("font-size: 15px; font-weight: bold; color: %1;").arg(TEXT));
    header_row->addWidget(icon);
    header_row->addWidget(title, 1);
    parts.layout->addLayout(header_row);

    auto* text = new QLabel(description, dialog);
    text->setObjectName("descriptionLabel");
    text->setWordWrap(true);
    text->setStyleSheet(QString("font-size: 12px; color: %1;").arg(TEXT_MUTED));
    parts.layout->addWidget(text);

    parts.status = new QLabel(dialog);
    parts.status->setObjectName("statusLabel");
    parts.status->setWordWrap(true);
    parts.status->setStyleSheet(status_style(TEXT));
    parts.layout->addWidget(parts.status);

    parts.bar = new QProgressBar(dialog);
    parts.bar->setObjectName("progressBar");
    parts.bar->setRange(0, 100);
    parts.bar->setValue(0);
    parts.bar->setTextVisible(false);
    parts.bar->setFixedHeight(8);
    parts.bar->setStyleSheet(QString("QProgressBar { background-color: %1; border: none; border-radius: 4px; }"
                                     "QProgressBar::chunk { background-color: %2; border-radius: 4px; }")
                                 .arg(PRIMARY, ACCENT));
    parts.bar->hide();
    parts.layout->addWidget(parts.bar);

    parts.buttons = new QHBoxLayout();
    parts.cancel = new QPushButton("Cancel", dialog);
    parts.cancel->setObjectName("cancelButton");
    parts.cancel->setCursor(Qt::PointingHandCursor);
    // Push buttons in a QDialog are auto-default unless told otherwise, so without this Enter
    // could trigger Cancel.
    parts.cancel->setAutoDefault(false);
    parts.cancel->setStyleSheet(QString("QPushButton { background: transparent; color: %1; border: 1px solid %2;"
                                        " border-radius: 4px; padding: 8px 16px; font-size: 12px; }"
                                        "QPushButton:hover { background-color: %3; color: %4; }")
                                    .arg(TEXT_MUTED, BORDER, HOVER, TEXT));
    // reject is virtual, so the click reaches the override of the concrete dialog, which ignores
    // it during a download.
    QObject::connect(parts.cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    parts.buttons->addWidget(parts.cancel);
    parts.buttons->addStretch(1);
    return parts;
}

QPushButton* add_download_button(QDialog* dialog, QHBoxLayout* buttons) {
    auto* button = new QPushButton("Download", dialog);
    button->setObjectName("downloadButton");
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QString("QPushButton { background-color: %1; color: %2; border: none; border-radius: 4px;"
                                  " padding: 8px 20px; font-size: 13px; font-weight: bold; }"
                                  "QPushButton:hover { background-color: %3; }"
                                  "QPushButton:disabled { background-color: %4; color: %5; }")
                              .arg(ACCENT, TEXT, ACCENT_HOVER, BORDER, TEXT_MUTED));
    buttons->addWidget(button);
    return button;
}

// Runs fn on the GUI thread if the dialog still exists then; callable from any thread.
template <class Dialog, class Fn>
void post_to(const QPointer<Dialog>& dialog, Fn fn) {
    // The application object is the context, not the dialog, since a worker may get here while the
    // GUI thread is destroying the dialog. The weak pointer is tested inside the queued call, on
    // the thread where dialogs are destroyed, so the dialog can't vanish between the test and fn.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [dialog, fn = std::move(fn)] {
            if (dialog) fn(*dialog);
        },
        Qt::QueuedConnection);
}

// Null if the payload holds another type or names a group other than MEDIA_GROUP. The handlers
// return on null without touching their state, so events of other groups don't move this dialog.
const GroupDownloadInfo* media_group_info(const Payload& payload) {
    const auto* info = payload.get<GroupDownloadInfo>();
    return info && info->group == MEDIA_GROUP ? info : nullptr;
}

}  // namespace

UpdateCheckerGroups::UpdateCheckerGroups(SharedConfig& config, EventBus& bus)
    : checker_(std::make_unique<UpdateChecker>(config, bus)) {}

// The size job shares ownership, so this destructor may run on a queue thread after the dialog is
// gone. stop may have been called before, which GroupUpdater allows.
UpdateCheckerGroups::~UpdateCheckerGroups() { checker_->stop(); }

bool UpdateCheckerGroups::is_group_installed(const std::string& group) const {
    return checker_->is_group_installed(group);
}

std::uint64_t UpdateCheckerGroups::get_group_download_size(const std::string& group) {
    return checker_->get_group_download_size(group);
}

void UpdateCheckerGroups::download_group(const std::string& group) { checker_->download_group(group); }

void UpdateCheckerGroups::stop() { checker_->stop(); }

MediaDownloadDialog::MediaDownloadDialog(std::shared_ptr<GroupUpdater> updater, AppSignals& app_signals,
                                         QWidget* parent)
    : QDialog(parent), updater_(std::move(updater)), app_signals_(app_signals) {
    DownloadDialogParts parts =
        build_parts(this, "Video Components Required", 260, "Additional Components Needed",
                    "Video capture, audio recording, and gallery playback require additional libraries that are not "
                    "currently installed.\n\nThese will be downloaded from the Quillane update server.");
    status_ = parts.status;
    status_->setText("Calculating download size...");
    bar_ = parts.bar;
    file_ = new QLabel(this);
    file_->setObjectName("fileLabel");
    file_->setWordWrap(true);
    file_->setStyleSheet(QString("font-size: 11px; color: %1;").arg(TEXT_MUTED));
    file_->hide();
    parts.layout->addWidget(file_);
    parts.layout->addStretch(1);
    parts.layout->addLayout(parts.buttons);
    download_ = add_download_button(this, parts.buttons);
    download_->setEnabled(false);
    connect(download_, &QPushButton::clicked, this, &MediaDownloadDialog::start_download);
}

MediaDownloadDialog::~MediaDownloadDialog() { disconnect_signals(); }

void MediaDownloadDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (size_asked_) return;
    size_asked_ = true;
    // The query can block on the network, so it runs on the service queue. The job owns a share of
    // the updater and holds the dialog only weakly: closing early leaves the updater valid for the
    // call and drops the answer.
    work_queue(WorkKind::Service)
        ->post("group-size", [updater = updater_, self = QPointer<MediaDownloadDialog>(this)](std::stop_token) {
            const std::uint64_t size = updater->get_group_download_size(MEDIA_GROUP);
            post_to(self, [size](MediaDownloadDialog& dialog) { dialog.on_size(size); });
        });
}

// Zero has two meanings, nothing left to fetch or no answer from the server, and
// is_group_installed tells them apart. An installed group accepts the dialog at once; otherwise
// the message stays, Download remains disabled and Cancel is the way out.
void MediaDownloadDialog::on_size(std::uint64_t size) {
    if (downloading_) return;
    if (size > 0) {
        status_->setText(qs("Download size: " + format_size(static_cast<double>(size))));
        download_->setEnabled(true);
        return;
    }
    status_->setText("Components are already installed or the server is unreachable.");
    if (updater_->is_group_installed(MEDIA_GROUP)) accept();
}

// Also serves as the retry after on_error, so it puts back the text colour, the bar and the file
// line before it connects and starts.
void MediaDownloadDialog::start_download() {
    if (downloading_) return;
    downloading_ = true;
    download_->setEnabled(false);
    download_->setText("Downloading...");
    status_->setStyleSheet(status_style(TEXT));
    bar_->setValue(0);
    bar_->show();
    file_->clear();
    file_->show();
    // Drops connections of an earlier attempt; a second set would run each handler twice per
    // event.
    disconnect_signals();
    // All three are connected before download_group, which returns at once and reports by events:
    // connecting afterwards could miss an early error or completion.
    progress_connection_ =
        connect(&app_signals_, &AppSignals::group_download_progress, this, &MediaDownloadDialog::on_progress);
    complete_connection_ =
        connect(&app_signals_, &AppSignals::group_download_complete, this, &MediaDownloadDialog::on_complete);
    error_connection_ = connect(&app_signals_, &AppSignals::group_download_error, this, &MediaDownloadDialog::on_error);
    updater_->download_group(MEDIA_GROUP);
}

// Counts files, not bytes, and shows the one in progress, hence done + 1: with 2 of 8 files done
// the bar stands at 3 * 100 / 8 = 37 and the text says file 3 of 8.
void MediaDownloadDialog::on_progress(const Payload& payload) {
    const GroupDownloadInfo* info = media_group_info(payload);
    if (!info) return;
    const std::int64_t done = info->downloaded.value_or(0);
    const std::int64_t total = info->total.value_or(1);
    // A total of 0 would divide by zero and is shown as 0 percent. With 8 of 8 done the formula
    // gives 112, which the clamp brings down to 100.
    const std::int64_t percent = total == 0 ? 0 : std::clamp<std::int64_t>((done + 1) * 100 / total, 0, 100);
    bar_->setValue(static_cast<int>(percent));
    status_->setText(QString("Downloading file %1 of %2...").arg(done + 1).arg(total));
    file_->setText(qs(info->current_file.value_or("")));
}

void MediaDownloadDialog::on_complete(const Payload& payload) {
    if (!media_group_info(payload)) return;
    downloading_ = false;
    bar_->setValue(100);
    status_->setText("Download complete!");
    file_->hide();
    disconnect_signals();
    accept();
}

// Keeps the dialog open for another try. Clearing downloading_ makes Cancel work again and lets
// start_download pass its guard.
void MediaDownloadDialog::on_error(const Payload& payload) {
    const GroupDownloadInfo* info = media_group_info(payload);
    if (!info) return;
    downloading_ = false;
    status_->setText(qs("Download failed: " + info->error.value_or("Unknown error")));
    status_->setStyleSheet(status_style(ERROR));
    download_->setText("Retry");
    download_->setEnabled(true);
    bar_->setValue(0);
    file_->hide();
    disconnect_signals();
}

// Works in any state: disconnecting a default-made or already cut connection does nothing but
// return false.
void MediaDownloadDialog::disconnect_signals() {
    disconnect(progress_connection_);
    disconnect(complete_connection_);
    disconnect(error_connection_);
}

// QDialog sends Escape and the window's close button here as well, so this one guard covers them
// along with Cancel. accept does not pass through it, which lets on_complete close the dialog.
void MediaDownloadDialog::reject() {
    if (downloading_) return;
    disconnect_signals();
    QDialog::reject();
}

FFmpegDownloadDialog::FFmpegDownloadDialog(QWidget* parent, FfmpegDownloadOptions options)
    : QDialog(parent), options_(std::move(options)) {
    const QString description =
        options_.downloadable
            ? QString(
                  "Video clip recording and audio processing require FFmpeg, which will be downloaded "
                  "automatically (~100 MB).")
            : QString(
                  "Video clip recording and audio processing require FFmpeg, which was not found on this "
                  "system and cannot be downloaded for it.\n\nInstall FFmpeg with your system's package "
                  "manager (on Debian or Ubuntu: sudo apt install ffmpeg), then try again. An FFmpeg program "
                  "kept elsewhere can be named as \"ffmpeg_path\" in config.json.");
    // Off Windows nothing is downloaded: the header says what to do instead.
    const char* header = options_.downloadable ? "FFmpeg Download Required" : "Install FFmpeg";
    DownloadDialogParts parts = build_parts(this, "FFmpeg Required", 220, header, description);
    status_ = parts.status;
    bar_ = parts.bar;
    parts.layout->addStretch(1);
    parts.layout->addLayout(parts.buttons);
    // Without a download, download_ stays null. on_failed uses it unchecked, which holds because
    // it is reached only through start_download, and that returns early when nothing is
    // downloadable.
    if (options_.downloadable) {
        download_ = add_download_button(this, parts.buttons);
        connect(download_, &QPushButton::clicked, this, &FFmpegDownloadDialog::start_download);
    }
}

void FFmpegDownloadDialog::start_download() {
    if (downloading_ || !options_.downloadable) return;
    downloading_ = true;
    download_->setEnabled(false);
    download_->setText("Downloading...");
    bar_->setValue(0);
    bar_->show();
    status_->setStyleSheet(status_style(TEXT));
    status_->setText("Downloading FFmpeg...");
    // A copy, since the member must survive for a retry while the job takes the copy along and may
    // outlive the dialog.
    auto download = options_.download;
    if (!download) download = [](const DownloadProgress& progress) { return download_ffmpeg(progress); };
    // The call blocks for the whole download, hence the long queue. Nothing in the job touches a
    // widget: progress, result and failure all go through post_to.
    work_queue(WorkKind::Long)
        ->post("ffmpeg-download", [download = std::move(download),
                                   self = QPointer<FFmpegDownloadDialog>(this)](std::stop_token) {
            try {
                const std::optional<std::string> path = download([self](std::uint64_t done, std::uint64_t total) {
                    post_to(self, [done, total](FFmpegDownloadDialog& dialog) { dialog.on_progress(done, total); });
                });
                // No path becomes an empty string, which on_finished treats as a failure.
                post_to(self, [found = path.value_or("")](FFmpegDownloadDialog& dialog) { dialog.on_finished(found); });
            } catch (const std::exception& e) {
                // The message is copied into a QString here because e ends with the handler,
                // possibly before the queued call runs.
                post_to(self, [text = QString::fromUtf8(e.what())](FFmpegDownloadDialog& dialog) {
                    dialog.on_failed("Download failed: " + text);
                });
            }
        });
}

// A total of 0 would divide by zero; such a report is skipped and the last text stays. Reports
// that arrive after the end are skipped as well.
void FFmpegDownloadDialog::on_progress(std::uint64_t downloaded, std::uint64_t total) {
    if (!downloading_ || total == 0) return;
    // The cap is applied in 64 bits before the cast to int. With 26214400 of 104857600 bytes the
    // bar stands at 25.
    bar_->setValue(static_cast<int>(std::min<std::uint64_t>(downloaded * 100 / total, 100)));
    status_->setText(qs("Downloading FFmpeg... " + format_size(static_cast<double>(downloaded)) + " / " +
                        format_size(static_cast<double>(total))));
}

void FFmpegDownloadDialog::on_finished(const std::string& path) {
    if (path.empty()) {
        on_failed("Download failed.");
        return;
    }
    downloading_ = false;
    status_->setText("FFmpeg downloaded successfully!");
    accept();
}

void FFmpegDownloadDialog::on_failed(const QString& text) {
    downloading_ = false;
    status_->setText(text);
    status_->setStyleSheet(status_style(ERROR));
    download_->setText("Retry");
    download_->setEnabled(true);
    bar_->setValue(0);
}

void FFmpegDownloadDialog::reject() {
    if (downloading_) return;
    QDialog::reject();
}

}  // namespace quillane
