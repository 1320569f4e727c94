/*
 * Supplies the style sheet texts and SVG path fragments behind the card's buttons. For a segmented
 * control, the result of mps_seg_radius is passed to mps_seg_style, which places it inside the
 * button's rule.
 */
#include "ui/detail/card_style.h"

#include <fmt/format.h>

namespace quillane::card {

// Not passed through fmt, so its braces are single; the format strings below double theirs to get
// literal ones.
const char* const BTN_STYLE =
    "QPushButton { background: transparent; border: none; border-radius: 3px; padding: 0px; margin: 0px; }"
    "QPushButton:hover { background: rgba(60, 60, 80, 200); }";

std::string tab_btn_style(bool active) {
    return fmt::format(
        "QPushButton {{ background: {}; border: none; border-radius: 3px; padding: 2px; }}"
        "QPushButton:hover {{ background: {}; }}",
        active ? TAB_ACTIVE_BG : "transparent", TAB_HOVER_BG);
}

std::string mps_seg_radius(bool is_first, bool is_last) {
    // Only the outer ends are rounded: the first of three segments gets left 3 and right 0, the
    // middle one 0 and 0, a lone one 3 on both sides.
    const int left = is_first ? 3 : 0;
    const int right = is_last ? 3 : 0;
    return fmt::format(
        "border-top-left-radius: {0}px; border-bottom-left-radius: {0}px; "
        "border-top-right-radius: {1}px; border-bottom-right-radius: {1}px;",
        left, right);
}

std::string mps_seg_style(bool active, std::string_view radius) {
    if (active) {
        // Hover repeats the accent background, so the selected segment does not change under the
        // pointer.
        return fmt::format(
            "QPushButton {{ background: {0}; color: white; font-size: 11px; font-weight: 600; padding: 1px 2px; "
            "border: none; {1} }}"
            "QPushButton:hover {{ background: {0}; }}",
            ACCENT, radius);
    }
    // The indices follow the argument list: {1} is the hover text colour, {2} the radii.
    return fmt::format(
        "QPushButton {{ background: rgba(50,50,70,160); color: {0}; font-size: 11px; padding: 1px 2px; "
        "border: none; {2} }}"
        "QPushButton:hover {{ background: rgba(60,60,80,180); color: {1}; }}",
        TEXT_DIM, TEXT_COLOR, radius);
}

namespace icons {
const std::string_view SIGMA = R"(<path d="M6 3h12v3h-2V5H9.4l5 7-5 7H16v-1h2v3H6v-1.6L11.6 12 6 4.6z"/>)";
const std::string_view BOOK_OPEN =
    R"(<path d="M2 5c3-1.3 6-1.3 9 .5V20c-3-1.8-6-1.8-9-.5z"/><path opacity="0.75" d="M22 5c-3-1.3-6-1.3-9 .5V20c3-1.8 6-1.8 9-.5z"/>)";
// Corners (6,9), (18,9) and (12,16), so the tip points down as y grows downwards.
const std::string_view TRIANGLE_DOWN = R"(<path d="M6 9h12l-6 7z"/>)";
const std::string_view TRIANGLE_UP = R"(<path d="M6 15h12l-6-7z"/>)";
// The middle panel is drawn again at full opacity over the dimmed sheet.
const std::string_view FOLDED_MAP =
    R"(<path d="M3 6l6-2 6 2 6-2v14l-6 2-6-2-6 2z" opacity="0.55"/><path d="M9 4v14l6 2V6z"/>)";
const std::string_view CROSS =
    R"(<path d="M6.4 5 12 10.6 17.6 5 19 6.4 13.4 12 19 17.6 17.6 19 12 13.4 6.4 19 5 17.6 10.6 12 5 6.4z"/>)";
}  // namespace icons

}  // namespace quillane::card
