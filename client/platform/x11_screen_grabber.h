#pragma once
// The X11 region grabber: reads the root window through a shared-memory image (MIT-SHM) where the
// server offers it to this client, with XGetImage otherwise.
#include <memory>

#include "platform/screen_grabber.h"

namespace quillane {

class X11Connection;

struct X11GrabberOptions {
    bool allow_shared_memory = true;  // false: XGetImage only (the benchmark compares the two)
};

class X11ScreenGrabber : public ScreenGrabber {
public:
    // Opens the display named by DISPLAY; throws PlatformError when it cannot.
    explicit X11ScreenGrabber(X11GrabberOptions options = {});
    ~X11ScreenGrabber() override;

    std::optional<GrabbedRegion> grab(const WindowGeometry& rect) override;
    std::vector<WindowGeometry> monitors() override;
    std::string method() const override;

private:
    struct SharedImage;

    bool grab_shared(int x, int y, int width, int height);
    bool grab_plain(int x, int y, int width, int height);
    void release_shared();
    void refresh_screen_size();

    std::unique_ptr<X11Connection> connection_;
    int screen_width_ = 0;
    int screen_height_ = 0;
    bool use_shared_ = false;
    std::unique_ptr<SharedImage> shared_;  // the segment, kept across grabs and grown on demand
    void* plain_image_ = nullptr;          // the last XGetImage result (an XImage), freed at the next grab
};

}  // namespace quillane
