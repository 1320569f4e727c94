/*
 * Connects a text callback to the clipboard's change signal and hands back the function that ends
 * the connection.
 */
#include "app/workers/clipboard_hook.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

namespace quillane {

MarketClipboardMonitor::ClipboardHook qt_clipboard_hook() {
    return [](std::function<void(const std::string&)> on_change) -> std::function<void()> {
        // The cast also yields null when no application object exists at all.
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return {};
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!clipboard) return {};
        // The clipboard's own thread (the GUI thread) runs the slot and reads the text.
        const QMetaObject::Connection connection = QObject::connect(
            clipboard, &QClipboard::dataChanged, clipboard, [clipboard, on_change = std::move(on_change)] {
                on_change(clipboard->text(QClipboard::Clipboard).toStdString());
            });
        // The QPointer turns null once the clipboard is destroyed, so a late disconnection does
        // nothing.
        return [connection, guard = QPointer<QClipboard>(clipboard)] {
            if (guard) QObject::disconnect(connection);
        };
    };
}

}  // namespace quillane
