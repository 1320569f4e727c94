#pragma once
// Top-level windows of a test X server found by title, and real input through xdotool, for the
// tests that drive the real program's windows.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <optional>
#include <string>

#include "support/xvfb_session.h"

namespace quillane::testing {

// Top-level windows by title, as the window manager shows them.
class Screen {
public:
    explicit Screen(XvfbSession& x) : x_(x) {}

    std::optional<Window> find(const std::string& title) {
        std::optional<Window> found;
        x_.wait_for(
            [&] {
                // A window may close between the query of the tree and the look at it; Xlib's default
                // handler would end the test process on that BadWindow, so errors are ignored here
                // and such a window simply counts as not shown.
                XSync(x_.display(), False);
                auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
                found = search(x_.root(), title);
                XSync(x_.display(), False);
                XSetErrorHandler(previous);
                return found.has_value();
            },
            std::chrono::seconds(20));
        return found;
    }

    Window active() {
        Atom active = XInternAtom(x_.display(), "_NET_ACTIVE_WINDOW", False);
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(x_.display(), x_.root(), active, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                           &data);
        Window w = count == 1 ? *reinterpret_cast<Window*>(data) : 0;
        if (data) XFree(data);
        return w;
    }

    // Real input through the X server: activation, then keys or a click at window coordinates.
    void press(Window w, const std::string& key) {
        x_.xdotool({"windowactivate", "--sync", std::to_string(w)});
        x_.xdotool({"key", "--clearmodifiers", key});
    }
    void click(Window w, int x, int y) {
        x_.xdotool({"mousemove", "--sync", "--window", std::to_string(w), std::to_string(x), std::to_string(y)});
        x_.xdotool({"click", "1"});
    }

    // The colour at window coordinates as 0xrrggbb; nullopt while the window cannot be read.
    std::optional<unsigned long> pixel(Window w, int x, int y) {
        XSync(x_.display(), False);
        auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        XImage* image = XGetImage(x_.display(), w, x, y, 1, 1, AllPlanes, ZPixmap);
        XSync(x_.display(), False);
        XSetErrorHandler(previous);
        if (!image) return std::nullopt;
        const unsigned long value = XGetPixel(image, 0, 0) & 0xffffff;
        XDestroyImage(image);
        return value;
    }
    // Until the window shows that colour there: a drawn state that can be waited for.
    bool wait_for_pixel(Window w, int x, int y, unsigned long rgb) {
        return x_.wait_for([&] { return pixel(w, x, y) == rgb; }, std::chrono::seconds(20));
    }

private:
    std::optional<Window> search(Window parent, const std::string& title) {
        Window root_return = 0, parent_return = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(x_.display(), parent, &root_return, &parent_return, &children, &count)) return std::nullopt;
        std::optional<Window> found;
        for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(x_.display(), children[i], &attributes) || attributes.map_state != IsViewable) {
                continue;
            }
            char* name = nullptr;
            if (XFetchName(x_.display(), children[i], &name) && name) {
                if (title == name) found = children[i];
                XFree(name);
            }
            if (!found) found = search(children[i], title);
        }
        if (children) XFree(children);
        return found;
    }

    XvfbSession& x_;
};

}  // namespace quillane::testing
