/*
 * Keeps the whole text in full_text_ and gives QLabel a shortened copy, so text() may return the
 * cut form. The constructor, set_full_text and each resize make the cut afresh from the whole
 * text, so a label that widens gets its lost characters back. The width hint is measured on the
 * whole text too, since a hint from the cut text would hold the label at its cut width.
 */
#include "ui/maps/elided_label.h"

#include <algorithm>

#include <QFontMetrics>
#include <QMouseEvent>
#include <QResizeEvent>

namespace quillane {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent), full_text_(text) {
    setTextFormat(Qt::PlainText);
    setMinimumWidth(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    elide();
}

void ElidedLabel::set_full_text(const QString& text) {
    full_text_ = text;
    elide();
}

// The whole text's width, so a layout with room to spare shows it uncut.
QSize ElidedLabel::sizeHint() const {
    const QMargins margins = contentsMargins();
    return {fontMetrics().horizontalAdvance(full_text_) + margins.left() + margins.right(),
            QLabel::sizeHint().height()};
}

// QLabel's own minimum would follow the text and stop a layout from squeezing the label further.
QSize ElidedLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::elide() {
    // The floor of 1 keeps the width positive while the label has no room at all.
    const int width = std::max(1, contentsRect().width());
    setText(fontMetrics().elidedText(full_text_, Qt::ElideRight, width));
}

ClickableElidedLabel::ClickableElidedLabel(const QString& text, QWidget* parent) : ElidedLabel(text, parent) {
    setCursor(Qt::PointingHandCursor);
}

void ClickableElidedLabel::mousePressEvent(QMouseEvent* event) {
    // The press itself counts as the click, without waiting for the release.
    if (event->button() == Qt::LeftButton) emit clicked();
    ElidedLabel::mousePressEvent(event);
}

}  // namespace quillane
