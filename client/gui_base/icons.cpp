/*
 * Turns small SVG shape fragments into tinted Qt icons and pixmaps, and loads the product logo
 * from the assets folder. A fragment goes from its constant through svg_icon or svg_pixmap to a
 * cache lookup; on a miss render_fragment wraps it in a full SVG document and paints it, and the
 * result is stored before it is returned. The caches are shared, unlocked state that is filled on
 * demand. The logo functions take a separate path: they read image files on each call and scale
 * them, with no cache.
 */
#include "gui_base/icons.h"

#include <map>
#include <string>
#include <tuple>

#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include "gui_base/theme.h"

namespace quillane::icons {

// A const at namespace scope is private to its file unless an earlier declaration says extern, so
// the header has to be included above for other files to link to these constants. The views point
// at string literals, which live as long as the program, so copies of a view stay valid. In this
// fragment four 8-unit tiles start at 3 and 13, which leaves a gap of 2 and a margin of 3 (3 + 8 =
// 11, 13 + 8 = 21, 24 - 21 = 3).
const std::string_view DASHBOARD =
    R"(<rect x="3" y="3" width="8" height="8" rx="2"/><rect x="13" y="3" width="8" height="8" rx="2"/>)"
    R"(<rect x="3" y="13" width="8" height="8" rx="2"/><rect x="13" y="13" width="8" height="8" rx="2"/>)";
// SVG's y axis points down, so the bars share a baseline only while y plus height stays equal: 14
// + 7, 9 + 12 and 3 + 18 all give 21. Change both numbers together.
const std::string_view SKILLS =
    R"(<rect x="3" y="14" width="4.5" height="7" rx="1"/><rect x="9.75" y="9" width="4.5" height="12" rx="1"/>)"
    R"(<rect x="16.5" y="3" width="4.5" height="18" rx="1"/>)";
// The hollow middle depends on path direction. The default nonzero fill rule leaves a hole here
// because the inner outline runs against the outer one: the outer sets off to the left, the inner
// to the right. Reversing one of them would fill the shape solid.
const std::string_view LOADOUT =
    R"(<path d="M12 2 4 5v6c0 5.2 3.4 9.7 8 11 4.6-1.3 8-5.8 8-11V5l-8-3zm0 2.2 6 2.2V11c0 4.1-2.5 7.7-6 8.9-3.5-1.2-6-4.8-6-8.9V6.4l6-2.2z"/>)";
// One tint has to serve the whole drawing, so opacity does the shading: the top face is at full
// strength, the left one at 0.75 and the right one at 0.5.
const std::string_view INVENTORY = R"(<path d="M12 2 3 7l9 5 9-5-9-5z"/><path opacity="0.75" d="M3 7v10l9 5V12L3 7z"/>)"
                                   R"(<path opacity="0.5" d="M21 7l-9 5v10l9-5V7z"/>)";
const std::string_view WIKI =
    R"(<path d="M5 3h12a2 2 0 0 1 2 2v14a2 2 0 0 1-2 2H5V3z"/><path opacity="0.55" d="M7 5h9v12H7z"/>)"
    R"(<path opacity="0.8" d="M4 3h3v18H4a1 1 0 0 1-1-1V4a1 1 0 0 1 1-1z"/>)";
// The round hole again relies on opposite directions: the outer arcs have sweep flag 0, the inner
// ones 1.
const std::string_view MAPS =
    R"(<path d="M12 2a7 7 0 0 0-7 7c0 5.2 7 13 7 13s7-7.8 7-13a7 7 0 0 0-7-7zm0 9.5A2.5 2.5 0 1 1 12 6.5a2.5 2.5 0 0 1 0 5z"/>)";
const std::string_view USER = R"(<circle cx="12" cy="8" r="4"/><path d="M4 21c0-4.4 3.6-7 8-7s8 2.6 8 7H4z"/>)";
const std::string_view BELL =
    R"(<path d="M12 3a6 6 0 0 0-6 6v4l-2 3v1h16v-1l-2-3V9a6 6 0 0 0-6-6z"/><path d="M10 19a2 2 0 0 0 4 0h-4z"/>)";
const std::string_view GALLERY =
    R"(<rect x="3" y="3" width="8" height="10" rx="1.5"/><rect x="13" y="3" width="8" height="6" rx="1.5"/>)"
    R"(<rect x="3" y="15" width="8" height="6" rx="1.5"/><rect x="13" y="11" width="8" height="10" rx="1.5"/>)"
    R"(<path d="M15 18l2-2 2 2" fill="none" stroke="currentColor" stroke-width="1.2" opacity="0.5"/>)"
    R"(<circle cx="7" cy="7" r="1.2" opacity="0.5"/>)";
// With evenodd an area enclosed twice stays empty whichever way its outlines run, so the centre
// circle of radius 3.5 is cut out without regard to path direction.
const std::string_view SETTINGS =
    R"(<path fill-rule="evenodd" d="M10.3 2h3.4l.5 2.6a8 8 0 0 1 1.9 1.1l2.5-.9 1.7 2.9-2 1.7a8 8 0 0 1 0 2.2l2 1.7-1.7 2.9-2.5-.9a8 8 0 0 1-1.9 1.1l-.5 2.6h-3.4l-.5-2.6a8 8 0 0 1-1.9-1.1l-2.5.9-1.7-2.9 2-1.7a8 8 0 0 1 0-2.2l-2-1.7 1.7-2.9 2.5.9a8 8 0 0 1 1.9-1.1L10.3 2zM12 8.5a3.5 3.5 0 1 0 0 7 3.5 3.5 0 0 0 0-7z"/>)";
const std::string_view COPY =
    R"(<rect x="8" y="8" width="12" height="13" rx="2"/><path opacity="0.6" d="M4 5a2 2 0 0 1 2-2h9v3H7v10H4V5z"/>)";
const std::string_view CHECK = R"(<path d="M9 16.2 4.8 12l-1.4 1.4L9 19 21 7l-1.4-1.4L9 16.2z"/>)";
const std::string_view ARROW_LEFT = R"(<path d="M15.4 7.4 14 6l-6 6 6 6 1.4-1.4-4.6-4.6z"/>)";
const std::string_view ARROW_RIGHT = R"(<path d="M8.6 16.6 10 18l6-6-6-6-1.4 1.4 4.6 4.6z"/>)";
const std::string_view ARROW_UP = R"(<path d="M7.4 15.4 6 14l6-6 6 6-1.4 1.4-4.6-4.6z"/>)";
const std::string_view ARROW_DOWN = R"(<path d="M16.6 8.6 18 10l-6 6-6-6 1.4-1.4 4.6 4.6z"/>)";
const std::string_view EXCHANGE =
    R"(<path d="M3 4h18l1 5H2l1-5z"/><path opacity="0.7" d="M4 10h16v10H4z"/><path d="M9 14h6v6H9z"/>)";
// Later elements paint over earlier ones. The board comes first at opacity 0.6 so that the
// full-strength marks of the same tint stand out on it; at opacity 1 they would vanish into it.
const std::string_view TRACKER =
    R"(<path opacity="0.6" d="M6 4h12a2 2 0 0 1 2 2v14a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2z"/>)"
    R"(<rect x="8.5" y="2" width="7" height="4" rx="1"/><rect x="7" y="9" width="2" height="2"/>)"
    R"(<rect x="10.5" y="9" width="6.5" height="2"/><rect x="7" y="13" width="2" height="2"/>)"
    R"(<rect x="10.5" y="13" width="6.5" height="2"/><rect x="7" y="17" width="2" height="2"/>)"
    R"(<rect x="10.5" y="17" width="6.5" height="2"/>)";
// The ring needs fill none, or it would inherit the root element's fill and become a solid disc. A
// stroke colour is not inherited from the root, so the ring names currentColor, which
// render_fragment replaces with the tint.
const std::string_view HUNT =
    R"(<circle cx="12" cy="12" r="7" fill="none" stroke="currentColor" stroke-width="2"/>)"
    R"(<circle cx="12" cy="12" r="2"/><path d="M11 1h2v5h-2zM11 18h2v5h-2zM1 11h5v2H1zM18 11h5v2h-5z"/>)";
const std::string_view PENCIL =
    R"(<path d="M3 17.2V21h3.8L17.8 10l-3.8-3.8L3 17.2zM20.7 7.1a1 1 0 0 0 0-1.4l-2.4-2.4a1 1 0 0 0-1.4 0L15 5.2 18.8 9l1.9-1.9z"/>)";
const std::string_view UPDATE =
    R"(<path d="M11 3h2v9.2l3.3-3.3 1.4 1.4L12 16l-5.7-5.7 1.4-1.4 3.3 3.3z"/><rect x="4" y="18" width="16" height="2.5" rx="1"/>)";
const std::string_view IMAGE =
    R"(<path fill-rule="evenodd" d="M4 4h16a1 1 0 0 1 1 1v14a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1V5a1 1 0 0 1 1-1zm1 2v12h14V6H5z"/>)"
    R"(<path d="M6 17l4-6 3 4 2-2.5 3 4.5H6z"/><circle cx="16" cy="9" r="1.5"/>)";
const std::string_view SCREENSHOT =
    R"(<path d="M4 9V4h5" fill="none" stroke="currentColor" stroke-width="2"/><path d="M15 4h5v5" fill="none" stroke="currentColor" stroke-width="2"/>)"
    R"(<path d="M20 15v5h-5" fill="none" stroke="currentColor" stroke-width="2"/><path d="M9 20H4v-5" fill="none" stroke="currentColor" stroke-width="2"/>)"
    R"(<circle cx="12" cy="12" r="2.5"/>)";
// Copies the view, not the text. It has to stay below SCREENSHOT, as initialisers within one file
// run from top to bottom. The caches compare text, so both names share their entries.
const std::string_view CAMERA = SCREENSHOT;
const std::string_view CLIP = R"(<path d="M3 10h18v9a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2v-9z"/>)"
                              R"(<path opacity="0.7" d="M3 5.5 19.5 2l.8 3.6L3.8 9.1z"/>)";
const std::string_view RECORD_CIRCLE = R"(<circle cx="12" cy="12" r="8"/>)";
const std::string_view STOP_SQUARE = R"(<rect x="5" y="5" width="14" height="14" rx="2.5"/>)";
const std::string_view PLAY = R"(<path d="M7 4v16l13-8z"/>)";
const std::string_view PAUSE =
    R"(<rect x="6" y="4" width="4" height="16" rx="1"/><rect x="14" y="4" width="4" height="16" rx="1"/>)";
const std::string_view VOLUME =
    R"(<path d="M3 9v6h4l5 5V4L7 9H3z"/><path d="M15 8.5a4.5 4.5 0 0 1 0 7" fill="none" stroke="currentColor" stroke-width="2"/>)";
const std::string_view SEEK_FORWARD = R"(<path d="M3 6v12l8.5-6zM12.5 6v12l8.5-6z"/>)";
// SEEK_FORWARD mirrored about x = 12: each x becomes 24 - x, so 3, 11.5, 12.5 and 21 turn into 21,
// 12.5, 11.5 and 3. FRAME_BACKWARD mirrors FRAME_FORWARD in the same way.
const std::string_view SEEK_BACKWARD = R"(<path d="M21 6v12l-8.5-6zM11.5 6v12L3 12z"/>)";
const std::string_view FRAME_FORWARD = R"(<path d="M5 6v12l10-6z"/><rect x="16" y="6" width="3" height="12"/>)";
const std::string_view FRAME_BACKWARD = R"(<path d="M19 6v12L9 12z"/><rect x="5" y="6" width="3" height="12"/>)";
const std::string_view CLOSE_X =
    R"(<path d="M19 6.4 17.6 5 12 10.6 6.4 5 5 6.4 10.6 12 5 17.6 6.4 19 12 13.4 17.6 19 19 17.6 13.4 12z"/>)";
// The arrow is no shape of its own: the outline turns inward between x = 11 and x = 13, and the
// background shows through the notch.
const std::string_view UPLOAD =
    R"(<path d="M19.4 10A7 7 0 0 0 6.3 8.1 5.5 5.5 0 0 0 6.5 19H11v-5H8l4-4 4 4h-3v5h5.5a4.5 4.5 0 0 0 .9-9z"/>)";
const std::string_view LINK =
    R"(<path d="M10 14a4 4 0 0 1 0-5.7l3-3a4 4 0 0 1 5.7 5.7l-1.5 1.5" fill="none" stroke="currentColor" stroke-width="2"/>)"
    R"(<path d="M14 10a4 4 0 0 1 0 5.7l-3 3a4 4 0 0 1-5.7-5.7l1.5-1.5" fill="none" stroke="currentColor" stroke-width="2"/>)";
const std::string_view NOTES =
    R"(<path d="M5 2h10l5 5v14a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1V3a1 1 0 0 1 1-1z"/>)"
    R"(<path opacity="0.5" d="M15 2v5h5z"/><path opacity="0.45" d="M7 11h10v1.5H7zM7 14.5h10V16H7zM7 18h7v1.5H7z"/>)";
const std::string_view GLOBE =
    R"(<circle cx="12" cy="12" r="9" fill="none" stroke="currentColor" stroke-width="1.8"/>)"
    R"(<ellipse cx="12" cy="12" rx="4" ry="9" fill="none" stroke="currentColor" stroke-width="1.5"/>)"
    R"(<path d="M3 12h18" fill="none" stroke="currentColor" stroke-width="1.5"/>)";
const std::string_view STAR =
    R"(<path d="M12 2.5l2.9 6.2 6.6.7-4.9 4.5 1.4 6.6L12 17.2l-6 3.3 1.4-6.6-4.9-4.5 6.6-.7z"/>)";
const std::string_view TOOLS =
    R"(<path d="M21.7 18.3 13 9.6a5.5 5.5 0 0 0-7.2-7.1l3.6 3.6-2.8 2.8L3 5.3A5.5 5.5 0 0 0 10 12.6l8.7 8.7a1 1 0 0 0 1.4 0l1.6-1.6a1 1 0 0 0 0-1.4z"/>)";
// The cells are 3.5 wide at 5.5, 10.25 and 15, a step of 4.75, so the gaps are 1.25 and the grid
// ends at 18.5, which is 2.5 inside the plate on each side.
const std::string_view CONSTRUCTION =
    R"(<rect x="3" y="3" width="18" height="18" rx="2" opacity="0.35"/>)"
    R"(<rect x="5.5" y="5.5" width="3.5" height="3.5" rx="0.6"/><rect x="10.25" y="5.5" width="3.5" height="3.5" rx="0.6"/>)"
    R"(<rect x="15" y="5.5" width="3.5" height="3.5" rx="0.6"/><rect x="5.5" y="10.25" width="3.5" height="3.5" rx="0.6"/>)"
    R"(<rect x="10.25" y="10.25" width="3.5" height="3.5" rx="0.6"/><rect x="15" y="10.25" width="3.5" height="3.5" rx="0.6"/>)"
    R"(<rect x="5.5" y="15" width="3.5" height="3.5" rx="0.6"/><rect x="10.25" y="15" width="3.5" height="3.5" rx="0.6"/>)"
    R"(<rect x="15" y="15" width="3.5" height="3.5" rx="0.6"/>)";
const std::string_view TRASH =
    R"(<path d="M6 19a2 2 0 0 0 2 2h8a2 2 0 0 0 2-2V7H6v12zM19 4h-3.5l-1-1h-5l-1 1H5v2h14V4z"/>)";

const std::string_view INFO_CIRCLE =
    R"(<circle cx="12" cy="12" r="9" fill="none" stroke="currentColor" stroke-width="1.8"/>)"
    R"(<rect x="11" y="10.5" width="2" height="6.5" rx="0.5"/><circle cx="12" cy="7.5" r="1.2"/>)";
const std::string_view BAR_CHART =
    R"(<rect x="4" y="12" width="3.5" height="8" rx="0.5"/><rect x="10.25" y="6" width="3.5" height="14" rx="0.5"/>)"
    R"(<rect x="16.5" y="9" width="3.5" height="11" rx="0.5"/>)";
// The same text as MAPS, so the two share cache entries, but it is a separate literal: an edit to
// one does not reach the other.
const std::string_view MAP_PIN =
    R"(<path d="M12 2a7 7 0 0 0-7 7c0 5.2 7 13 7 13s7-7.8 7-13a7 7 0 0 0-7-7zm0 9.5A2.5 2.5 0 1 1 12 6.5a2.5 2.5 0 0 1 0 5z"/>)";
const std::string_view LIST_BULLETS =
    R"(<circle cx="5" cy="6" r="1.6"/><circle cx="5" cy="12" r="1.6"/><circle cx="5" cy="18" r="1.6"/>)"
    R"(<rect x="9" y="5" width="11" height="2" rx="0.5"/><rect x="9" y="11" width="11" height="2" rx="0.5"/>)"
    R"(<rect x="9" y="17" width="11" height="2" rx="0.5"/>)";
const std::string_view GIFT =
    R"(<rect x="3" y="8" width="18" height="4" rx="0.8"/><rect x="4.5" y="12.5" width="15" height="8.5" rx="0.8"/>)"
    R"(<rect x="11" y="8" width="2" height="13" opacity="0.4"/>)"
    R"(<path d="M12 8C10 4 6.5 4 6.5 6.2S10 8 12 8zm0 0c2-4 5.5-4 5.5-1.8S14 8 12 8z" fill="none" stroke="currentColor" stroke-width="1.5"/>)";
const std::string_view SHOPPING_BAG =
    R"(<path d="M5 8h14l-1 13H6z"/>)"
    R"(<path d="M9 10V6a3 3 0 0 1 6 0v4" fill="none" stroke="currentColor" stroke-width="1.8"/>)";
const std::string_view WRENCH =
    R"(<path d="M20.5 6.5l-3.2 3.2-2.8-.2-.2-2.8 3.2-3.2a5 5 0 0 0-6.3 6.4L3.5 17.6a2 2 0 0 0 2.9 2.9l7.7-7.7a5 5 0 0 0 6.4-6.3z"/>)";
const std::string_view RING_SEGMENTS =
    R"(<path d="M12 3a9 9 0 0 1 9 9h-3a6 6 0 0 0-6-6z"/><path d="M21 12.9a9 9 0 0 1-8.1 8.1v-3a6 6 0 0 0 5.1-5.1z"/>)"
    R"(<path d="M11.1 21A9 9 0 0 1 3 12.9h3a6 6 0 0 0 5.1 5.1z"/><path d="M3 11.1A9 9 0 0 1 11.1 3v3A6 6 0 0 0 6 11.1z"/>)"
    R"(<circle cx="12" cy="12" r="2"/>)";
const std::string_view BLUEPRINT =
    R"(<path d="M4 3h12l4 4v14H4z" opacity="0.35"/><path d="M16 3v4h4z"/>)"
    R"(<path d="M7 17V9h5v4h4v4z" fill="none" stroke="currentColor" stroke-width="1.5"/>)";
const std::string_view SHOP_FRONT =
    R"(<path d="M3 9l2-5h14l2 5c0 1.7-1.3 2.5-2.6 2.5S16 10.7 16 9c0 1.7-1.3 2.5-2 2.5S12 10.7 12 9c0 1.7-1.3 2.5-2 2.5S8 10.7 8 9c0 1.7-1.3 2.5-2.4 2.5S3 10.7 3 9z"/>)"
    R"(<path d="M5 12.5h14V21h-4.5v-5h-5v5H5z"/>)";
// The shackle's arc stops at (15.8, 5.8), well above the body's top edge at y = 11; that gap is
// what makes it look open.
const std::string_view PADLOCK_OPEN =
    R"(<rect x="4" y="11" width="16" height="10" rx="2"/>)"
    R"(<path d="M8 11V7a4 4 0 0 1 7.8-1.2" fill="none" stroke="currentColor" stroke-width="2"/>)";
const std::string_view STAR_SHARP =
    R"(<path d="M12 1.5l2.4 7.7h8.1l-6.5 4.8 2.5 7.8L12 17l-6.5 4.8L8 14 1.5 9.2h8.1z"/>)";
const std::string_view PIN = R"(<path d="M16 3v2l-1 1v5l3 3v2h-5v6l-1 1-1-1v-6H6v-2l3-3V6L8 5V3h8z"/>)";

}  // namespace quillane::icons

namespace quillane {

namespace {

using CacheKey = std::tuple<std::string, std::string, int>;

// Entries live until the process ends: the set of (shape, tint, size) a run uses is small.
std::map<CacheKey, QIcon>& icon_cache() {
    // Built on the first call, so it does not depend on the order in which static objects are set
    // up. Callers get a reference because they insert into it.
    static std::map<CacheKey, QIcon> cache;
    return cache;
}

// A shape asked for both as an icon and as a pixmap is rendered and kept twice, once in each map.
std::map<CacheKey, QPixmap>& pixmap_cache() {
    static std::map<CacheKey, QPixmap> cache;
    return cache;
}

// Builds a whole SVG document around the fragment and paints it into a new pixmap; the cache
// lookup is left to svg_icon and svg_pixmap. The colour goes into the markup unchanged, so it has
// to be a plain colour value such as "#E05050", without quotes or angle brackets. size has to be
// above 0, as a pixmap of size 0 is null and cannot be painted on.
QPixmap render_fragment(std::string_view fragment, std::string_view color, int size) {
    std::string shapes(fragment);
    const std::string_view marker = "currentColor";
    // The search resumes behind the inserted colour: with the marker at index 20 and a 7-character
    // colour, it goes on from 27. This also ends the loop when the colour is itself the word
    // currentColor, which would otherwise be found at the same place forever.
    for (std::size_t at = shapes.find(marker); at != std::string::npos; at = shapes.find(marker, at + color.size())) {
        shapes.replace(at, marker.size(), color);
    }
    // The viewBox maps the 24 by 24 drawing space to size pixels, so at size 48 one unit covers 2
    // pixels. Shapes without a fill of their own inherit the one set here.
    std::string document = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" width=\"";
    document += std::to_string(size) + "\" height=\"" + std::to_string(size) + "\" fill=\"";
    document += std::string(color) + "\">" + shapes + "</svg>";

    // Qt needs its application object before a pixmap is made, so icons cannot be created in
    // static initialisers.
    QPixmap pixmap(size, size);
    // A new pixmap's pixels are undefined; without this, the area around the shapes would not be
    // see-through.
    pixmap.fill(Qt::transparent);
    // Malformed markup raises no error here: the renderer draws nothing, and the transparent
    // result is cached like any other.
    QSvgRenderer renderer(QByteArray(document.data(), static_cast<qsizetype>(document.size())));
    QPainter painter(&pixmap);
    renderer.render(&painter, QRectF(0, 0, size, size));
    return pixmap;
}

std::filesystem::path default_assets() { return std::filesystem::path(theme::assets_dir()); }

QString qpath(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

}  // namespace

// The key compares the colour as text, so "#fff" and "#ffffff" make two entries for the same
// picture.
QIcon svg_icon(std::string_view fragment, std::string_view color, int size) {
    // The key owns copies of both strings, because the entry outlives the views the caller passed.
    CacheKey key{std::string(fragment), std::string(color), size};
    auto& cache = icon_cache();
    if (auto found = cache.find(key); found != cache.end()) return found->second;
    // The icon holds this single pixmap. Qt shrinks it for smaller requests but does not enlarge
    // it, so ask for the largest size that will be shown.
    QIcon icon(render_fragment(fragment, color, size));
    // The key is moved away and must not be used below. The icon is copied, which is cheap as Qt
    // shares the image data.
    cache.emplace(std::move(key), icon);
    return icon;
}

// Works like svg_icon on the other map. Pixmaps are shared until written to, so a caller may paint
// on the returned one without changing the cached one.
QPixmap svg_pixmap(std::string_view fragment, std::string_view color, int size) {
    CacheKey key{std::string(fragment), std::string(color), size};
    auto& cache = pixmap_cache();
    if (auto found = cache.find(key); found != cache.end()) return found->second;
    QPixmap pixmap = render_fragment(fragment, color, size);
    cache.emplace(std::move(key), pixmap);
    return pixmap;
}

QIcon quillane_logo_icon(const std::filesystem::path& assets) {
#ifdef Q_OS_WIN
    // The .ico holds sizes drawn for the taskbar, the window switcher and the task manager.
    if (std::filesystem::exists(assets / "logo.ico")) {
        QIcon icon(qpath(assets / "logo.ico"));
        // A null icon falls through to the PNG below.
        if (!icon.isNull()) return icon;
    }
#endif
    QPixmap png(qpath(assets / "logo.png"));
    if (png.isNull()) return {};
    QIcon icon;
    // Each size is scaled from the original image, not from the previous size, so losses do not
    // add up. The aspect ratio is kept: a 200 by 100 image becomes 16 by 8 in the first step.
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        icon.addPixmap(png.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    return icon;
}

// Reads and scales the file on each call, so a caller that repaints often should keep the result.
QPixmap quillane_logo_pixmap(const std::filesystem::path& assets, int size) {
    QPixmap png(qpath(assets / "logo.png"));
    if (png.isNull()) return png;
    return png.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QIcon quillane_logo_icon() { return quillane_logo_icon(default_assets()); }

QPixmap quillane_logo_pixmap(int size) { return quillane_logo_pixmap(default_assets(), size); }

}  // namespace quillane
