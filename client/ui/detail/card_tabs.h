#pragma once
// The detail card's tab model: the tab ids, which tabs an entity Type gets, each tab's text until
// its content is built, and where the card finds an entity's full record. Plain data and pure
// functions.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quillane::card {

inline constexpr const char* TAB_DETAILS = "details";
inline constexpr const char* TAB_ACQUISITION = "acquisition";
inline constexpr const char* TAB_USAGE = "usage";
inline constexpr const char* TAB_DESCRIPTION = "description";
inline constexpr const char* TAB_MATURITIES = "maturities";
inline constexpr const char* TAB_LOOTS = "loots";
inline constexpr const char* TAB_LOCATIONS = "locations";
inline constexpr const char* TAB_WHERE_TO_FISH = "where_to_fish";
inline constexpr const char* TAB_CATCHABLE = "catchable_fish";
inline constexpr const char* TAB_GLOBALS = "globals";
inline constexpr const char* TAB_STEPS = "steps";
inline constexpr const char* TAB_REWARDS = "rewards";
inline constexpr const char* TAB_OFFERS = "offers";
inline constexpr const char* TAB_MAP = "map";
inline constexpr const char* TAB_UNLOCKS = "unlocks";
inline constexpr const char* TAB_EFFECTS = "effects";
inline constexpr const char* TAB_MARKET_PRICES = "market_prices";
inline constexpr const char* TAB_CALCULATOR = "calculator";
inline constexpr const char* TAB_TIERS = "tiers";
inline constexpr const char* TAB_CONSTRUCTION = "construction";

// One tab of the strip: its icon (a fragment for svg_icon), its name (the tooltip) and its id.
struct TabDef {
    std::string_view icon;
    std::string tooltip;
    std::string id;
    bool operator==(const TabDef&) const = default;
};

// The entity Types that have tiers.
extern const std::set<std::string, std::less<>> TIERABLE_TYPES;

// The tabs of an entity Type, Details first; item_name is the display name, whose "(L)" ending
// (limited items) drops the Tier Calculator.
std::vector<TabDef> get_tab_defs(std::string_view entity_type, std::string_view item_name = "");
std::vector<std::string> tab_ids(const std::vector<TabDef>& defs);

// The text a tab shows until its content is built.
const char* tab_placeholder(std::string_view tab_id);

// Where an entity's full record is listed: the data client's list getter ("get_weapons") and the
// page type its Details are built for ("weapons").
struct RecordSource {
    std::string getter;
    std::string page_type;
    bool operator==(const RecordSource&) const = default;
};
// None for a Type without a category (a Shop, say): its record is never fetched.
std::optional<RecordSource> record_source(std::string_view entity_type);

}  // namespace quillane::card
