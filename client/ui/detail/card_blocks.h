#pragma once
// The blocks every tab of the detail card is drawn with: number and time formats, stat and
// acquisition rows, section labels, empty-state messages, recipe cards, sub-navigation pills,
// exchange links, and the waypoint and map buttons. They keep no state beyond their widgets and
// run on the GUI thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QString>

#include "core/json.h"
#include "ui/detail/card_builders.h"
#include "ui/detail/card_style.h"

class QLabel;
class QLayout;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace quillane::card {

// ---- formats ----

// The number with exactly `decimals` decimals, the exact binary value rounded with halves to the
// even digit (0.125 gives 0.12); "-" for an absent or non-numeric value.
std::string fv(const Json& value, int decimals);
std::string fv(std::optional<double> value, int decimals);
inline std::string fv(double value, int decimals) { return fv(std::optional<double>(value), decimals); }
// A PED amount of the globals: "0" when absent, "1.2K" from 1000 up, else two decimals.
std::string overlay_format_ped(const Json& value);
// How long ago an ISO 8601 time with "Z" or an offset was: "now" below a minute (future times
// too), then "Nm", "Nh", "Nd"; "" for an empty or unreadable text or one without a zone.
std::string overlay_time_ago(std::string_view iso_time);
std::string overlay_time_ago(std::string_view iso_time, std::int64_t now_unix_seconds);
// A number in data form: integers as digits, reals in their shortest form with at least one
// decimal (12.0); texts unchanged; "" for anything else.
std::string data_number_text(const Json& value);

// ---- labels, rows and containers ----

QLabel* section_label(const QString& text);

// A press of any mouse button on a widget opens the reference through the callback: the middle
// button hands over a copy marked "_force_new", the others a plain copy.
using PressHandler = std::function<void(Qt::MouseButton)>;
PressHandler entity_click_handler(EntityRef ref, EntityClick on_click);
// Makes the widget call the handler on every mouse press (pointing-hand cursor included).
void attach_press_handler(QWidget* widget, PressHandler handler);

struct StatRowOptions {
    const char* label_color = TEXT_DIM;
    bool highlight = false;
    EntityRef entity;  // with on_click: the label is a link to it
    EntityClick on_click;
};
QWidget* stat_row(const QString& label, const QString& value, const StatRowOptions& options = {});

// A name (a link with an entity and a callback), an optional info text and a stretch.
QWidget* acq_row(const QString& name, const QString& info, const EntityRef& entity = {}, EntityClick on_click = {},
                 const char* info_color = nullptr);

// The text of an empty or loading tab, centred at the top of its page.
QWidget* make_centered_label(const QString& text);
// The vertical container list-like tabs start from.
std::pair<QWidget*, QVBoxLayout*> details_container();
// Takes every item out of the layout; widgets are deleted later by the event loop.
void clear_layout(QLayout* layout);

// A flat link button that opens the address in the system browser; only http and https
// addresses open.
QPushButton* make_exchange_link(const QString& text, const QString& url);

// ---- navigation ----

QPushButton* sub_nav_pill(const QString& label, QScrollArea* scroll, QWidget* target);
QWidget* sub_nav_bar(const std::vector<std::pair<QString, QWidget*>>& entries, QScrollArea* scroll);

// One refining recipe: its output line and its ingredients, names linked as asked (never the
// entity shown, current_name).
QWidget* recipe_card(const Json& recipe, EntityClick on_click, bool link_product = false, bool link_ingredients = true,
                     const std::string& current_name = {});

// ---- waypoints and the map ----

// The planet name waypoints use: Planet.Properties.TechnicalName, else Planet.Name, else "".
std::string wp_planet(const Json& record);
// A small copy button holding "/wp [...]" for the coordinates ({Longitude, Latitude, Altitude}).
QPushButton* overlay_waypoint_btn(const std::string& planet, const Json& coordinates, const Json& name);
// A small "Open on map" button; a click without planet or location id does nothing. Without an
// opener it shows the location on the main window's maps page.
QPushButton* overlay_map_btn(const std::string& planet, std::optional<std::int64_t> location_id, MapOpener open_map);

// How long the waypoint button shows its check mark.
inline constexpr int COPIED_MS = 1500;

}  // namespace quillane::card
