#include "platform/x11_screen_grabber.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>

#include "core/logging.h"
#include "platform/platform_error.h"
#include "platform/x11_connection.h"
#include "platform/x11_monitors.h"

namespace quillane {
namespace {

const Logger& grabber_log() { return get_named_logger("platform.x11"); }

// Only the layout every 24- and 32-bit TrueColor server uses on little-endian machines is read:
// it is already blue, green, red, unused, so a grab needs no per-pixel work here.
bool is_bgra(const XImage* image) {
    return image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xff0000 &&
           image->green_mask == 0xff00 && image->blue_mask == 0xff;
}

}  // namespace

struct X11ScreenGrabber::SharedImage {
    XShmSegmentInfo info{};
    std::size_t capacity = 0;  // bytes of the segment
    XImage* image = nullptr;   // header over the segment for the last grab's size
    bool attached = false;
};

X11ScreenGrabber::X11ScreenGrabber(X11GrabberOptions options) : connection_(std::make_unique<X11Connection>()) {
    bool ok = connection_->run([&](Display* d) {
        const int screen = DefaultScreen(d);
        screen_width_ = DisplayWidth(d, screen);
        screen_height_ = DisplayHeight(d, screen);
        int major = 0, minor = 0;
        Bool pixmaps = False;
        // A server reached over the network cannot share memory with this process; the first
        // attach tells (it fails), and the grabber then stays with XGetImage.
        use_shared_ = options.allow_shared_memory && XShmQueryVersion(d, &major, &minor, &pixmaps);
    });
    if (!ok) throw PlatformError("cannot read the X screen's size");
}

X11ScreenGrabber::~X11ScreenGrabber() {
    connection_->run([&](Display* d) {
        if (shared_ && shared_->attached) XShmDetach(d, &shared_->info);
        XSync(d, False);
        release_shared();
    });
    if (plain_image_) XDestroyImage(static_cast<XImage*>(plain_image_));
}

std::string X11ScreenGrabber::method() const { return use_shared_ ? "XShm" : "XGetImage"; }

void X11ScreenGrabber::refresh_screen_size() {
    // The root window follows a resize of the screen (RandR); Xlib's screen record does not.
    connection_->run([&](Display* d) {
        Window root = 0;
        int x = 0, y = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        if (XGetGeometry(d, DefaultRootWindow(d), &root, &x, &y, &width, &height, &border, &depth)) {
            screen_width_ = static_cast<int>(width);
            screen_height_ = static_cast<int>(height);
        }
    });
}

std::vector<WindowGeometry> X11ScreenGrabber::monitors() {
    refresh_screen_size();
    // The root window spans every monitor: it is the union; the monitors are the desktop's own.
    const WindowGeometry screen{0, 0, screen_width_, screen_height_};
    std::vector<WindowGeometry> found;
    connection_->run([&](Display* d) { found = query_x11_monitors(d); });
    std::vector<WindowGeometry> monitors{screen};
    if (found.empty()) monitors.push_back(screen);  // a server without either extension: one monitor
    monitors.insert(monitors.end(), found.begin(), found.end());
    return monitors;
}

void X11ScreenGrabber::release_shared() {
    if (!shared_) return;
    // Called inside the connection's run, so the display is locked and errors are trapped.
    if (shared_->image) XDestroyImage(shared_->image);  // frees the header only, not the segment
    shared_->image = nullptr;
    if (shared_->info.shmaddr) {
        shmdt(shared_->info.shmaddr);
        shared_->info.shmaddr = nullptr;
    }
    shared_.reset();
}

bool X11ScreenGrabber::grab_shared(int x, int y, int width, int height) {
    bool ok = connection_->run([&](Display* d) {
        const int screen = DefaultScreen(d);
        Visual* visual = DefaultVisual(d, screen);
        const auto depth = static_cast<unsigned>(DefaultDepth(d, screen));
        const std::size_t needed = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
        if (shared_ && shared_->capacity < needed) {
            if (shared_->attached) XShmDetach(d, &shared_->info);
            XSync(d, False);
            release_shared();
        }
        if (!shared_) {
            auto fresh = std::make_unique<SharedImage>();
            fresh->info.shmid = shmget(IPC_PRIVATE, needed, IPC_CREAT | 0600);
            if (fresh->info.shmid < 0) throw PlatformError("shmget failed");
            fresh->info.shmaddr = static_cast<char*>(shmat(fresh->info.shmid, nullptr, 0));
            // Marked for removal at once: the segment goes when both sides have detached, even
            // when this process ends abruptly.
            shmctl(fresh->info.shmid, IPC_RMID, nullptr);
            if (fresh->info.shmaddr == reinterpret_cast<char*>(-1)) {
                fresh->info.shmaddr = nullptr;
                throw PlatformError("shmat failed");
            }
            fresh->info.readOnly = False;
            fresh->capacity = needed;
            shared_ = std::move(fresh);
            if (!XShmAttach(d, &shared_->info)) throw PlatformError("XShmAttach failed");
            XSync(d, False);
            shared_->attached = true;
        }
        if (!shared_->image || shared_->image->width != width || shared_->image->height != height) {
            if (shared_->image) XDestroyImage(shared_->image);
            shared_->image = XShmCreateImage(d, visual, depth, ZPixmap, shared_->info.shmaddr, &shared_->info,
                                             static_cast<unsigned>(width), static_cast<unsigned>(height));
            if (!shared_->image) throw PlatformError("XShmCreateImage failed");
        }
        if (!XShmGetImage(d, DefaultRootWindow(d), shared_->image, x, y, AllPlanes))
            throw PlatformError("XShmGetImage failed");
    });
    if (!ok && shared_ && !shared_->attached) {
        // The server cannot reach our memory (a remote display): plain reads from now on.
        connection_->run([&](Display*) { release_shared(); });
        use_shared_ = false;
        grabber_log().info("Shared-memory screen reads unavailable; using XGetImage");
    }
    return ok;
}

bool X11ScreenGrabber::grab_plain(int x, int y, int width, int height) {
    if (plain_image_) {
        XDestroyImage(static_cast<XImage*>(plain_image_));
        plain_image_ = nullptr;
    }
    XImage* image = nullptr;
    bool ok = connection_->run([&](Display* d) {
        image = XGetImage(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                          AllPlanes, ZPixmap);
    });
    if (!ok || !image) {
        if (image) XDestroyImage(image);
        return false;
    }
    plain_image_ = image;
    return true;
}

std::optional<GrabbedRegion> X11ScreenGrabber::grab(const WindowGeometry& rect) {
    if (rect.width <= 0 || rect.height <= 0) return std::nullopt;
    refresh_screen_size();
    const int left = std::max(rect.x, 0);
    const int top = std::max(rect.y, 0);
    const int right = std::min(rect.x + rect.width, screen_width_);
    const int bottom = std::min(rect.y + rect.height, screen_height_);
    if (right <= left || bottom <= top) return std::nullopt;
    const int width = right - left;
    const int height = bottom - top;

    XImage* image = nullptr;
    if (use_shared_ && grab_shared(left, top, width, height)) {
        image = shared_->image;
    } else if (grab_plain(left, top, width, height)) {
        image = static_cast<XImage*>(plain_image_);
    }
    if (!image) return std::nullopt;
    if (!is_bgra(image)) {
        static std::once_flag told;
        std::call_once(told, [&] {
            grabber_log().warning("Screen pixels in an unsupported layout ({} bits a pixel); no frames",
                                  image->bits_per_pixel);
        });
        return std::nullopt;
    }
    GrabbedRegion region;
    region.pixels.data = reinterpret_cast<const std::uint8_t*>(image->data);
    region.pixels.width = width;
    region.pixels.height = height;
    region.pixels.pitch = static_cast<std::size_t>(image->bytes_per_line);
    region.offset_x = left - rect.x;
    region.offset_y = top - rect.y;
    return region;
}

std::unique_ptr<ScreenGrabber> create_screen_grabber() {
    // XWayland serves the same requests on Wayland desktops (where it shows X clients only).
    return std::make_unique<X11ScreenGrabber>();
}

}  // namespace quillane
