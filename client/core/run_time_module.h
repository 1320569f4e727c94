#pragma once
// Modules the program opens at run time (dlopen on POSIX, LoadLibraryW on Windows), never closed:
// what they make may live as long as the process.
#include <filesystem>
#include <string>
#include <string_view>

namespace quillane {

// The file name the build gives a module target named `target`: "lib<target>.so", or
// "lib<target>.dll" on Windows.
std::string module_file_name(std::string_view target);

// The function `name` of the module at path, opened on first use; null with the system's reason
// in *error when the module or the function cannot be had.
void* module_function(const std::filesystem::path& module, const char* name, std::string* error);

}  // namespace quillane
