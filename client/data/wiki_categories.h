#pragma once
// The wiki's category structure, the same as the web service's wiki: the item and information
// categories with their sub-categories, the section of each top-level category, each category's
// web path, and the links derived from them (short, edit and create links). Static data and pure
// text functions.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillane::wiki {

struct WikiSubCategory {
    std::string abbreviation;  // two to four capitals, shown in the card's square
    std::string title;         // the element of a wiki path, the key of the leaf and web-path tables
    std::string description;
};

// A category with sub-categories is a group (its page is a grid of their cards); one without is
// a leaf (its page is a table).
struct WikiCategory {
    std::string abbreviation;
    std::string title;
    std::string description;
    std::optional<std::vector<WikiSubCategory>> sub_categories;

    bool is_group() const { return sub_categories.has_value(); }
    bool has_sub_category(std::string_view sub_title) const;
};

// Section "Items", 13 categories, and section "Information", 9, in display order.
extern const std::vector<WikiCategory> ITEMS_CATEGORIES;
extern const std::vector<WikiCategory> INFO_CATEGORIES;
// The cards in one row of a card grid.
inline constexpr int GRID_COLUMNS = 3;

// The top-level category of that title (items first), or null; sub-category titles are not found.
const WikiCategory* find_category(std::string_view title);
// "Items" or "Information" for a top-level title, else "".
std::string_view section_for_category(std::string_view title);
// A title's web path on the web service ("/items/weapons"): 44 titles; the four groups without
// a page of their own ("Attachments", "Tools", "Consumables", "Furnishings") have none.
std::optional<std::string> category_url_prefix(std::string_view title);

// Web path prefix to short route code, longest prefix first (equal lengths in table order).
const std::vector<std::pair<std::string, std::string>>& short_route_by_prefix();

// A name as written into a link: "~" as "%7E" first, then percent-encoded as UTF-8 (all but ASCII
// letters, digits and - _ . ~ ! * ' ( ), so that tilde ends as %257E and "/" as %2F), then every
// encoded space as "~": "Rifle A (L)" gives "Rifle~A~(L)".
std::string encode_uri_safe(std::string_view text);

// What a wiki path shows: the category (leaf or group) and the entity within it, if any. [] has
// no category; [C, X] is the sub-category X of the group C, or the entity X of C; [G, S, E] the
// entity E of S; four or more elements the category named last.
struct WikiPathTarget {
    std::string category;
    std::optional<std::string> entity;
};
std::optional<WikiPathTarget> resolve_wiki_path(const std::vector<std::string>& path);

// The page's short link: origin, "/", the route code and the rest of its web path, without a
// scheme ("<origin>/iw/Rifle~A~(L)"); none for a category without a web path.
std::optional<std::string> get_short_url(const std::vector<std::string>& path, std::string_view origin);

// The edit link of an entity shown under a leaf: base, web path, "/", the encoded name and
// "?mode=edit" ("&view=chains" follows for a mission chain); none without a base or a web path.
std::optional<std::string> edit_url(std::string_view base_url, std::string_view category, std::string_view entity,
                                    std::string_view page_type_id);
// The create link of a leaf: base, web path and "?mode=create"; none without a base or web path.
std::optional<std::string> create_url(std::string_view base_url, std::string_view leaf_title);

}  // namespace quillane::wiki
