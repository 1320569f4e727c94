#pragma once
// The icon set: small inline SVG fragments in a 24 by 24 space, tinted at run time, and the
// product logo. A fragment holds shape elements only; they are filled with the tint, and the
// word "currentColor" in a fragment stands for the same tint.
//
// All functions make pixmaps, so they run on the GUI thread only; their caches are not locked.
#include <filesystem>
#include <string_view>

#include <QIcon>
#include <QPixmap>

namespace quillane::icons {

extern const std::string_view DASHBOARD;
extern const std::string_view SKILLS;
extern const std::string_view LOADOUT;
extern const std::string_view INVENTORY;
extern const std::string_view WIKI;
extern const std::string_view MAPS;
extern const std::string_view USER;
extern const std::string_view BELL;
extern const std::string_view GALLERY;
extern const std::string_view SETTINGS;
extern const std::string_view COPY;
extern const std::string_view CHECK;
extern const std::string_view ARROW_LEFT;
extern const std::string_view ARROW_RIGHT;
extern const std::string_view ARROW_UP;
extern const std::string_view ARROW_DOWN;
extern const std::string_view EXCHANGE;
extern const std::string_view TRACKER;
extern const std::string_view HUNT;
extern const std::string_view PENCIL;
extern const std::string_view UPDATE;
extern const std::string_view IMAGE;
extern const std::string_view SCREENSHOT;
extern const std::string_view CAMERA;  // the same shape as SCREENSHOT
extern const std::string_view CLIP;
extern const std::string_view RECORD_CIRCLE;
extern const std::string_view STOP_SQUARE;
extern const std::string_view PLAY;
extern const std::string_view PAUSE;
extern const std::string_view VOLUME;
extern const std::string_view SEEK_FORWARD;
extern const std::string_view SEEK_BACKWARD;
extern const std::string_view FRAME_FORWARD;
extern const std::string_view FRAME_BACKWARD;
extern const std::string_view CLOSE_X;
extern const std::string_view UPLOAD;
extern const std::string_view LINK;
extern const std::string_view NOTES;
extern const std::string_view GLOBE;
extern const std::string_view STAR;
extern const std::string_view TOOLS;
extern const std::string_view CONSTRUCTION;
extern const std::string_view TRASH;
// The wiki's contents panel: one glyph per kind of article section.
extern const std::string_view INFO_CIRCLE;
extern const std::string_view BAR_CHART;
extern const std::string_view MAP_PIN;
extern const std::string_view LIST_BULLETS;
extern const std::string_view GIFT;
extern const std::string_view SHOPPING_BAG;
extern const std::string_view WRENCH;
extern const std::string_view RING_SEGMENTS;
extern const std::string_view BLUEPRINT;
extern const std::string_view SHOP_FRONT;
extern const std::string_view PADLOCK_OPEN;
extern const std::string_view STAR_SHARP;
// The pin of the entity overlays' title bars.
extern const std::string_view PIN;

}  // namespace quillane::icons

namespace quillane {

// The fragment tinted with color (any colour text the SVG renderer takes) at size by size pixels.
// Each distinct (fragment, colour, size) is rendered once per run and then served from a cache;
// icons and pixmaps have separate caches.
QIcon svg_icon(std::string_view fragment, std::string_view color, int size = 24);
QPixmap svg_pixmap(std::string_view fragment, std::string_view color, int size = 24);

// The multi-size product logo of the windows and the tray; empty when the assets lack it.
QIcon quillane_logo_icon();
// The logo fitted into size by size pixels, aspect ratio kept; null when the assets lack it.
QPixmap quillane_logo_pixmap(int size = 16);

// The same, read from another assets folder.
QIcon quillane_logo_icon(const std::filesystem::path& assets);
QPixmap quillane_logo_pixmap(const std::filesystem::path& assets, int size);

}  // namespace quillane
