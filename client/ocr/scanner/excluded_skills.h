#pragma once
// Skills the SKILLS window lists that hold no skill value of their own: read like the others, but
// never expected, counted or summed.
#include <functional>
#include <set>
#include <string>

namespace quillane {

inline const std::set<std::string, std::less<>> EXCLUDED_SKILL_NAMES{"Promoter Rating", "Reputation"};

}  // namespace quillane
