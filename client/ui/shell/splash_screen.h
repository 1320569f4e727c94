#pragma once
// The login splash: a frameless, always-on-top 400 x 500 window with rounded corners, centred on
// the primary screen when shown. It slides the logo and title up and fades in the browser login,
// the offline start and the status line; a cross in the corner closes it. It only shows states
// and reports what the user chose; the start-up code runs the login and decides what follows.
#include <QPoint>
#include <QRect>
#include <QWidget>

class QAbstractAnimation;
class QGraphicsOpacityEffect;
class QLabel;
class QParallelAnimationGroup;
class QPushButton;

namespace quillane {

class LoginAddressBox;
class PlatformBackend;

inline constexpr int SPLASH_WIDTH = 400;
inline constexpr int SPLASH_HEIGHT = 500;
inline constexpr int LOGO_SIZE = 128;
inline constexpr int CORNER_RADIUS = 12;

class SplashScreen : public QWidget {
    Q_OBJECT

public:
    // Presses less than this far below the top edge drag the window.
    static constexpr int DRAG_ZONE_HEIGHT = 200;
    // The top spacer's height before and after the reveal's slide.
    static constexpr int SPACER_START_HEIGHT = 140;
    static constexpr int SPACER_END_HEIGHT = 40;
    // The reveal, in milliseconds from show().
    static constexpr int SLIDE_START_MS = 800;
    static constexpr int SLIDE_DURATION_MS = 500;
    static constexpr int FADE_START_MS = 1000;
    static constexpr int FADE_DURATION_MS = 400;

    // platform: asked for the window's drop shadow; null means the running desktop's backend.
    explicit SplashScreen(PlatformBackend* platform = nullptr);

    // The top-left corner that centres the window in a screen's available area, rounding down.
    static QPoint centred_position(const QRect& available);

    // Centres the window on the primary screen, shows it, asks for the drop shadow and starts the
    // reveal. Replaces QWidget::show for this window.
    void show();

    // The waiting state while the browser login runs: login disabled, muted hint shown.
    void show_login_progress();
    // Where no browser could be opened: the login address to open by hand, with a copy button,
    // in place of the hint.
    void show_login_address(const QString& url);
    // A standing muted line under the choices (that the sign-in lasts this run only); hidden when
    // empty.
    void set_note(const QString& text);

    QPushButton* login_button() const { return login_button_; }
    QPushButton* offline_button() const { return offline_button_; }
    QPushButton* close_button() const { return close_button_; }
    QLabel* status_label() const { return status_label_; }
    QLabel* note_label() const { return note_label_; }
    LoginAddressBox* address_box() const { return address_box_; }
    // The empty widget above the logo whose height the slide shrinks.
    QWidget* top_spacer() const { return top_spacer_; }
    // The opacity of the button container, 0 before the fade.
    QGraphicsOpacityEffect* buttons_opacity() const { return buttons_opacity_; }
    // The whole reveal as one animation whose time counts from show().
    QAbstractAnimation* reveal_animation() const;

signals:
    void login_clicked();
    void offline_clicked();
    void close_clicked();
    // A failed login; may be emitted from any thread, the text is shown on the GUI thread.
    void login_error(const QString& message);

protected:
    // The window manager's close request counts as the close cross.
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void show_login_error(const QString& message);
    void build_reveal();

    PlatformBackend* platform_ = nullptr;
    QWidget* top_spacer_ = nullptr;
    QPushButton* login_button_ = nullptr;
    QPushButton* offline_button_ = nullptr;
    QPushButton* close_button_ = nullptr;
    QLabel* status_label_ = nullptr;
    QLabel* note_label_ = nullptr;
    LoginAddressBox* address_box_ = nullptr;
    QGraphicsOpacityEffect* buttons_opacity_ = nullptr;
    QParallelAnimationGroup* reveal_ = nullptr;
    bool shown_once_ = false;
    bool closing_ = false;  // set while close_clicked is being emitted from the cross
    bool dragging_ = false;
    QPoint drag_offset_;  // the cursor's offset from the window's top-left corner
};

}  // namespace quillane
