/*
 * Holds SVG child elements as text, with no enclosing svg element and no colour of their own, so a
 * fragment can be drawn only after being wrapped and coloured. Each view points to a string
 * literal, which lives as long as the program, so it can be returned or kept by value without
 * copying the text.
 */
#pragma once
// The glyphs only the profile and society views draw, in the icon set's 24 by 24 space (tinted by
// svg_icon like every fragment there).
#include <string_view>

namespace quillane::profile_icons {

// The handle's opening, from 10,7 to 14,6, runs against the outline's direction, so SVG's default
// nonzero fill rule leaves it empty; redrawn in the outline's direction it would be filled in.
inline constexpr std::string_view BRIEFCASE =
    R"(<path d="M9 4h6a1 1 0 0 1 1 1v2h4a1 1 0 0 1 1 1v11a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1V8a1 1 0 0 1 1-1h4V5a1 1 0 0 1 1-1zm1 3h4V6h-4v1z"/>)";
inline constexpr std::string_view KEY =
    R"(<path d="M7.5 8a4.5 4.5 0 1 1 4.3 5.8L10 15.5V18H7.5v2.5H4.5V17l5.2-5.2A4.5 4.5 0 0 1 7.5 8zm4.5-1.5a1.5 1.5 0 1 0 0 3 1.5 1.5 0 0 0 0-3z"/>)";
inline constexpr std::string_view TROPHY =
    R"(<path d="M7 3h10v2h3v3a4 4 0 0 1-4.3 4A5 5 0 0 1 13 14.9V18h3v3H8v-3h3v-3.1A5 5 0 0 1 8.3 12 4 4 0 0 1 4 8V5h3V3zm0 4H6v1a2 2 0 0 0 1.2 1.8A5 5 0 0 1 7 9V7zm10 0v2a5 5 0 0 1-.2.8A2 2 0 0 0 18 8V7h-1z"/>)";
inline constexpr std::string_view CROWN = R"(<path d="M3 7l5 4 4-6 4 6 5-4-2 11H5L3 7zm2 13h14v2H5v-2z"/>)";
// Adjacent raw literals join into one string: the two heads first, then the path with both pairs
// of shoulders.
inline constexpr std::string_view PEOPLE =
    R"(<circle cx="9" cy="8" r="3.5"/><circle cx="17" cy="9" r="2.5"/>)"
    R"(<path d="M2 20c0-3.9 3.1-6 7-6s7 2.1 7 6H2zm15-5.5c2.8.2 5 1.8 5 4.5v1h-4.5c0-2.3-.9-4.2-2.5-5.5h2z"/>)";
inline constexpr std::string_view INBOX =
    R"(<path d="M4 4h16l2 9v6a1 1 0 0 1-1 1H3a1 1 0 0 1-1-1v-6l2-9zm1.6 2L4.3 12H9a3 3 0 0 0 6 0h4.7l-1.3-6H5.6z"/>)";
inline constexpr std::string_view PERSON =
    R"(<circle cx="12" cy="8" r="4"/><path d="M4 21c0-4.4 3.6-7 8-7s8 2.6 8 7H4z"/>)";
inline constexpr std::string_view SWAP_ARROWS = R"(<path d="M7 3 3 7l4 4V8h10V6H7V3zm10 10v3H7v2h10v3l4-4-4-4z"/>)";
// The eyes are subpaths wound against the face's outline, which keeps them as holes.
inline constexpr std::string_view DISCORD =
    R"(<path d="M19.3 5.3A16.6 16.6 0 0 0 15.2 4l-.5 1a15.4 15.4 0 0 0-5.4 0l-.5-1a16.6 16.6 0 0 0-4.1 1.3C2.1 9.2 1.4 13 1.7 16.8a16.7 16.7 0 0 0 5.1 2.6l1.1-1.8a10.8 10.8 0 0 1-1.7-.8l.4-.3a11.9 11.9 0 0 0 10.8 0l.4.3-1.7.8 1.1 1.8a16.7 16.7 0 0 0 5.1-2.6c.4-4.4-.7-8.2-3-11.5zM8.5 14.5c-1 0-1.8-.9-1.8-2s.8-2 1.8-2 1.8.9 1.8 2-.8 2-1.8 2zm7 0c-1 0-1.8-.9-1.8-2s.8-2 1.8-2 1.8.9 1.8 2-.8 2-1.8 2z"/>)";
inline constexpr std::string_view YOUTUBE =
    R"(<path d="M22 8.2a3 3 0 0 0-2.1-2.1C18 5.6 12 5.6 12 5.6s-6 0-7.9.5A3 3 0 0 0 2 8.2 31 31 0 0 0 1.6 12 31 31 0 0 0 2 15.8a3 3 0 0 0 2.1 2.1c1.9.5 7.9.5 7.9.5s6 0 7.9-.5a3 3 0 0 0 2.1-2.1 31 31 0 0 0 .4-3.8 31 31 0 0 0-.4-3.8zM10 15V9l5.2 3L10 15z"/>)";
inline constexpr std::string_view TWITCH =
    R"(<path d="M4 2 2.5 6v14h5v2.5h2.8L13 20h4l5-5V2H4zm16 12-3 3h-4.5l-2.8 2.5V17H6V4h14v10zM16 7h-2v5h2V7zm-5 0H9v5h2V7z"/>)";

}  // namespace quillane::profile_icons
