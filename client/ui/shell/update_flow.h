#pragma once
// The main window's side of an update: the title-bar indicator, the tray messages, the update
// dialog, "Remind Later" (six hours, kept in update_remind_at), "Dismiss" (kept in
// update_dismissed_version) and the request to apply a downloaded update (EVENT_UPDATE_APPLY,
// 500 ms after the download is ready once the user chose "Update Now"). The window makes it at
// its first show. GUI thread only: the update events arrive through AppSignals.
#include <chrono>
#include <functional>
#include <optional>
#include <variant>

#include <QObject>
#include <QPointer>

#include "updater/update_events.h"

class QTimer;
class QWidget;

namespace quillane {

class CustomTitleBar;
class EventBus;
class SharedConfig;
class TrayNotifier;
class UpdateDialog;

inline constexpr int UPDATE_REMIND_MS = 6 * 3600 * 1000;
inline constexpr int UPDATE_APPLY_DELAY_MS = 500;

struct UpdateFlowServices {
    SharedConfig& config;
    EventBus& bus;
    CustomTitleBar& title_bar;
    // The window's tray; null while it has none (its messages are then skipped).
    std::function<TrayNotifier*()> tray;
    std::function<std::chrono::system_clock::time_point()> utc_now;
    // The parent of the dialogs.
    QWidget* window = nullptr;
};

class UpdateFlow : public QObject {
    Q_OBJECT

public:
    explicit UpdateFlow(UpdateFlowServices services, QObject* parent = nullptr);

    // Arms the remind timer from update_remind_at when that lies ahead.
    void start_pending_reminder();

    void on_update_available(const UpdateInfo& info);
    void on_update_progress(const UpdateProgressInfo& info);
    void on_update_ready(const UpdateReadyInfo& info);
    void on_update_error(const UpdateErrorInfo& info);
    // The title bar's update icon: the dialog of the pending update, when there is one.
    void on_update_clicked();
    // The status bar's restart button: asks, then applies at once.
    void on_restart_clicked();
    // Runs the dialog modally and returns when it closes.
    void open_dialog(bool changelog_only);

    QTimer* remind_timer() const { return remind_timer_; }
    // The dialog while it is open, else null.
    UpdateDialog* dialog() const;
    const std::optional<UpdateInfo>& pending_update() const { return pending_; }
    bool user_wants_update() const { return user_wants_update_; }

private:
    void show_indicator(const std::string& version);
    void on_remind_timeout();
    void on_update_requested();
    void on_remind_requested();
    void on_dismiss_requested(const QString& version);
    void schedule_apply();
    bool dialog_visible() const;

    UpdateFlowServices services_;
    QTimer* remind_timer_;
    std::optional<UpdateInfo> pending_;
    // The latest download record by arrival: a dialog opened later shows what happened last, so
    // an old error never hides a later ready.
    std::variant<std::monostate, UpdateProgressInfo, UpdateReadyInfo, UpdateErrorInfo> latest_download_;
    bool download_ready_ = false;
    bool user_wants_update_ = false;
    QPointer<UpdateDialog> dialog_;
};

}  // namespace quillane
