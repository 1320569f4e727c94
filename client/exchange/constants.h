#pragma once
// The constants of the player market that the exchange views, its store and the inventory share.
// The item type sets and the plate set size belong to the item rules (core/inventory_utils.h) and
// the planets to the trade request's event (core/events.h); this header offers them too.
#include <array>
#include <string_view>
#include <utility>

#include "core/events.h"
#include "core/inventory_utils.h"

namespace quillane {

// An order not bumped for this many days is stale; from the next ones on expired, then terminated.
inline constexpr int STALE_DAYS = 3;
inline constexpr int EXPIRED_DAYS = 7;
inline constexpr int TERMINATED_DAYS = 30;

// The undercut step is 2 % of the markup base, and never below 0.01.
inline constexpr double UNDERCUT_PERCENT = 0.02;
inline constexpr double MIN_UNDERCUT = 0.01;
// The share of the quantity the order dialog proposes as the smallest partial trade.
inline constexpr double DEFAULT_PARTIAL_RATIO = 0.2;

// Polling intervals of the user's own data while an exchange view is open.
inline constexpr int POLL_ORDERS_MS = 60000;
inline constexpr int POLL_INVENTORY_MS = 120000;
inline constexpr int POLL_TRADE_REQUESTS_MS = 60000;

// The colour of each order state.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 5> STATUS_COLORS{{
    {"active", "#4ade80"},
    {"stale", "#fbbf24"},
    {"expired", "#ef4444"},
    {"terminated", "#666666"},
    {"closed", "#666666"},
}};

// The top categories in display order; ALL_CATEGORIES adds "Other".
inline constexpr std::array<std::string_view, 13> CATEGORY_ORDER{
    "Weapons",     "Armor",    "Tools", "Enhancers",      "Clothes",     "Blueprints", "Materials",
    "Consumables", "Vehicles", "Pets",  "Skill Implants", "Furnishings", "Strongboxes"};
inline constexpr std::array<std::string_view, 14> ALL_CATEGORIES{
    "Weapons",     "Armor",    "Tools", "Enhancers",      "Clothes",     "Blueprints",  "Materials",
    "Consumables", "Vehicles", "Pets",  "Skill Implants", "Furnishings", "Strongboxes", "Other"};

}  // namespace quillane
