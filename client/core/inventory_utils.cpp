/*
 * Sorts exchange items into kinds, prices them from their TT and a markup, and values stored
 * inventory entries. The predicates build on one another: type and limited tag decide whether an
 * item stacks or has condition, and these decide whether its markup is a percentage or an amount
 * in PED. That choice and get_max_tt give the unit prices. value_item applies the same rules to a
 * whole entry, trying the price sources in turn, and valued_record writes the result into a copy
 * of the entry. Nothing is kept between calls.
 */
#include "core/inventory_utils.h"

#include <algorithm>
#include <utility>

#include "core/json_field.h"

namespace quillane {

namespace {

template <std::size_t N>
bool listed_in(const std::array<std::string_view, N>& set, std::string_view value) {
    return std::find(set.begin(), set.end(), value) != set.end();
}

bool slim_type_is(const Json& slim, std::string_view type) { return SlimItem(slim).type() == type; }

template <std::size_t N>
bool slim_type_in(const Json& slim, const std::array<std::string_view, N>& set) {
    // An unknown item answers false before its type is compared with the set.
    const SlimItem item(slim);
    return item.known() && listed_in(set, item.type());
}

// None becomes an explicit null, so the valued record has the member either way.
Json optional_ped(const std::optional<double>& value) { return value ? Json(*value) : Json(nullptr); }

struct TypeCategory {
    std::string_view type;
    std::string_view category;
};

// Searched from the top by get_top_category. A type without a row comes out as "Other", so a new
// item type needs a row here to land anywhere else.
constexpr TypeCategory TOP_CATEGORIES[] = {
    {"Weapon", "Weapons"},
    {"WeaponAmplifier", "Weapons"},
    {"WeaponVisionAttachment", "Weapons"},
    {"Absorber", "Weapons"},
    {"MindforceImplant", "Weapons"},
    {"Armor", "Armor"},
    {"ArmorSet", "Armor"},
    {"ArmorPlating", "Armor"},
    {"MedicalTool", "Tools"},
    {"MedicalChip", "Tools"},
    {"Finder", "Tools"},
    {"FinderAmplifier", "Tools"},
    {"Excavator", "Tools"},
    {"Scanner", "Tools"},
    {"MiscTool", "Tools"},
    {"Tool", "Tools"},
    {"EffectChip", "Tools"},
    {"TeleportationChip", "Tools"},
    {"Refiner", "Tools"},
    {"Enhancer", "Enhancers"},
    {"Clothing", "Clothes"},
    {"Blueprint", "Blueprints"},
    {"BlueprintBook", "Blueprints"},
    {"Material", "Materials"},
    {"Consumable", "Consumables"},
    {"Capsule", "Consumables"},
    {"Vehicle", "Vehicles"},
    {"Pet", "Pets"},
    {"SkillImplant", "Skill Implants"},
    {"Furniture", "Furnishings"},
    {"Decoration", "Furnishings"},
    {"StorageContainer", "Furnishings"},
    {"Sign", "Furnishings"},
    {"Strongbox", "Strongboxes"},
};

// A unit's TT with its markup: added in PED for absolute markups, as a percentage otherwise.
double price_on_tt(const Json& slim, double tt, double markup) {
    // With a TT of 10 and a markup of 120, an absolute item costs 10 + 120 = 130 PED and a percent
    // item 10 * 120 / 100 = 12 PED.
    return is_absolute_markup(slim) ? tt + markup : tt * markup / 100;
}

// The quality rating of a blueprint as its TT: a number above 0, divided by 100.
std::optional<double> quality_rating_tt(const Json& details) {
    const auto rating = json_number(ExchangeOrderDetails(details).quality_rating());
    // The negated comparison refuses a NaN as well as 0 and negative ratings. A rating of 50
    // passes and gives a TT of 0.5 PED.
    if (!rating || !(*rating > 0)) return std::nullopt;
    return *rating / 100;
}

// Writes the valuation's members into a copy of a stored entry. A stored entry holds none of them
// but "container", so after one look at its keys the rest are appended without a search each; an
// entry that does hold one (a "_" key) has every member replaced where it stands, as usual.
class ValuedMembers {
public:
    // Counts the "_" members that valued_record writes, without "container". It only sizes the
    // reservations, but should grow with every member added there.
    static constexpr std::size_t ADDED = 11;

    // The record must already be a JSON object, since get_ref throws for any other kind. The
    // container's place is kept as an index, not an iterator, because the reserve at the end may
    // move the members.
    explicit ValuedMembers(Json& record) : record_(record), members_(record.get_ref<Json::object_t&>()) {
        for (std::size_t at = 0; at < members_.size(); ++at) {
            const std::string& key = (members_.begin() + static_cast<std::ptrdiff_t>(at))->first;
            // One such key is enough to send every later set through the search by key, as any of
            // the new members might then be present already.
            if (!key.empty() && key.front() == '_') searched_ = true;
            if (key == "container") container_ = at;
        }
        members_.reserve(members_.size() + ADDED);
    }

    // Outside the searched mode nothing checks for an existing key: setting the same "_" key twice
    // would append it twice. Callers therefore set each key at most once.
    void set(std::string_view key, Json value) {
        if (searched_) {
            record_[std::string(key)] = std::move(value);
        } else if (key == "container" && container_ != NONE) {
            (members_.begin() + static_cast<std::ptrdiff_t>(container_))->second = std::move(value);
        } else {
            members_.emplace_back(std::string(key), std::move(value));
        }
    }

private:
    static constexpr std::size_t NONE = static_cast<std::size_t>(-1);
    // Both references lead to the same object, the caller's record, which must outlive this writer
    // and must not be given another value meanwhile.
    Json& record_;
    Json::object_t& members_;
    std::size_t container_ = NONE;
    bool searched_ = false;
};

}  // namespace

bool is_limited(std::string_view name) {
    std::size_t line_start = 0;
    // The comparison includes the end, so an empty name or an empty last line still gets its turn.
    // The loop ends because line_start then becomes size + 1.
    while (line_start <= name.size()) {
        std::size_t line_end = name.find('\n', line_start);
        if (line_end == std::string_view::npos) line_end = name.size();
        const std::string_view line = name.substr(line_start, line_end - line_start);
        const auto open = line.find('(');
        if (open != std::string_view::npos) {
            // Looking only from the first parenthesis and the first "L" after it loses nothing:
            // whatever follows a later one follows the first one too. In "Sword (C,L)" they stand
            // at 6 and 9, and the closing one at 10. A small "l" does not count.
            const auto capital = line.find('L', open + 1);
            if (capital != std::string_view::npos && line.find(')', capital + 1) != std::string_view::npos) return true;
        }
        line_start = line_end + 1;
    }
    return false;
}

bool is_blueprint(const Json& slim) { return slim_type_is(slim, "Blueprint"); }

bool is_blueprint_non_l(const Json& slim) { return is_blueprint(slim) && !is_limited(SlimItem(slim).name()); }

bool is_pet(const Json& slim) { return slim_type_is(slim, "Pet"); }

bool is_stackable(const Json& slim) {
    if (slim_type_in(slim, STACKABLE_TYPES)) return true;
    // Limited blueprints stack like materials; the others stay single because each has a quality
    // rating of its own, which sets its TT.
    return is_blueprint(slim) && is_limited(SlimItem(slim).name());
}

bool item_has_condition(const Json& slim) {
    // Blueprints are settled before the table is asked, because "Blueprint" is not in
    // CONDITION_TYPES and an unlimited one would otherwise answer false.
    if (is_blueprint(slim)) return !is_limited(SlimItem(slim).name());
    return slim_type_in(slim, CONDITION_TYPES);
}

bool is_item_tierable(const Json& slim) { return slim_type_in(slim, TIERABLE_TYPES); }

bool is_gendered(const Json& slim) { return slim_type_in(slim, GENDERED_TYPES); }

bool is_percent_markup(const Json& slim) {
    const SlimItem item(slim);
    if (!item.known()) return false;
    // Stacking decides first, so a limited blueprint is percent without a look at its condition. A
    // Material of sub-type Deed is absolute, a Weapon named "Opalo (L)" percent, and the same
    // weapon without the tag absolute.
    if (is_stackable(slim)) return !listed_in(ABSOLUTE_MARKUP_MATERIAL_TYPES, item.sub_type());
    return item_has_condition(slim) && is_limited(item.name());
}

std::optional<double> get_max_tt(const Json& slim) {
    const SlimItem item(slim);
    if (!item.known()) return std::nullopt;
    // Comes before the item's own value, so a limited blueprint is worth 0.01 whatever its record
    // says.
    if (is_blueprint(slim) && is_limited(item.name())) return 0.01;
    if (const auto value = item.max_tt()) return value;
    if (is_pet(slim)) {
        // A nutrio of 5000 gives 50 PED.
        if (const auto nutrio = item.nutrio()) return *nutrio / 100;
        return PET_DEFAULT_MAX_TT;
    }
    return std::nullopt;
}

std::optional<double> get_unit_tt(const Json& slim, const Json& details) {
    // There is no fallback to get_max_tt here: an unlimited blueprint without a usable rating has
    // no TT at all.
    if (is_blueprint_non_l(slim)) return quality_rating_tt(details);
    return get_max_tt(slim);
}

std::optional<double> compute_unit_price(const Json& slim, std::optional<double> markup,
                                         std::optional<double> current_tt) {
    if (!markup || !SlimItem(slim).known()) return std::nullopt;
    // These blueprints are priced before get_max_tt is asked, so one without any TT still has a
    // price: the markup alone. With a TT of 0.5 and a markup of 3 it is 3.5 PED.
    if (is_blueprint_non_l(slim)) {
        const double tt = current_tt.value_or(0);
        return tt > 0 ? tt + *markup : *markup;
    }
    std::optional<double> tt = get_max_tt(slim);
    if (!tt) return std::nullopt;
    // Only single items are priced at their current TT. A limited weapon with a maximum of 100,
    // now at 80, costs 88 at 110 percent; a stack ignores the current TT.
    if (!is_stackable(slim) && current_tt) tt = current_tt;
    return price_on_tt(slim, *tt, *markup);
}

std::optional<double> compute_order_unit_price(const Json& slim, std::optional<double> markup, const Json& order) {
    if (!markup || !SlimItem(slim).known()) return std::nullopt;
    const ExchangeOrder read(order);
    if (is_blueprint_non_l(slim)) {
        // The order's TT comes from the quality rating in its details, where compute_unit_price is
        // handed it by the caller.
        const double tt = get_unit_tt(slim, read.details_json()).value_or(0);
        return tt > 0 ? tt + *markup : *markup;
    }
    std::optional<double> tt = get_max_tt(slim);
    if (!tt) return std::nullopt;
    if (!is_stackable(slim)) {
        if (const auto current = read.details().current_tt()) tt = current;
    }
    // The TT is multiplied before the markup is applied, so an absolute markup is added once for
    // the whole set: plates of 5 PED at +10 give 35 + 10 = 45, not 105.
    if (slim_type_is(slim, "ArmorPlating") && (read.quantity() == PLATE_SET_SIZE || read.details().is_set()))
        *tt *= static_cast<double>(PLATE_SET_SIZE);
    return price_on_tt(slim, *tt, *markup);
}

std::optional<double> get_order_value(const Json& slim, const Json& order) {
    const ExchangeOrder read(order);
    if (const auto current = read.details().current_tt()) return current;
    return get_unit_tt(slim, read.details_json());
}

// The returned view points at a string literal and stays valid for the whole run.
std::string_view get_top_category(std::string_view item_type) {
    for (const TypeCategory& entry : TOP_CATEGORIES)
        if (entry.type == item_type) return entry.category;
    return "Other";
}

IngameLookup build_ingame_lookup(const Json& rows, std::string_view start_period) {
    // Stays 0, the shortest period, when no key matches start_period.
    std::size_t start = 0;
    for (std::size_t at = 0; at < INGAME_PRICE_PERIODS.size(); ++at)
        if (INGAME_PRICE_PERIODS[at].key == start_period) start = at;
    IngameLookup lookup;
    if (!rows.is_array()) return lookup;
    for (const Json& row : rows) {
        const MarketPriceSnapshot snapshot(row);
        std::string name = snapshot.item_name();
        if (name.empty()) continue;
        for (std::size_t at = start; at < INGAME_PRICE_PERIODS.size(); ++at) {
            if (const auto markup = snapshot.markup(INGAME_PRICE_PERIODS[at].column)) {
                // The name is moved away here, so the loop must end right after. A row without a
                // markup in any period tried never gets this far and leaves an earlier row's entry
                // in place.
                lookup[std::move(name)] = *markup;
                break;
            }
        }
    }
    return lookup;
}

std::string_view value_source_text(ValueSource source) {
    switch (source) {
        case ValueSource::custom: return "custom";
        case ValueSource::ingame: return "ingame";
        case ValueSource::exchange: return "exchange";
        // Falls to the text "default" below. Without a default label, compilers can warn when a
        // new source is not handled.
        case ValueSource::tt: break;
    }
    return "default";
}

// Gathers the item's traits and TT, then tries the user's markup, the in-game price and the
// exchange in that order; the first to yield a price sets total and source. A Material with a
// maximum TT of 0.5, a quantity of 200 and an own markup of 110 costs 0.55 a unit and 110 PED in
// all.
ItemValuation value_item(const Json& item, const ItemLookup& slim_lookup, const MarkupLookup& markup_lookup,
                         const IngameLookup* ingame_lookup) {
    const InventoryItem entry(item);
    const std::int64_t item_id = entry.item_id();
    static const Json NO_ITEM;
    // Id 0 marks an entry without a known exchange item, so the lookup is not asked for it.
    const Json& slim = item_id == 0 ? NO_ITEM : lookup_item(slim_lookup, item_id);
    const SlimItem known(slim);
    const bool stackable = is_stackable(slim);
    ItemValuation out;
    out.slim = known.known() ? &slim : nullptr;
    out.max_tt = get_max_tt(slim);
    const std::optional<double>& max_tt = out.max_tt;

    if (known.known()) {
        const auto wap = json_number(known.wap());
        // A wap of 0 counts as missing and gives way to the median.
        out.market_price = wap && *wap != 0 ? wap : json_number(known.median());
    }

    const std::int64_t quantity = entry.quantity();
    const std::optional<double> value = entry.value();
    out.tt_value = value;
    // The entry's own value wins; only without one is the TT worked out, as 200 units at 0.01
    // giving 2 PED.
    if (!out.tt_value && max_tt) out.tt_value = stackable ? *max_tt * static_cast<double>(quantity) : *max_tt;

    std::optional<double> current_tt;
    if (known.known() && !stackable && value) current_tt = value;
    // Replaces the entry's value even when there is no rating: current_tt is then none, and the
    // price is the bare markup.
    if (is_blueprint_non_l(slim)) current_tt = quality_rating_tt(entry.details());

    // The item's traits are read once here rather than by each price: compute_unit_price's rule.
    const bool blueprint_non_l = is_blueprint_non_l(slim);
    out.absolute = is_absolute_markup(slim);
    const bool absolute = out.absolute;
    // Must be kept in step with compute_unit_price, or inventory totals and prices computed one by
    // one would drift apart.
    const auto unit_price = [&](double markup) -> std::optional<double> {
        if (blueprint_non_l) {
            const double tt = current_tt.value_or(0);
            return tt > 0 ? tt + markup : markup;
        }
        if (!max_tt) return std::nullopt;
        const double tt = !stackable && current_tt ? *current_tt : *max_tt;
        return absolute ? tt + markup : tt * markup / 100;
    };
    // A stackable item is priced per unit from its maximum TT, whatever the stack's own TT says.
    const auto total_of = [&](double unit) { return stackable ? unit * static_cast<double>(quantity) : unit; };
    // Reported even if the item is unknown and the markup cannot be used for a price.
    if (const auto found = markup_lookup.find(item_id); found != markup_lookup.end()) out.markup = found->second;
    bool valued = false;
    if (out.markup && known.known()) {
        // A unit price of 0 counts here: the user set it.
        if (const auto unit = unit_price(*out.markup)) {
            out.total_value = total_of(*unit);
            out.source = ValueSource::custom;
            valued = true;
        }
    }
    if (!valued && ingame_lookup != nullptr && known.known()) {
        if (const auto found = ingame_lookup->find(known.name()); found != ingame_lookup->end()) {
            // Unlike the user's markup, a price of 0 or less is passed over here and the exchange
            // gets its turn.
            if (const auto unit = unit_price(found->second); unit && *unit > 0) {
                out.total_value = total_of(*unit);
                out.source = ValueSource::ingame;
                out.ingame_markup = found->second;
                valued = true;
            }
        }
    }
    if (!valued && known.known() && out.market_price) {
        if (const auto unit = unit_price(*out.market_price); unit && *unit > 0) {
            out.total_value = total_of(*unit);
            out.source = ValueSource::exchange;
            valued = true;
        }
    }
    // The source is still its initial tt here. The total is none when the entry has no value and
    // the item no maximum TT.
    if (!valued) out.total_value = out.tt_value;
    return out;
}

Json valued_record(const Json& item, const ItemValuation& valuation) {
    static const Json NO_ITEM;
    const Json& slim = valuation.slim != nullptr ? *valuation.slim : NO_ITEM;
    const SlimItem known(slim);
    Json record = Json::object();
    // An entry that is not an object contributes no members; the record then holds just those set
    // below.
    if (item.is_object()) {
        // Room for every member at once: a copy that grew afterwards would be copied twice.
        auto& members = record.get_ref<Json::object_t&>();
        members.reserve(item.size() + ValuedMembers::ADDED);
        for (const auto& [key, value] : item.get_ref<const Json::object_t&>()) members.emplace_back(key, value);
    }
    const std::string type = known.type();
    ValuedMembers members(record);
    members.set("container", InventoryItem(item).container());
    members.set("_slim", known.known() ? slim : Json(nullptr));
    // An empty type is written as null, while "_category" below still says "Other" for it.
    members.set("_type", known.known() && !type.empty() ? Json(type) : Json(nullptr));
    members.set("_category", std::string(get_top_category(type)));
    members.set("_max_tt", optional_ped(valuation.max_tt));
    members.set("_markup", optional_ped(valuation.markup));
    members.set("_market_price", optional_ped(valuation.market_price));
    members.set("_ingame_markup", optional_ped(valuation.ingame_markup));
    members.set("_tt_value", optional_ped(valuation.tt_value));
    members.set("_total_value", optional_ped(valuation.total_value));
    members.set("_value_source", std::string(value_source_text(valuation.source)));
    members.set("_is_absolute", valuation.absolute);
    return record;
}

Json enrich_item(const Json& item, const ItemLookup& slim_lookup, const MarkupLookup& markup_lookup,
                 const IngameLookup* ingame_lookup) {
    return valued_record(item, value_item(item, slim_lookup, markup_lookup, ingame_lookup));
}

}  // namespace quillane
