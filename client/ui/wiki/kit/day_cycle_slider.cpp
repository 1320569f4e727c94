/*
 * Draws a day as a colored bar and lets the user pick a start and an end on it by mouse, keys or
 * header button. Times are fractions of a day from 0.0 to 1.0, and a missing value stands for
 * unknown. Changes after construction go through set_values, which rounds, repaints and emits
 * range_changed; mouse drags and keys get there by way of set_thumb. Painting and hit testing both
 * take their geometry from track_rect, so the two agree on where a time lies.
 */
#include "ui/wiki/kit/day_cycle_slider.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include "data/fishing.h"
#include "gui_base/theme.h"

namespace quillane {

namespace {

// Spans the full bar even when used to fill a piece of it, so a lit piece has the same colors as
// the bar at that spot.
QLinearGradient day_gradient(const QRectF& bar) {
    QLinearGradient gradient(bar.left(), 0, bar.right(), 0);
    for (const wiki::GradientStop& stop : wiki::GRADIENT_STOPS)
        gradient.setColorAt(stop.position,
                            QColor(QString::fromUtf8(stop.color.data(), static_cast<int>(stop.color.size()))));
    return gradient;
}

DayCycleSlider::Value prepared(DayCycleSlider::Value value) {
    if (!value) return value;
    return wiki::snap(wiki::clamp01(*value));
}

}  // namespace

QString day_header_button_style() {
    return QStringLiteral(
               "QPushButton { padding: 2px 8px; background: transparent; border: 1px solid %1; color: %2;"
               " border-radius: 4px; font-size: 11px; }"
               "QPushButton:hover { border-color: %3; color: %3; }")
        .arg(theme::BORDER, theme::TEXT_MUTED, theme::ACCENT);
}

// The values are stored as passed, without the rounding of set_values and without a signal, so an
// owner that needs the first state reads it itself.
DayCycleSlider::DayCycleSlider(Value start, Value end, bool editable, bool allow_unknown, QWidget* parent)
    : QWidget(parent), start_(start), end_(end), editable_(editable), allow_unknown_(allow_unknown) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumHeight(TRACK_HEIGHT + 6 + (allow_unknown_ ? HEADER_H : 0));
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    if (allow_unknown_) {
        header_ = new QWidget(this);
        header_->setObjectName(QStringLiteral("dayCycleHeader"));
        header_->setStyleSheet(QStringLiteral("#dayCycleHeader { background: transparent; }"));
        auto* row = new QHBoxLayout(header_);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        unknown_label_ = new QLabel(QStringLiteral("Unknown"), header_);
        unknown_label_->setStyleSheet(
            QStringLiteral("color: %1; font-size: 12px; font-weight: 500; background: transparent;").arg(theme::TEXT));
        header_button_ = new QPushButton(header_);
        header_button_->setCursor(Qt::PointingHandCursor);
        header_button_->setStyleSheet(day_header_button_style());
        row->addWidget(unknown_label_);
        row->addStretch(1);
        row->addWidget(header_button_);
        header_->setGeometry(0, 0, width(), HEADER_H);
        // One button serves both ways: from unknown it sets 0.25 to 0.75, otherwise it clears both
        // ends.
        connect(header_button_, &QPushButton::clicked, this, [this] {
            if (is_unknown()) set_values(0.25, 0.75);
            else set_values(std::nullopt, std::nullopt);
        });
        update_header();
    }
}

void DayCycleSlider::set_values(Value start, Value end) {
    start = prepared(start);
    end = prepared(end);
    // Compared after rounding, so a drag that stays within one step neither repaints nor emits.
    if (start == start_ && end == end_) return;
    start_ = start;
    end_ = end;
    update_header();
    update();
    // Emitted last, because a receiver may read the slider's values instead of the arguments, as
    // the fish table does.
    emit range_changed(start_, end_);
}

void DayCycleSlider::update_header() {
    if (header_ == nullptr) return;
    const bool unknown = is_unknown();
    unknown_label_->setVisible(unknown);
    header_button_->setText(unknown ? QStringLiteral("Set range") : QStringLiteral("Mark unknown"));
    header_button_->setVisible(editable_);
}

QRectF DayCycleSlider::track_rect() const {
    // The bar leaves half a thumb free at each end and, without the header row, sits 3 px down, so
    // that a thumb at midnight or taller than the bar is drawn whole inside the widget.
    const double inset = THUMB_W / 2.0;
    return {inset, allow_unknown_ ? HEADER_H + 4.0 : (THUMB_H - TRACK_HEIGHT) / 2.0,
            std::max(0.0, static_cast<double>(width()) - 2 * inset), static_cast<double>(TRACK_HEIGHT)};
}

// Gives the lit parts in percent of the bar: 0.25 to 0.75 is one part, 25 to 75. A start after the
// end runs over midnight and splits: 0.75 to 0.25 gives 0 to 25 and 75 to 100. Equal ends, or one
// missing, light the whole bar.
std::vector<std::pair<double, double>> DayCycleSlider::active_segments() const {
    if (!start_ || !end_ || *start_ == *end_) return {{0.0, 100.0}};
    if (*start_ < *end_) return {{*start_ * 100, *end_ * 100}};
    return {{0.0, *end_ * 100}, {*start_ * 100, 100.0}};
}

// The start comes first, so the end thumb is painted on top where both overlap. A read-only or
// unknown slider has none.
std::vector<QRectF> DayCycleSlider::thumb_rects() const {
    std::vector<QRectF> rects;
    if (!editable_ || is_unknown()) return rects;
    const QRectF bar = track_rect();
    for (const Value& value : {start_, end_}) {
        if (!value) continue;
        const double x = bar.x() + *value * bar.width();
        rects.emplace_back(x - THUMB_W / 2.0, bar.center().y() - THUMB_H / 2.0, THUMB_W, THUMB_H);
    }
    return rects;
}

void DayCycleSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bar = track_rect();
    const QLinearGradient gradient = day_gradient(bar);

    QPainterPath outline;
    outline.addRoundedRect(bar, 3, 3);
    painter.save();
    painter.setClipPath(outline);
    painter.fillRect(bar, gradient);
    painter.restore();
    // Darkens the whole gradient; the active pieces are then painted over it in full color. When
    // unknown, the bar stays dark throughout.
    painter.fillRect(bar, QColor(0, 0, 0, 192));

    if (!is_unknown()) {
        for (const auto& [left, right] : active_segments()) {
            const QRectF piece(bar.x() + left / 100.0 * bar.width(), bar.y(), (right - left) / 100.0 * bar.width(),
                               bar.height());
            QPainterPath lit;
            lit.addRoundedRect(piece, 2, 2);
            painter.save();
            painter.setClipPath(lit);
            painter.fillRect(piece, gradient);
            painter.restore();
            painter.setPen(QPen(QColor(255, 255, 255, 140), 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(piece.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
        }
    }

    painter.setPen(QPen(QColor(theme::BORDER), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(bar, 3, 3);

    painter.setPen(QPen(QColor(255, 255, 255, 38), 1));
    for (const double share : {0.25, 0.5, 0.75}) {
        const int x = static_cast<int>(bar.x() + share * bar.width());
        painter.drawLine(QPointF(x, bar.top()), QPointF(x, bar.bottom()));
    }

    painter.setPen(QPen(QColor(theme::MAIN_DARK), 2));
    painter.setBrush(QColor(theme::ACCENT));
    for (const QRectF& thumb : thumb_rects()) painter.drawRoundedRect(thumb, 4, 4);
}

// Turns a widget x into a time: on a bar starting at 5 and 200 wide, x = 57 gives 0.26, which
// snaps to 0.25. Positions beyond the bar give 0.0 or 1.0, so a drag may leave it.
double DayCycleSlider::value_from_x(double x) const {
    const QRectF bar = track_rect();
    if (bar.width() <= 0) return 0.0;
    return wiki::snap(wiki::clamp01((x - bar.x()) / bar.width()));
}

DayCycleSlider::Thumb DayCycleSlider::nearest_thumb(double value) const {
    if (!start_ || !end_) return Thumb::Start;
    // Values are twentieths: a tie within rounding noise goes to the start.
    const double to_start = std::fabs(*start_ - value);
    const double to_end = std::fabs(*end_ - value);
    return to_end < to_start - 1e-9 ? Thumb::End : Thumb::Start;
}

// The thumbs may cross: moving the start of 0.25 to 0.75 on to 0.9 makes a range over midnight,
// 0.9 to 0.75.
void DayCycleSlider::set_thumb(Thumb thumb, double value) {
    const double snapped = wiki::snap(wiki::clamp01(value));
    if (thumb == Thumb::End) set_values(start_, snapped);
    else set_values(snapped, end_);
}

void DayCycleSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !editable_) {
        QWidget::mousePressEvent(event);
        return;
    }
    if (is_unknown()) {
        // The first press only sets a default range, wherever it lands; dragging takes a second
        // press.
        set_values(0.25, 0.75);
        return;
    }
    const double x = event->position().x();
    const QRectF bar = track_rect();
    if (x < bar.left() || x > bar.right()) {
        QWidget::mousePressEvent(event);
        return;
    }
    const double value = value_from_x(x);
    dragged_ = nearest_thumb(value);
    // Kept after the release, so that the keys move the thumb last pressed.
    key_thumb_ = dragged_;
    set_thumb(dragged_, value);
}

void DayCycleSlider::mouseMoveEvent(QMouseEvent* event) {
    // Mouse tracking also delivers moves with no button held; dragged_ tells a drag from those.
    if (dragged_ != Thumb::None && editable_) set_thumb(dragged_, value_from_x(event->position().x()));
    QWidget::mouseMoveEvent(event);
}

void DayCycleSlider::mouseReleaseEvent(QMouseEvent* event) {
    dragged_ = Thumb::None;
    QWidget::mouseReleaseEvent(event);
}

void DayCycleSlider::keyPressEvent(QKeyEvent* event) {
    if (!editable_ || is_unknown()) {
        QWidget::keyPressEvent(event);
        return;
    }
    const Thumb thumb = key_thumb_ == Thumb::None ? Thumb::Start : key_thumb_;
    const Value current = thumb == Thumb::End ? end_ : start_;
    if (!current) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Steps past 0.0 or 1.0 are clamped in set_thumb, so at the edge a key changes nothing.
    switch (event->key()) {
        case Qt::Key_Right:
        case Qt::Key_Up: set_thumb(thumb, *current + wiki::DAY_STEP); break;
        case Qt::Key_Left:
        case Qt::Key_Down: set_thumb(thumb, *current - wiki::DAY_STEP); break;
        case Qt::Key_Home: set_thumb(thumb, 0.0); break;
        case Qt::Key_End: set_thumb(thumb, 1.0); break;
        case Qt::Key_Tab:
            key_thumb_ = thumb == Thumb::End ? Thumb::Start : Thumb::End;
            update();
            break;
        default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

void DayCycleSlider::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The header is in no layout, so its width has to follow by hand.
    if (header_ != nullptr) header_->setGeometry(0, 0, width(), HEADER_H);
}

}  // namespace quillane
