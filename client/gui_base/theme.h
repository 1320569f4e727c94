#pragma once
// The dark theme: colour and size constants, the font family, the damage-type colours and the one
// application-wide style sheet. Every window takes its colours from here, through the style sheet
// or through small per-widget style sheets and painting code of its own.
#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace quillane::theme {

// Colours, "#rrggbb". Constants that share a value stay distinct: each user names the one of its role.
inline constexpr const char* PRIMARY = "#222222";
inline constexpr const char* SECONDARY = "#333333";
inline constexpr const char* MAIN_DARK = "#1a1a1a";
inline constexpr const char* HOVER = "#444444";
inline constexpr const char* DISABLED = "#555555";
inline constexpr const char* BORDER = "#555555";
inline constexpr const char* BORDER_HOVER = "#666666";
inline constexpr const char* TEXT = "#ffffff";
inline constexpr const char* TEXT_MUTED = "#aaaaaa";
inline constexpr const char* ACCENT = "#60b0ff";
inline constexpr const char* ACCENT_HOVER = "#4a9eff";
inline constexpr const char* ACCENT_LIGHT = "#253545";
inline constexpr const char* ERROR = "#ff6b6b";
inline constexpr const char* ERROR_BG = "#4a2020";
inline constexpr const char* SUCCESS = "#16a34a";
inline constexpr const char* SUCCESS_BG = "#1a3a2a";
inline constexpr const char* WARNING = "#fbbf24";
inline constexpr const char* WARNING_BG = "#3a3020";
inline constexpr const char* INFO = "#06b6d4";
inline constexpr const char* DIFF_ADDED = "#48b868";
inline constexpr const char* DIFF_CHANGED = "#d4a030";
inline constexpr const char* DIFF_REMOVED = "#e06060";
inline constexpr const char* BADGE_HOF = "#eab308";
inline constexpr const char* BADGE_ATH = "#ef4444";
inline constexpr const char* BADGE_GLOBAL = "#60b0ff";
inline constexpr const char* BADGE_NOTES = "#9b59b6";
inline constexpr const char* BADGE_UPLOADED = "#2ecc71";
inline constexpr const char* BADGE_UPLOAD_PENDING = "#888888";
inline constexpr const char* TABLE_HEADER = "#222222";
inline constexpr const char* TABLE_ROW = "#444444";
inline constexpr const char* TABLE_ROW_ALT = "#3a3a3a";
inline constexpr const char* TABLE_ROW_HOVER = "#333333";
inline constexpr const char* TITLE_BAR_CLOSE_HOVER = "#c42b1c";
inline constexpr const char* TIER1_BLUE_START = "#3a6d99";
inline constexpr const char* TIER1_BLUE_END = "#2d5577";

// Sizes in logical pixels.
inline constexpr int SIDEBAR_WIDTH = 48;
inline constexpr int SIDEBAR_INDICATOR_WIDTH = 3;
inline constexpr int TITLE_BAR_HEIGHT = 32;
inline constexpr int STATUS_BAR_HEIGHT = 22;

// A style-sheet font-family list, tried in order.
inline constexpr const char* FONT_FAMILY = "'Segoe UI', Calibri, sans-serif";

// Object name of a page's title label; the style sheet draws it as a page header.
inline constexpr const char* PAGE_HEADER_OBJECT_NAME = "pageHeader";

// The game's nine damage types in their fixed order (charts take their first series colours
// from it). A damage type not listed is drawn in a muted text colour.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 9> DAMAGE_COLORS{{
    {"Impact", "#94a3b8"},
    {"Cut", "#e06060"},
    {"Stab", "#d48840"},
    {"Penetration", "#c8a830"},
    {"Shrapnel", "#88a040"},
    {"Burn", "#e07028"},
    {"Cold", "#38a8d8"},
    {"Acid", "#48b868"},
    {"Electric", "#9878c8"},
}};

// The program's assets folder (logo, sounds, style-sheet images), with forward slashes as
// style-sheet image URLs need them: the core look-up of core/assets_dir.h.
const std::string& assets_dir();

// The whole application style sheet; the same text on every call.
std::string get_stylesheet();

}  // namespace quillane::theme
