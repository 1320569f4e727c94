#pragma once
// A private X server for tests: Xvfb on a free display (it picks the number itself and tells it
// through -displayfd), optionally with the openbox window manager, which keeps the EWMH
// properties (_NET_CLIENT_LIST_STACKING, _NET_ACTIVE_WINDOW, _NET_WM_STATE) the X11 code reads.
// DISPLAY is set for the whole test process while the session lives.
//
//   XvfbSession x;  if (!x.ok()) GTEST_SKIP() << x.why();
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "support/environment.h"

extern char** environ;

namespace quillane::testing {

// Starts a program from PATH with an argument vector; 0 when it could not start.
inline pid_t spawn_program(const std::vector<std::string>& argv, int keep_fd = -1) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    (void)keep_fd;
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : 0;
}

// Runs a program to its end; its exit code, or -1.
inline int run_program(const std::vector<std::string>& argv) {
    pid_t pid = spawn_program(argv);
    if (pid == 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool program_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        auto colon = dirs.find(':', start);
        std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return false;
}

class XvfbSession {
public:
    // server_layout: the screens and extensions the server starts with.
    explicit XvfbSession(bool with_window_manager = true,
                         std::vector<std::string> server_layout = {"-screen", "0", "1280x1024x24"}) {
        if (!program_on_path("Xvfb")) {
            why_ = "Xvfb is not installed";
            return;
        }
        int fds[2];
        if (pipe(fds) != 0) {
            why_ = "no pipe";
            return;
        }
        std::vector<std::string> argv{"Xvfb", "-displayfd", std::to_string(fds[1])};
        argv.insert(argv.end(), server_layout.begin(), server_layout.end());
        argv.insert(argv.end(), {"-nolisten", "tcp", "-noreset"});
        server_ = spawn_program(argv);
        close(fds[1]);
        std::string number;
        char c;
        pollfd p{fds[0], POLLIN, 0};
        while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (server_ == 0 || number.empty()) {
            why_ = "Xvfb did not start";
            return;
        }
        name_ = ":" + number;
        const char* old = std::getenv("DISPLAY");
        if (old) old_display_ = old;
        had_display_ = old != nullptr;
        quillane::testing::set_env("DISPLAY", name_.c_str());
        display_ = XOpenDisplay(name_.c_str());
        if (!display_) {
            why_ = "cannot connect to Xvfb";
            return;
        }
        if (with_window_manager) {
            if (!program_on_path("openbox")) {
                why_ = "openbox is not installed";
                return;
            }
            XSelectInput(display_, root(), PropertyChangeMask);
            wm_ = spawn_program({"openbox", "--sm-disable"});
            // The manager drops map requests that arrive while it starts up, and announces the end
            // of its start-up nowhere: it is ready once a probe window gets managed.
            Atom stacking = XInternAtom(display_, "_NET_CLIENT_LIST_STACKING", False);
            bool managed = false;
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
            while (!managed && std::chrono::steady_clock::now() < deadline) {
                Window probe = XCreateSimpleWindow(display_, root(), 0, 0, 10, 10, 0, 0, 0);
                XMapWindow(display_, probe);
                managed = wait_for([&] { return in_list(stacking, probe); }, std::chrono::milliseconds(300));
                XDestroyWindow(display_, probe);
                if (managed) wait_for([&] { return !in_list(stacking, probe); });
            }
            if (!managed) {
                why_ = "openbox did not start";
                return;
            }
        }
        ok_ = true;
    }

    ~XvfbSession() {
        if (display_) XCloseDisplay(display_);
        for (pid_t pid : {wm_, server_}) {
            if (pid == 0) continue;
            kill(pid, SIGTERM);
            int status = 0;
            waitpid(pid, &status, 0);
        }
        if (had_display_) {
            quillane::testing::set_env("DISPLAY", old_display_.c_str());
        } else {
            quillane::testing::set_env("DISPLAY", std::nullopt);
        }
    }

    bool ok() const { return ok_; }
    const std::string& why() const { return why_; }
    const std::string& name() const { return name_; }
    Display* display() const { return display_; }
    Window root() const { return DefaultRootWindow(display_); }

    // Handles this connection's events until pred holds; false after the time limit. Every wait
    // is for a change the X server announces, never a fixed pause.
    bool wait_for(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (true) {
            XSync(display_, False);
            while (XPending(display_)) {
                XEvent e;
                XNextEvent(display_, &e);
            }
            if (pred()) return true;
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{ConnectionNumber(display_), POLLIN, 0};
            poll(&p, 1, static_cast<int>(std::min<long>(left.count(), 100)));
        }
    }

    bool has_property(Window w, Atom property) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(display_, w, property, 0, 1, False, AnyPropertyType, &type, &format, &count, &after, &data);
        if (data) XFree(data);
        return type != None;
    }

    // A top-level window with a title and owning process id, mapped and managed by the window
    // manager when there is one.
    Window create_window(const std::string& title, int x, int y, unsigned width, unsigned height, long pid) {
        Window w = XCreateSimpleWindow(display_, root(), x, y, width, height, 0, 0, 0);
        XSelectInput(display_, w, PropertyChangeMask | StructureNotifyMask);
        Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
        XChangeProperty(display_, w, XInternAtom(display_, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
        XStoreName(display_, w, title.c_str());
        XChangeProperty(display_, w, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
        // Keep the requested position: the window manager would otherwise place it itself.
        XSizeHints hints{};
        hints.flags = USPosition | PPosition | USSize;
        hints.x = x;
        hints.y = y;
        hints.width = static_cast<int>(width);
        hints.height = static_cast<int>(height);
        XSetWMNormalHints(display_, w, &hints);
        // No frame: the window manager then keeps the client exactly where it was asked to be.
        long motif[5] = {2, 0, 0, 0, 0};  // flags: decorations; decorations: none
        Atom motif_hints = XInternAtom(display_, "_MOTIF_WM_HINTS", False);
        XChangeProperty(display_, w, motif_hints, motif_hints, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(motif), 5);
        XMapWindow(display_, w);
        Atom stacking = XInternAtom(display_, "_NET_CLIENT_LIST_STACKING", False);
        wait_for([&] {
            XWindowAttributes attributes{};
            return in_list(stacking, w) && XGetWindowAttributes(display_, w, &attributes) &&
                   attributes.map_state == IsViewable;
        });
        return w;
    }

    bool in_list(Atom list, Window w) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(display_, root(), list, 0, 4096, False, XA_WINDOW, &type, &format, &count, &after, &data);
        bool found = false;
        if (data) {
            auto* ids = reinterpret_cast<unsigned long*>(data);
            for (unsigned long i = 0; i < count; ++i) found = found || ids[i] == w;
            XFree(data);
        }
        return found;
    }

    // Runs xdotool against this display.
    int xdotool(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_program(argv);
    }

private:
    bool ok_ = false;
    std::string why_;
    std::string name_;
    std::string old_display_;
    bool had_display_ = false;
    pid_t server_ = 0;
    pid_t wm_ = 0;
    Display* display_ = nullptr;
};

}  // namespace quillane::testing
