#pragma once
// The colour set of the cards over the game that show the service's content (profiles, societies,
// the gallery, streams): one place, so the cards read alike.
namespace quillane::overlay_colours {

inline constexpr const char* ACCENT = "#00ccff";  // clickable text, section titles, the active tab
inline constexpr const char* TEXT = "#e0e0e0";
inline constexpr const char* DIM = "#999999";     // secondary text, inactive icons
inline constexpr const char* BRIGHT = "#ffffff";  // values
inline constexpr const char* SUCCESS = "#16a34a";
inline constexpr const char* ERROR = "#ef4444";
inline constexpr const char* WARNING = "#f59e0b";
inline constexpr const char* CARD = "rgba(20, 20, 30, 180)";
inline constexpr const char* TITLE_BAR = "rgba(30, 30, 45, 200)";
inline constexpr const char* STRIP = "rgba(25, 25, 38, 190)";
inline constexpr const char* ACTIVE_TAB = "rgba(60, 60, 90, 180)";
inline constexpr const char* HOVER = "rgba(50, 50, 70, 160)";
inline constexpr const char* SEPARATOR = "rgba(100, 100, 120, 80)";
inline constexpr const char* PLACEHOLDER = "rgba(40, 40, 60, 180)";

}  // namespace quillane::overlay_colours
