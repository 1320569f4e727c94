#include "platform/x11_monitors.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Xlibint.h is Xlib's interface for extension requests; the protocol headers give the wire layout.
// It defines min and max as macros, which would break every standard header read after it: those
// come first (a build without the precompiled header reads them here), and the macros go.
#include <X11/Xlibint.h>
#include <X11/extensions/panoramiXproto.h>
#include <X11/extensions/randrproto.h>
#undef min
#undef max

namespace quillane {
namespace {

// The extension's major opcode, or 0 when the server does not offer it.
int extension_opcode(Display* dpy, const char* name) {
    int opcode = 0;
    int first_event = 0;
    int first_error = 0;
    return XQueryExtension(dpy, name, &opcode, &first_event, &first_error) ? opcode : 0;
}

// Sends a request of the given size (its header filled by fill) and reads its reply and the reply's
// extra words. False when the server answered with an error.
template <class Request, class Reply, class Fill>
bool round_trip(Display* dpy, int size, Fill fill, Reply& reply, std::vector<std::uint8_t>& extra) {
    LockDisplay(dpy);
    auto* request = static_cast<Request*>(_XGetRequest(dpy, 0, static_cast<std::size_t>(size)));
    if (request == nullptr) {
        UnlockDisplay(dpy);
        return false;
    }
    fill(*request);
    if (!_XReply(dpy, reinterpret_cast<xReply*>(&reply), 0, xFalse)) {
        UnlockDisplay(dpy);
        SyncHandle();
        return false;
    }
    // A reply's length counts the 4-byte words that follow its first 32 bytes.
    const std::size_t bytes = static_cast<std::size_t>(reply.length) * 4;
    extra.assign(bytes, 0);
    if (bytes > 0) _XRead(dpy, reinterpret_cast<char*>(extra.data()), static_cast<long>(bytes));
    UnlockDisplay(dpy);
    SyncHandle();
    return true;
}

std::vector<WindowGeometry> randr_monitors(Display* dpy) {
    const int opcode = extension_opcode(dpy, "RANDR");
    if (opcode == 0) return {};
    std::vector<std::uint8_t> extra;
    xRRQueryVersionReply version{};
    const bool answered = round_trip<xRRQueryVersionReq>(
        dpy, sz_xRRQueryVersionReq,
        [&](xRRQueryVersionReq& r) {
            r.reqType = static_cast<CARD8>(opcode);
            r.randrReqType = X_RRQueryVersion;
            r.majorVersion = 1;
            r.minorVersion = 5;
        },
        version, extra);
    // Monitors came with version 1.5.
    if (!answered || version.majorVersion < 1 || (version.majorVersion == 1 && version.minorVersion < 5)) return {};

    xRRGetMonitorsReply reply{};
    if (!round_trip<xRRGetMonitorsReq>(
            dpy, sz_xRRGetMonitorsReq,
            [&](xRRGetMonitorsReq& r) {
                r.reqType = static_cast<CARD8>(opcode);
                r.randrReqType = X_RRGetMonitors;
                r.window = static_cast<CARD32>(DefaultRootWindow(dpy));
                r.get_active = xTrue;
            },
            reply, extra))
        return {};
    std::vector<WindowGeometry> monitors;
    std::size_t at = 0;
    for (CARD32 i = 0; i < reply.nmonitors; ++i) {
        if (at + sz_xRRMonitorInfo > extra.size()) break;
        xRRMonitorInfo info{};
        std::memcpy(&info, extra.data() + at, sz_xRRMonitorInfo);
        at += sz_xRRMonitorInfo + static_cast<std::size_t>(info.noutput) * 4;
        if (info.width == 0 || info.height == 0) continue;
        const WindowGeometry geometry{info.x, info.y, info.width, info.height};
        if (info.primary) monitors.insert(monitors.begin(), geometry);
        else monitors.push_back(geometry);
    }
    return monitors;
}

std::vector<WindowGeometry> xinerama_monitors(Display* dpy) {
    const int opcode = extension_opcode(dpy, PANORAMIX_PROTOCOL_NAME);
    if (opcode == 0) return {};
    xXineramaQueryScreensReply reply{};
    std::vector<std::uint8_t> extra;
    if (!round_trip<xXineramaQueryScreensReq>(
            dpy, sz_xXineramaQueryScreensReq,
            [&](xXineramaQueryScreensReq& r) {
                r.reqType = static_cast<CARD8>(opcode);
                r.panoramiXReqType = X_XineramaQueryScreens;
            },
            reply, extra))
        return {};
    std::vector<WindowGeometry> monitors;
    for (CARD32 i = 0; i < reply.number; ++i) {
        const std::size_t at = static_cast<std::size_t>(i) * sz_XineramaScreenInfo;
        if (at + sz_XineramaScreenInfo > extra.size()) break;
        xXineramaScreenInfo info{};
        std::memcpy(&info, extra.data() + at, sz_XineramaScreenInfo);
        if (info.width == 0 || info.height == 0) continue;
        monitors.push_back({info.x_org, info.y_org, info.width, info.height});
    }
    return monitors;
}

}  // namespace

std::vector<WindowGeometry> query_x11_monitors(_XDisplay* display) {
    std::vector<WindowGeometry> monitors = randr_monitors(display);
    if (monitors.empty()) monitors = xinerama_monitors(display);
    return monitors;
}

}  // namespace quillane
