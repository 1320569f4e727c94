/*
 * Holds the table of overlay actions with two helpers: one finds a row by its id, the other reads
 * a row's default combination through its pointer to an AppConfig field.
 */
#include "overlay/overlay_actions.h"

namespace quillane {

const std::vector<OverlayAction>& overlay_actions() {
    namespace a = overlay_action_ids;
    // Built on the first call and kept until the program ends, so pointers to its rows stay valid.
    // Values follow the field order of OverlayAction; a row that omits the last one has dev_only
    // false.
    static const std::vector<OverlayAction> table = {
        {a::OVERLAY_TOGGLE, &AppConfig::hotkey_overlay_toggle, "hotkey_overlay_toggle", "Toggle Overlay",
         "Show/hide all overlays", true, false},
        {a::SEARCH, &AppConfig::hotkey_search, "hotkey_search", "Search", "Open the search overlay", true, false},
        {a::MAP, &AppConfig::hotkey_map, "hotkey_map", "Map", "Open the map overlay", true, true},
        {a::EXCHANGE, &AppConfig::hotkey_exchange, "hotkey_exchange", "Exchange", "Open the exchange overlay", true,
         true},
        {a::NOTIFICATIONS, &AppConfig::hotkey_notifications, "hotkey_notifications", "Notifications",
         "Open the notifications overlay", true, true},
        {a::DEBUG, &AppConfig::hotkey_debug, "hotkey_debug", "Debug Overlay", "Toggle OCR/target lock debug overlay",
         true, false},
        {a::RECORDING, &AppConfig::hotkey_recording_bar, "hotkey_recording_bar", "Recording",
         "Show/hide the recording bar", false, true},
        {a::GALLERY, &AppConfig::hotkey_gallery, "hotkey_gallery", "Gallery", "Open the gallery overlay", false, true},
        {a::STREAMS, nullptr, "", "Streams", "Open the stream overlay", false, true},
        {a::CUSTOM_GRID, nullptr, "", "Custom Grid", "Open the custom grids", false, true, true},
    };
    return table;
}

// Comparing with a string_view compares characters, not pointers, so an id built at run time
// matches too.
const OverlayAction* find_overlay_action(std::string_view id) {
    for (const OverlayAction& action : overlay_actions())
        if (id == action.id) return &action;
    return nullptr;
}

std::string default_hotkey(const OverlayAction& action) {
    // Rows such as STREAMS have a null field pointer, which must not be dereferenced below.
    if (!action.hotkey) return {};
    static const AppConfig defaults;
    return defaults.*action.hotkey;
}

}  // namespace quillane
