/*
 * Keeps a level and a held peak as fractions of the width and paints both. Time is counted in
 * calls, not by a clock: set_level adds a fixed step to the hold, so the hold lasts as long as
 * declared only if calls come at about that interval.
 */
#include "ui/widgets/level_bar.h"

#include <algorithm>

#include <QLinearGradient>
#include <QPainter>

namespace quillane {

LevelBar::LevelBar(int width, QWidget* parent) : QWidget(parent) { setFixedSize(width, HEIGHT); }

void LevelBar::set_level(double level) {
    level_ = std::clamp(level, 0.0, 1.0);
    // A level equal to the peak also restarts the hold.
    if (level_ >= peak_) {
        peak_ = level_;
        hold_s_ = 0.0;
    } else {
        hold_s_ += HOLD_STEP_S;
        // With the peak at 0.80 and the level at 0.79, one fall stops at 0.79, not 0.78.
        if (hold_s_ > HOLD_S) peak_ = std::max(level_, peak_ - PEAK_FALL);
    }
    update();
}

void LevelBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int w = width();
    const int h = height();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(40, 40, 50));
    painter.drawRoundedRect(0, 0, w, h, 3, 3);
    const int filled = static_cast<int>(w * level_);
    if (filled > 0) {
        // The gradient spans the whole widget, not the filled part, so a low level shows only the
        // green end.
        QLinearGradient gradient(0, 0, w, 0);
        gradient.setColorAt(0.0, QColor(76, 175, 80));
        gradient.setColorAt(0.6, QColor(255, 193, 7));
        gradient.setColorAt(1.0, QColor(244, 67, 54));
        painter.setBrush(gradient);
        painter.drawRoundedRect(0, 0, filled, h, 3, 3);
    }
    const int peak_x = static_cast<int>(w * peak_);
    if (peak_x > 2) {
        painter.setPen(QColor(255, 255, 255, 200));
        painter.drawLine(peak_x, 1, peak_x, h - 1);
    }
}

}  // namespace quillane
