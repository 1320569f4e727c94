/*
 * Lets the user send a screenshot, or link a clip's video address, to the global event recorded
 * for the capture. open_media_upload finds or creates the capture's row in the store and runs the
 * dialog modally; the dialog asks for the upload budget and the file's hash in background jobs
 * while it is already usable. Uploading and linking share one worker, whose result goes to the
 * dialog if it still exists and otherwise to a fallback. Both ways end in the same refresh, which
 * reads the row again and hands its facts to the caller. Without a global event, neither action
 * starts.
 */
#include "ui/gallery/media_upload_dialog.h"

#include <sys/stat.h>

#include <array>
#include <filesystem>

#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "api/quillane_client.h"
#include "core/file_hash.h"
#include "core/iso_time.h"
#include "core/logging.h"
#include "core/store/database.h"
#include "gallery/media_upload.h"
#include "gui_base/gui_job.h"
#include "gui_base/theme.h"
#include "ui/widgets/desktop_opener.h"

namespace quillane {

namespace {

const Logger& dialog_log() { return get_logger("Gallery"); }

constexpr const char* AMBER = "#e0a030";

struct Platform {
    const char* name;
    const char* upload_page;  // empty: none
    const char* tip;
};
// A button passes its position here to open_platform. An empty upload_page, as in the second
// entry, makes that method show the tip instead of opening a browser.
constexpr std::array<Platform, 3> PLATFORMS{{
    {"YouTube", "https://www.youtube.com/upload", "Upload your clip, then copy the video URL."},
    {"Twitch", "", "Twitch clips are created from live streams.\nCopy the clip URL from your Twitch dashboard."},
    {"Vimeo", "https://vimeo.com/upload", "Upload your clip, then copy the video URL."},
}};

// One counter for all dialogs, created at first use and handed to the budget, hash and upload jobs
// alike, so workers_running() covers the three together.
std::shared_ptr<std::atomic<int>>& running_workers() {
    static auto running = std::make_shared<std::atomic<int>>(0);
    return running;
}

QString coloured(const char* colour) { return QStringLiteral("color: %1;").arg(colour); }

QLabel* plain_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // By default a QLabel guesses whether its text is markup; plain format shows target names and
    // error texts literally, even when they contain angle brackets.
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

int MediaUploadDialog::workers_running() { return running_workers()->load(); }

// clip_ and has_global_ read the member record_, since the parameter has been moved from. A global
// type that is present but empty counts as no global.
MediaUploadDialog::MediaUploadDialog(std::string file_path, ScreenshotRecord record, Database* db,
                                     QuillaneClient* client, QWidget* parent)
    : QDialog(parent),
      path_(std::move(file_path)),
      record_(std::move(record)),
      db_(db),
      client_(client),
      clip_(record_.file_type == "clip"),
      has_global_(record_.global_type && !record_.global_type->empty()) {
    setWindowTitle(clip_ ? "Upload Clip" : "Upload Screenshot");
    setMinimumWidth(460);
    auto* layout = new QVBoxLayout(this);

    auto* preview = new QLabel(this);
    preview->setAlignment(Qt::AlignCenter);
    QPixmap picture;
    // A clip or a picture that fails to load gets the text instead. The picture is fitted into 400
    // x 220 with its proportions kept: 1920 x 1080 is limited by the height and becomes 391 x 220.
    if (!clip_ && picture.load(QString::fromStdString(path_)))
        preview->setPixmap(picture.scaled(400, 220, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    else preview->setText("Preview unavailable");
    layout->addWidget(preview);

    // The maximum passed in is only a starting value; show_budget sets the real range when the
    // budget job answers.
    const auto bar = [this](int maximum) {
        auto* b = new QProgressBar(this);
        b->setRange(0, maximum);
        b->setValue(0);
        b->setTextVisible(false);
        b->setFixedHeight(6);
        return b;
    };
    image_line_ = plain_label("Images: loading...", this);
    image_bar_ = bar(100);
    layout->addWidget(image_line_);
    layout->addWidget(image_bar_);
    // These two widgets are created only for a clip, so code that touches them has to test clip_
    // first, as show_budget does.
    if (clip_) {
        video_line_ = plain_label("Videos: loading...", this);
        video_bar_ = bar(30);
        layout->addWidget(video_line_);
        layout->addWidget(video_bar_);
    }

    auto* global_row = new QHBoxLayout();
    if (has_global_) {
        // The ATH test comes first, here and in the badge text, so a record with both flags is
        // shown as ATH in both colour and wording.
        const char* badge_colour = record_.is_ath   ? theme::BADGE_ATH
                                   : record_.is_hof ? theme::BADGE_HOF
                                                    : theme::BADGE_GLOBAL;
        auto* badge = plain_label(record_.is_ath ? "ATH" : record_.is_hof ? "HoF" : "Global", this);
        badge->setStyleSheet(QStringLiteral("color: %1; font-weight: bold;").arg(badge_colour));
        global_row->addWidget(badge);
        global_row->addWidget(plain_label(
            QStringLiteral(" \u2014 ") + QString::fromStdString(global_type_text(*record_.global_type)), this));
        QString target = QString::fromStdString(record_.target_name.value_or(""));
        // A missing or zero value is left out; 12.5 is shown with two decimals, as 12.50.
        if (record_.value && *record_.value != 0)
            target += QStringLiteral(" \u2014 %1 PED").arg(*record_.value, 0, 'f', 2);
        global_row->addWidget(plain_label(target, this));
        global_row->addStretch(1);
    } else {
        global_row->addWidget(plain_label("No associated global event \u2014 upload requires a global.", this));
    }
    layout->addLayout(global_row);

    duplicate_ = plain_label(QString(), this);
    duplicate_->setWordWrap(true);
    duplicate_->setVisible(false);
    layout->addWidget(duplicate_);

    layout->addWidget(plain_label("Notes (optional)", this));
    note_ = new QPlainTextEdit(this);
    note_->setMaximumHeight(50);
    note_->setPlaceholderText("Add a note about this capture...");
    note_->setPlainText(QString::fromStdString(record_.notes.value_or("")));
    layout->addWidget(note_);

    if (clip_) {
        auto* line = new QFrame(this);
        line->setFrameShape(QFrame::HLine);
        layout->addWidget(line);
        auto* heading = plain_label("Link Video", this);
        heading->setStyleSheet("font-weight: bold;");
        layout->addWidget(heading);
        auto* hint = plain_label("Upload your clip to a video platform, then paste the URL below.", this);
        hint->setWordWrap(true);
        layout->addWidget(hint);
        auto* platforms = new QHBoxLayout();
        for (int i = 0; i < static_cast<int>(PLATFORMS.size()); ++i) {
            auto* button = new QPushButton(PLATFORMS[static_cast<std::size_t>(i)].name, this);
            button->setToolTip(PLATFORMS[static_cast<std::size_t>(i)].tip);
            connect(button, &QPushButton::clicked, this, [this, i] { open_platform(i); });
            platforms->addWidget(button);
        }
        platforms->addStretch(1);
        layout->addLayout(platforms);
        platform_status_ = plain_label(QString(), this);
        platform_status_->setWordWrap(true);
        layout->addWidget(platform_status_);
        auto* link_row = new QHBoxLayout();
        url_ = new QLineEdit(this);
        url_->setPlaceholderText("https://www.youtube.com/watch?v=...");
        link_ = new QPushButton("Link", this);
        // Disabling the button does not stop the Return key, which calls start_link directly from
        // the address field; that is why start_link tests for a global itself.
        link_->setEnabled(has_global_);
        link_row->addWidget(url_, 1);
        link_row->addWidget(link_);
        layout->addLayout(link_row);
        connect(link_, &QPushButton::clicked, this, &MediaUploadDialog::start_link);
        connect(url_, &QLineEdit::returnPressed, this, &MediaUploadDialog::start_link);
    }

    status_ = plain_label(QString(), this);
    status_->setWordWrap(true);
    layout->addWidget(status_);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    cancel_ = new QPushButton("Cancel", this);
    // A clip is linked, never uploaded as a picture: the clip dialog has no file upload.
    upload_ = new QPushButton(clip_ ? "Upload Image" : "Upload", this);
    upload_->setVisible(!clip_);
    buttons->addWidget(cancel_);
    buttons->addWidget(upload_);
    layout->addLayout(buttons);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(upload_, &QPushButton::clicked, this, &MediaUploadDialog::start_upload);
    // The reason is shown at once, for a clip dialog too, whose upload button is hidden but whose
    // link button is disabled on the same ground.
    if (!has_global_) {
        upload_->setEnabled(false);
        set_status("Upload requires an associated global event.", theme::ERROR);
    }

    // The job captures a copy of the pointer rather than the dialog, so the worker does not touch
    // dialog members. No client and no answer both become an empty object, which show_budget
    // reports as unavailable.
    QuillaneClient* web = client_;
    run_gui_job<Json>(
        WorkKind::Service, "media-budget", this,
        [web] { return (web ? web->get_upload_budget() : std::nullopt).value_or(Json::object()); },
        [this](Json budget) { show_budget(budget); }, running_workers());
    // Copied for the same reason: the hash is computed away from the GUI thread and must not read
    // path_ from the dialog.
    const std::string path = path_;
    run_gui_job<std::optional<std::string>>(
        WorkKind::Compute, "media-hash", this, [path] { return compute_file_hash(path); },
        [this](std::optional<std::string> digest) { take_hash(std::move(digest)); }, running_workers());
}

MediaUploadDialog::~MediaUploadDialog() = default;

// Call this before an upload or link starts: run_upload_worker copies the fallback at that moment,
// and a later change does not reach a job already running.
void MediaUploadDialog::set_completion_fallback(std::function<void(const QString&, qint64)> fallback) {
    fallback_ = std::move(fallback);
}

void MediaUploadDialog::set_status(const QString& text, const char* colour) {
    status_->setText(text);
    status_->setStyleSheet(coloured(colour));
}

void MediaUploadDialog::show_budget(const Json& budget) {
    budget_known_ = true;
    const BudgetPart images = image_budget(budget);
    image_line_->setText(QStringLiteral("Images: %1 / %2 remaining").arg(images.remaining).arg(images.limit));
    // QProgressBar takes int while the budget counts are wider, so both are clamped before the
    // cast; the text above keeps the exact figures. A limit of 100 with 37 remaining fills 37 of
    // 100 steps.
    image_bar_->setRange(0, static_cast<int>(std::clamp<std::int64_t>(images.limit, 0, 1'000'000)));
    image_bar_->setValue(static_cast<int>(std::clamp<std::int64_t>(images.remaining, 0, 1'000'000)));
    if (clip_) {
        const BudgetPart videos = video_budget(budget);
        video_line_->setText(QStringLiteral("Videos: %1 / %2 remaining").arg(videos.remaining).arg(videos.limit));
        video_bar_->setRange(0, static_cast<int>(std::clamp<std::int64_t>(videos.limit, 0, 1'000'000)));
        video_bar_->setValue(static_cast<int>(std::clamp<std::int64_t>(videos.remaining, 0, 1'000'000)));
    }
    // Has to come last, since it overwrites the image line written above. A clip's video line
    // keeps its figures.
    if (!budget.is_object() || budget.empty()) image_line_->setText("Budget unavailable \u2014 are you logged in?");
}

// hash_known_ means that the job has answered, not that there is a hash: a missing or empty digest
// sets it too and leaves hash_ as it was.
void MediaUploadDialog::take_hash(std::optional<std::string> digest) {
    hash_known_ = true;
    if (!digest || digest->empty()) return;
    hash_ = std::move(digest);
    if (!db_) return;
    try {
        // An earlier upload only produces a notice and disables nothing. A failed lookup is logged
        // and the dialog carries on without the notice.
        if (auto earlier = CaptureRegister(*db_).get_uploaded_screenshot_by_hash(hash_)) {
            const QString when =
                earlier->uploaded_at ? QString::fromStdString(*earlier->uploaded_at) : QStringLiteral("unknown date");
            duplicate_->setText(
                QStringLiteral("This file appears to have been uploaded before (%1). You can still upload it again.")
                    .arg(when));
            duplicate_->setStyleSheet(coloured(AMBER));
            duplicate_->setVisible(true);
        }
    } catch (const std::exception& error) {
        dialog_log().warning("Failed to look for an earlier upload: {}", error.what());
    }
}

// The index must be a position in PLATFORMS, as it is used without a range check. The clip's path
// is put on the clipboard in either case, ready to paste into the platform's file chooser.
void MediaUploadDialog::open_platform(int index) {
    const Platform& platform = PLATFORMS[static_cast<std::size_t>(index)];
    QApplication::clipboard()->setText(QString::fromStdString(path_));
    if (platform.upload_page[0] != '\0') {
        open_with_default_program(platform.upload_page);
        platform_status_->setText(
            QStringLiteral("Clip path copied to clipboard. %1 opened in browser.").arg(platform.name));
        platform_status_->setStyleSheet(coloured(theme::ACCENT));
    } else {
        platform_status_->setText(QStringLiteral("Clip path copied to clipboard. ") + platform.tip);
        platform_status_->setStyleSheet(coloured(theme::TEXT_MUTED));
    }
}

// Both callers check client_ first, because the job dereferences it. All the job needs is copied
// into locals, so it can outlive the dialog; client and database are copied as bare pointers and
// must outlive the job.
void MediaUploadDialog::run_upload_worker(std::optional<std::string> video_url, bool link) {
    QuillaneClient* web = client_;
    Database* db = db_;
    const ScreenshotRecord record = record_;
    // Takes hash_ as it stands at the click; an upload does not wait for a hash job that is still
    // running.
    UploadRequest request{path_, hash_, std::move(video_url)};
    QPointer<MediaUploadDialog> dialog(this);
    auto fallback = fallback_;
    const QString path = QString::fromStdString(path_);
    // Delivered through the application, so a result whose dialog has gone still reaches the host.
    run_gui_job<UploadResult>(
        WorkKind::Long, "media-upload", QCoreApplication::instance(),
        [web, db, record, request] { return run_media_upload(*web, db, record, request); },
        [dialog, fallback, path, link](UploadResult result) {
            // Only one route is taken. An existing dialog shows the result and emits
            // upload_completed on success; once it has gone, a success goes to the fallback and a
            // failure is dropped.
            if (dialog) {
                if (link) dialog->take_link_result(result);
                else dialog->take_upload_result(result);
            } else if (result.success && fallback) {
                fallback(path, result.server_global_id);
            }
        },
        running_workers());
}

void MediaUploadDialog::start_upload() {
    if (!has_global_ || !client_) return;
    // Both buttons go off before the job starts, so a second click cannot send the file twice;
    // take_upload_result turns them on again after a failure.
    upload_->setEnabled(false);
    cancel_->setEnabled(false);
    set_status("Uploading...", theme::ACCENT);
    const std::string note = note_->toPlainText().trimmed().toStdString();
    // The note is stored before the upload, so it is kept even if the upload fails, and failing to
    // store it does not hold the upload back. An empty field leaves the stored note unchanged.
    if (!note.empty() && db_) {
        try {
            CaptureRegister(*db_).update_screenshot_notes_by_path(path_, note);
        } catch (const std::exception& error) {
            dialog_log().warning("Failed to save the note of {}: {}", path_, error.what());
        }
    }
    run_upload_worker(std::nullopt, false);
}

void MediaUploadDialog::take_upload_result(const UploadResult& result) {
    if (result.success) {
        QString text = "Upload successful!";
        if (result.budget_remaining) text += QStringLiteral(" (%1 remaining this month)").arg(*result.budget_remaining);
        set_status(text, theme::SUCCESS);
        // Upload stays disabled after a success, so this dialog sends the file once; the other
        // button now merely closes the window.
        upload_->setText("Done");
        upload_->setEnabled(false);
        cancel_->setText("Close");
        cancel_->setEnabled(true);
        record_.server_global_id = result.server_global_id;
        emit upload_completed(QString::fromStdString(path_), result.server_global_id);
        return;
    }
    set_status("Error: " + QString::fromStdString(result.error.empty() ? "Unknown error" : result.error), theme::ERROR);
    upload_->setEnabled(true);
    cancel_->setEnabled(true);
}

void MediaUploadDialog::start_link() {
    // Return in the address field leads here as well as the button. The field is disabled after a
    // successful link, which makes further calls end here.
    if (!url_ || !link_ || !url_->isEnabled()) return;
    const std::string url = url_->text().trimmed().toStdString();
    if (url.empty()) return;
    if (!has_global_) {
        set_status("Cannot link: no server global associated.", theme::ERROR);
        return;
    }
    if (!is_linkable_address(url)) {
        set_status("Enter a web address (http or https).", theme::ERROR);
        return;
    }
    // The button's text doubles as the mark of a running link job. The address field stays enabled
    // meanwhile, so Return could otherwise start a second job; the text compared here must match
    // the one set below.
    if (!client_ || link_->text() == "Linking...") return;
    link_->setEnabled(false);
    link_->setText("Linking...");
    run_upload_worker(url, true);
}

// On success the field and the button are locked for good. On failure the text goes back to
// "Link", which also lifts the block in start_link, and the typed address stays for another try.
void MediaUploadDialog::take_link_result(const UploadResult& result) {
    if (result.success) {
        set_status("Video linked successfully!", theme::SUCCESS);
        url_->setEnabled(false);
        link_->setText("Linked");
        link_->setEnabled(false);
        record_.server_global_id = result.server_global_id;
        emit upload_completed(QString::fromStdString(path_), result.server_global_id);
        return;
    }
    const QString error = QString::fromStdString(result.error.empty() ? "Unknown error" : result.error);
    // A message marked as the service's own is shown as it came; other failures get the "Error: "
    // prefix.
    set_status(result.service_error ? error : "Error: " + error, theme::ERROR);
    link_->setText("Link");
    link_->setEnabled(true);
}

// Builds a new object from a store row for the view to show. Of the notes only their presence is
// carried over, with an empty note counting as none, and an empty upload status becomes "none".
std::shared_ptr<ScreenshotInfo> capture_facts(const ScreenshotRecord& record) {
    auto facts = std::make_shared<ScreenshotInfo>();
    facts->id = record.id;
    facts->has_notes = record.notes && !record.notes->empty();
    facts->global_type = record.global_type;
    facts->is_hof = record.is_hof;
    facts->is_ath = record.is_ath;
    facts->upload_status = record.upload_status.empty() ? "none" : record.upload_status;
    facts->server_global_id = record.server_global_id;
    facts->global_id = record.global_id;
    facts->video_url = record.video_url;
    facts->file_hash = record.file_hash;
    facts->target_name = record.target_name;
    facts->value = record.value;
    return facts;
}

// Blocks until the dialog is closed. Without a database or client, or when the row can be neither
// read nor created, it returns without opening anything.
void open_media_upload(QWidget* host, const std::string& path, Database* db, QuillaneClient* client,
                       UploadRefresh refresh) {
    if (!db || !client) return;
    std::optional<ScreenshotRecord> record;
    try {
        CaptureRegister captures(*db);
        record = captures.get_screenshot_by_path(path);
        // A capture the store does not know yet gets a row here, stamped with the file's
        // modification time, or with the current time if stat fails.
        if (!record) {
            std::string lower = path;
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            // The lowered copy serves only this test, so "Run.MP4" counts as a clip while the row
            // keeps the path as given. Any other ending is stored as a screenshot.
            const bool clip = lower.ends_with(".mp4") || lower.ends_with(".mkv") || lower.ends_with(".avi") ||
                              lower.ends_with(".webm");
            struct stat info {};
            const auto mtime =
                ::stat(path.c_str(), &info) == 0 ? WallClock::from_time_t(info.st_mtime) : WallClock::now();
            captures.insert_screenshot(path, clip ? "clip" : "screenshot", format_local_stamp(mtime));
            // Read back after the insert, so the dialog works with the row as stored, including
            // its id.
            record = captures.get_screenshot_by_path(path);
        }
    } catch (const std::exception& error) {
        dialog_log().warning("Failed to read the capture {}: {}", path, error.what());
        return;
    }
    if (!record) return;
    // The refresh may run after this function has returned, so the lambda captures by value and
    // checks the host when it runs. With no host, or one destroyed meanwhile, nothing is
    // refreshed.
    QPointer<QWidget> guard(host);
    auto refreshed = [guard, db, refresh](const QString& done_path, qint64 server_global_id) {
        if (!guard) return;
        const std::string p = done_path.toStdString();
        dialog_log().info("Upload completed: {} -> server global {}", p, server_global_id);
        std::optional<ScreenshotRecord> again;
        try {
            // The record given to the dialog dates from before the upload, so the row is read
            // again to get its present state. If that fails, the refresh is skipped and the view
            // keeps its old facts.
            again = CaptureRegister(*db).get_screenshot_by_path(p);
        } catch (const std::exception& error) {
            dialog_log().warning("Failed to read the capture {}: {}", p, error.what());
        }
        if (again && refresh) refresh(p, capture_facts(*again), server_global_id);
    };
    MediaUploadDialog dialog(path, *record, db, client, host);
    // The same lambda serves both routes: the fallback for a result that arrives after the dialog
    // has gone, the signal for one that arrives while it is open.
    dialog.set_completion_fallback(refreshed);
    QObject::connect(&dialog, &MediaUploadDialog::upload_completed, &dialog, refreshed);
    dialog.exec();
}

}  // namespace quillane
