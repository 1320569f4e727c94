#pragma once
// Toasts: the short-lived cards that announce a new notification over the game, stacked in one
// corner of the primary screen's available area, newest in the corner. At most TOAST_MAX_VISIBLE
// live at once (a newer one pushes the oldest out at once), each for TOAST_AUTO_DISMISS_MS unless
// closed. Toasts follow the game's focus: set_visible(false) hides every live toast (their timers
// keep running) and set_visible(true) shows them again. A toast's action button asks the
// application for ("url", address) or ("overlay", overlay name). GUI thread only.
#include <optional>
#include <vector>

#include <QObject>
#include <QPoint>
#include <QString>
#include <QWidget>

#include "notifications/notification.h"
#include "overlay/notification_display.h"

class QPropertyAnimation;
class QPushButton;
class QTimer;

namespace quillane {

class SharedConfig;

inline constexpr int TOAST_WIDTH = 320;
inline constexpr int TOAST_MAX_VISIBLE = 4;
inline constexpr int TOAST_AUTO_DISMISS_MS = 20000;
inline constexpr int TOAST_GAP = 8;
inline constexpr int TOAST_MARGIN = 16;
inline constexpr int TOAST_ANIM_MS = 200;

// One card: a frameless, always-on-top tool window that never takes the keyboard.
class ToastWidget : public QWidget {
    Q_OBJECT

public:
    ToastWidget(const Notification& notification, const std::string& base_url, double opacity = 0.92);

    void start_timer();
    QTimer* dismiss_timer() const { return timer_; }
    const Notification& notification() const { return notification_; }
    const std::optional<NotificationAction>& action() const { return action_; }
    QPushButton* action_button() const { return action_button_; }
    QPushButton* close_button() const { return close_button_; }
    // The colour of the left border and the source label.
    QString source_colour() const { return source_colour_; }

    // Where the stack wants the toast; it moves there at once or slides there.
    void animate_to(QPoint target);
    QPoint target() const { return target_; }
    bool sliding() const;

signals:
    void dismissed(quillane::ToastWidget* toast);
    void action_clicked(const QString& type, const QString& data);

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    void on_dismiss();

    Notification notification_;
    std::optional<NotificationAction> action_;
    QString source_colour_;
    QTimer* timer_ = nullptr;
    QPushButton* close_button_ = nullptr;
    QPushButton* action_button_ = nullptr;
    QPropertyAnimation* animation_ = nullptr;
    QPoint target_;
};

class ToastManager : public QObject {
    Q_OBJECT

public:
    explicit ToastManager(SharedConfig& config, QObject* parent = nullptr);
    ~ToastManager() override;

    void show_toast(const Notification& notification);
    void set_visible(bool visible);
    bool visible() const { return visible_; }
    // Removes every live toast at once, without sliding.
    void clear();

    // The live toasts, oldest first.
    const std::vector<ToastWidget*>& active() const { return active_; }

signals:
    void toast_action_triggered(const QString& type, const QString& data);

private:
    void remove_toast(ToastWidget* toast, bool animate);
    void reposition_all();

    SharedConfig& config_;
    std::vector<ToastWidget*> active_;
    bool visible_ = true;
};

}  // namespace quillane
