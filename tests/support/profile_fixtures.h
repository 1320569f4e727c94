#pragma once
// The profile, globals and society replies of tests/profiles/data, read by name from the test
// data folder (or the folder given).
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/json.h"
#include "support/temp_dir.h"

namespace quillane::testing {

inline Json profile_fixture(const std::string& name, const char* folder = std::getenv("QUILLANE_TEST_DATA")) {
    return Json::parse(read_file(std::filesystem::path(folder ? folder : "") / name));
}

}  // namespace quillane::testing
