#pragma once
// What a gallery tile shows besides its picture, as plain rules: which badge sits where in which
// icon and colour, the caption and its cut, and the upload badge's hit box.
#include <string>
#include <string_view>
#include <vector>

#include <QPoint>

namespace quillane {

struct ScreenshotInfo;

enum class BadgePlace { bottom_left, middle, top_right, bottom_right, top_left };

struct TileBadge {
    BadgePlace place;
    std::string_view icon;    // an icons:: fragment
    std::string_view colour;  // "#rrggbb"
    friend bool operator==(const TileBadge&, const TileBadge&) = default;
};

inline constexpr int BADGE_DISC = 22;  // the backdrop's diameter
inline constexpr int BADGE_ICON = 16;  // the icon's size on it
inline constexpr int BADGE_PAD = 4;    // from the edges to the disc
inline constexpr int PLAY_DISC = 36;   // the play mark's disc
inline constexpr int PLAY_ICON = 22;
inline constexpr int BADGE_BACKDROP_ALPHA = 160;

// The badges in painting order: the kind, the play mark of a clip that is not pending, the upload
// state, the global, the notes.
std::vector<TileBadge> tile_badges(std::string_view kind, bool pending, const ScreenshotInfo* facts);

// A badge's centre in an image area of width by height.
QPoint badge_centre(BadgePlace place, int width, int height);

// Whether the capture was uploaded (its facts say "uploaded").
bool tile_uploaded(const ScreenshotInfo* facts);

// "1234 PED - Atrox Young" for a capture of a global with a target and a value, else the file
// name; longer than the larger of 12 and box_width / 7 characters, cut to that many less 3 and "...".
std::string tile_caption(const ScreenshotInfo* facts, const std::string& file_name, int box_width);
std::string cut_caption(const std::string& text, int box_width);

// Whether a press at a point of the tile hits the upload badge: within 11 px of (box width − 11,
// 19), both ways, limits included.
bool on_upload_badge(QPoint tile_point, int box_width);

}  // namespace quillane
