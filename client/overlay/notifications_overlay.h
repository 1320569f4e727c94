#pragma once
// The notification history over the game: a fixed 380 by 500 panel with the 50 newest
// notifications of the main window's notification manager, newest first, each a 48-pixel row
// that expands on a click and is then marked read, and "Mark all read". It keeps no notification
// state of its own and rebuilds its list on every show. GUI thread only.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <QWidget>

#include "notifications/notification.h"
#include "overlay/overlay_widget.h"

class QPushButton;
class QVBoxLayout;

namespace quillane {

class NotificationManager;
class ToolFrame;

inline constexpr int NOTIFICATIONS_OVERLAY_WIDTH = 380;
inline constexpr int NOTIFICATIONS_OVERLAY_HEIGHT = 500;
inline constexpr std::size_t NOTIFICATIONS_OVERLAY_LIMIT = 50;
inline constexpr int NOTIFICATION_ROW_HEIGHT = 48;

// One notification of the list. Collapsed, it paints its whole line itself (background, dot,
// source, elided title, age and body): a show builds fifty rows, and child widgets under the
// overlays' style sheets would cost a frame or more. The expanded area is built at the first
// expansion.
class OverlayNotificationRow : public QWidget {
    Q_OBJECT

public:
    OverlayNotificationRow(const Notification& notification, const std::string& base_url,
                           std::chrono::system_clock::time_point now, QWidget* parent = nullptr);

    const Notification& notification() const { return notification_; }
    bool expanded() const { return expanded_; }
    bool marked_read() const { return marked_read_; }
    QString age() const { return age_; }
    QString elided_title() const { return title_; }
    QString elided_body() const { return body_; }
    // The expanded area's button; none before the first expansion or without an action.
    QPushButton* action_button() const { return action_button_; }

signals:
    void clicked(const QString& id);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void set_expanded(bool expanded);
    void build_details();

    Notification notification_;
    std::string base_url_;
    bool expanded_ = false;
    bool marked_read_ = false;
    bool hovered_ = false;
    QString source_;
    QString source_colour_;
    QString title_;  // elided
    QString body_;   // elided
    QString age_;
    QVBoxLayout* layout_ = nullptr;
    QWidget* details_ = nullptr;
    QPushButton* action_button_ = nullptr;
};

class NotificationsOverlay : public OverlayWidget {
    Q_OBJECT

public:
    NotificationsOverlay(SharedConfig& config, const std::string& config_path, NotificationManager* notif_manager,
                         OverlayManager* manager = nullptr);

    // Rebuilds the list from the manager: the 50 newest, all collapsed.
    void refresh();
    // The clock of the age texts; the system clock by default.
    void set_clock(std::function<std::chrono::system_clock::time_point()> clock) { clock_ = std::move(clock); }
    const std::vector<OverlayNotificationRow*>& rows() const { return rows_; }
    QPushButton* mark_all_button() const { return mark_all_; }

signals:
    // Notifications were marked read.
    void read_state_changed();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void on_row_clicked(const QString& id);
    void on_mark_all();

    NotificationManager* notif_manager_;
    std::function<std::chrono::system_clock::time_point()> clock_;
    std::vector<OverlayNotificationRow*> rows_;
    QVBoxLayout* list_layout_ = nullptr;
    ToolFrame* frame_ = nullptr;
    QPushButton* mark_all_ = nullptr;
};

}  // namespace quillane
