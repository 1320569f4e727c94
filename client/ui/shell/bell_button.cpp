/*
 * Paints a count badge over an ordinary push button. set_unread_count stores the count and
 * schedules a repaint; paintEvent lets the button draw itself first, then turns the count into
 * text and draws the badge on top, or nothing when that text is empty.
 */
#include "ui/shell/bell_button.h"

#include <QColor>
#include <QFont>
#include <QPainter>

#include "gui_base/theme.h"

namespace quillane {

namespace {
constexpr int BADGE_DIAMETER = 16;
constexpr int BADGE_INSET = 6;  // from the button's top and right edges
}  // namespace

BellButton::BellButton(QWidget* parent) : QPushButton(parent) {}

std::string BellButton::badge_text(int count) {
    if (count <= 0) return {};
    return count < 100 ? std::to_string(count) : "99+";
}

void BellButton::set_unread_count(int count) {
    if (count == count_) return;
    count_ = count;
    update();
}

void BellButton::paintEvent(QPaintEvent* event) {
    QPushButton::paintEvent(event);
    const std::string text = badge_text(count_);
    if (text.empty()) return;

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Measured from the right edge, so the badge keeps to the corner at any width: a button 48
    // wide has its left side at 48 - 16 - 6 = 26.
    const QRect badge(width() - BADGE_DIAMETER - BADGE_INSET, BADGE_INSET, BADGE_DIAMETER, BADGE_DIAMETER);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(theme::ERROR));
    painter.drawEllipse(badge);

    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(10);
    painter.setFont(font);
    painter.setPen(QColor(theme::TEXT));
    painter.drawText(badge, Qt::AlignCenter, QString::fromStdString(text));
}

}  // namespace quillane
