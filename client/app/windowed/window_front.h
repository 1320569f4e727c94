#pragma once
// Bringing the main window to the user: restored from minimised or the tray, raised, activated
// and handed to the desktop as the foreground window.
class QScreen;
class QWidget;

namespace quillane {

class PlatformBackend;

// platform may be null: the window is then only raised and activated.
void bring_to_front(QWidget& window, PlatformBackend* platform);

// When screen is given and the window stands on another screen, centres the window in that
// screen's available area first.
void bring_to_front_on_screen(QWidget& window, QScreen* screen, PlatformBackend* platform);

}  // namespace quillane
