#pragma once
// The item rules of the player market, shared by the exchange and the inventory page: what kind
// of item a SlimItem is, whether its markup is a percentage or an absolute amount, what one unit is
// worth in TT and what it costs at a markup, its top category, and the valuation of a stored
// inventory entry. Pure functions over the service's records (exchange_records.h): any thread.
//
// A `slim` argument is a SlimItem, or any other value (null) for an unknown item; then a predicate
// answers false and a value function none, unless its comment says otherwise.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/exchange_records.h"
#include "core/json.h"

namespace quillane {

// Item types as in `t` of a SlimItem.
inline constexpr std::array<std::string_view, 5> STACKABLE_TYPES{"Capsule", "Enhancer", "Material", "Strongbox",
                                                                 "Consumable"};
// The types whose items can be damaged.
inline constexpr std::array<std::string_view, 21> CONDITION_TYPES{"Pet",
                                                                  "Armor",
                                                                  "Finder",
                                                                  "Weapon",
                                                                  "Refiner",
                                                                  "Scanner",
                                                                  "Vehicle",
                                                                  "Absorber",
                                                                  "ArmorSet",
                                                                  "Clothing",
                                                                  "MiscTool",
                                                                  "Excavator",
                                                                  "EffectChip",
                                                                  "MedicalChip",
                                                                  "MedicalTool",
                                                                  "ArmorPlating",
                                                                  "FinderAmplifier",
                                                                  "WeaponAmplifier",
                                                                  "MindforceImplant",
                                                                  "TeleportationChip",
                                                                  "WeaponVisionAttachment"};
// Sub-types (`st`) whose markup is absolute although the item is stackable.
inline constexpr std::array<std::string_view, 2> ABSOLUTE_MARKUP_MATERIAL_TYPES{"Deed", "Share"};
// Items with a tier and a tier increase rate.
inline constexpr std::array<std::string_view, 6> TIERABLE_TYPES{"Armor",    "Finder",    "Weapon",
                                                                "ArmorSet", "Excavator", "MedicalTool"};
// Items that need a gender choice.
inline constexpr std::array<std::string_view, 3> GENDERED_TYPES{"Armor", "ArmorSet", "Clothing"};

// TT value of a pet with neither `v` nor `nutrio`, PED.
inline constexpr double PET_DEFAULT_MAX_TT = 100;
// Armor platings in a full set.
inline constexpr std::int64_t PLATE_SET_SIZE = 7;

// A name holds a limited tag: on one line an opening parenthesis, later a capital "L", later a
// closing parenthesis ("Opalo (L)", "Sword (C,L)", "Ring (Level 5)").
bool is_limited(std::string_view name);

bool is_blueprint(const Json& slim);
bool is_blueprint_non_l(const Json& slim);  // a blueprint whose name is not limited
bool is_pet(const Json& slim);
// A stackable type, or a blueprint with a limited name.
bool is_stackable(const Json& slim);
// A limited blueprint has none; any other blueprint has; else a type of CONDITION_TYPES.
bool item_has_condition(const Json& slim);
bool is_item_tierable(const Json& slim);
bool is_gendered(const Json& slim);
// Stackable items are percent unless their sub-type is Deed or Share; other items are percent
// only when they have condition and a limited name; everything else, an unknown item included,
// is absolute.
bool is_percent_markup(const Json& slim);
inline bool is_absolute_markup(const Json& slim) { return !is_percent_markup(slim); }

// The TT of one unit at full condition, PED: 0.01 for a limited blueprint, else `v`, else for a
// pet `nutrio` / 100 or PET_DEFAULT_MAX_TT.
std::optional<double> get_max_tt(const Json& slim);
// The TT of one unit: for a blueprint that is not limited, its quality rating (a number above 0
// in details) / 100; for every other item get_max_tt.
std::optional<double> get_unit_tt(const Json& slim, const Json& details);
// The price of one unit of an inventory entry at markup, with the entry's current TT.
std::optional<double> compute_unit_price(const Json& slim, std::optional<double> markup,
                                         std::optional<double> current_tt);
// The price of one unit of an order at markup. An armor plating order of PLATE_SET_SIZE units,
// or one whose details mark a full set (`is_set`, which the order dialog writes with quantity 1),
// is priced as the seven plates of the set.
std::optional<double> compute_order_unit_price(const Json& slim, std::optional<double> markup, const Json& order);
// The TT value shown for an order: its details' CurrentTT, else get_unit_tt.
std::optional<double> get_order_value(const Json& slim, const Json& order);

// The top category of an item type: "Weapons", "Armor", ... ; "Other" for an unknown or empty type.
std::string_view get_top_category(std::string_view item_type);

// The in-game snapshot periods, shortest first: key, the chooser's label, and the snapshot column.
struct IngamePeriod {
    std::string_view key;
    std::string_view label;
    std::string_view column;
};
inline constexpr std::array<IngamePeriod, 5> INGAME_PRICE_PERIODS{{
    {"1d", "Daily", "markup_1d"},
    {"7d", "Weekly", "markup_7d"},
    {"30d", "Monthly", "markup_30d"},
    {"365d", "Yearly", "markup_365d"},
    {"3650d", "Decade", "markup_3650d"},
}};

// Item name to in-game markup.
using IngameLookup = std::unordered_map<std::string, double>;
// Item id to the user's own markup.
using MarkupLookup = std::unordered_map<std::int64_t, double>;

// The markup of every named snapshot row, from the start period on to longer ones while a period
// has none ("7d": 7d, else 30d, else 365d, else 3650d); an unknown start period starts at "1d". A
// later row of the same name replaces an earlier one.
IngameLookup build_ingame_lookup(const Json& rows, std::string_view start_period = "1d");

// Which source valued an inventory entry; its text is the record's _value_source.
enum class ValueSource { custom, ingame, exchange, tt };
std::string_view value_source_text(ValueSource source);  // "custom", "ingame", "exchange", "default"

// The valuation of one inventory entry, as values: what enrich_item writes into the entry's record.
// slim leads into the exchange items the lookup was made from, which must outlive it.
struct ItemValuation {
    const Json* slim = nullptr;  // the SlimItem; null for an unknown item
    std::optional<double> max_tt;
    std::optional<double> markup;  // the user's own
    std::optional<double> market_price;
    std::optional<double> ingame_markup;  // the in-game markup the total used
    std::optional<double> tt_value;
    std::optional<double> total_value;
    ValueSource source = ValueSource::tt;
    bool absolute = true;
};

// The inventory entry valued by the first source that knows it: the user's own markup, the
// in-game price (only when an in-game lookup is given), the exchange's reference markup, else its
// TT value.
ItemValuation value_item(const Json& item, const ItemLookup& slim_lookup, const MarkupLookup& markup_lookup,
                         const IngameLookup* ingame_lookup = nullptr);

// The valued record of an entry: the entry's members, "Carried" for an empty container, and _slim,
// _type, _category, _max_tt, _markup, _market_price, _ingame_markup (the in-game markup the total
// used, null otherwise), _tt_value, _total_value, _value_source and _is_absolute.
Json valued_record(const Json& item, const ItemValuation& valuation);

// valued_record of value_item: a new record.
Json enrich_item(const Json& item, const ItemLookup& slim_lookup, const MarkupLookup& markup_lookup,
                 const IngameLookup* ingame_lookup = nullptr);

}  // namespace quillane
