#pragma once
// Skill and profession metadata as the skills area uses it, normalised from the data API's skill
// and profession objects, which come in a nested form ({"Category": {"Name": ...}}, professions as
// {"Profession": {"Name": ...}, "Weight": ...}) and a flat one ({"Category": "...", {"Name", "Weight"}}).
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace quillane {

// One weighted link: a profession of a skill, or a skill of a profession.
struct SkillWeight {
    std::string name;
    double weight = 0.0;  // 0 when the API gives none
};

struct SkillMeta {
    std::string name;
    std::optional<std::string> category;
    std::optional<double> hp_increase;  // points per HP; absent for skills that give none
    bool is_extractable = true;
    bool is_hidden = false;
    std::vector<SkillWeight> professions;
};

struct ProfessionMeta {
    std::string name;
    std::optional<std::string> category;
    std::vector<SkillWeight> skills;
};

// Null for an object without a non-empty "Name" (or not an object).
std::optional<SkillMeta> skill_meta_from_api(const Json& object);
std::optional<ProfessionMeta> profession_meta_from_api(const Json& object);

// The lists of a data API reply, in reply order, leaving out unusable objects. Null counts as an
// empty list; anything else that is not a list raises std::invalid_argument.
std::vector<SkillMeta> skill_metadata_from_api(const Json& list);
std::vector<ProfessionMeta> professions_from_api(const Json& list);

// The JSON forms keep the data API's names: "Name", "Category", "HPIncrease", "IsExtractable",
// "IsHidden", "Professions" / "Skills" (lists of {"Name", "Weight"}).
void to_json(Json& j, const SkillWeight& w);
void to_json(Json& j, const SkillMeta& m);
void to_json(Json& j, const ProfessionMeta& m);

}  // namespace quillane
