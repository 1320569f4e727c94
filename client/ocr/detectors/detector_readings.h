#pragma once
// The records the player status detector publishes, and the name of the event it follows. Readings that were not taken are absent
// (null in the JSON form), never zero.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace quillane {

// One processed frame with the heart icon known: its screen position (game origin plus frame
// position), the template's size, and the bar fills of 0..1.
struct PlayerStatusUpdate {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    double confidence = 0.0;  // of the last search; 1.0 when the icon's pixels were unchanged
    std::optional<double> health_pct;
    std::optional<double> reload_pct;
    bool tool_equipped = true;
    std::array<int, 2> game_origin{0, 0};
};
QUILLANE_JSON_FIELDS(PlayerStatusUpdate, x, y, w, h, confidence, health_pct, reload_pct, tool_equipped, game_origin)

// The tool the HUD shows; absent when the tool-name area turned blank (candidates empty,
// confidence 0.0, raw text "").
struct ActiveToolChange {
    std::optional<std::string> tool_name;
    std::vector<std::string> candidates;
    double confidence = 0.0;
    std::string ocr_raw;  // the recognised text before matching
    std::string source = "onnx";
};
QUILLANE_JSON_FIELDS(ActiveToolChange, tool_name, candidates, confidence, ocr_raw, source)

// The name of the loadout page's EVENT_ACTIVE_LOADOUT_CHANGED, whose record lives with the hunt
// engine (which this area may not use): the player status detector reads its JSON form by field name.
inline constexpr std::string_view ACTIVE_LOADOUT_CHANGED_NAME = "active_loadout_changed";

}  // namespace quillane
