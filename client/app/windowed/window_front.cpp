/*
 * Restores, shows, raises and activates a window in that order, moving it to the requested screen
 * beforehand if needed.
 */
#include "app/windowed/window_front.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "platform/platform_backend.h"
#include "ui/shell/window_placement.h"

namespace quillane {

void bring_to_front(QWidget& window, PlatformBackend* platform) {
    // Clears the minimised bit alone, so a maximised window comes back maximised.
    if (window.isMinimized()) window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    if (!window.isVisible()) window.show();
    window.raise();
    window.activateWindow();
    if (platform) platform->bring_to_foreground(static_cast<WindowId>(window.winId()));
}

void bring_to_front_on_screen(QWidget& window, QScreen* screen, PlatformBackend* platform) {
    // The frame's centre decides the screen; a centre off all screens counts as elsewhere.
    if (screen && QGuiApplication::screenAt(window.frameGeometry().center()) != screen) {
        window.move(centred_top_left(screen->availableGeometry(), window.frameGeometry().size()));
    }
    bring_to_front(window, platform);
}

}  // namespace quillane
