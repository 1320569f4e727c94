#pragma once
// The one table of the overlay actions: what a hotkey or an entry of the search bar's menu starts.
// Each row names the action, the configuration field and key that hold its combination (the
// default combination is that field's default in the configuration, so it is written once), the
// settings row's label and tooltip, and whether the row shows in the settings and in the menu. The
// key hook binds every row with a combination in table order (the first row wins between two
// bindings of one key), the settings page lists the rows marked for it, the search bar's menu the
// rows marked for it with their default combination as the badge, and the manager's one
// hotkey_pressed(id) signal carries a row's id to whoever carries the action out.
#include <string>
#include <string_view>
#include <vector>

#include "core/config.h"

namespace quillane {

struct OverlayAction {
    // The action's name: the manager's hotkey_pressed argument and the menu's action ("map").
    const char* id;
    // The field holding its combination, and that field's key in the stored configuration; null
    // and empty for an action no hotkey starts.
    std::string AppConfig::*hotkey = nullptr;
    const char* config_key = "";
    // The settings row's label and tooltip; the menu entry shows the label too.
    const char* label = "";
    const char* tooltip = "";
    bool in_settings = false;
    bool in_menu = false;
    // Only in a development build (the menu entry).
    bool dev_only = false;
};

// In table order, which is also the hook's tie-break order.
const std::vector<OverlayAction>& overlay_actions();
// The row of an id, or null.
const OverlayAction* find_overlay_action(std::string_view id);
// The combination a row has in a fresh configuration ("ctrl+m"); empty without a hotkey.
std::string default_hotkey(const OverlayAction& action);

// The action ids.
namespace overlay_action_ids {
inline constexpr const char* OVERLAY_TOGGLE = "overlay_toggle";
inline constexpr const char* SEARCH = "search";
inline constexpr const char* MAP = "map";
inline constexpr const char* EXCHANGE = "exchange";
inline constexpr const char* NOTIFICATIONS = "notifications";
inline constexpr const char* DEBUG = "debug";
inline constexpr const char* RECORDING = "recording";
inline constexpr const char* GALLERY = "gallery";
inline constexpr const char* STREAMS = "streams";
inline constexpr const char* CUSTOM_GRID = "custom_grid";
}  // namespace overlay_action_ids

}  // namespace quillane
