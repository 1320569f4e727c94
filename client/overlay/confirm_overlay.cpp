/*
 * Shows a question as an overlay with a title bar, a message, an optional list of detail lines, an
 * optional footer note and two buttons. Each setter that changes the content ends in fit(), which
 * sizes the detail list and then the window. Both buttons and the title bar's close button lead to
 * answer(), which lets only the first answer through, emits the matching signal and closes the
 * window. Since closing also deletes the overlay, callers must not use their pointer to it after
 * that.
 */
#include "overlay/confirm_overlay.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/checked_number.h"
#include "gui_base/icons.h"
#include "overlay/tool_frame.h"

namespace quillane {
namespace {

constexpr const char* CONFIRM_PANEL = "rgba(20, 20, 30, 180)";
constexpr const char* CONFIRM_TITLE_BAR = "rgba(30, 30, 45, 200)";
constexpr const char* CONFIRM_TEXT = "#e0e0e0";
constexpr const char* CONFIRM_DIM = "#999999";
constexpr const char* CONFIRM_WARNING = "#f59e0b";
constexpr const char* CONFIRM_ACCENT = "#00ccff";
constexpr const char* CONFIRM_FOOTER = "rgba(25, 25, 40, 160)";
constexpr const char* CONFIRM_CANCEL = "#ff6b6b";

// Rounds down, also for negative numerators.
int confirm_floor_half(int value, int divisor) {
    // C++ division truncates towards zero, so a negative value with a remainder needs one less: -5
    // by 2 gives -2, remainder -1, hence -3. The divisor must be positive.
    const int quotient = value / divisor;
    return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

// The one colour serves for both text and border. Doubled braces are fmt's escape for the literal
// braces of the style sheet.
QString answer_button_style(const char* color) {
    return QString::fromStdString(
        fmt::format("QPushButton {{ color: {0}; font-size: 10px; background: transparent; border: 1px solid {0}; "
                    "border-radius: 3px; padding: 3px 12px; }}",
                    color));
}

}  // namespace

// Centres the dialog across, but puts its top edge, not its middle, a third of the way down: 1080
// available lines put it 360 below the area's top. The dialog's height plays no part, so the place
// holds however much content it gets. On an area narrower than the dialog the horizontal offset is
// negative, and the dialog sticks out on both sides.
QPoint confirm_overlay_position(const QRect& available) {
    return {available.x() + confirm_floor_half(available.width() - DIALOG_WIDTH, 2),
            available.y() + confirm_floor_half(available.height(), 3)};
}

namespace {

// value rounded half to even, as a whole number; a value no whole number can hold (from a damaged
// reading or record) is written as the real number it is, without decimals.
std::string points_text(double value) {
    // With the default rounding mode 2.5 becomes "2" and 3.5 becomes "4".
    if (const auto whole = checked_whole<long long>(std::nearbyint(value))) return std::to_string(*whole);
    return fmt::format("{:.0f}", value);
}

}  // namespace

// The difference is taken from the unrounded points, and each number is rounded on its own, so the
// three need not add up: 10.4 to 9.6 reads "10 → 10 (-1)". The sign comes from the unrounded
// difference too, so a loss of 0.3 shows as "-0", while equal values show "+0".
std::string shrinkage_line(const ShrunkSkill& skill) {
    const double difference = skill.new_points - skill.old_points;
    return fmt::format("  {}: {} \u2192 {} ({}{})", skill.skill_name, points_text(skill.old_points),
                       points_text(skill.new_points), std::signbit(difference) ? '-' : '+',
                       points_text(std::abs(difference)));
}

// Builds the whole window once, with the detail list and the footer note hidden until they get
// content. The unnamed string parameter is not used.
ConfirmOverlay::ConfirmOverlay(SharedConfig& config, const std::string&, OverlayManager* manager, const QString& title,
                               const QString& message, const QString& confirm_text, const QString& cancel_text)
    : OverlayWidget(config, "confirm_overlay_position", manager) {
    // The overlay deletes itself once closed, so it has to be created with new and not on the
    // stack.
    setAttribute(Qt::WA_DeleteOnClose);
    // Ties the window to its layout's size hint, so it grows and shrinks with the content and the
    // user can't resize it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    container()->setFixedWidth(DIALOG_WIDTH);
    ToolFrameLook look;
    look.card_name = "confirmPanel";
    look.card_ground = CONFIRM_PANEL;
    look.card_extra = "padding: 0px;";
    look.title_name = "confirmTitleBar";
    look.title_ground = CONFIRM_TITLE_BAR;
    look.title_height = 24;
    look.title_colour = CONFIRM_WARNING;
    look.button_hover = "rgba(60, 60, 80, 200)";
    frame_ = new ToolFrame(*this, look);
    // A question stays open: the title bar drags it, the × cancels it, a click does nothing.
    frame_->on_title_click([] {});
    title_ = frame_->add_title(QPixmap(), title);
    close_button_ = frame_->add_close(svg_icon(icons::CLOSE_X, CONFIRM_DIM, ToolFrame::ICON_SIDE), QString());
    connect(close_button_, &QPushButton::clicked, this, &ConfirmOverlay::cancel);
    QWidget* panel = frame_->body();
    auto* outer = new QVBoxLayout(panel);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Body: message, detail list, footer note.
    auto* body = new QWidget(panel);
    body->setStyleSheet("background: transparent;");
    auto* body_layout = new QVBoxLayout(body);
    body_layout->setContentsMargins(12, 8, 12, 8);
    body_layout->setSpacing(8);
    message_ = new QLabel(message, body);
    message_->setWordWrap(true);
    message_->setStyleSheet(QString::fromStdString(fmt::format("color: {}; font-size: 11px;", CONFIRM_TEXT)));
    body_layout->addWidget(message_);

    detail_area_ = new QScrollArea(body);
    detail_area_->setWidgetResizable(true);
    detail_area_->setFrameShape(QFrame::NoFrame);
    detail_area_->setMaximumHeight(CONFIRM_DETAIL_MAX_HEIGHT);
    detail_area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    detail_area_->setStyleSheet(
        "QScrollArea { background: transparent; border: none; }"
        "QScrollBar:vertical { width: 6px; background: transparent; }"
        "QScrollBar::handle:vertical { background: rgba(255,255,255,40); border-radius: 3px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }");
    auto* detail_content = new QWidget(detail_area_);
    detail_content->setStyleSheet("background: transparent;");
    detail_layout_ = new QVBoxLayout(detail_content);
    detail_layout_->setContentsMargins(0, 0, 0, 0);
    detail_layout_->setSpacing(2);
    // This stretch must stay the last item: add_detail_line inserts just ahead of it.
    detail_layout_->addStretch(1);
    detail_area_->setWidget(detail_content);
    detail_area_->viewport()->setAutoFillBackground(false);
    detail_area_->hide();
    body_layout->addWidget(detail_area_);

    footer_ = new QLabel(body);
    footer_->setWordWrap(true);
    footer_->setStyleSheet(QString::fromStdString(fmt::format("color: {}; font-size: 10px;", CONFIRM_DIM)));
    footer_->hide();
    body_layout->addWidget(footer_);
    outer->addWidget(body);

    // Footer: both buttons at the right.
    auto* button_bar = new QWidget(panel);
    button_bar->setObjectName("confirmButtonBar");
    button_bar->setStyleSheet(QString::fromStdString(fmt::format(
        "#confirmButtonBar {{ background-color: {}; border-bottom-left-radius: 8px; border-bottom-right-radius: 8px; }}",
        CONFIRM_FOOTER)));
    auto* buttons = new QHBoxLayout(button_bar);
    buttons->setContentsMargins(8, 6, 8, 6);
    buttons->addStretch(1);
    cancel_button_ = new QPushButton(cancel_text, button_bar);
    cancel_button_->setCursor(Qt::PointingHandCursor);
    cancel_button_->setStyleSheet(answer_button_style(CONFIRM_CANCEL));
    confirm_button_ = new QPushButton(confirm_text, button_bar);
    confirm_button_->setCursor(Qt::PointingHandCursor);
    confirm_button_->setStyleSheet(answer_button_style(CONFIRM_ACCENT));
    connect(cancel_button_, &QPushButton::clicked, this, &ConfirmOverlay::cancel);
    connect(confirm_button_, &QPushButton::clicked, this, &ConfirmOverlay::confirm);
    buttons->addWidget(cancel_button_);
    buttons->addWidget(confirm_button_);
    outer->addWidget(button_bar);

    fit();
    // Centred afresh for every question; without a primary screen it stays where the base put it.
    if (QScreen* screen = QGuiApplication::primaryScreen()) move(confirm_overlay_position(screen->availableGeometry()));
}

// The message wraps at the fixed width, so a new text can change the height and the window is
// fitted again.
void ConfirmOverlay::set_message(const QString& text) {
    message_->setText(text);
    fit();
}

// An empty text hides the label altogether, so that it leaves no gap in the body.
void ConfirmOverlay::set_footer_note(const QString& text) {
    footer_->setText(text);
    footer_->setVisible(!text.isEmpty());
    fit();
}

// Appends one line below the earlier ones and shows the list, which is hidden until the first line
// arrives. The colour goes into a style sheet as it is, so it must be written in that syntax.
void ConfirmOverlay::add_detail_line(const QString& text, const QString& color) {
    auto* line = new QLabel(text, detail_area_->widget());
    line->setStyleSheet(QStringLiteral("color: %1; font-size: 10px; background: transparent;").arg(color));
    // Before the closing stretch, so the lines stay at the top.
    detail_layout_->insertWidget(detail_layout_->count() - 1, line);
    detail_area_->show();
    fit();
}

// Replaces the message and the footer note but adds to the detail lines, so a second call would
// list its skills below those of the first.
void ConfirmOverlay::set_shrinkage_warning(const std::vector<ShrunkSkill>& shrunk) {
    set_message("The following skills have fewer points than previously recorded:");
    for (const ShrunkSkill& skill : shrunk)
        add_detail_line(QString::fromStdString(shrinkage_line(skill)), CONFIRM_WARNING);
    set_footer_note("This can happen when skills are sold in-game. Sync anyway?");
}

void ConfirmOverlay::fit() {
    // The detail list is as tall as its lines up to its cap; the window follows its content.
    if (QWidget* content = detail_area_->widget()) {
        // Brings the content up to date with lines just added before its height is read.
        content->adjustSize();
        // A fixed height is needed because a scroll area doesn't shrink to its content by itself.
        // Beyond the cap the list scrolls.
        detail_area_->setFixedHeight(std::min(content->sizeHint().height(), CONFIRM_DETAIL_MAX_HEIGHT));
    }
    adjustSize();
}

void ConfirmOverlay::confirm() { answer(true); }
void ConfirmOverlay::cancel() { answer(false); }

// Every way of answering ends here. The flag is set before the signal goes out, so a slot that
// calls confirm() or cancel() in turn changes nothing, and at most one of the two signals is
// emitted, once. The signal precedes close(), so directly connected slots still find the overlay
// intact and can read its texts.
void ConfirmOverlay::answer(bool confirmed_answer) {
    if (answered_) return;
    answered_ = true;
    if (confirmed_answer) {
        emit confirmed();
    } else {
        emit cancelled();
    }
    set_wants_visible(false);
    close();
}

QString ConfirmOverlay::title() const { return title_->text(); }
QString ConfirmOverlay::message() const { return message_->text(); }
QString ConfirmOverlay::footer_note() const { return footer_->text(); }

// Reads the texts back from the layout in display order. The closing stretch has no widget, so the
// cast gives null and it is skipped.
QStringList ConfirmOverlay::detail_lines() const {
    QStringList lines;
    for (int i = 0; i < detail_layout_->count(); ++i)
        if (auto* label = qobject_cast<QLabel*>(detail_layout_->itemAt(i)->widget())) lines.append(label->text());
    return lines;
}

}  // namespace quillane
