/*
 * Holds the glyphs as SVG path and circle elements in compile-time strings, with no enclosing svg
 * element, so the code that draws one has to supply it.
 */
#pragma once
// The stream overlay's own glyphs, in the icon set's 24 by 24 form (tinted by svg_pixmap).
#include <string_view>

namespace quillane::stream_icons {

inline constexpr std::string_view TWITCH =
    R"(<path d="M4.3 2 3 5.4v14h4.7V22h2.6l2.6-2.6h3.9L22 14.2V2H4.3zm15.9 11.3-3 3h-4.7l-2.6 2.6v-2.6H5.9V3.8h14.3v9.5z"/><path d="M15.3 6.8h1.8v5.3h-1.8zM10.5 6.8h1.8v5.3h-1.8z"/>)";
inline constexpr std::string_view CHAT_BUBBLE =
    R"(<path d="M4 3h16a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2H9l-5 4v-4H4a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2z"/>)";
// The circle of radius 4.5 runs against the direction of the outer shape, so the nonzero fill
// leaves a hole there; the pupil of radius 2.2 sits inside.
inline constexpr std::string_view EYE =
    R"(<path d="M12 5C6.5 5 2.7 9.4 1.5 12c1.2 2.6 5 7 10.5 7s9.3-4.4 10.5-7C21.3 9.4 17.5 5 12 5zm0 11.5a4.5 4.5 0 1 1 0-9 4.5 4.5 0 0 1 0 9z"/><circle cx="12" cy="12" r="2.2"/>)";
inline constexpr std::string_view PLUS = R"(<path d="M11 5h2v6h6v2h-6v6h-2v-6H5v-2h6z"/>)";
inline constexpr std::string_view MINUS = R"(<path d="M5 11h14v2H5z"/>)";
inline constexpr std::string_view VOLUME_MUTED =
    R"(<path d="M3 9v6h4l5 5V4L7 9H3z"/><path d="M15.5 9.5l5 5M20.5 9.5l-5 5" fill="none" stroke="currentColor" stroke-width="2"/>)";

}  // namespace quillane::stream_icons
