#pragma once
// A made-up skill catalogue in the data API's shapes: about 165 skills in 13 categories (the first
// skill of each of three categories hidden), 80 professions weighting a few skills each, and a
// rank enumeration. Header-only so tests and benchmarks share it.
#include <string>
#include <vector>

#include "core/json.h"

namespace quillane::test {

inline constexpr int CATALOGUE_SKILLS = 165;
inline constexpr int CATALOGUE_CATEGORIES = 13;
inline constexpr int CATALOGUE_PROFESSIONS = 80;

inline std::string catalogue_category(int i) { return "Category " + std::to_string(i % CATALOGUE_CATEGORIES); }
inline std::string catalogue_skill(int i) { return "Skill " + std::to_string(i); }
inline std::string catalogue_profession(int p) { return "Profession " + std::to_string(p); }

// The data API's skill list, with nested category and profession links.
inline Json catalogue_skills_json() {
    Json skills = Json::array();
    for (int i = 0; i < CATALOGUE_SKILLS; ++i) {
        Json professions = Json::array();
        for (int p = 0; p < CATALOGUE_PROFESSIONS; ++p)
            if ((p * 7 + i) % 23 == 0)
                professions.push_back(
                    {{"Profession", {{"Name", catalogue_profession(p)}}}, {"Weight", 5 + (i + p) % 40}});
        Json skill = {{"Name", catalogue_skill(i)},
                      {"Category", {{"Name", catalogue_category(i)}}},
                      {"Properties", {{"IsHidden", i < 3}}},
                      {"Professions", professions}};
        if (i % 4 == 0) skill["Properties"]["HpIncrease"] = 200 + i;
        skills.push_back(skill);
    }
    return skills;
}

inline Json catalogue_professions_json() {
    Json professions = Json::array();
    for (int p = 0; p < CATALOGUE_PROFESSIONS; ++p) {
        Json skills = Json::array();
        for (int i = 0; i < CATALOGUE_SKILLS; ++i)
            if ((p * 7 + i) % 23 == 0) skills.push_back({{"Name", catalogue_skill(i)}, {"Weight", 5 + (i + p) % 40}});
        professions.push_back({{"Name", catalogue_profession(p)},
                               {"Category", {{"Name", "Group " + std::to_string(p % 5)}}},
                               {"Skills", skills}});
    }
    return professions;
}

// The data API's rank enumeration, deliberately out of order.
inline Json catalogue_ranks_json() {
    return {{"Table",
             {{"Rows",
               {{{"Name", "Beginner"}, {"Skill", 10}},
                {{"Name", "Newcomer"}, {"Skill", 0}},
                {{"Name", "Amateur"}, {"Skill", 100}},
                {{"Name", "Grand Master"}, {"Skill", 1000}}}}}}};
}

}  // namespace quillane::test
