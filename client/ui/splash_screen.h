#pragma once
// The login splash: a frameless, always-on-top 400 x 500 window, centred on the primary screen
// when shown, that offers the browser login, the offline start and a close cross. It only
// reports what the user chose; the start-up code runs the login and decides what follows.
#include <QWidget>

class QLabel;
class QPushButton;

namespace quillane {

class SplashScreen : public QWidget {
    Q_OBJECT

public:
    static constexpr int WIDTH = 400;
    static constexpr int HEIGHT = 500;

    explicit SplashScreen(QWidget* parent = nullptr);

    // The waiting state while the browser login runs: the login button is disabled.
    void show_login_progress();

    QPushButton* login_button() const { return login_button_; }
    QPushButton* offline_button() const { return offline_button_; }
    QPushButton* close_button() const { return close_button_; }
    QLabel* status_label() const { return status_label_; }

signals:
    void login_clicked();
    void offline_clicked();
    void close_clicked();
    // A failed login; may be emitted from any thread, the text is shown on the GUI thread.
    void login_error(const QString& message);

protected:
    void showEvent(QShowEvent* event) override;
    // The window manager's close request counts as the close cross.
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void show_login_error(const QString& message);

    QPushButton* login_button_ = nullptr;
    QPushButton* offline_button_ = nullptr;
    QPushButton* close_button_ = nullptr;
    QLabel* status_label_ = nullptr;
    bool closing_ = false;  // set while close_clicked is being emitted from the cross
};

}  // namespace quillane
