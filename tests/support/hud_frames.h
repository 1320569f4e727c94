#pragma once
// Generated HUD frames for the player status detector: a heart icon template (white on a
// transparent ground), and frames with the icon, the health and reload bars at set fills in set
// colours, the health bar's white end marker, and the tool-name line, at the default regions.
#include <filesystem>
#include <optional>
#include <string>

#include <opencv2/core/mat.hpp>

namespace quillane::testing {

inline constexpr int HEART_SIZE = 24;

// A 24 x 24 heart, opaque white inside, transparent around it.
cv::Mat heart_template_bgra();
// Writes it as "player_heart.png" into the folder.
void write_heart_template(const std::filesystem::path& assets);

struct HudFrame {
    int width = 420;
    int height = 64;
    int heart_x = 20;
    int heart_y = 16;
    bool heart = true;
    // Columns of the 315-wide health region painted in health_bgr, from its left edge; the white
    // end marker follows in the next column.
    int health_columns = 200;
    cv::Scalar health_bgr{158, 177, 80};
    int reload_columns = 315;
    cv::Scalar reload_bgr{151, 230, 237};
    // The bars' downward shift (8 when no tool is shown).
    int bar_shift = 0;
    // Words of the tool-name line, each drawn in white at its x inside the line; none: blank.
    std::optional<std::string> tool_first;
    std::optional<std::string> tool_second;
    int tool_second_x = 150;
    int tool_ink = 230;
};

// BGR, dark ground (30).
cv::Mat draw_hud(const HudFrame& hud);

}  // namespace quillane::testing
