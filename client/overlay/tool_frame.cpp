/*
 * Gives an overlay window a card with a title bar over a body, and lets it fold down to the bar.
 * Callers fill the title row from left to right in the order of their calls. keep_size restores a
 * stored size and creates the resize grip; only with a grip does set_minified change the window's
 * size as well as hide the body. An event filter on the window turns a left click on the title
 * into folding or the caller's own handler.
 */
#include "overlay/tool_frame.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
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

// The order of the rules matters: where two match a button with equal weight the later one wins,
// so the checked, close and preset rules have to follow the general button rules they override.
void ToolFrame::style_title() {
    // Folded, the bar is all that is left of the card, so a look that asks for it rounds the
    // bottom corners too: with a radius of 8 they go from 0 to 8.
    const bool all = minified_ && look_.round_minified_title;
    const QString bar = QStringLiteral("#") + look_.title_name;
    QString style = QStringLiteral(
                        "%1 { background: %2; border-top-left-radius: %3px; "
                        "border-top-right-radius: %3px; border-bottom-left-radius: %4px; "
                        "border-bottom-right-radius: %4px; }")
                        .arg(bar, look_.title_ground)
                        .arg(look_.radius)
                        .arg(all ? look_.radius : 0);
    // The title buttons' box is given whole: the application's sheet pads every button and gives it
    // a minimum height, which would push a title button out of the bar's centre.
    const QString button = QStringLiteral("%1 QPushButton[%2=\"true\"]").arg(bar, QLatin1String(BUTTON_ROLE));
    style += QStringLiteral(
                 " %1 QLabel#%2 { color: %3; font-size: %4px; font-weight: bold; background: transparent;"
                 " padding: 0px; margin: 0px; }")
                 .arg(bar, QLatin1String(TITLE_NAME), look_.title_colour)
                 .arg(look_.title_font_px);
    style += QStringLiteral(
                 " %1 { background: transparent; border: none; border-radius: 3px; padding: 0px; margin: 0px;"
                 " min-width: %2px; max-width: %2px; min-height: %2px; max-height: %2px; }"
                 " %1:hover { background: %3; }")
                 .arg(button)
                 .arg(BUTTON_SIDE)
                 .arg(look_.button_hover);
    if (!look_.button_checked.isEmpty())
        style += QStringLiteral(" %1:checked { background: %2; }").arg(button, look_.button_checked);
    if (!look_.close_hover.isEmpty())
        style += QStringLiteral(" %1 QPushButton[%2=\"true\"]:hover { background: %3; }")
                     .arg(bar, QLatin1String(CLOSE_ROLE), look_.close_hover);
    // A preset's box keeps the side of every title button: its 1 px border lies inside it.
    const QString preset = QStringLiteral("%1 QPushButton[%2=\"true\"]").arg(bar, QLatin1String(PRESET_ROLE));
    style += QStringLiteral(
                 " %1 { color: %2; font-size: %3px; font-weight: 600; border: 1px solid transparent;"
                 " min-width: %4px; max-width: %4px; min-height: %4px; max-height: %4px; }"
                 " %1[chosen=\"true\"] { color: %5; font-weight: 700; background: %6; border: 1px solid %5; }")
                 .arg(preset, look_.preset_colour)
                 .arg(look_.preset_font_px)
                 .arg(BUTTON_SIDE - 2)
                 .arg(look_.preset_active, look_.preset_active_ground);
    title_bar_->setStyleSheet(style);
}

QLabel* ToolFrame::add_title(const QPixmap& icon, const QString& text) {
    auto* title = new QLabel(text, title_bar_);
    title->setTextFormat(Qt::PlainText);
    return add_title(icon, title);
}

// Takes over the caller's label, moving it into the bar and giving it the name the title sheet
// selects. The text format stays as the caller set it; the overload taking a string forces plain
// text.
QLabel* ToolFrame::add_title(const QPixmap& icon, QLabel* title) {
    if (!icon.isNull()) {
        auto* glyph = new QLabel(title_bar_);
        glyph->setPixmap(icon);
        glyph->setStyleSheet(QStringLiteral("background: transparent;"));
        // Letting the mouse through sends a press on the icon to the bar beneath, so it counts as
        // a press on the title; the title label does the same.
        glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
        title_row_->addWidget(glyph, 0, Qt::AlignVCenter);
    }
    title->setParent(title_bar_);
    title->setObjectName(QLatin1String(TITLE_NAME));
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The full height of the bar, so that no glyph is cut at the bottom.
    title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Ignoring the text's own width lets a long title be cut instead of forcing the bar, and with
    // it the window, to stay wide.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    title_row_->addWidget(title, 1);
    return title;
}

QPushButton* ToolFrame::make_button(const QIcon& icon, const QString& tooltip, const char* role) {
    auto* button = new QPushButton(title_bar_);
    button->setProperty(BUTTON_ROLE, true);
    if (role) button->setProperty(role, true);
    button->setFixedSize(BUTTON_SIDE, BUTTON_SIDE);
    if (!icon.isNull()) {
        button->setIcon(icon);
        button->setIconSize(QSize(ICON_SIDE, ICON_SIDE));
    }
    if (!tooltip.isEmpty()) button->setToolTip(tooltip);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    title_row_->addWidget(button, 0, Qt::AlignVCenter);
    return button;
}

QPushButton* ToolFrame::add_button(const QIcon& icon, const QString& tooltip) {
    return make_button(icon, tooltip, nullptr);
}

QPushButton* ToolFrame::add_close(const QIcon& icon, const QString& tooltip) {
    return make_button(icon, tooltip, CLOSE_ROLE);
}

void ToolFrame::add_widget(QWidget* widget, int stretch) {
    widget->setParent(title_bar_);
    // A stretched widget gets no alignment, because an aligned one would keep its own size instead
    // of filling its share of the row.
    title_row_->addWidget(widget, stretch, stretch > 0 ? Qt::Alignment() : Qt::AlignVCenter);
}

std::vector<QPushButton*> ToolFrame::add_size_presets(const std::vector<std::pair<QString, QString>>& presets,
                                                      std::function<void(int)> pick) {
    std::vector<QPushButton*> made;
    for (const auto& [label, tooltip] : presets) {
        QPushButton* button = make_button(QIcon(), tooltip, PRESET_ROLE);
        button->setText(label);
        // Numbered across calls: after a first call with three presets (0 to 2), the first one of
        // a second call is 3. The indexes given to pick and set_size_preset therefore count all
        // presets of the bar, while the returned list holds those of this call.
        const int index = static_cast<int>(presets_.size());
        connect(button, &QPushButton::clicked, this, [this, index, pick] {
            set_size_preset(index);
            if (pick) pick(index);
        });
        presets_.push_back(button);
        made.push_back(button);
    }
    return made;
}

// Marks one preset and unmarks the others; an index outside the list, such as -1, leaves none
// chosen.
void ToolFrame::set_size_preset(int index) {
    for (std::size_t i = 0; i < presets_.size(); ++i) {
        QPushButton* button = presets_[i];
        const bool chosen = static_cast<int>(i) == index;
        if (button->property("chosen").toBool() == chosen) continue;
        button->setProperty("chosen", chosen);
        // Qt does not re-evaluate property selectors when a property changes, so the button has to
        // be polished again to take on its new look.
        button->style()->unpolish(button);
        button->style()->polish(button);
        button->update();
    }
}

// The minimum must not exceed MAX_SIZE in either direction, since std::clamp needs its bounds in
// order. Without an area function, or with an invalid area, the position stays and the size is
// held between those two bounds only.
void ToolFrame::keep_size(KeptSize kept) {
    const QSize minimum = kept.minimum;
    int width = std::clamp(kept.stored.width(), minimum.width(), MAX_SIZE);
    int height = std::clamp(kept.stored.height(), minimum.height(), MAX_SIZE);
    // A size stored on a larger screen is cut to this one, and the overlay moved onto it, so the
    // title bar and the grip stay within reach; the minimum wins on a screen smaller than it.
    const QRect area = kept.area ? kept.area(window_.pos()) : QRect();
    if (area.isValid()) {
        // With a minimum of 300, a stored width of 2400 becomes 1920 on an area 1920 wide, but 300
        // on one only 280 wide.
        width = std::max(minimum.width(), std::min(width, area.width()));
        height = std::max(minimum.height(), std::min(height, area.height()));
        // QRect::right() is the last pixel inside, hence the + 1: an area from 0 to 1919 and a
        // width of 600 allow x up to 1320. The inner max keeps the bounds in order when the window
        // is wider than the area, which then puts it at the left edge.
        const int x = std::clamp(window_.x(), area.left(), std::max(area.left(), area.right() + 1 - width));
        const int y = std::clamp(window_.y(), area.top(), std::max(area.top(), area.bottom() + 1 - height));
        if (QPoint(x, y) != window_.pos()) window_.move(x, y);
    }
    minimum_ = minimum;
    window_.setMinimumSize(minimum);
    window_.resize(width, height);
    expanded_size_ = QSize(width, height);
    std::function<void(QSize)> save = std::move(kept.save);
    // The area function is moved into the grip here, so the placement above has to use it first.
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
    // Has to be taken before the window shrinks. A window of 400 x 300 with a 32 px bar folds to
    // 400 x 32 and unfolds to 400 x 300 again.
    if (minified && grip_) expanded_size_ = window_.size();
    minified_ = minified;
    body_->setVisible(!minified);
    style_title();
    if (grip_) {
        if (minified) {
            window_.setFixedSize(window_.width(), look_.title_height);
        } else {
            // Folding fixed both size limits, so both have to be lifted before the resize, which
            // would otherwise be held to the folded size.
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

// Only observes: it returns false for each event, so the window still gets its presses and
// releases. A press on a child arrives here only if that child lets it pass, which is why a title
// button that takes its click does not fold the window.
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
            // Measured in global positions, because a window dragged along with the mouse hardly
            // changes the local one and the drag would pass for a click.
            const int distance = (release->globalPosition().toPoint() - *press_global_).manhattanLength();
            const bool title_click = press_in_title_ && distance < CLICK_DISTANCE;
            press_global_.reset();
            press_in_title_ = false;
            if (title_click) {
                // A handler that has been set replaces the folding rather than adding to it.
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
