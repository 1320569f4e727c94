#pragma once
// The login splash flows: at start, before any service client talks to the network, and once
// over the running main window when the session expires. The browser login runs on a thread the
// OAuth client owns and joins; the GUI thread waits in a nested event loop and never on the network.
class QScreen;
class QWidget;

namespace quillane {

class EventBus;
class OAuthClient;

struct SplashOutcome {
    bool closed = false;        // the user closed the splash: the application ends
    QScreen* screen = nullptr;  // the screen under the splash's centre; may be null
};

// Until the user goes offline, closes the splash, or any login state is published.
SplashOutcome show_splash(OAuthClient& oauth, EventBus& bus);

// Until the user goes offline or closes the splash (both keep the window running, signed out),
// or a signed-in state is published.
void show_splash_over_main(QWidget& main_window, OAuthClient& oauth, EventBus& bus);

}  // namespace quillane
