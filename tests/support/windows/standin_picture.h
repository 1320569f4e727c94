#pragma once
// The picture the stand-in game window (game_window_standin.cpp) paints into its client area, as
// a function of the area's size: a ring of magenta one pixel wide at the edges, and inside it red
// rising from left to right and green from top to bottom over a constant blue. Every pixel tells
// where in the client area it lies, so a copy shifted by the window's frame, cut short or scaled
// shows as wrong colours; the tests compute the same picture to compare a copy with.
#include <cstdint>

namespace quillane::testing {

struct StandInColour {
    std::uint8_t blue = 0;
    std::uint8_t green = 0;
    std::uint8_t red = 0;
    bool operator==(const StandInColour&) const = default;
};

inline constexpr StandInColour STANDIN_EDGE{255, 0, 255};
inline constexpr std::uint8_t STANDIN_BLUE = 0x50;

inline StandInColour standin_pixel(int x, int y, int width, int height) {
    if (x <= 0 || y <= 0 || x >= width - 1 || y >= height - 1) return STANDIN_EDGE;
    const int red = width > 1 ? x * 255 / (width - 1) : 0;
    const int green = height > 1 ? y * 255 / (height - 1) : 0;
    return StandInColour{STANDIN_BLUE, static_cast<std::uint8_t>(green), static_cast<std::uint8_t>(red)};
}

}  // namespace quillane::testing
