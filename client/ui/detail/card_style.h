#pragma once
// The detail card's own look: its translucent palette, sizes, small style sheets and the icons
// only the card draws. The card and the calculator-tab widgets beside it share these; they are
// kept apart from the main window's theme, whose constants of the same kind differ.
#include <array>
#include <string>
#include <string_view>

namespace quillane::card {

// Colours, as style-sheet colour texts.
inline constexpr const char* BG_COLOR = "rgba(20, 20, 30, 180)";
inline constexpr const char* TITLE_BG = "rgba(30, 30, 45, 200)";
inline constexpr const char* TAB_BG = "rgba(25, 25, 40, 180)";
inline constexpr const char* TAB_ACTIVE_BG = "rgba(60, 60, 90, 180)";
inline constexpr const char* TAB_HOVER_BG = "rgba(50, 50, 70, 160)";
inline constexpr const char* CONTENT_BG = "rgba(30, 30, 45, 160)";
inline constexpr const char* FOOTER_BG = "rgba(25, 25, 40, 160)";
inline constexpr const char* BADGE_BG = "rgba(50, 50, 70, 160)";
inline constexpr const char* TEXT_COLOR = "#e0e0e0";
inline constexpr const char* TEXT_DIM = "#999999";
inline constexpr const char* TEXT_BRIGHT = "#ffffff";
inline constexpr const char* ACCENT = "#00ccff";
inline constexpr const char* SECTION_COLOR = "#00ccff";
inline constexpr const char* HIGHLIGHT_COLOR = "#4ade80";
inline constexpr const char* NAV_DISABLED = "#444444";
inline constexpr const char* BORDER = "#555555";
inline constexpr const char* SUCCESS_COLOR = "#16a34a";

// Sizes in pixels.
inline constexpr int DETAIL_WIDTH = 340;
inline constexpr int BODY_HEIGHT = 280;
inline constexpr int TAB_STRIP_W = 28;
inline constexpr int TAB_BTN_SIZE = 22;

// Armor pieces in the order the card lists them.
inline constexpr std::array<const char*, 7> SLOT_ORDER = {"Head", "Torso", "Arms", "Hands", "Legs", "Shins", "Feet"};

// The card's small icon buttons: transparent, borderless, 3 px corners, a hover background.
extern const char* const BTN_STYLE;
// A tab button, selected or not.
std::string tab_btn_style(bool active);
// The corner radii of one button of a segmented control ("border-top-left-radius: ..." lines).
std::string mps_seg_radius(bool is_first, bool is_last);
// One segment of a segmented control with the radii of mps_seg_radius.
std::string mps_seg_style(bool active, std::string_view radius);

// Icons only the card draws (24 by 24 fragments for svg_icon); the others are the shared set.
namespace icons {
extern const std::string_view SIGMA;
extern const std::string_view BOOK_OPEN;
extern const std::string_view TRIANGLE_DOWN;
extern const std::string_view TRIANGLE_UP;
extern const std::string_view FOLDED_MAP;
extern const std::string_view CROSS;
}  // namespace icons

}  // namespace quillane::card
