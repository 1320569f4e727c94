#include "platform/x11_connection.h"

#include <X11/Xlib.h>

#include <set>

#include "platform/platform_error.h"

namespace quillane {
namespace {

// The error handler is one per process, so traps of all connections share it.
std::mutex g_trap_mutex;  // guards g_trapped, g_failed and the installed handler
std::set<Display*> g_trapped;
std::set<Display*> g_failed;
XErrorHandler g_previous = nullptr;
int g_depth = 0;

int trap_handler(Display* display, XErrorEvent* event) {
    // Called by Xlib inside a request of a trapping connection, on that connection's thread,
    // which already holds g_trap_mutex; other displays' errors belong to whoever set the handler.
    if (g_trapped.count(display)) {
        g_failed.insert(display);
        return 0;
    }
    return g_previous ? g_previous(display, event) : 0;
}

class Trap {
public:
    explicit Trap(Display* display) : display_(display), lock_(g_trap_mutex) {
        if (g_depth++ == 0) g_previous = XSetErrorHandler(trap_handler);
        g_trapped.insert(display_);
        g_failed.erase(display_);
    }
    ~Trap() {
        g_trapped.erase(display_);
        g_failed.erase(display_);
        if (--g_depth == 0) XSetErrorHandler(g_previous);
    }
    bool failed() const { return g_failed.count(display_) > 0; }

private:
    Display* display_;
    std::lock_guard<std::mutex> lock_;
};

}  // namespace

X11Connection::X11Connection() {
    static std::once_flag threads_once;
    std::call_once(threads_once, [] { XInitThreads(); });
    display_ = XOpenDisplay(nullptr);
    if (!display_) {
        const char* env = std::getenv("DISPLAY");
        throw PlatformError("cannot open display " + std::string(env ? env : "(unset)"));
    }
    name_ = DisplayString(display_);
    root_ = DefaultRootWindow(display_);
    fd_ = ConnectionNumber(display_);
}

X11Connection::~X11Connection() {
    std::lock_guard lock(mutex_);
    if (display_) XCloseDisplay(display_);
}

bool X11Connection::run(const std::function<void(Display*)>& fn) {
    std::lock_guard lock(mutex_);
    Trap trap(display_);
    bool ok = true;
    try {
        fn(display_);
    } catch (...) {
        ok = false;
    }
    XSync(display_, False);
    return ok && !trap.failed();
}

}  // namespace quillane
