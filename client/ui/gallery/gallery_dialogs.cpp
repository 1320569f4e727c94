/*
 * Builds the two windows that open a capture. The screenshot dialog loads the picture and its
 * database record by path once, in the constructor, and writes the notes back by the same path
 * when it finishes; database errors are logged and never stop the window from opening or closing.
 * The video window wraps one player, starts it at once, resizes itself when the player reports the
 * video's resolution, and stops playback on closing.
 */
#include "ui/gallery/gallery_dialogs.h"

#include <algorithm>
#include <filesystem>

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "capture/capture_register.h"
#include "core/logging.h"
#include "core/store/database.h"
#include "gui_base/icons.h"
#include "gui_base/theme.h"
#include "ui/gallery/video_player_widget.h"

namespace quillane {

namespace {

const Logger& dialogs_log() { return get_logger("Gallery"); }

constexpr const char* ICON_COLOUR = "#e0e0e0";

}  // namespace

std::string preview_global_line(const std::string& type, const std::string& target, double value, bool ath, bool hof) {
    if (type.empty()) return {};
    std::string line = "Global: " + type + " \u2014 " + target;
    // A value of 0 counts as no value, so the bracket with the amount is left out.
    if (value != 0) line += fmt::format(" ({:.2f} PED)", value);
    if (ath || hof) {
        // The comma is added only after a first mark: hof alone gives "[HoF]", both give "[ATH,
        // HoF]".
        std::string marks = ath ? "ATH" : "";
        if (hof) marks += marks.empty() ? "HoF" : ", HoF";
        line += " [" + marks + "]";
    }
    return line;
}

ScreenshotPreviewDialog::ScreenshotPreviewDialog(const std::string& path, Database* db, QWidget* parent)
    : QDialog(parent), path_(path), db_(db) {
    setWindowTitle(QString::fromStdString(std::filesystem::path(path).filename().string()));
    setWindowIcon(svg_icon(icons::GALLERY, ICON_COLOUR, 16));
    setMinimumSize(MIN_WIDTH, MIN_HEIGHT);
    auto* layout = new QVBoxLayout(this);
    image_ = new QLabel(this);
    image_->setAlignment(Qt::AlignCenter);
    QPixmap picture;
    // The picture is fitted into the box with its proportions kept, so 1560 by 780 becomes 780 by
    // 390; a smaller picture is enlarged. On failure the same label carries the message.
    if (picture.load(QString::fromStdString(path)))
        image_->setPixmap(picture.scaled(IMAGE_WIDTH, IMAGE_HEIGHT, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    else image_->setText("Failed to load image");
    layout->addWidget(image_, 1);

    // Stays empty without a database, without a matching record or after a read error; the dialog
    // then opens with no global line and empty notes.
    std::optional<ScreenshotRecord> record;
    if (db_) {
        try {
            record = CaptureRegister(*db_).get_screenshot_by_path(path_);
        } catch (const std::exception& error) {
            dialogs_log().warning("Failed to read the capture {}: {}", path_, error.what());
        }
    }
    // Created even when there is nothing to show, so global_label() is valid in either case; it is
    // then only hidden.
    global_ = new QLabel(this);
    global_->setTextFormat(Qt::PlainText);
    global_->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(theme::ACCENT));
    if (record && record->global_type && !record->global_type->empty()) {
        global_->setText(
            QString::fromStdString(preview_global_line(*record->global_type, record->target_name.value_or(""),
                                                       record->value.value_or(0), record->is_ath, record->is_hof)));
    } else {
        global_->hide();
    }
    layout->addWidget(global_);
    auto* notes_label = new QLabel("Notes:", this);
    layout->addWidget(notes_label);
    notes_ = new QPlainTextEdit(this);
    notes_->setMaximumHeight(80);
    notes_->setPlaceholderText("Add notes...");
    if (record && record->notes) notes_->setPlainText(QString::fromStdString(*record->notes));
    layout->addWidget(notes_);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* close = new QPushButton("Close", this);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    // The button only ends the dialog. Saving hangs on the finished signal, which accepting and
    // rejecting both emit, so it needs no handling here.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // However the window closes.
    connect(this, &QDialog::finished, this, &ScreenshotPreviewDialog::store_notes);
}

void ScreenshotPreviewDialog::store_notes() {
    // Without a database there is nowhere to write, and the edited text is dropped.
    if (!db_) return;
    try {
        // Runs on every close, changed or not, so emptied notes are written as an empty string.
        CaptureRegister(*db_).update_screenshot_notes_by_path(path_, notes_->toPlainText().trimmed().toStdString());
    } catch (const std::exception& error) {
        // The exception ends here, because it must not pass out of a slot into Qt's event
        // handling.
        dialogs_log().warning("Failed to save the notes of {}: {}", path_, error.what());
    }
}

// Scales the video down to the maximum start width, adds the controls below and applies the
// minimums. A 1920 by 1080 video with 40 pixel controls gives 1200 by 675 + 40 = 715; a 320 by 240
// one gives 280 in height and ends at 480 by 300.
QSize VideoWindow::size_for(int video_width, int video_height, int controls_height) {
    const int target = std::min(video_width, MAX_START_WIDTH);
    // The product is formed in 64 bits before dividing, and a width of 0 takes the minimum height
    // instead of dividing by it.
    const int height =
        video_width > 0 ? static_cast<int>(static_cast<long long>(target) * video_height / video_width) : MIN_VIDEO_H;
    return {std::max(MIN_VIDEO_W, target), std::max(MIN_VIDEO_H, height + controls_height)};
}

VideoWindow::VideoWindow(const std::string& path, QWidget* parent) : QWidget(parent, Qt::Window) {
    // The window deletes itself once closed, so a pointer kept to it elsewhere dangles from then
    // on.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Window | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowMinimizeButtonHint);
    setWindowTitle(QString::fromStdString(std::filesystem::path(path).filename().string()));
    setWindowIcon(svg_icon(icons::GALLERY, ICON_COLOUR, 16));
    setMinimumSize(MIN_VIDEO_W, MIN_VIDEO_H);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    player_ = new VideoPlayerWidget(
        this, [](std::string_view fragment, int size) { return svg_icon(fragment, ICON_COLOUR, size); });
    layout->addWidget(player_);
    // Connected before load, so that a resolution reported during loading is not missed. The
    // controls' height is read when the signal arrives, not now.
    connect(player_, &VideoPlayerWidget::video_resolution_changed, this,
            [this](int w, int h) { resize(size_for(w, h, player_->controls_height())); });
    player_->load(QString::fromStdString(path));
    player_->play();
}

VideoWindow::~VideoWindow() = default;

void VideoWindow::closeEvent(QCloseEvent* event) {
    // Playback ends before the window closes, as the deletion that follows need not be immediate.
    player_->stop();
    QWidget::closeEvent(event);
}

}  // namespace quillane
