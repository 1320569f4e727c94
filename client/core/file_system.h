#pragma once
// File calls whose POSIX and Windows forms differ: a path on Windows is wide text, and a narrow
// one goes through the ANSI code page, which cannot name every folder.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>

namespace quillane {

// std::fopen of path with the given mode ("rb", "w", ...); null with errno set on failure.
std::FILE* open_file(const std::filesystem::path& path, const char* mode);

// A new, empty folder "<root>/<prefix><six random characters>" that no one else has made, as
// mkdtemp makes it (only this user may enter it on POSIX); nullopt when none could be made.
std::optional<std::filesystem::path> make_unique_folder(const std::filesystem::path& root, std::string_view prefix);

// Creates path, empty, only when nothing of that name exists (O_EXCL); false with errno set when
// not.
bool create_new_file(const std::filesystem::path& path);

// A new, empty file "<folder>/<prefix><six random characters><suffix>" that no one else has made,
// as mkstemps makes it; nullopt when none could be made.
std::optional<std::filesystem::path> make_unique_file(const std::filesystem::path& folder, std::string_view prefix,
                                                      std::string_view suffix);

// The file's last modification in seconds since 1970 (with its fraction), or nullopt when it
// cannot be read.
std::optional<double> modification_seconds(const std::filesystem::path& path);

}  // namespace quillane
