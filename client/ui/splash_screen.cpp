/*
 * Builds the login window and turns clicks on its buttons into signals, leaving the login itself
 * to whoever listens. The constructor wires everything once. After that the login button and the
 * status line move together: show_login_progress puts them into the waiting state, and the
 * login_error signal brings them back with a message, ready for another try. The cross and a close
 * request from the window system both end in close_clicked, with closing_ keeping the first from
 * setting off the second.
 */
#include "ui/splash_screen.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyleOption>
#include <QVBoxLayout>

#include "ui/icons.h"
#include "ui/theme.h"

namespace quillane {

namespace {

// Set at construction and again after an error, so the button reads the same before each try.
const char* const LOGIN_TEXT = "Log in with Quillane";
const char* const WAITING_TEXT = "Waiting for browser...";
const char* const WAITING_HINT = "Complete login in your browser";

}  // namespace

SplashScreen::SplashScreen(QWidget* parent) : QWidget(parent) {
    setObjectName("splashScreen");
    setWindowTitle("Quillane");
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setFixedSize(WIDTH, HEIGHT);
    // The selectors match the object names set on the widgets below, so a renamed widget loses its
    // style without any message. The colours fill %1 to %7 in order.
    setStyleSheet(QString("#splashScreen { background: %1; border: 1px solid %2; }"
                          "#splashTitle { color: %3; font-size: 22px; font-weight: bold; }"
                          "#splashSubtitle, #splashStatus { color: %4; }"
                          "#splashLogin { background: %5; color: %6; border: none; border-radius: 6px;"
                          " padding: 10px; font-weight: bold; }"
                          "#splashLogin:disabled { background: %7; color: %4; }"
                          "#splashOffline, #splashClose { background: transparent; border: none; color: %4; }"
                          "#splashOffline:hover, #splashClose:hover { color: %3; }"
                          "#splashClose { font-size: 18px; }")
                      .arg(theme::MAIN_DARK, theme::BORDER, theme::TEXT, theme::TEXT_MUTED, theme::ACCENT,
                           theme::MAIN_DARK, theme::DISABLED));

    // The cross stays out of the layout and is placed by hand: x runs from 360 to 392 in the 400
    // wide window, leaving 8 pixels to the right edge and to the top.
    close_button_ = new QPushButton(QString::fromUtf8("\u00d7"), this);
    close_button_->setObjectName("splashClose");
    close_button_->setFixedSize(32, 32);
    close_button_->move(WIDTH - 40, 8);
    close_button_->setCursor(Qt::PointingHandCursor);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 60, 40, 30);
    layout->setSpacing(12);

    auto* logo = new QLabel(this);
    logo->setAlignment(Qt::AlignCenter);
    // With a null pixmap the label stays empty and the rest of the window is unaffected.
    if (QPixmap pixmap = quillane_logo_pixmap(96); !pixmap.isNull()) logo->setPixmap(pixmap);
    layout->addWidget(logo);

    auto* title = new QLabel("Quillane", this);
    title->setObjectName("splashTitle");
    title->setTextFormat(Qt::PlainText);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);

    auto* subtitle = new QLabel("Sign in to sync your data with the Quillane service.", this);
    subtitle->setObjectName("splashSubtitle");
    subtitle->setTextFormat(Qt::PlainText);
    subtitle->setAlignment(Qt::AlignCenter);
    subtitle->setWordWrap(true);
    layout->addWidget(subtitle);
    layout->addStretch(1);

    login_button_ = new QPushButton(LOGIN_TEXT, this);
    login_button_->setObjectName("splashLogin");
    login_button_->setCursor(Qt::PointingHandCursor);
    layout->addWidget(login_button_);

    status_label_ = new QLabel(this);
    status_label_->setObjectName("splashStatus");
    // Login errors come from outside (the loopback reply, the service): never read as markup.
    status_label_->setTextFormat(Qt::PlainText);
    status_label_->setAlignment(Qt::AlignCenter);
    status_label_->setWordWrap(true);
    // Hidden until there is a waiting hint or an error to show.
    status_label_->hide();
    layout->addWidget(status_label_);
    layout->addStretch(1);

    offline_button_ = new QPushButton(QString::fromUtf8("Use offline  \u2192"), this);
    offline_button_->setObjectName("splashOffline");
    offline_button_->setCursor(Qt::PointingHandCursor);
    layout->addWidget(offline_button_, 0, Qt::AlignHCenter);

    // Widgets created later stack above earlier siblings, so the cross, created first, is lifted
    // back to the top.
    close_button_->raise();

    connect(login_button_, &QPushButton::clicked, this, &SplashScreen::login_clicked);
    connect(offline_button_, &QPushButton::clicked, this, &SplashScreen::offline_clicked);
    connect(close_button_, &QPushButton::clicked, this, [this] {
        // A listener that closes the window during the emit re-enters closeEvent; the flag stops
        // that from reporting the same choice again.
        closing_ = true;
        emit close_clicked();
        closing_ = false;
    });
    // Queued when emitted on the login thread: the label is touched on the GUI thread only.
    connect(this, &SplashScreen::login_error, this, &SplashScreen::show_login_error);
}

// Only the login button is blocked; the offline button and the cross keep working while the
// browser login runs.
void SplashScreen::show_login_progress() {
    login_button_->setEnabled(false);
    login_button_->setText(WAITING_TEXT);
    status_label_->setStyleSheet(QString("color: %1;").arg(theme::TEXT_MUTED));
    status_label_->setText(WAITING_HINT);
    status_label_->show();
}

// Undoes the waiting state: the colour set there is replaced, and the button gets its text back
// and is enabled, without which no second try would be possible.
void SplashScreen::show_login_error(const QString& message) {
    status_label_->setStyleSheet(QString("color: %1;").arg(theme::ERROR));
    status_label_->setText(message);
    status_label_->show();
    login_button_->setText(LOGIN_TEXT);
    login_button_->setEnabled(true);
}

void SplashScreen::showEvent(QShowEvent* event) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // The position is the screen's centre less half the window. On a free area of 1920 x 1040
        // at the origin the centre is (959, 519), so the window goes to (759, 269).
        move(area.center() - QPoint(WIDTH / 2, HEIGHT / 2));
    }
    QWidget::showEvent(event);
}

void SplashScreen::closeEvent(QCloseEvent* event) {
    // The splash is hidden by its owner once the choice is handled; a close from outside is
    // the same choice as the cross.
    event->ignore();
    if (!closing_) emit close_clicked();
}

// A plain QWidget subclass does not draw its style sheet background and border by itself; drawing
// PE_Widget through the style makes the #splashScreen rule visible.
void SplashScreen::paintEvent(QPaintEvent*) {
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

}  // namespace quillane
