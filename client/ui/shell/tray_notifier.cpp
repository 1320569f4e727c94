/*
 * Puts the TrayNotifier interface on a QSystemTrayIcon: calls go down to the icon, and its
 * activations and message clicks come back up as the interface's own signals, free of Qt's tray
 * types.
 */
#include "ui/shell/tray_notifier.h"

#include <QMenu>
#include <QSystemTrayIcon>

namespace quillane {

namespace {

TrayNotifier::Activation activation_of(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
        case QSystemTrayIcon::Trigger: return TrayNotifier::Activation::Trigger;
        case QSystemTrayIcon::DoubleClick: return TrayNotifier::Activation::DoubleClick;
        case QSystemTrayIcon::MiddleClick: return TrayNotifier::Activation::MiddleClick;
        case QSystemTrayIcon::Context: return TrayNotifier::Activation::Context;
        // Leaves the switch for the return below, which also catches a value outside the list.
        case QSystemTrayIcon::Unknown: break;
    }
    return TrayNotifier::Activation::Unknown;
}

}  // namespace

SystemTrayNotifier::SystemTrayNotifier(QObject* parent) : TrayNotifier(parent), icon_(new QSystemTrayIcon(this)) {
    connect(icon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) { emit activated(activation_of(reason)); });
    connect(icon_, &QSystemTrayIcon::messageClicked, this, &TrayNotifier::message_clicked);
}

// The icon is a child of this object, so QObject deletes it.
SystemTrayNotifier::~SystemTrayNotifier() = default;

void SystemTrayNotifier::show_icon(const QIcon& icon, const QString& tool_tip, QMenu* menu) {
    icon_->setIcon(icon);
    icon_->setToolTip(tool_tip);
    icon_->setContextMenu(menu);
    icon_->show();
}

void SystemTrayNotifier::show_message(const QString& title, const QString& text, MessageIcon icon, int duration_ms) {
    // Warning is the only kind tested for; any other is shown as information.
    icon_->showMessage(title, text,
                       icon == MessageIcon::Warning ? QSystemTrayIcon::Warning : QSystemTrayIcon::Information,
                       duration_ms);
}

}  // namespace quillane
