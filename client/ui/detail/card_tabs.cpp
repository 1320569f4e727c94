/*
 * Decides which tabs a card shows for an entity Type, what a tab says while it waits, and where
 * the full record is looked up. get_tab_defs comes first: its order is the order of the strip, and
 * tab_ids reduces it to the keys by which pages are found. record_source names the list to fetch,
 * and find_record then picks the entity out of that list by name. Nothing is kept between calls
 * apart from constant tables.
 */
#include "ui/detail/card_tabs.h"

#include <map>

#include "data/wiki_columns.h"
#include "data/wiki_values.h"
#include "gui_base/entity_types.h"
#include "gui_base/icons.h"
#include "ui/detail/card_style.h"

namespace quillane::card {

// std::less<> lets contains take a string_view without building a string. In get_tab_defs this set
// counts only for a Type that is in ITEM_TYPES too.
const std::set<std::string, std::less<>> TIERABLE_TYPES = {"Armor",    "Finder",    "Weapon",
                                                           "ArmorSet", "Excavator", "MedicalTool"};

namespace {

TabDef details() { return {quillane::icons::INFO_CIRCLE, "Details", TAB_DETAILS}; }
TabDef description() { return {quillane::icons::NOTES, "Description", TAB_DESCRIPTION}; }
TabDef acquisition() { return {quillane::icons::SHOPPING_BAG, "Acquisition", TAB_ACQUISITION}; }
TabDef usage() { return {quillane::icons::WRENCH, "Usage", TAB_USAGE}; }

bool ends_with(std::string_view text, std::string_view tail) {
    // The size check comes first because the subtraction would wrap for a shorter text. For "Sword
    // (L)", 9 - 3 = 6, and the text from position 6 is "(L)".
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

// The first matching branch wins. With Weapon in ITEM_TYPES, "Sword" gets Details, Tier
// Calculator, Market Prices, Acquisition, Usage, Description and Calculator, while "Sword (L)"
// gets the same without the second. A Type that matches nothing still has Details and Description.
std::vector<TabDef> get_tab_defs(std::string_view type, std::string_view item_name) {
    using namespace quillane::icons;
    if (type == "Mob") {
        return {details(),
                {LIST_BULLETS, "Maturities", TAB_MATURITIES},
                {GIFT, "Loots", TAB_LOOTS},
                {MAP_PIN, "Locations", TAB_LOCATIONS},
                {GLOBE, "Globals", TAB_GLOBALS},
                description()};
    }
    if (type == "Mission" || type == "MissionChain")
        return {details(), {LIST_BULLETS, "Steps", TAB_STEPS}, {STAR, "Rewards", TAB_REWARDS}, description()};
    if (type == "Vendor") return {details(), {SHOP_FRONT, "Offers", TAB_OFFERS}, description()};
    if (type == "Location" || type == "Area")
        return {details(), {card::icons::FOLDED_MAP, "Map", TAB_MAP}, description()};
    if (type == "Pet") return {details(), {STAR_SHARP, "Effects", TAB_EFFECTS}, acquisition(), usage(), description()};
    if (ITEM_TYPES.contains(type)) {
        std::vector<TabDef> tabs = {details()};
        if (TIERABLE_TYPES.contains(type) && !ends_with(item_name, "(L)"))
            tabs.push_back({RING_SEGMENTS, "Tier Calculator", TAB_TIERS});
        if (type == "Blueprint") tabs.push_back({BLUEPRINT, "Construction Cost", TAB_CONSTRUCTION});
        if (type == "Strongbox") tabs.push_back({GIFT, "Possible Loots", TAB_LOOTS});
        if (type == "FishingLure") tabs.push_back({GIFT, "Catchable Fish", TAB_CATCHABLE});
        tabs.push_back({BAR_CHART, "Market Prices", TAB_MARKET_PRICES});
        tabs.push_back(acquisition());
        tabs.push_back(usage());
        tabs.push_back(description());
        if (type == "Weapon") tabs.push_back({card::icons::SIGMA, "Calculator", TAB_CALCULATOR});
        return tabs;
    }
    if (type == "Skill") return {details(), {PADLOCK_OPEN, "Unlocked By", TAB_UNLOCKS}, description()};
    if (type == "Profession") return {details(), {PADLOCK_OPEN, "Skill Unlocks", TAB_UNLOCKS}, description()};
    if (type == "Fish")
        return {details(), {MAP_PIN, "Where to fish", TAB_WHERE_TO_FISH}, acquisition(), usage(), description()};
    return {details(), description()};
}

std::vector<std::string> tab_ids(const std::vector<TabDef>& defs) {
    std::vector<std::string> ids;
    ids.reserve(defs.size());
    for (const TabDef& def : defs) ids.push_back(def.id);
    return ids;
}

const char* tab_placeholder(std::string_view tab_id) {
    static const std::map<std::string, const char*, std::less<>> texts = {
        {TAB_ACQUISITION, "Loading item data..."},
        {TAB_USAGE, "Loading usage data..."},
        {TAB_DESCRIPTION, "No description"},
        {TAB_MAP, "Loading map..."},
        {TAB_TIERS, "Loading tier data..."},
        {TAB_CONSTRUCTION, "Loading materials..."},
        {TAB_UNLOCKS, "Loading unlock data..."},
        {TAB_EFFECTS, "Loading effects..."},
        {TAB_MARKET_PRICES, "Loading market prices..."},
    };
    // Ids without an entry, such as the loots tab, get the general text. The returned pointers are
    // to literals, so they stay valid.
    const auto found = texts.find(tab_id);
    return found != texts.end() ? found->second : "Loading...";
}

std::optional<RecordSource> record_source(std::string_view type) {
    // Armor pieces and mission chains have lists of their own; their categories' lists (armor
    // sets, missions) never hold them.
    if (type == "Armor") return RecordSource{"get_armors", "armors"};
    if (type == "MissionChain") return RecordSource{"get_mission_chains", "missionchains"};
    const auto path = WIKI_PATHS.find(type);
    // The emptiness check must come before back(), which is undefined on an empty path. The path's
    // last element is the category whose list is used.
    if (path == WIKI_PATHS.end() || path->second.empty()) return std::nullopt;
    const wiki::LeafData* leaf = wiki::find_leaf(path->second.back());
    if (leaf == nullptr) return std::nullopt;
    return RecordSource{leaf->getter, leaf->page_type_id};
}

const Json* find_record(const Json& list, std::string_view name) {
    // The result points into the list, so it is valid only while that list lives unchanged. Of
    // duplicate names the first wins.
    if (!list.is_array()) return nullptr;
    for (const Json& entry : list)
        if (wiki::get_item_name(entry) == name) return &entry;
    return nullptr;
}

}  // namespace quillane::card
