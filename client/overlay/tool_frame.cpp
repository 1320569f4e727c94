#include "overlay/tool_frame.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "overlay/overlay_resize_grip.h"
#include "overlay/overlay_widget.h"

namespace quillane {

ToolFrame::ToolFrame(OverlayWidget& window, ToolFrameLook look)
    : QObject(&window), window_(window), look_(std::move(look)) {
    QWidget* card = window_.container();
    card->setObjectName(look_.card_name);
    card->setAttribute(Qt::WA_StyledBackground, true);
    QString style = QStringLiteral("#%1 { background-color: %2; border-radius: %3px;%4 }")
                        .arg(look_.card_name, look_.card_ground)
                        .arg(look_.radius)
                        .arg(look_.card_extra.isEmpty() ? QString() : QStringLiteral(" ") + look_.card_extra);
    if (!look_.text_colour.isEmpty())
        style += QStringLiteral(" #%1 QLabel { color: %2; }").arg(look_.card_name, look_.text_colour);
    card->setStyleSheet(style);

    column_ = new QVBoxLayout(card);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);

    title_bar_ = new QWidget(card);
    title_bar_->setObjectName(look_.title_name);
    title_bar_->setAttribute(Qt::WA_StyledBackground, true);
    title_bar_->setFixedHeight(look_.title_height);
    title_row_ = new QHBoxLayout(title_bar_);
    title_row_->setContentsMargins(look_.title_margins);
    title_row_->setSpacing(look_.title_spacing);
    style_title();
    column_->addWidget(title_bar_);

    body_ = new QWidget(card);
    column_->addWidget(body_, 1);

    window_.installEventFilter(this);
}

void ToolFrame::style_title() {
    const bool all = minified_ && look_.round_minified_title;
    title_bar_->setStyleSheet(QStringLiteral("#%1 { background: %2; border-top-left-radius: %3px; "
                                             "border-top-right-radius: %3px; border-bottom-left-radius: %4px; "
                                             "border-bottom-right-radius: %4px; }")
                                  .arg(look_.title_name, look_.title_ground)
                                  .arg(look_.radius)
                                  .arg(all ? look_.radius : 0));
}

void ToolFrame::keep_size(KeptSize kept) {
    const QSize minimum = kept.minimum;
    int width = std::clamp(kept.stored.width(), minimum.width(), MAX_SIZE);
    int height = std::clamp(kept.stored.height(), minimum.height(), MAX_SIZE);
    // A size stored on a larger screen is cut to this one, and the overlay moved onto it, so the
    // title bar and the grip stay within reach; the minimum wins on a screen smaller than it.
    const QRect area = kept.area ? kept.area(window_.pos()) : QRect();
    if (area.isValid()) {
        width = std::max(minimum.width(), std::min(width, area.width()));
        height = std::max(minimum.height(), std::min(height, area.height()));
        const int x = std::clamp(window_.x(), area.left(), std::max(area.left(), area.right() + 1 - width));
        const int y = std::clamp(window_.y(), area.top(), std::max(area.top(), area.bottom() + 1 - height));
        if (QPoint(x, y) != window_.pos()) window_.move(x, y);
    }
    minimum_ = minimum;
    window_.setMinimumSize(minimum);
    window_.resize(width, height);
    expanded_size_ = QSize(width, height);
    std::function<void(QSize)> save = std::move(kept.save);
    grip_ = new OverlayResizeGrip(
        window_, minimum, std::move(kept.area),
        [this, save = std::move(save)](QSize size) {
            expanded_size_ = size;
            if (save) save(size);
        },
        QColor(kept.stroke));
    grip_->place();
}

void ToolFrame::set_minified(bool minified) {
    if (minified == minified_) return;
    if (minified && grip_) expanded_size_ = window_.size();
    minified_ = minified;
    body_->setVisible(!minified);
    style_title();
    if (grip_) {
        if (minified) {
            window_.setFixedSize(window_.width(), look_.title_height);
        } else {
            window_.setMinimumSize(minimum_.value_or(QSize(0, 0)));
            window_.setMaximumSize(MAX_SIZE, MAX_SIZE);
            window_.resize(expanded_size_);
        }
        grip_->setVisible(!minified);
        grip_->place();
    }
    emit minified_changed(minified);
}

OverlayTabStrip* ToolFrame::make_tab_strip(OverlayTabStrip::Look look, std::vector<OverlayTabStrip::Tab> tabs,
                                           QWidget* parent) {
    return new OverlayTabStrip(std::move(look), std::move(tabs), parent);
}

bool ToolFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &window_) return false;
    switch (event->type()) {
        case QEvent::Resize:
            if (grip_) grip_->place();
            break;
        case QEvent::MouseButtonPress: {
            auto* press = static_cast<QMouseEvent*>(event);
            if (press->button() != Qt::LeftButton) break;
            press_global_ = press->globalPosition().toPoint();
            const QPoint bottom = title_bar_->mapToGlobal(QPoint(0, title_bar_->height()));
            press_in_title_ = press_global_->y() <= bottom.y();
            break;
        }
        case QEvent::MouseButtonRelease: {
            auto* release = static_cast<QMouseEvent*>(event);
            if (release->button() != Qt::LeftButton || !press_global_) break;
            const int distance = (release->globalPosition().toPoint() - *press_global_).manhattanLength();
            const bool title_click = press_in_title_ && distance < CLICK_DISTANCE;
            press_global_.reset();
            press_in_title_ = false;
            if (title_click) {
                if (title_click_) {
                    title_click_();
                } else {
                    toggle_minified();
                }
            }
            break;
        }
        default: break;
    }
    return false;
}

}  // namespace quillane
