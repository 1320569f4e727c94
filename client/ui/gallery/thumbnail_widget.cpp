/*
 * Draws a capture's tile and turns presses and menu choices into signals, dialogs or a deletion.
 * The tile and its image label share one facts object: the label works out its badges from it at
 * each paint, while presses and the menu read it to decide whether an upload is still on offer. A
 * change of picture, pending state or facts object therefore ends in set_badges, which hands the
 * label the new state and repaints it. The database pointer may be null, in which case the store
 * is neither read nor written.
 */
#include "ui/gallery/thumbnail_widget.h"

#include <filesystem>
#include <system_error>

#include <QContextMenuEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyleOption>
#include <QVBoxLayout>

#include "capture/capture_register.h"
#include "core/logging.h"
#include "core/store/database.h"
#include "gui_base/icons.h"
#include "gui_base/theme.h"
#include "ui/gallery/capture_notes_dialog.h"
#include "ui/gallery/gallery_record.h"
#include "ui/gallery/tile_badges.h"
#include "ui/widgets/desktop_opener.h"
#include "ui/widgets/plain_tool_tip.h"

namespace quillane {

namespace {

const Logger& tile_log() { return get_logger("Gallery"); }

QString area_style() {
    return QStringLiteral("QLabel { background: %1; border: 1px solid %2; border-radius: 4px; }")
        .arg(theme::SECONDARY, theme::BORDER);
}

QString muted_area_style() {
    return QStringLiteral(
               "QLabel { background: %1; border: 1px solid %2; border-radius: 4px; color: %3; "
               "font-size: 11px; }")
        .arg(theme::SECONDARY, theme::BORDER, theme::TEXT_MUTED);
}

// disc and icon_size are whole widths in pixels, halved in integers because drawEllipse takes
// radii: an icon_size of 15 starts 7 pixels left of the centre. shift_x moves the icon but not the
// disc behind it.
void draw_badge(QPainter& painter, QPoint centre, int disc, std::string_view icon, std::string_view colour,
                int icon_size, int shift_x = 0) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, BADGE_BACKDROP_ALPHA));
    painter.drawEllipse(centre, disc / 2, disc / 2);
    const QPixmap pixmap = svg_pixmap(icon, colour, icon_size);
    painter.drawPixmap(centre.x() - icon_size / 2 + shift_x, centre.y() - icon_size / 2, icon_size, icon_size, pixmap);
}

std::string file_name_of(const std::string& path) { return std::filesystem::path(path).filename().string(); }

}  // namespace

BadgeLabel::BadgeLabel(int box_width, int box_height, QWidget* parent) : QLabel(parent) {
    setFixedSize(box_width, box_height);
    setAlignment(Qt::AlignCenter);
    setTextFormat(Qt::PlainText);
}

void BadgeLabel::set_badges(std::string kind, bool pending, std::shared_ptr<ScreenshotInfo> facts) {
    kind_ = std::move(kind);
    pending_ = pending;
    facts_ = std::move(facts);
    update();
}

void BadgeLabel::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The badges are derived anew at each paint, so a change made inside the shared facts needs no
    // more than an update() to show.
    for (const TileBadge& badge : tile_badges(kind_, pending_, facts_.get())) {
        const QPoint centre = badge_centre(badge.place, width(), height());
        if (badge.place == BadgePlace::middle)
            draw_badge(painter, centre, PLAY_DISC, badge.icon, badge.colour, PLAY_ICON, 1);
        else draw_badge(painter, centre, BADGE_DISC, badge.icon, badge.colour, BADGE_ICON);
    }
}

ThumbnailWidget::ThumbnailWidget(const GalleryRecord& record, int box_width, int box_height, Database* db,
                                 QWidget* parent)
    : QWidget(parent),
      path_(record.path),
      type_(record.type),
      box_width_(box_width),
      box_height_(box_height),
      pending_(record.pending),
      facts_(record.facts),
      db_(db) {
    setObjectName("galleryTile");
    // The extra size is what the layout below uses: 8 across for the two margins of 4, and 32 down
    // for margins of 8, spacing of 2 and 22 left for the caption. A 200 by 130 box gives a tile of
    // 208 by 162.
    setFixedSize(box_width + 8, box_height + 32);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setStyleSheet(QStringLiteral("#galleryTile:hover { background: %1; border-radius: 4px; }").arg(theme::SECONDARY));
    const QString name = QString::fromStdString(file_name_of(path_));
    setToolTip(plain_tool_tip(name));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(2);
    image_ = new BadgeLabel(box_width, box_height, this);
    layout->addWidget(image_);
    caption_ = new QLabel(this);
    // The caption can hold a file name; with the label's automatic format, a name containing tags
    // could be drawn as rich text.
    caption_->setTextFormat(Qt::PlainText);
    caption_->setAlignment(Qt::AlignCenter);
    caption_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(theme::TEXT_MUTED));
    caption_->setText(QString::fromStdString(tile_caption(facts_.get(), file_name_of(path_), box_width)));
    layout->addWidget(caption_);
    if (!record.image.isNull()) {
        image_->setStyleSheet(area_style());
        image_->setPixmap(QPixmap::fromImage(record.image));
    } else {
        show_text("Loading...");
    }
    image_->set_badges(type_, pending_, facts_);
}

// Leaves pending_ alone: the constructor shows its loading text with the record's mark kept, while
// set_no_preview clears the mark itself.
void ThumbnailWidget::show_text(const QString& text) {
    image_->setPixmap(QPixmap());
    image_->setStyleSheet(muted_area_style());
    image_->setText(text);
}

void ThumbnailWidget::set_pixmap(const QPixmap& pixmap) {
    image_->setText(QString());
    image_->setStyleSheet(area_style());
    image_->setPixmap(pixmap);
    pending_ = false;
    image_->set_badges(type_, pending_, facts_);
}

void ThumbnailWidget::set_no_preview() {
    show_text("No Preview");
    pending_ = false;
    image_->set_badges(type_, pending_, facts_);
}

void ThumbnailWidget::update_screenshot_info(std::shared_ptr<ScreenshotInfo> facts) {
    facts_ = std::move(facts);
    image_->set_badges(type_, pending_, facts_);
}

void ThumbnailWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // The badge is tested before the tile as a whole, and the return keeps one press from
        // sending both signals. Once the facts say uploaded, the same spot counts as part of the
        // tile and sends clicked.
        if (!tile_uploaded(facts_.get()) && on_upload_badge(event->position().toPoint(), box_width_)) {
            emit upload_clicked(QString::fromStdString(path_));
            return;
        }
        emit clicked(QString::fromStdString(path_), QString::fromStdString(type_));
    }
    QWidget::mousePressEvent(event);
}

void ThumbnailWidget::paintEvent(QPaintEvent*) {
    // A plain QWidget draws its style sheet's background only when asked to.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

QMenu* ThumbnailWidget::build_context_menu() {
    // The menu deletes itself when closed; one that is built but never shown lives until the tile,
    // its parent, goes. Its entries reflect the facts at the time of building, so it is built
    // afresh for each request.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QString path = QString::fromStdString(path_);
    menu->addAction("Open in Folder", this, [this] { show_in_folder(path_); });
    menu->addAction("Edit Notes", this, &ThumbnailWidget::edit_notes);
    if (!tile_uploaded(facts_.get()))
        menu->addAction("Upload to Quillane", this, [this, path] { emit upload_clicked(path); });
    menu->addAction("Delete", this, &ThumbnailWidget::delete_capture);
    return menu;
}

void ThumbnailWidget::contextMenuEvent(QContextMenuEvent* event) {
    // popup() returns at once, so the menu must outlive this call and cannot be a local object.
    QPointer<QMenu> menu = build_context_menu();
    menu->popup(event->globalPos());
}

void ThumbnailWidget::edit_notes() {
    QString notes;
    // The store is asked for the text only when the facts say there are notes; otherwise the
    // dialog opens empty.
    if (facts_ && facts_->has_notes && db_) {
        try {
            if (auto record = CaptureRegister(*db_).get_screenshot_by_path(path_); record && record->notes)
                notes = QString::fromStdString(*record->notes);
        } catch (const std::exception& error) {
            tile_log().warning("Failed to read the notes of {}: {}", path_, error.what());
        }
    }
    CaptureNotesDialog dialog(notes, this);
    if (dialog.exec() != QDialog::Accepted || !db_) return;
    const std::string text = dialog.notes().toStdString();
    try {
        CaptureRegister(*db_).update_screenshot_notes_by_path(path_, text);
    } catch (const std::exception& error) {
        tile_log().warning("Failed to save the notes of {}: {}", path_, error.what());
        return;
    }
    // Reached only after the store took the text, so the notes badge does not change on a failed
    // save. Saving an empty text clears the flag. The label holds the same facts object, so
    // repainting it is enough.
    if (facts_) facts_->has_notes = !text.empty();
    image_->update();
}

void ThumbnailWidget::delete_capture() {
    const QString name = QString::fromStdString(file_name_of(path_));
    QMessageBox question(QMessageBox::Question, "Delete Capture",
                         QStringLiteral("Are you sure you want to delete '%1'?").arg(name),
                         QMessageBox::Yes | QMessageBox::No, this);
    // Keeps a file name with tags in it from being shown as markup in the question.
    question.setTextFormat(Qt::PlainText);
    question.setDefaultButton(QMessageBox::No);
    if (question.exec() != QMessageBox::Yes) return;
    std::error_code ec;
    // remove() returns false without an error when the file is not there, so both results are
    // tested. Either way the row and the tile stay, and deleted is not sent.
    if (!std::filesystem::remove(path_, ec) || ec) {
        tile_log().error("Failed to delete {}: {}", path_, ec ? ec.message() : std::string("no such file"));
        return;
    }
    // The result is not looked at: a clip without a preview file, or one whose preview cannot be
    // removed, still loses its row and tile.
    if (type_ == KIND_CLIP) std::filesystem::remove(clip_preview_path(path_), ec);
    if (db_) {
        try {
            CaptureRegister(*db_).delete_screenshot_by_path(path_);
        } catch (const std::exception& error) {
            // The file is already gone by now, so a failure here is only logged and the tile is
            // still removed.
            tile_log().warning("Failed to remove the row of {}: {}", path_, error.what());
        }
    }
    emit deleted(QString::fromStdString(path_));
    hide();
    // Deletion waits for the event loop because this method can be running from an action of the
    // tile's own menu; deleting at once would destroy both while their calls are still on the
    // stack. hide() takes the tile out of sight until then.
    deleteLater();
}

}  // namespace quillane
