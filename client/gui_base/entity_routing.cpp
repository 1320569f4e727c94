/*
 * Turns an entity reference into a route value and builds the web addresses such routes need,
 * without opening anything. Types with their own destination are tested first, and the rest fall
 * through to WIKI_PATHS. The profile and society addresses share one helper that percent-encodes
 * the identifier, while route_entity passes user and society names on unencoded.
 */
#include "gui_base/entity_routing.h"

#include "gui_base/entity_types.h"
#include "maps/planet_map.h"

namespace quillane {

namespace {

bool is_ascii_alnum(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string site_address(std::string_view base_url, std::string_view section, std::string_view identifier) {
    // Browsers resolve "." and ".." segments (also written "%2E"), so those names have no page.
    if (identifier.empty() || identifier == "." || identifier == "..") return {};
    while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
    // The section brings its own slash at both ends, so a base with one or several trailing
    // slashes still gives a single slash at the join.
    std::string address(base_url);
    address += section;
    address += percent_encode_identifier(identifier);
    return address;
}

}  // namespace

EntityRoute route_entity(const EntityRef& entity) {
    const std::string type = entity_text(entity, "Type");
    const std::string name = entity_text(entity, "Name");
    if (name.empty()) return {};
    if (type == "User") return {EntityRoute::Kind::Profile, name, {}};
    if (type == "Society") return {EntityRoute::Kind::Society, name, {}};
    if (type == "Map") return {EntityRoute::Kind::Map, planet_slug(name), {}};
    // Must stand before the WIKI_PATHS lookup: that table has this type too, and would append the
    // maturity's own name instead of the mob's.
    if (type == "MobMaturity") {
        const bool has_mob = entity.is_object() && entity.contains("MobName");
        return {EntityRoute::Kind::Wiki, {}, {"Mobs", has_mob ? entity_text(entity, "MobName") : name}};
    }
    const auto entry = WIKI_PATHS.find(type);
    if (entry == WIKI_PATHS.end()) return {};
    // The path is a copy, so adding the name leaves the shared table alone: a Refiner named "X"
    // gives Tools, Refiners, X.
    EntityRoute route{EntityRoute::Kind::Wiki, {}, entry->second};
    route.path.push_back(name);
    return route;
}

std::string percent_encode_identifier(std::string_view identifier) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(identifier.size());
    // Unsigned, so a byte from 0x80 up cannot become a negative index into HEX: 0xE9 picks entries
    // 14 and 9, giving "%E9".
    for (unsigned char c : identifier) {
        if (is_ascii_alnum(c) || c == '_' || c == '.' || c == '-' || c == '~') {
            encoded.push_back(static_cast<char>(c));
        } else {
            encoded.push_back('%');
            encoded.push_back(HEX[c >> 4]);
            encoded.push_back(HEX[c & 0x0F]);
        }
    }
    return encoded;
}

std::string profile_address(std::string_view base_url, std::string_view identifier) {
    return site_address(base_url, "/users/", identifier);
}

std::string society_address(std::string_view base_url, std::string_view identifier) {
    return site_address(base_url, "/societies/", identifier);
}

std::string create_address(std::string_view base_url, std::string_view path) {
    std::string address(base_url);
    address += path;
    address += "?mode=create";
    return address;
}

}  // namespace quillane
