#pragma once
// The monitors of an X screen: the RandR 1.5 monitor list (what the desktop calls its monitors,
// the primary first), else the Xinerama screens, else nothing. The root window spans all of them,
// so a grab of "monitor 1" must use these rectangles, not the root's.
//
// The two requests are sent over the connection the grabber already has, in the wire format of
// the extensions' protocol headers (randrproto.h, panoramiXproto.h): no client library of the
// extensions is needed.
#include <vector>

#include "platform/platform_backend.h"

struct _XDisplay;

namespace quillane {

// The monitors in screen coordinates, primary first; empty when neither extension answers or no
// monitor is active. Call under the connection's lock (X11Connection::run).
std::vector<WindowGeometry> query_x11_monitors(_XDisplay* display);

}  // namespace quillane
