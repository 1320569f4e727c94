/*
 * Draws a placeholder tile whose picture area is painted entirely by code. Byte counts come in at
 * the outer widget, which turns them into a percentage and passes it to the badge label; the label
 * stores it and repaints its icon, bar and text from that one number. A percentage of 0 stands for
 * "no figure yet" and shows a word instead.
 */
#include "ui/gallery/encoding_thumbnail_widget.h"

#include <algorithm>
#include <filesystem>

#include <QFont>
#include <QPainter>
#include <QVBoxLayout>

#include "gui_base/icons.h"
#include "gui_base/theme.h"
#include "ui/gallery/tile_badges.h"

namespace quillane {

EncodingBadgeLabel::EncodingBadgeLabel(int box_width, int box_height, QWidget* parent) : QLabel(parent) {
    setFixedSize(box_width, box_height);
    setStyleSheet(QStringLiteral("QLabel { background: %1; border: 1px solid %2; border-radius: 4px; }")
                      .arg(theme::SECONDARY, theme::ACCENT));
}

void EncodingBadgeLabel::set_progress(int progress) {
    // The clamp keeps the bar inside its track whatever the input is.
    progress_ = std::clamp(progress, 0, 100);
    update();
}

void EncodingBadgeLabel::paintEvent(QPaintEvent* event) {
    // The base class draws the style sheet's background and border first; everything below is
    // painted over them.
    QLabel::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const int w = width();
    const int h = height();
    const QPoint kind = badge_centre(BadgePlace::bottom_left, w, h);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, BADGE_BACKDROP_ALPHA));
    painter.drawEllipse(kind, BADGE_DISC / 2, BADGE_DISC / 2);
    painter.drawPixmap(kind.x() - BADGE_ICON / 2, kind.y() - BADGE_ICON / 2,
                       svg_pixmap(icons::CLIP, "#ffffff", BADGE_ICON));

    // The track leaves 4 pixels free at either side.
    const int bar_width = w - 8;
    painter.setBrush(QColor(0, 0, 0, 120));
    painter.drawRoundedRect(QRectF(4, h - 6, bar_width, 4), 2, 2);
    if (progress_ > 0) {
        painter.setBrush(QColor(theme::ACCENT));
        // At least 2 pixels are filled once progress has begun: with a bar of 192 pixels, 1% would
        // come to only 1.
        painter.drawRoundedRect(QRectF(4, h - 6, std::max(2, bar_width * progress_ / 100), 4), 2, 2);
    }
    QFont font = painter.font();
    font.setPixelSize(14);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // The text is centred in the area above the bar, so the two do not overlap.
    painter.drawText(QRect(0, 0, w, h - 8), Qt::AlignCenter,
                     progress_ > 0 ? QStringLiteral("%1%").arg(progress_) : QStringLiteral("Encoding..."));
}

EncodingThumbnailWidget::EncodingThumbnailWidget(const std::string& path, int box_width, int box_height,
                                                 QWidget* parent)
    : QWidget(parent), path_(path) {
    // The extra 8 pixels of width are the two 4 pixel margins; of the 32 in height, 8 are margins
    // and 2 spacing, leaving 22 for the caption.
    setFixedSize(box_width + 8, box_height + 32);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(2);
    image_ = new EncodingBadgeLabel(box_width, box_height, this);
    layout->addWidget(image_);
    auto* caption = new QLabel(this);
    caption->setTextFormat(Qt::PlainText);
    caption->setAlignment(Qt::AlignCenter);
    caption->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(theme::TEXT_MUTED));
    caption->setText(QString::fromStdString(cut_caption(std::filesystem::path(path).filename().string(), box_width)));
    layout->addWidget(caption);
}

void EncodingThumbnailWidget::set_progress(long long written, long long total) {
    // An unknown total leaves the last percentage standing and avoids a division by zero.
    if (total > 0) {
        // Writing 250 of 1000 gives 25. A count past the total, such as 150 of 100, gives 150 here
        // and is cut to 100 on the next line.
        const long long pct = std::clamp<long long>(written, 0, total * 2) * 100 / total;
        image_->set_progress(static_cast<int>(std::min<long long>(100, pct)));
    }
    image_->update();
}

}  // namespace quillane
