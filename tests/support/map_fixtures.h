#pragma once
// The planet map fixture of tests/maps/data (a planet of origin (0, 0) and 8 × 8 tiles, and its
// locations), found from any test folder's QUILLANE_TEST_DATA. Header-only.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "core/json.h"

namespace quillane::testing {

inline std::filesystem::path map_fixture_path(const std::string& name) {
    const char* data = std::getenv("QUILLANE_TEST_DATA");
    if (!data) throw std::runtime_error("QUILLANE_TEST_DATA is not set");
    // Up from this test folder's data folder to tests/, then into the maps fixtures.
    for (std::filesystem::path dir = data; !dir.empty() && dir != dir.root_path(); dir = dir.parent_path()) {
        const auto candidate = dir / "maps" / "data" / name;
        if (std::filesystem::exists(candidate)) return candidate;
    }
    throw std::runtime_error("map fixture not found: " + name);
}

inline Json load_map_fixture(const std::string& name = "locations.json") {
    std::ifstream in(map_fixture_path(name));
    return Json::parse(in);
}

}  // namespace quillane::testing
