/*
 * Each cut starts from the kept full text, so a widened label regains its words; text given
 * straight to setText lasts only until the next resize.
 */
#include "ui/detail/elided_label.h"

#include <QFontMetrics>
#include <QResizeEvent>

namespace quillane::card {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent), full_text_(text) {
    setMinimumWidth(0);
    setTextFormat(Qt::PlainText);
}

void ElidedLabel::set_text(const QString& text) {
    full_text_ = text;
    elide();
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::elide() { setText(fontMetrics().elidedText(full_text_, Qt::ElideRight, width())); }

}  // namespace quillane::card
