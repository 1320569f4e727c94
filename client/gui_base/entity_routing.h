#pragma once
// Where the main window sends an entity reference (a search result, an overlay's "open" request)
// and the addresses of the service's web site it opens in the system browser. Plain functions
// with no widget in them; the window carries the routes out.
#include <string>
#include <string_view>
#include <vector>

#include "gui_base/entity_ref.h"

namespace quillane {

struct EntityRoute {
    enum class Kind {
        None,     // only bring the window forward
        Profile,  // the user's profile page on the web site; target is the identifier
        Society,  // the society's page on the web site; target is the identifier
        Map,      // the maps page; target is the planet's slug
        Wiki,     // the wiki page; path is where to go
    };
    Kind kind = Kind::None;
    std::string target;
    std::vector<std::string> path;

    bool operator==(const EntityRoute&) const = default;
};

// The route of an entity by its "Type": "User", "Society", "Map", "MobMaturity" (the mob is
// "MobName", or the name when that is missing) or any type with a wiki path. An empty name, or
// a type with none of these, has no route.
EntityRoute route_entity(const EntityRef& entity);

// Every byte except ASCII letters, digits and "_.-~" as "%XX" (upper-case hex); "/" too, so an
// identifier can only ever name one path segment.
std::string percent_encode_identifier(std::string_view identifier);

// The base address without its trailing "/", then "/users/" or "/societies/" and the identifier
// encoded as above; "" for an empty identifier and for "." and "..", which browsers resolve as
// path steps whether encoded or not.
std::string profile_address(std::string_view base_url, std::string_view identifier);
std::string society_address(std::string_view base_url, std::string_view identifier);
// The base address exactly as configured, the site path and "?mode=create".
std::string create_address(std::string_view base_url, std::string_view path);

}  // namespace quillane
