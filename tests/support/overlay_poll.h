#pragma once
// The overlay manager asks the desktop on its own thread: a test's poll waits, on the GUI event
// loop, until the answer has been applied.
#include "overlay/overlay_manager.h"
#include "support/ui_wait.h"

namespace quillane::testing {

// Until every question the manager handed its thread has been answered on the GUI thread.
inline bool settle(OverlayManager& manager) {
    return run_events_until([&] { return manager.desktop_idle(); });
}

// One poll of the desktop, answered.
inline bool poll_overlays(OverlayManager& manager) {
    manager.poll_focus();
    return settle(manager);
}

}  // namespace quillane::testing
