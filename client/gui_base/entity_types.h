#pragma once
// The tables of entity types as the data API's search returns them (the `Type` of an entity
// reference): display names, where the wiki page lists each type, which types are items, the names
// of location sub-types, and the categories under which a user can add a missing entity to the
// service's wiki. Plain data, read by the title-bar search, the entity routing and the overlays.
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace quillane {

using TypeTable = std::map<std::string, std::string, std::less<>>;
using WikiPathTable = std::map<std::string, std::vector<std::string>, std::less<>>;
using TypeSet = std::set<std::string, std::less<>>;

// Type to display name.
extern const TypeTable TYPE_NAMES;
// Type to the wiki page's navigation path: one or two category names. "Shop", "User", "Society"
// and "Map" have none: they are not opened in the wiki page.
extern const WikiPathTable WIKI_PATHS;
// The Types that are items.
extern const TypeSet ITEM_TYPES;
// Location sub-type (`LocationType`, or the `Type` in `Properties`) to display name.
extern const TypeTable LOCATION_TYPE_NAMES;

// One entry of the add-to-wiki picker: its label and its path on the service's website.
struct CreatableCategory {
    std::string label;
    std::string path;
};
struct CreatableGroup {
    std::string name;
    std::vector<CreatableCategory> entries;
};
// The add-to-wiki picker's groups, in order.
extern const std::vector<CreatableGroup> CREATABLE_CATEGORIES;

// The display name of a Type; a Type not in the table is returned unchanged, an empty one is
// "Other".
std::string get_type_name(std::string_view type_key);

// The label shown for one search record: for a "Location", its sub-type's display name (the
// sub-type from `LocationType`, else from `Properties`' `Type`; unknown sub-types unchanged); in
// every other case get_type_name of its `Type`.
std::string get_display_type(const Json& item);

}  // namespace quillane
