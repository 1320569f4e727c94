#pragma once
// The User-Agent of the service clients: "QuillaneClient/" and the installed version.
#include <filesystem>
#include <string>
#include <vector>

namespace quillane {

// The `version` of the first readable "manifest.json" (the update manifest) in the folders, in
// order; "0.0.0" when none has one.
std::string manifest_version(const std::vector<std::filesystem::path>& folders);

// "QuillaneClient/" + the version of the manifest beside the running executable. Read once.
const std::string& user_agent();

}  // namespace quillane
