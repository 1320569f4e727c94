/*
 * Answers which dashboard category a tool belongs to and which item type the game data gives it.
 * The first look-up, or an earlier load(), fills the maps from the source's lists under the lock;
 * later calls find them filled. A category look-up goes through the mining names, then the index,
 * then the exchange item type, and ends at "utility". The maps and sets are keyed by lower-case
 * name, so each look-up folds its name the same way. is_in_loadout stands apart: it reads the JSON
 * it is given and touches no shared state.
 */
#include "hunt/tool_categorizer.h"

#include <exception>

#include "core/error_text.h"
#include "core/logging.h"
#include "hunt/game_data_source.h"
#include "hunt/markup_resolver.h"
#include "hunt/text_case.h"

namespace quillane {

namespace {

const Logger& tool_categorizer_log() {
    static const Logger& logger = get_logger("ToolCategorizer");
    return logger;
}

struct CategoryGetter {
    const char* getter;
    const char* category;
};

// The first getter that lists a name decides its category.
constexpr CategoryGetter CATEGORY_GETTERS[] = {
    {"get_weapons", "offense"},
    {"get_amplifiers", "offense"},
    {"get_scopes_and_sights", "offense"},
    {"get_armors", "defense"},
    {"get_armor_sets", "defense"},
    {"get_armor_platings", "defense"},
    {"get_medical_tools", "defense"},
    {"get_medical_chips", "defense"},
    {"get_stimulants", "defense"},
    {"get_effect_chips", "utility"},
    {"get_teleportation_chips", "utility"},
    {"get_misc_tools", "utility"},
    {"get_absorbers", "utility"},
    {"get_scanners", "utility"},
    {"get_implants", "utility"},
};

// Names from these lists go to mining_, which category_for asks before the categories, so a name
// found in both is hidden.
constexpr const char* MINING_GETTERS[] = {"get_finders", "get_finder_amplifiers", "get_refiners", "get_excavators"};

bool contains_any(const std::string& text, std::initializer_list<const char*> words) {
    for (const char* word : words)
        if (text.find(word) != std::string::npos) return true;
    return false;
}

// An empty result stands for a missing, non-text or blank Name, and the loader skips such records.
std::string record_name(const Json& item) {
    auto name = item.find("Name");
    return name != item.end() && name->is_string() ? trim(name->get<std::string>()) : std::string();
}

}  // namespace

ToolCategorizer::ToolCategorizer(GameDataSource* source, MarkupResolver* markup_resolver)
    : source_(source), resolver_(markup_resolver) {}

void ToolCategorizer::load() {
    std::lock_guard lock(mutex_);
    load_locked();
}

// The caller must hold mutex_. loaded_ is set before the reading starts, so a list that fails is
// logged and not asked for again.
void ToolCategorizer::load_locked() {
    if (loaded_) return;
    loaded_ = true;
    // The destructor sets ready_ on every way out, the early return without a source included, so
    // a thread polling ready() is not left waiting.
    struct MarkReady {
        std::atomic<bool>& ready;
        ~MarkReady() { ready = true; }
    } mark{ready_};
    if (!source_) {
        tool_categorizer_log().warning("ToolCategorizer: no data_client available, using fallback only");
        return;
    }
    for (const auto& [getter, category] : CATEGORY_GETTERS) {
        std::optional<Json> items;
        try {
            items = source_->get_list(getter);
        } catch (...) {
            tool_categorizer_log().warning("ToolCategorizer: {} failed: {}", getter, current_error_text());
            continue;
        }
        if (!items || !items->is_array()) continue;  // the source lacks this getter
        for (const auto& item : *items) {
            if (!item.is_object()) continue;
            const auto name = record_name(item);
            if (name.empty()) continue;
            const auto key = to_lower(name);
            // emplace leaves an existing key alone, which is what makes the order of
            // CATEGORY_GETTERS decide; the item type below follows the same rule.
            categories_.emplace(key, category);
            // Either spelling of the field is accepted. A type that is not text is kept as its
            // JSON text, so the number 5 becomes "5".
            auto type = item.find("Type");
            if (type == item.end()) type = item.find("type");
            if (type != item.end() && !type->is_null())
                item_types_.emplace(key, type->is_string() ? type->get<std::string>() : type->dump());
        }
    }
    for (const char* getter : MINING_GETTERS) {
        try {
            const auto items = source_->get_list(getter);
            if (!items || !items->is_array()) continue;
            for (const auto& item : *items) {
                if (!item.is_object()) continue;
                const auto name = record_name(item);
                if (!name.empty()) mining_.insert(to_lower(name));
            }
        } catch (...) {
            tool_categorizer_log().warning("ToolCategorizer: {} failed: {}", getter, current_error_text());
        }
    }
    tool_categorizer_log().info("ToolCategorizer: indexed {} items ({} mining excluded)", categories_.size(),
                                mining_.size());
}

std::optional<std::string> ToolCategorizer::category_for(const std::optional<std::string>& tool_name) {
    if (!tool_name || tool_name->empty()) return std::nullopt;
    std::lock_guard lock(mutex_);
    load_locked();
    const auto key = to_lower(*tool_name);
    if (mining_.count(key)) return std::nullopt;
    if (auto it = categories_.find(key); it != categories_.end()) return it->second;

    if (resolver_) {
        if (const auto type = resolver_->exchange_item_type(key)) {
            // Matched by substring, first group first: a type such as "Laser Weapon" contains
            // "weapon" and gives offense.
            const auto t = to_lower(*type);
            std::string category;
            if (contains_any(t, {"weapon", "amplifier", "scope", "sight"})) category = "offense";
            else if (contains_any(t, {"armor", "plating", "medical", "stimulant", "fap"})) category = "defense";
            else if (contains_any(t, {"finder", "excavator", "refiner"})) return std::nullopt;  // mining gear
            else category = "utility";
            // Stored so that the next look-up of this name ends at the index. The "utility"
            // default below is not stored, so the resolver is asked again for a name that is still
            // unknown.
            categories_[key] = category;
            return category;
        }
    }
    // insert reports whether the key is new, so an unknown name is logged once.
    if (reported_unknown_.insert(key).second)
        tool_categorizer_log().debug("Unknown tool category for '{}' - defaulting to utility", *tool_name);
    return "utility";
}

std::optional<std::string> ToolCategorizer::item_type_for(const std::optional<std::string>& tool_name) {
    if (!tool_name || tool_name->empty()) return std::nullopt;
    std::lock_guard lock(mutex_);
    load_locked();
    auto it = item_types_.find(to_lower(*tool_name));
    if (it == item_types_.end()) return std::nullopt;
    return it->second;
}

bool ToolCategorizer::is_in_loadout(const std::optional<std::string>& tool_name, const Json* loadout) {
    if (!tool_name || tool_name->empty() || !loadout || !loadout->is_object()) return false;
    auto gear = loadout->find("Gear");
    if (gear == loadout->end() || !gear->is_object()) return false;
    // Both sides are trimmed and lower-cased, so " Foo " matches "foo".
    const auto wanted = to_lower(trim(*tool_name));
    for (const char* slot : {"Weapon", "Healing", "Consumables", "Armor"}) {
        auto it = gear->find(slot);
        if (it == gear->end() || !it->is_object()) continue;
        auto name = it->find("Name");
        if (name != it->end() && name->is_string() && to_lower(trim(name->get<std::string>())) == wanted) return true;
    }
    return false;
}

}  // namespace quillane
