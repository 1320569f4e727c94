/*
 * Holds the wiki's category tables and builds web links from them. Category titles are the keys
 * throughout: a navigation path is resolved to a category title and perhaps an entity, the title
 * gives a URL prefix, and the encoded entity is appended. Short links then swap the longest
 * matching prefix for its route code, while edit and create links put the base URL in front and a
 * query behind. The tables are constant, and a title without a URL yields no link.
 */
#include "data/wiki_categories.h"

#include <algorithm>
#include <map>

namespace quillane::wiki {

// Compares titles exactly, case included; a category without sub-categories has none to match.
bool WikiCategory::has_sub_category(std::string_view sub_title) const {
    if (!sub_categories) return false;
    return std::any_of(sub_categories->begin(), sub_categories->end(),
                       [&](const WikiSubCategory& sub) { return sub.title == sub_title; });
}

// A title here must match its key in category_urls letter for letter, or its links vanish without
// an error. The groups Attachments, Tools, Consumables and Furnishings have no page of their own
// there, so a link needs one of their sub-categories.
const std::vector<WikiCategory> ITEMS_CATEGORIES = {
    {"WPN", "Weapons", "Combat weapons including melee, ranged, BLP and laser weapons", std::nullopt},
    {"ARM", "Armor Sets", "Protective armor sets with piece stats and set bonuses", std::nullopt},
    {"CLO", "Clothing", "Wearable items including cosmetics and buff equipment", std::nullopt},
    {"ATT", "Attachments",
     "Weapon enhancements + fishing rig attachments: amplifiers, scopes, sights, absorbers, reels, blanks, lines, lures",
     std::vector<WikiSubCategory>{
         {"AMP", "Weapon Amplifiers", "Damage amplifiers for weapons"},
         {"SCO", "Sights/Scopes", "Vision attachments for weapons"},
         {"ABS", "Absorbers", "Deterioration absorbers"},
         {"FAM", "Finder Amplifiers", "Amplifiers for finders"},
         {"PLT", "Armor Platings", "Protective armor platings"},
         {"ENH", "Enhancers", "Slot enhancers for items"},
         {"MFI", "Mindforce Implants", "Mindforce chip implants"},
         {"RL", "Fishing Reels", "Reels with strength and speed stats"},
         {"BLK", "Fishing Blanks", "Blanks with strength and flexibility stats"},
         {"LIN", "Fishing Lines", "Lines with strength, flexibility, and length"},
         {"LUR", "Fishing Lures", "Lures with depth, quality, and lure type"},
     }},
    {"MED", "Medical Tools", "Healing equipment including FAPs and healing chips",
     std::vector<WikiSubCategory>{
         {"MDT", "Medical Tools", "FAP and healing tools"},
         {"MDC", "Medical Chips", "Mindforce medical chips"},
     }},
    {"TLS", "Tools", "Mining, crafting, and fishing rods",
     std::vector<WikiSubCategory>{
         {"REF", "Refiners", "Material refining tools"},
         {"SCN", "Scanners", "Creature and resource scanners"},
         {"FND", "Finders", "Resource and treasure finders"},
         {"EXC", "Excavators", "Mining and extraction tools"},
         {"TPC", "Teleportation Chips", "Teleportation mindforce chips"},
         {"EFC", "Effect Chips", "Mindforce effect chips"},
         {"MSC", "Misc. Tools", "Other miscellaneous tools"},
         {"ROD", "Fishing Rods",
          "Fishing rods by profession (Casting, Angling, Fly Fishing, Deep Ocean Fishing, Baitfishing)"},
     }},
    {"MAT", "Materials", "Crafting resources: ores, enmatter, animal materials", std::nullopt},
    {"BP", "Blueprints", "Crafting recipes with material requirements and QR info", std::nullopt},
    {"CON", "Consumables", "Single-use items: pills, nutrio bars, stimulants",
     std::vector<WikiSubCategory>{
         {"STM", "Stimulants", "Buff and enhancement stimulants"},
         {"CCC", "Creature Control Capsules", "Pet capture capsules"},
     }},
    {"VHC", "Vehicles", "Transportation: ground, air, and water vehicles", std::nullopt},
    {"PET", "Pets", "Companion creatures with skills and buff effects", std::nullopt},
    {"FRN", "Furnishings", "Estate decorations: furniture, decorations, and signs",
     std::vector<WikiSubCategory>{
         {"FUR", "Furniture", "Functional furniture pieces"},
         {"DEC", "Decorations", "Decorative items"},
         {"STC", "Storage Containers", "Item storage solutions"},
         {"SGN", "Signs", "Displayable signs"},
     }},
    {"STR", "Strongboxes", "Strongboxes acquirable from the EU shop and events", std::nullopt},
};

// None of these has sub-categories, so a second path element under one of them is taken as an
// entity.
const std::vector<WikiCategory> INFO_CATEGORIES = {
    {"GDE", "Guides", "Step-by-step guides and tutorials for Entropia Universe", std::nullopt},
    {"MOB", "Mobs", "Creature database with maturities, spawns, loots, and codex calculator", std::nullopt},
    {"FSH", "Fishes", "Fish species with biome, depth, time of day, and preferred lures", std::nullopt},
    {"MSN", "Missions", "Mission and mission chain reference data with steps and rewards", std::nullopt},
    {"PRO", "Professions", "Character profession skill trees and level requirements", std::nullopt},
    {"SKL", "Skills", "Individual character skills with profession contributions", std::nullopt},
    {"VND", "Vendors", "NPC trade terminal vendors with locations and offers", std::nullopt},
    {"LOC", "Locations", "Teleporters, areas, estates, outposts, and other locations", std::nullopt},
    {"ENUM", "Enumerations", "Built-in and custom name/value datasets as reference tables", std::nullopt},
};

namespace {

// Built on first use, and std::less<> lets a string_view be looked up without making a string. The
// key is the title alone, so two pages cannot share one.
const std::map<std::string, std::string, std::less<>>& category_urls() {
    static const std::map<std::string, std::string, std::less<>> urls = {
        {"Weapons", "/items/weapons"},
        {"Armor Sets", "/items/armorsets"},
        {"Clothing", "/items/clothing"},
        {"Weapon Amplifiers", "/items/attachments/weaponamplifiers"},
        {"Sights/Scopes", "/items/attachments/weaponvisionattachments"},
        {"Absorbers", "/items/attachments/absorbers"},
        {"Finder Amplifiers", "/items/attachments/finderamplifiers"},
        {"Armor Platings", "/items/attachments/armorplatings"},
        {"Enhancers", "/items/attachments/enhancers"},
        {"Mindforce Implants", "/items/attachments/mindforceimplants"},
        {"Fishing Reels", "/items/attachments/fishingreels"},
        {"Fishing Blanks", "/items/attachments/fishingblanks"},
        {"Fishing Lines", "/items/attachments/fishinglines"},
        {"Fishing Lures", "/items/attachments/fishinglures"},
        // The group and its first sub-category share the title and the page.
        {"Medical Tools", "/items/medicaltools/tools"},
        {"Medical Chips", "/items/medicaltools/chips"},
        {"Refiners", "/items/tools/refiners"},
        {"Scanners", "/items/tools/scanners"},
        {"Finders", "/items/tools/finders"},
        {"Excavators", "/items/tools/excavators"},
        {"Teleportation Chips", "/items/tools/teleportationchips"},
        {"Effect Chips", "/items/tools/effectchips"},
        {"Misc. Tools", "/items/tools/misctools"},
        {"Fishing Rods", "/items/tools/fishingrods"},
        {"Materials", "/items/materials"},
        {"Blueprints", "/items/blueprints"},
        {"Stimulants", "/items/consumables/stimulants"},
        {"Creature Control Capsules", "/items/consumables/capsules"},
        {"Vehicles", "/items/vehicles"},
        {"Pets", "/items/pets"},
        {"Furniture", "/items/furnishings/furniture"},
        {"Decorations", "/items/furnishings/decorations"},
        {"Storage Containers", "/items/furnishings/storagecontainers"},
        {"Signs", "/items/furnishings/signs"},
        {"Strongboxes", "/items/strongboxes"},
        {"Guides", "/information/guides"},
        {"Mobs", "/information/mobs"},
        {"Fishes", "/information/fishes"},
        {"Missions", "/information/missions"},
        {"Professions", "/information/professions"},
        {"Skills", "/information/skills"},
        {"Vendors", "/information/vendors"},
        {"Locations", "/information/locations"},
        {"Enumerations", "/information/enumerations"},
    };
    return urls;
}

// The characters JavaScript's encodeURIComponent leaves as they are. Plain ranges keep the answer
// independent of the locale, and bytes of 0x80 and above are refused, so UTF-8 text is escaped
// byte by byte.
bool categories_unreserved(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case '-':
        case '_':
        case '.':
        case '~':
        case '!':
        case '*':
        case '\'':
        case '(':
        case ')': return true;
        default: return false;
    }
}

}  // namespace

// Searches top-level titles only: "Tools" is found, its sub-category "Refiners" gives null. The
// pointer refers into a constant table and is not the caller's to free.
const WikiCategory* find_category(std::string_view title) {
    for (const auto* table : {&ITEMS_CATEGORIES, &INFO_CATEGORIES}) {
        for (const WikiCategory& category : *table)
            if (category.title == title) return &category;
    }
    return nullptr;
}

// A sub-category title such as "Refiners" gives an empty view, as does an unknown one. The views
// refer to literals and stay valid.
std::string_view section_for_category(std::string_view title) {
    for (const WikiCategory& category : ITEMS_CATEGORIES)
        if (category.title == title) return "Items";
    for (const WikiCategory& category : INFO_CATEGORIES)
        if (category.title == title) return "Information";
    return {};
}

std::optional<std::string> category_url_prefix(std::string_view title) {
    const auto found = category_urls().find(title);
    if (found == category_urls().end()) return std::nullopt;
    return found->second;
}

// Order matters because get_short_url takes the first prefix that fits as plain text, without
// looking for a slash after it. Were "/items/armors" tried before "/items/armorsets", an armor set
// link would come out as "irets" instead of "ia".
const std::vector<std::pair<std::string, std::string>>& short_route_by_prefix() {
    static const std::vector<std::pair<std::string, std::string>> routes = [] {
        std::vector<std::pair<std::string, std::string>> table = {
            {"/items/weapons", "iw"},
            {"/items/armorsets", "ia"},
            {"/items/armors", "ir"},
            {"/items/attachments", "ij"},
            {"/items/blueprints", "ib"},
            {"/items/consumables", "ic"},
            {"/items/furnishings", "if"},
            {"/items/clothing", "il"},
            {"/items/materials", "im"},
            {"/items/medicaltools", "it"},
            {"/items/tools", "io"},
            {"/items/pets", "ip"},
            {"/items/vehicles", "iv"},
            {"/items/strongboxes", "ix"},
            {"/items", "i"},
            {"/information/guides", "ng"},
            {"/information/mobs", "nm"},
            {"/information/fishes", "nf"},
            {"/information/missions", "ni"},
            {"/information/professions", "np"},
            {"/information/skills", "ns"},
            {"/information/vendors", "nv"},
            {"/information/locations", "nl"},
            {"/information/enumerations", "ne"},
            {"/information", "n"},
        };
        // A longer prefix is tried before a shorter one it begins with.
        std::stable_sort(table.begin(), table.end(),
                         [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
        return table;
    }();
    return routes;
}

// Writes a space as "~" and escapes everything else that is not unreserved. A real tilde is first
// turned into "%7E", whose percent sign is escaped in turn, so it cannot be mistaken for a space:
// "A~B C/D" becomes "A%257EB~C%2FD".
std::string encode_uri_safe(std::string_view text) {
    if (text.empty()) return {};
    std::string tilded;
    tilded.reserve(text.size());
    for (const char c : text) {
        if (c == '~') {
            tilded += "%7E";
        } else {
            tilded += c;
        }
    }
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string encoded;
    // Three characters per byte is the most the escaping can need.
    encoded.reserve(tilded.size() * 3);
    for (const char ch : tilded) {
        // A plain char may be negative, and shifting it would then index outside HEX.
        const auto c = static_cast<unsigned char>(ch);
        if (categories_unreserved(c)) {
            encoded += ch;
        } else {
            encoded += '%';
            encoded += HEX[c >> 4];
            encoded += HEX[c & 0x0F];
        }
    }
    std::string spaced;
    spaced.reserve(encoded.size());
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        // Only a real space can match, since a "%20" in the input has become "%2520" by now. Near
        // the end compare looks at the characters left and does not run past them.
        if (encoded.compare(i, 3, "%20") == 0) {
            spaced += '~';
            // With the loop's own step this skips all three characters of the escape.
            i += 2;
        } else {
            spaced += encoded[i];
        }
    }
    return spaced;
}

// Reduces a path to the title that has the URL and an optional entity. A group above a
// sub-category is dropped, because the sub-category's prefix already contains it.
std::optional<WikiPathTarget> resolve_wiki_path(const std::vector<std::string>& path) {
    switch (path.size()) {
        case 0: return std::nullopt;
        case 1: return WikiPathTarget{path[0], std::nullopt};
        case 2: {
            const WikiCategory* group = find_category(path[0]);
            // Two elements are ambiguous: {"Tools", "Finders"} names a sub-category and gives no
            // entity, while {"Weapons", "X"} names the entity X in Weapons.
            if (group != nullptr && group->has_sub_category(path[1])) return WikiPathTarget{path[1], std::nullopt};
            return WikiPathTarget{path[0], path[1]};
        }
        case 3: return WikiPathTarget{path[1], path[2]};
        // Deeper paths keep only their last element, taken as a category title; if it is not one,
        // get_short_url finds no prefix and returns none.
        default: return WikiPathTarget{path.back(), std::nullopt};
    }
}

// The path {"Tools", "Finders", "Big One"} gives "/items/tools/finders/Big~One"; the prefix
// "/items/tools" has the code "io", so the link is the origin plus "/io/finders/Big~One". An empty
// path gives none, and so does {"Tools"} alone, which has no URL.
std::optional<std::string> get_short_url(const std::vector<std::string>& path, std::string_view origin) {
    const auto target = resolve_wiki_path(path);
    if (!target) return std::nullopt;
    auto canonical = category_url_prefix(target->category);
    if (!canonical) return std::nullopt;
    // A slash inside the entity's name is escaped, so the name stays one path segment.
    if (target->entity) *canonical += "/" + encode_uri_safe(*target->entity);
    for (const auto& [prefix, code] : short_route_by_prefix()) {
        if (canonical->compare(0, prefix.size(), prefix) != 0) continue;
        std::string link(origin);
        link += '/';
        link += code;
        link += canonical->substr(prefix.size());
        return link;
    }
    // Not reached with the present tables, as each URL begins with "/items" or "/information" and
    // both have a code.
    return std::nullopt;
}

// The category must be a title that has a URL, so a group such as "Tools" gives none. The base URL
// is expected without a slash at its end, since the prefix brings its own.
std::optional<std::string> edit_url(std::string_view base_url, std::string_view category, std::string_view entity,
                                    std::string_view page_type_id) {
    if (base_url.empty()) return std::nullopt;
    const auto prefix = category_url_prefix(category);
    if (!prefix) return std::nullopt;
    std::string link(base_url);
    link += *prefix;
    link += '/';
    link += encode_uri_safe(entity);
    link += "?mode=edit";
    // Joined with "&" because the query has already been opened by the mode.
    if (page_type_id == "missionchains") link += "&view=chains";
    return link;
}

// Takes the title of the leaf, as groups such as "Furnishings" have no URL to create under; an
// empty base URL gives none as well.
std::optional<std::string> create_url(std::string_view base_url, std::string_view leaf_title) {
    if (base_url.empty()) return std::nullopt;
    const auto prefix = category_url_prefix(leaf_title);
    if (!prefix) return std::nullopt;
    return std::string(base_url) + *prefix + "?mode=create";
}

}  // namespace quillane::wiki
