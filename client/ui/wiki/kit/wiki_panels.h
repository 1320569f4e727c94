#pragma once
// The panels most item views of the wiki end with: where an item comes from (Acquisition), what
// it is used for (Usage), what it sold for in the game (Market Prices), the exchange link of
// their empty states and the tier selector of tierable prices. Each builder returns a new widget
// for a reply as the service sent it; every service text is shown as plain text. GUI thread only.
#include <functional>
#include <optional>
#include <string>

#include <QDateTime>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include "core/json.h"

namespace quillane {

// Called with an entity reference {"Name", "Type"} when the user follows a row of a panel.
using EntityNavigate = std::function<void(const Json& ref)>;

inline constexpr const char* NO_ACQUISITION_TEXT = "No acquisition data available for this item.";
inline constexpr const char* NO_USAGE_TEXT = "No usage data available for this item.";
inline constexpr const char* NO_MARKET_PRICES_TEXT = "No market price data available";
inline constexpr const char* LOW_CONFIDENCE_TEXT = "Low confidence \u2014 few submissions";
inline constexpr const char* LOW_CONFIDENCE_COLOR = "#e8a838";
inline constexpr int MARKET_TIERS = 10;

// Groups of an acquisition reply (vendors, loot, mission rewards, shops, crafting, blueprint
// discovery), each a heading over a table; without entries the empty state, with a link to
// create a sell order when the item has an exchange address.
QWidget* build_acquisition_content(const Json& data, const std::optional<std::string>& exchange_link = {},
                                   EntityNavigate on_navigate = {});
// Groups of a usage reply (blueprints, refining recipes, missions, vendor currency); the empty
// state links to a buy order.
QWidget* build_usage_content(const Json& data, const std::optional<std::string>& exchange_link = {},
                             EntityNavigate on_navigate = {});
// The markup and sales of a snapshot over five periods, its age against now and a warning when
// few submissions back it; a null or empty snapshot says there is no data.
QWidget* build_market_prices_content(const Json& snapshot, const QDateTime& now = QDateTime::currentDateTimeUtc());

// "Updated " and the age of an ISO 8601 time that carries a zone ("Z" or an offset), against
// now: "just now", "Nm ago", "Nh ago" or "Nd ago", cut toward zero. None for an empty time, one
// that does not parse, or one without a zone (its instant is unknown).
std::optional<QString> market_age_text(const std::string& recorded_at, const QDateTime& now);

// A flat link that opens the address in the system browser (open_in_browser).
QPushButton* exchange_link_label(const QString& text, const std::string& address, QWidget* parent = nullptr);

// Eleven buttons "0" to "10"; the selected one in the accent colour. on_pick gets the tier.
QWidget* build_market_tier_selector(int selected, std::function<void(int tier)> on_pick);

}  // namespace quillane
