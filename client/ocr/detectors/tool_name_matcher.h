#pragma once
// Maps the recognised text of the HUD's tool-name line to the name of an item that can be
// equipped. It is an ItemNameMatcher whose index holds only equippable items, taken from fifteen
// catalogue lists instead of the whole item list (materials, furniture and the like stay out), and
// it adds prefix matching: the tool-name region is 315 pixels wide by default, and long weapon
// names with quality and condition words overflow it, so the HUD shows only their start.
//
// The index loads and refreshes on the base class's own thread; until it is ready both match
// operations answer with the recognised text itself, so the detector never waits for the lists.
#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ocr/detectors/item_name_matcher.h"

namespace quillane {

class DataClient;

// The shortest normalised text that is tried as a prefix.
inline constexpr std::size_t MIN_PREFIX_LEN = 10;

// The data client's list getters asked for equippable items, in this order: among equal prefix
// candidates the earlier list comes first, and an item in two lists is taken from the earlier.
inline constexpr std::array<std::string_view, 15> EQUIPPABLE_LIST_GETTERS{
    "get_weapons",    "get_medical_tools", "get_medical_chips",     "get_misc_tools",          "get_finders",
    "get_excavators", "get_refiners",      "get_scanners",          "get_teleportation_chips", "get_effect_chips",
    "get_implants",   "get_amplifiers",    "get_scopes_and_sights", "get_absorbers",           "get_finder_amplifiers",
};

// One list of the table: its getter's name and the getter, empty when the client does not offer it.
struct EquippableList {
    std::string name;
    // An array of item records; null or a throw when the list cannot be had.
    std::function<std::shared_ptr<const Json>()> get;
};

// The table over a data client: the getters of EQUIPPABLE_LIST_GETTERS, looked up by name; a
// getter the client does not offer is left empty.
std::vector<EquippableList> equippable_lists(DataClient& client);

// The equippable items of a table: lists asked in order, a missing getter skipped, a failing list
// logged "Skipping %s: %s" (debug) and skipped; every record with a name not seen before in this
// fetch, in the order taken.
class EquippableItemSource : public ItemSource {
public:
    explicit EquippableItemSource(std::vector<EquippableList> lists) : lists_(std::move(lists)) {}
    Json get_items() override;

private:
    std::vector<EquippableList> lists_;
};

class ToolNameMatcher : public ItemNameMatcher {
public:
    explicit ToolNameMatcher(DataClient& client);
    explicit ToolNameMatcher(std::vector<EquippableList> lists, Options options = {});

    // The whole-name match when its edit distance is within the text's bound (an empty index
    // included); else, for a normalised text of at least MIN_PREFIX_LEN characters, the index keys
    // whose first characters lie within that bound: one gives base × 0.85, several the first of
    // them in index order, base × 0.7, ambiguous. Without a prefix candidate the whole-name result.
    MatchResult match_prefix(const std::string& ocr_text, const std::vector<double>& scores = {},
                             double base_confidence = 1.0) const;
};

}  // namespace quillane
