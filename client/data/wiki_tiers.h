#pragma once
// Tiers of gear and what reaching each costs: the material tables, the extrapolation that fills in
// the tiers an item's record does not describe, the display classes that order a tier's
// materials, the markup sources a calculator resolves against and the money format. Pure data and
// pure functions; any thread. The wiki's tier calculator and the detail overlay's compact one
// both use them.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/json.h"

namespace quillane::wiki {

inline constexpr int MAX_TIERS = 10;

// TT value in PED of one unit of each tier material (63 rows).
extern const std::map<std::string, double, std::less<>> MAT_VALUES;

using TierNames = std::array<std::string_view, MAX_TIERS>;  // indexed by tier - 1

struct GenericMaterials {
    TierNames components;
    TierNames gems;
    TierNames fragments;
};
extern const GenericMaterials GENERIC_MATS;

struct MaterialArrays {
    TierNames material1;
    TierNames material2;
};
extern const MaterialArrays WEAPON_MATS;
extern const MaterialArrays ARMOR_MATS;
extern const MaterialArrays MEDICAL_TOOL_MATS;
extern const MaterialArrays FINDER_MATS;
extern const MaterialArrays EXCAVATOR_MATS;
// Keyed by entity kind: "Weapon", "ArmorSet", "MedicalTool", "Finder", "Excavator".
extern const std::map<std::string, const MaterialArrays*, std::less<>> TYPE_MATS;
// The kind's arrays; the weapon arrays for any other kind.
const MaterialArrays& get_material_arrays(std::string_view entity_type);

// Display classes of a tier's materials, in display order.
inline constexpr int SORT_MAT1 = 0;
inline constexpr int SORT_MAT2 = 1;
inline constexpr int SORT_GEM = 2;
inline constexpr int SORT_BLAZAR = 3;
inline constexpr int SORT_COMPONENT = 4;
inline constexpr int SORT_UNKNOWN = 5;
int classify_material(std::string_view name);

// The tier records sorted by tier number, with a made record ("IsExtrapolated") for each tier the
// list lacks or holds with fewer than 3 materials, scaled from the best-described record. A list
// whose best record has fewer than 3 materials, a blazar count of 0 or a tier outside 1..10 is
// returned unchanged.
Json extrapolate_tiers(const Json& tiers, std::string_view entity_type);

// Two decimals as the wiki writes money, never "-0.00".
std::string fmt_ped(double value);

// Where a calculator takes each material's markup from.
enum class MarkupSource { Custom, Inventory, InGame, Exchange };
// "custom", "inventory", "ingame", "exchange"; a stored "market" reads as Exchange.
std::optional<MarkupSource> markup_source_from_text(std::string_view text);
std::string markup_source_text(MarkupSource source);

// Hashes a name given as any kind of text, so a look-up needs no copy of it.
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};
template <class Value>
using NameTable = std::unordered_map<std::string, Value, NameHash, std::equal_to<>>;

// The exchange's weighted-average markups and item ids by material name.
struct ExchangeLookup {
    NameTable<double> markup_by_name;
    NameTable<std::int64_t> id_by_name;
};
using NameMarkups = NameTable<double>;
using IdMarkups = std::unordered_map<std::int64_t, double>;

// From the exchange's flat list of SlimItems (n, w, i): a markup above 0 and an id by name, later
// items replacing earlier ones.
ExchangeLookup build_exchange_lookup(const Json& slim_items);
// From the in-game snapshots: the first of markup_1d .. markup_3650d present and not 0, else a
// present markup_3650d itself.
NameMarkups build_ingame_lookup(const Json& snapshots);
// From the inventory markups: markup by item_id.
IdMarkups build_inventory_lookup(const Json& markups);

// The lookups a calculator resolves against; absent ones are not loaded yet.
struct MarkupLookups {
    std::shared_ptr<const ExchangeLookup> exchange;
    std::shared_ptr<const NameMarkups> ingame;
    std::shared_ptr<const IdMarkups> inventory;
};

// A tier's own markups by material position.
using TierCustomMarkups = std::map<int, double>;
// The markup of a material: the source's when it knows the name, else the tier's own at that
// position, else 100.
double resolved_markup(MarkupSource source, std::string_view name, int position, const TierCustomMarkups& custom,
                       const MarkupLookups& lookups);

// One material of a tier record as a calculator shows it.
struct TierMaterial {
    int position = 0;  // in the record's Materials list
    std::string name;  // "" when missing
    double unit_tt = 0;
    Json amount;  // as the data gives it; 0 when missing
    int sort_class = SORT_UNKNOWN;
};
// The tier record's materials sorted by class, the record's order kept within a class.
std::vector<TierMaterial> tier_materials(const Json& tier_record);
// The tier numbers 1..10 to their record (the last of each number wins).
std::map<int, Json> tier_map(const Json& extrapolated);

struct TierCost {
    double tt = 0;
    double total = 0;
    double markup() const { return total - tt; }
};
TierCost tier_cost(const std::vector<TierMaterial>& materials, MarkupSource source, const TierCustomMarkups& custom,
                   const MarkupLookups& lookups);

// A kind's markups as the record "wiki.tierMarkups" keeps them: tier number as text to a list of
// markups by position. Reading takes the numeric elements of each whole-number key that does not
// start with "_"; writing fills gaps with 100.
std::map<int, TierCustomMarkups> read_tier_markups(const Json& kind_entry);
Json write_tier_markups(const std::map<int, TierCustomMarkups>& markups);

}  // namespace quillane::wiki
