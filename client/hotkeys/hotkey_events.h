#pragma once
// The hotkey actions' event: a global hotkey pressed, or a recording bar button clicked.
#include <string>

#include "core/event.h"
#include "core/json.h"

namespace quillane {

struct HotkeyAction {
    std::string action;  // the action's configuration name, e.g. "screenshot"
};
QUILLANE_JSON_FIELDS(HotkeyAction, action)

inline constexpr Event<HotkeyAction> EVENT_HOTKEY_TRIGGERED{"hotkey_triggered"};

}  // namespace quillane
