#pragma once
// One connection to the X display, shared by the threads of one backend. Every use goes through
// run(), which serialises it and traps X errors: Xlib's default error handler ends the process,
// and a window that vanishes between two requests is an everyday event here.
#include <functional>
#include <mutex>
#include <string>

struct _XDisplay;

namespace quillane {

class X11Connection {
public:
    // Opens the display named by DISPLAY. Throws PlatformError when it cannot be opened.
    X11Connection();
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    // The display name as Xlib reports it (":1").
    const std::string& name() const { return name_; }
    unsigned long root() const { return root_; }
    // The connection's file descriptor, to wait for events without holding the lock.
    int fd() const { return fd_; }

    // Runs fn under the lock with X errors trapped; the requests are synchronised before the trap
    // ends. Returns false when fn threw or any X error arrived.
    bool run(const std::function<void(_XDisplay*)>& fn);

private:
    std::mutex mutex_;  // guards every use of display_
    _XDisplay* display_ = nullptr;
    std::string name_;
    unsigned long root_ = 0;
    int fd_ = -1;
};

}  // namespace quillane
