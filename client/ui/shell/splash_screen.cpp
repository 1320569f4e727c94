/*
 * Builds the login splash out of plain widgets, paints its rounded panel and moves it by hand,
 * since a frameless window has no title bar. The constructor lays out the content and prepares a
 * reveal animation that stays idle until the first show(). Clicks leave as signals and change
 * nothing here; the owner answers by calling show_login_progress() and, if needed,
 * show_login_address(). A failure comes back by emitting login_error, which returns the login
 * button to its first state. Closing, by the cross or from outside, is also just a signal, so the
 * window stays up until its owner hides it.
 */
#include "ui/shell/splash_screen.h"

#include <QCloseEvent>
#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QParallelAnimationGroup>
#include <QPauseAnimation>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QSequentialAnimationGroup>
#include <QVBoxLayout>

#include "gui_base/icons.h"
#include "gui_base/theme.h"
#include "platform/platform.h"
#include "ui/widgets/login_address_box.h"

namespace quillane {

namespace {

const char* const LOGIN_TEXT = "Log in with Quillane";
const char* const WAITING_TEXT = "Waiting for browser...";
const char* const WAITING_HINT = "Complete login in your browser";

// The margins leave 400 - 2 * 24 = 352 pixels for the content, so the 280 pixel login button has
// 36 free on either side.
constexpr int CONTENT_MARGIN = 24;
constexpr int LOGIN_BUTTON_WIDTH = 280;
constexpr int CLOSE_BUTTON_SIZE = 28;

// Floor division, also for an area narrower than the window.
int floor_half(int value) { return value >= 0 ? value / 2 : -((-value + 1) / 2); }

// One animation that waits delay_ms, then runs the property from start to end.
QSequentialAnimationGroup* delayed(QObject* target, const char* property, const QVariant& start, const QVariant& end,
                                   int delay_ms, int duration_ms, QObject* parent) {
    // During the pause the property is not driven, so the target must already hold the start value
    // or it would jump when the animation begins. The constructor sees to this with the spacer's
    // fixed height and the opacity of 0.
    auto* sequence = new QSequentialAnimationGroup(parent);
    sequence->addPause(delay_ms);
    auto* animation = new QPropertyAnimation(target, property, sequence);
    animation->setStartValue(start);
    animation->setEndValue(end);
    animation->setDuration(duration_ms);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    sequence->addAnimation(animation);
    return sequence;
}

}  // namespace

// The platform pointer is not owned and is first used in show(), so it must stay valid until then.
SplashScreen::SplashScreen(PlatformBackend* platform) : platform_(platform) {
    setWindowTitle("Quillane");
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // Lets the corners that paintEvent leaves unfilled show the desktop behind the window.
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(SPLASH_WIDTH, SPLASH_HEIGHT);
    if (QIcon icon = quillane_logo_icon(); !icon.isNull()) setWindowIcon(icon);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(CONTENT_MARGIN, CONTENT_MARGIN, CONTENT_MARGIN, CONTENT_MARGIN);
    layout->setSpacing(0);

    top_spacer_ = new QWidget(this);
    top_spacer_->setAttribute(Qt::WA_TranslucentBackground);
    top_spacer_->setFixedHeight(SPACER_START_HEIGHT);
    layout->addWidget(top_spacer_);

    auto* logo = new QLabel(this);
    logo->setAttribute(Qt::WA_TranslucentBackground);
    logo->setStyleSheet("background: transparent;");
    logo->setAlignment(Qt::AlignCenter);
    // The fixed height keeps the logo's place in the layout even when the pixmap is null, so the
    // title and buttons do not shift.
    logo->setFixedHeight(LOGO_SIZE);
    if (QPixmap pixmap = quillane_logo_pixmap(LOGO_SIZE); !pixmap.isNull()) logo->setPixmap(pixmap);
    layout->addWidget(logo);
    layout->addSpacing(16);

    auto* title = new QLabel("Quillane", this);
    title->setObjectName("splashTitle");
    title->setTextFormat(Qt::PlainText);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    layout->addSpacing(32);

    auto* buttons = new QWidget(this);
    buttons->setAttribute(Qt::WA_TranslucentBackground);
    auto* buttons_layout = new QVBoxLayout(buttons);
    buttons_layout->setContentsMargins(0, 0, 0, 0);
    buttons_layout->setSpacing(12);

    login_button_ = new QPushButton(LOGIN_TEXT, buttons);
    login_button_->setObjectName("splashLoginBtn");
    login_button_->setFixedWidth(LOGIN_BUTTON_WIDTH);
    login_button_->setCursor(Qt::PointingHandCursor);
    buttons_layout->addWidget(login_button_, 0, Qt::AlignHCenter);

    offline_button_ = new QPushButton(QString::fromUtf8("Use offline  \u2192"), buttons);
    offline_button_->setObjectName("splashOfflineBtn");
    offline_button_->setCursor(Qt::PointingHandCursor);
    buttons_layout->addWidget(offline_button_, 0, Qt::AlignHCenter);

    status_label_ = new QLabel(buttons);
    status_label_->setObjectName("splashStatus");
    // Login errors come from outside (the loopback reply, the service): never read as markup.
    status_label_->setTextFormat(Qt::PlainText);
    status_label_->setAlignment(Qt::AlignCenter);
    status_label_->setWordWrap(true);
    status_label_->hide();
    buttons_layout->addWidget(status_label_);

    address_box_ = new LoginAddressBox(buttons);
    buttons_layout->addWidget(address_box_);

    note_label_ = new QLabel(buttons);
    note_label_->setObjectName("splashNote");
    note_label_->setTextFormat(Qt::PlainText);
    note_label_->setAlignment(Qt::AlignCenter);
    note_label_->setWordWrap(true);
    note_label_->setStyleSheet(QString("color: %1; font-size: 11px;").arg(theme::TEXT_MUTED));
    note_label_->hide();
    buttons_layout->addWidget(note_label_);

    // One effect on the container fades the buttons, the status line, the address box and the note
    // together; a widget added outside the container would not take part in the reveal.
    buttons_opacity_ = new QGraphicsOpacityEffect(buttons);
    buttons_opacity_->setOpacity(0.0);
    buttons->setGraphicsEffect(buttons_opacity_);
    layout->addWidget(buttons);
    // Takes up the height the spacer gives away: as the spacer shrinks from 140 to 40, the logo's
    // top moves from 24 + 140 = 164 to 24 + 40 = 64 and the stretch grows by the same 100.
    layout->addStretch(1);

    close_button_ = new QPushButton(QString::fromUtf8("\u00d7"), this);
    close_button_->setObjectName("splashCloseBtn");
    close_button_->setFixedSize(CLOSE_BUTTON_SIZE, CLOSE_BUTTON_SIZE);
    // Placed by hand, outside the layout: the left edge is 400 - 36 = 364 and the right edge 364 +
    // 28 = 392, leaving the same 8 pixels at the right as at the top.
    close_button_->move(SPLASH_WIDTH - 36, 8);
    close_button_->setCursor(Qt::PointingHandCursor);
    close_button_->raise();

    build_reveal();

    connect(login_button_, &QPushButton::clicked, this, &SplashScreen::login_clicked);
    connect(offline_button_, &QPushButton::clicked, this, &SplashScreen::offline_clicked);
    connect(close_button_, &QPushButton::clicked, this, [this] {
        // A receiver may call close() while handling the signal; the flag stops closeEvent from
        // emitting close_clicked a second time for the same click.
        closing_ = true;
        emit close_clicked();
        closing_ = false;
    });
    // Automatic: queued when emitted on the login thread, so the label is touched on the GUI
    // thread only.
    connect(this, &SplashScreen::login_error, this, &SplashScreen::show_login_error);
}

void SplashScreen::build_reveal() {
    // Both height bounds shrink together so the layout gives the spacer exactly that height.
    reveal_ = new QParallelAnimationGroup(this);
    reveal_->addAnimation(delayed(top_spacer_, "maximumHeight", SPACER_START_HEIGHT, SPACER_END_HEIGHT, SLIDE_START_MS,
                                  SLIDE_DURATION_MS, reveal_));
    reveal_->addAnimation(delayed(top_spacer_, "minimumHeight", SPACER_START_HEIGHT, SPACER_END_HEIGHT, SLIDE_START_MS,
                                  SLIDE_DURATION_MS, reveal_));
    // The fade runs from 1000 to 1400 ms and the slide from 800 to 1300 ms, so they overlap for
    // 300 ms and the whole reveal lasts 1400 ms.
    reveal_->addAnimation(delayed(buttons_opacity_, "opacity", 0.0, 1.0, FADE_START_MS, FADE_DURATION_MS, reveal_));
}

QAbstractAnimation* SplashScreen::reveal_animation() const { return reveal_; }

QPoint SplashScreen::centred_position(const QRect& available) {
    // An area of 1920 x 1040 at (0, 0) gives (760, 270). For a width of 301 the difference is -99
    // and floor_half gives -50, where plain integer division would give -49.
    return {available.x() + floor_half(available.width() - SPLASH_WIDTH),
            available.y() + floor_half(available.height() - SPLASH_HEIGHT)};
}

// QWidget::show is not virtual, so a call through a QWidget pointer skips the centring, the shadow
// and the reveal.
void SplashScreen::show() {
    if (QScreen* screen = QGuiApplication::primaryScreen()) move(centred_position(screen->availableGeometry()));
    QWidget::show();
    // Later calls centre the window again, even after a drag, but do not repeat the shadow request
    // or the reveal.
    if (shown_once_) return;
    shown_once_ = true;
    // Desktops without window shadows answer false; the splash looks the same otherwise.
    PlatformBackend& platform = platform_ != nullptr ? *platform_ : backend();
    platform.enable_shadow(static_cast<WindowId>(winId()));
    // Started with the default policy, which keeps the group when it ends, so reveal_animation()
    // stays valid afterwards.
    reveal_->start();
}

void SplashScreen::show_login_progress() {
    // Blocks a second login while one runs. Only show_login_error enables the button again; the
    // offline button stays usable throughout.
    login_button_->setEnabled(false);
    login_button_->setText(WAITING_TEXT);
    address_box_->clear_address();
    status_label_->setText(WAITING_HINT);
    // The style sheet's muted rule applies again after an error's colour.
    status_label_->setStyleSheet(QString());
    status_label_->show();
}

void SplashScreen::show_login_address(const QString& url) {
    // The login is still running at this point, so the button keeps its disabled waiting state.
    status_label_->hide();
    address_box_->show_address(url);
}

void SplashScreen::set_note(const QString& text) {
    note_label_->setText(text);
    note_label_->setVisible(!text.isEmpty());
}

void SplashScreen::show_login_error(const QString& message) {
    address_box_->clear_address();
    login_button_->setEnabled(true);
    login_button_->setText(LOGIN_TEXT);
    status_label_->setText(message);
    // This colour stays on the label until show_login_progress clears it for the next attempt.
    status_label_->setStyleSheet(QString("color: %1;").arg(theme::ERROR));
    status_label_->show();
}

void SplashScreen::closeEvent(QCloseEvent* event) {
    // The splash is hidden by its owner once the choice is handled; a close from outside is
    // the same choice as the cross.
    event->ignore();
    if (!closing_) emit close_clicked();
}

void SplashScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), CORNER_RADIUS, CORNER_RADIUS);
    painter.fillPath(path, QColor(theme::PRIMARY));
}

void SplashScreen::mousePressEvent(QMouseEvent* event) {
    // The logo and title labels pass presses on to the window, so they drag it too, while the
    // buttons keep their own clicks.
    if (event->button() == Qt::LeftButton && event->position().y() < DRAG_ZONE_HEIGHT) {
        dragging_ = true;
        // With the window at (460, 260), a press at (500, 300) stores (40, 40); moving the cursor
        // to (520, 310) then puts the window at (480, 270).
        drag_offset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void SplashScreen::mouseMoveEvent(QMouseEvent* event) {
    // Checking the held buttons as well keeps the window from following the cursor when the
    // release never arrived.
    if (dragging_ && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - drag_offset_);
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void SplashScreen::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing another button during a drag does not end it.
    if (dragging_ && event->button() == Qt::LeftButton) {
        dragging_ = false;
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

}  // namespace quillane
