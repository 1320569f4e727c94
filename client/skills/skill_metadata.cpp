/*
 * Reads the data API's skill and profession objects into plain structs and writes those structs as
 * JSON. An object is judged by its name first; after that each field is read leniently, so a
 * missing or wrongly typed one leaves the struct's default instead of losing the object. The list
 * readers drop unusable entries and throw only when the list itself has the wrong type.
 */
#include "skills/skill_metadata.h"

#include <stdexcept>

namespace quillane {
namespace {

// Missing, null and wrongly typed members all give nothing, so callers need no type checks of
// their own. An empty string is returned as it is; metadata_name is what refuses it.
std::optional<std::string> metadata_text(const Json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// "Category": {"Name": ...} in the nested form, the name itself in the flat one.
std::optional<std::string> metadata_category(const Json& object) {
    // Both object readers call metadata_name first, so a value that is no object does not get this
    // far.
    auto found = object.find("Category");
    if (found == object.end()) return std::nullopt;
    if (found->is_object()) return metadata_text(*found, "Name");
    if (found->is_string()) return found->get<std::string>();
    return std::nullopt;
}

// The weighted links of list_key; a link names its other end through nested_key ("Profession":
// {"Name": ...}) or by its own "Name". A weight that is absent, null or not a number counts 0.
std::vector<SkillWeight> metadata_links(const Json& object, const char* list_key, const char* nested_key) {
    std::vector<SkillWeight> links;
    auto found = object.find(list_key);
    if (found == object.end() || !found->is_array()) return links;
    for (const Json& entry : *found) {
        if (!entry.is_object()) continue;
        SkillWeight link;
        auto nested = entry.find(nested_key);
        std::optional<std::string> nested_name =
            nested != entry.end() ? metadata_text(*nested, "Name") : std::optional<std::string>{};
        // The nested name wins over the link's own. A link with neither is kept under an empty
        // name, so the number of links still matches the objects in the list.
        link.name = nested_name ? *nested_name : metadata_text(entry, "Name").value_or("");
        auto weight = entry.find("Weight");
        if (weight != entry.end() && weight->is_number()) link.weight = weight->get<double>();
        links.push_back(std::move(link));
    }
    return links;
}

std::optional<std::string> metadata_name(const Json& object) {
    auto name = metadata_text(object, "Name");
    if (!name || name->empty()) return std::nullopt;
    return name;
}

// Null passes here, so the list readers must still handle it after the call.
void require_list(const Json& list, const char* what) {
    if (!list.is_null() && !list.is_array()) throw std::invalid_argument(std::string(what) + " is not a list");
}

}  // namespace

std::optional<SkillMeta> skill_meta_from_api(const Json& object) {
    auto name = metadata_name(object);
    if (!name) return std::nullopt;
    SkillMeta meta;
    meta.name = *name;
    meta.category = metadata_category(object);
    // Without a Properties object the defaults stand: no HP figure, extractable and not hidden.
    auto properties = object.find("Properties");
    if (properties != object.end() && properties->is_object()) {
        auto hp = properties->find("HpIncrease");
        if (hp != properties->end() && hp->is_number()) meta.hp_increase = hp->get<double>();
        auto extractable = properties->find("IsExtractable");
        if (extractable != properties->end() && extractable->is_boolean())
            meta.is_extractable = extractable->get<bool>();
        auto hidden = properties->find("IsHidden");
        if (hidden != properties->end() && hidden->is_boolean()) meta.is_hidden = hidden->get<bool>();
    }
    meta.professions = metadata_links(object, "Professions", "Profession");
    return meta;
}

std::optional<ProfessionMeta> profession_meta_from_api(const Json& object) {
    auto name = metadata_name(object);
    if (!name) return std::nullopt;
    ProfessionMeta meta;
    meta.name = *name;
    meta.category = metadata_category(object);
    meta.skills = metadata_links(object, "Skills", "Skill");
    return meta;
}

std::vector<SkillMeta> skill_metadata_from_api(const Json& list) {
    // Must precede the loop: iterating a JSON object would walk its member values as if they were
    // list entries.
    require_list(list, "the skill list");
    std::vector<SkillMeta> out;
    if (list.is_null()) return out;
    for (const Json& object : list) {
        if (auto meta = skill_meta_from_api(object)) out.push_back(std::move(*meta));
    }
    return out;
}

std::vector<ProfessionMeta> professions_from_api(const Json& list) {
    require_list(list, "the profession list");
    std::vector<ProfessionMeta> out;
    if (list.is_null()) return out;
    for (const Json& object : list) {
        // Entries are not compared with each other, so a repeated name stays in the result twice.
        if (auto meta = profession_meta_from_api(object)) out.push_back(std::move(*meta));
    }
    return out;
}

void to_json(Json& j, const SkillWeight& w) { j = Json{{"Name", w.name}, {"Weight", w.weight}}; }

// The professions are written through SkillWeight's to_json, which the JSON library finds by
// argument-dependent lookup; the overloads must therefore stay in the namespace of their types.
void to_json(Json& j, const SkillMeta& m) {
    j = Json{{"Name", m.name},
             {"Category", m.category},
             {"HPIncrease", m.hp_increase},
             {"IsExtractable", m.is_extractable},
             {"IsHidden", m.is_hidden},
             {"Professions", m.professions}};
}

void to_json(Json& j, const ProfessionMeta& m) {
    j = Json{{"Name", m.name}, {"Category", m.category}, {"Skills", m.skills}};
}

}  // namespace quillane
