/*
 * Turns updater events and the user's choices into the indicator, tray messages, a modal dialog
 * and the apply event. An available update is stored first, then announced at once, held back by a
 * running reminder, or kept quiet because its version was dismissed. Download events are recorded
 * even with no dialog open, and open_dialog replays the latest one into each new dialog. Applying
 * from the dialog needs both the user's consent and a finished download, in either order, so
 * whichever comes second schedules it.
 */
#include "ui/shell/update_flow.h"

#include <QMessageBox>
#include <QTimer>

#include "core/config.h"
#include "core/event_bus.h"
#include "ui/shell/custom_title_bar.h"
#include "ui/shell/tray_notifier.h"
#include "ui/shell/update_dialog.h"
#include "ui/shell/update_texts.h"

namespace quillane {

namespace {

// The whole milliseconds from now until when, fraction dropped; at most what a timer takes.
long long whole_ms_until(std::chrono::system_clock::time_point when, std::chrono::system_clock::time_point now) {
    // The cast truncates toward zero, so 0.4 ms ahead gives 0.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - now).count();
    // QTimer takes an int, so a longer wait is capped at 2147483647 ms, about 24.8 days.
    return std::min<long long>(left, std::numeric_limits<int>::max());
}

}  // namespace

UpdateFlow::UpdateFlow(UpdateFlowServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)), remind_timer_(new QTimer(this)) {
    remind_timer_->setSingleShot(true);
    connect(remind_timer_, &QTimer::timeout, this, &UpdateFlow::on_remind_timeout);
}

void UpdateFlow::start_pending_reminder() {
    const auto remind_at = parse_remind_at(services_.config.get(&AppConfig::update_remind_at));
    if (!remind_at) return;
    const long long left = whole_ms_until(*remind_at, services_.utc_now());
    // A time already past arms nothing and stays stored; on_update_available then no longer holds
    // the indicator back.
    if (left > 0) remind_timer_->start(static_cast<int>(left));
}

void UpdateFlow::on_update_available(const UpdateInfo& info) {
    // Stored before the early returns, so the dialog and the reminder have the record even while
    // no indicator is shown.
    pending_ = info;
    if (services_.config.get(&AppConfig::update_dismissed_version) == info.version) return;
    if (const auto remind_at = parse_remind_at(services_.config.get(&AppConfig::update_remind_at))) {
        const auto now = services_.utc_now();
        if (*remind_at > now) {
            // Less than a millisecond ahead gives 0, which fires on the next turn of the event
            // loop. Starting a running timer restarts it.
            remind_timer_->start(static_cast<int>(std::max<long long>(whole_ms_until(*remind_at, now), 0)));
            return;
        }
    }
    show_indicator(info.version);
}

void UpdateFlow::show_indicator(const std::string& version) {
    services_.title_bar.show_update_available(QString::fromStdString(version));
    if (TrayNotifier* tray = services_.tray()) {
        tray->show_message("Update Available",
                           QString("Quillane v%1 is ready to install.").arg(QString::fromStdString(version)),
                           TrayNotifier::MessageIcon::Information, 8000);
    }
}

void UpdateFlow::on_remind_timeout() {
    // Cleared even when no update is known yet: an update that arrives later then finds no
    // reminder and is announced at once.
    services_.config.set(&AppConfig::update_remind_at, std::string());
    if (pending_) show_indicator(pending_->version);
}

UpdateDialog* UpdateFlow::dialog() const { return dialog_.data(); }

bool UpdateFlow::dialog_visible() const { return dialog_ && dialog_->isVisible(); }

void UpdateFlow::on_update_progress(const UpdateProgressInfo& info) {
    latest_download_ = info;
    if (dialog_visible()) dialog_->on_update_progress(info);
}

void UpdateFlow::on_update_ready(const UpdateReadyInfo& info) {
    latest_download_ = info;
    download_ready_ = true;
    if (dialog_visible()) dialog_->on_update_ready(info);
    // Consent given while the download was still running takes effect here.
    if (user_wants_update_) schedule_apply();
}

void UpdateFlow::on_update_error(const UpdateErrorInfo& info) {
    latest_download_ = info;
    if (dialog_visible()) dialog_->on_update_error(info);
    // An error without the critical flag counts as not critical and reaches the dialog but not the
    // tray.
    if (!info.critical.value_or(false)) return;
    if (TrayNotifier* tray = services_.tray()) {
        const QString text =
            info.error.empty()
                ? QString("Update checks are failing. You may need to download the latest version manually.")
                : QString::fromStdString(info.error);
        tray->show_message("Update Check Failed", text, TrayNotifier::MessageIcon::Warning, 10000);
    }
}

void UpdateFlow::on_update_clicked() {
    if (pending_) open_dialog(false);
}

void UpdateFlow::open_dialog(bool changelog_only) {
    UpdateDialog dialog(pending_, changelog_only, services_.window);
    dialog_ = &dialog;
    // Replayed by hand because the event handlers forward to a visible dialog only, and this one
    // is not shown until exec(). With no download event so far the variant holds monostate, and no
    // branch runs.
    std::visit(
        [&dialog](const auto& record) {
            using Record = std::decay_t<decltype(record)>;
            if constexpr (std::is_same_v<Record, UpdateProgressInfo>) dialog.on_update_progress(record);
            if constexpr (std::is_same_v<Record, UpdateReadyInfo>) dialog.on_update_ready(record);
            if constexpr (std::is_same_v<Record, UpdateErrorInfo>) dialog.on_update_error(record);
        },
        latest_download_);
    connect(&dialog, &UpdateDialog::update_requested, this, &UpdateFlow::on_update_requested);
    connect(&dialog, &UpdateDialog::remind_requested, this, &UpdateFlow::on_remind_requested);
    connect(&dialog, &UpdateDialog::dismiss_requested, this, &UpdateFlow::on_dismiss_requested);
    // Runs a nested event loop, so download events keep reaching the dialog through dialog_ while
    // this call waits.
    dialog.exec();
    dialog_ = nullptr;
}

void UpdateFlow::on_update_requested() {
    user_wants_update_ = true;
    if (download_ready_) schedule_apply();
}

void UpdateFlow::schedule_apply() {
    // With this as context, the pending call is dropped if the flow is destroyed first.
    QTimer::singleShot(UPDATE_APPLY_DELAY_MS, this, [this] { services_.bus.publish(EVENT_UPDATE_APPLY); });
}

void UpdateFlow::on_remind_requested() {
    services_.title_bar.hide_update_indicator();
    // Chosen at 10:00 UTC, this stores 16:00 UTC. The stored time lets start_pending_reminder arm
    // the timer again, while the timer below serves the current run.
    services_.config.set(&AppConfig::update_remind_at,
                         format_remind_at(services_.utc_now() + std::chrono::milliseconds(UPDATE_REMIND_MS)));
    remind_timer_->start(UPDATE_REMIND_MS);
}

void UpdateFlow::on_dismiss_requested(const QString& version) {
    services_.title_bar.hide_update_indicator();
    // Both fields change in one update: a dismissed version needs no stored reminder.
    services_.config.update([&](AppConfig& config) {
        config.update_dismissed_version = version.toStdString();
        config.update_remind_at.clear();
    });
}

void UpdateFlow::on_restart_clicked() {
    QMessageBox box(QMessageBox::Question, "Update Ready",
                    "The update has been downloaded and is ready to install.\n\n"
                    "The application will close and restart automatically.\nContinue?",
                    QMessageBox::Yes | QMessageBox::No, services_.window);
    box.setDefaultButton(QMessageBox::Yes);
    // Published without the delay of schedule_apply; any answer but Yes changes nothing.
    if (box.exec() == QMessageBox::Yes) services_.bus.publish(EVENT_UPDATE_APPLY);
}

}  // namespace quillane
