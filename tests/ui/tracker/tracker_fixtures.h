#pragma once
// The tracker's fixture missions (tests/tracker/data/missions.json), shared with the engine's tests.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/json.h"

namespace quillane::testing {

inline Json tracker_fixture_missions() {
    const char* dir = std::getenv("QUILLANE_TEST_DATA");
    // This program's data folder is tests/ui/tracker/data; the fixtures are in tests/tracker/data.
    const std::filesystem::path root =
        (std::filesystem::path(dir ? dir : ".") / ".." / ".." / ".." / "tracker" / "data").lexically_normal();
    std::ifstream file(root / "missions.json");
    return Json::parse(file);
}

// The fixture's "Recurring" missions, in file order.
inline std::vector<Json> recurring_fixture_missions() {
    std::vector<Json> out;
    for (const Json& mission : tracker_fixture_missions()) {
        if (mission["Properties"].value("Type", "") == "Recurring") out.push_back(mission);
    }
    return out;
}

}  // namespace quillane::testing
