#pragma once
// The hotkey actions' event: a global hotkey pressed, or a recording bar button clicked.
#include <string>

#include "core/event.h"
#include "core/json.h"

namespace quillane {

struct HotkeyTrigger {
    std::string action;  // the action's configuration name, e.g. "screenshot"
};
QUILLANE_JSON_FIELDS(HotkeyTrigger, action)

inline constexpr Event<HotkeyTrigger> EVENT_HOTKEY_TRIGGERED{"hotkey_triggered"};

}  // namespace quillane
