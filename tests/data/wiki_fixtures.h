#pragma once
// The wiki fixtures of tests/data/data: records per page type and mobs with their maturities.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/json.h"

namespace quillane::testing {

inline Json wiki_fixture(const std::string& name) {
    const char* dir = std::getenv("QUILLANE_TEST_DATA");
    std::ifstream in(std::filesystem::path(dir ? dir : "data") / name);
    return Json::parse(in);
}

}  // namespace quillane::testing
