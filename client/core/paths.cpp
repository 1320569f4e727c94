/*
 * Derives folders from the environment and rewrites path text, creating nothing on disk.
 * expand_user and user_data_dir both build on home_dir, while cache_dir is relative and so depends
 * on the working folder when it is used.
 */
#include "core/paths.h"

#include <cstdlib>

#ifdef _WIN32
#include <stdlib.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

namespace quillane {

std::filesystem::path home_dir() {
#ifdef _WIN32
    // The wide form: a user name outside the ANSI code page stays whole.
    if (const wchar_t* profile = ::_wgetenv(L"USERPROFILE"); profile && *profile) return profile;
    // The two parts are joined as text: "C:" and "\Users\x" give "C:\Users\x".
    const wchar_t* drive = ::_wgetenv(L"HOMEDRIVE");
    const wchar_t* folder = ::_wgetenv(L"HOMEPATH");
    if (drive && folder && *folder) return std::filesystem::path(drive).concat(folder);
#else
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
#endif
    return ".";
}

std::string expand_user(std::string_view path) {
    if (path.empty() || path[0] != '~') return std::string(path);
    if (path.size() == 1) return home_dir().string();
    if (path[1] != '/' && path[1] != '\\') return std::string(path);  // "~user" stays as given
    // Skipping the separator along with "~" keeps the right side relative: "~/a" appends "a",
    // whereas "/a" would replace the home folder.
    return (home_dir() / std::filesystem::path(path.substr(2))).string();
}

std::string normalize_path(std::string_view path) {
    if (path.empty()) return {};
    // lexically_normal keeps a trailing separator ("a//" gives "a/"), which the loop strips; its
    // size check spares a bare "/".
    std::string normal = std::filesystem::path(path).lexically_normal().make_preferred().string();
    while (normal.size() > 1 && (normal.back() == '/' || normal.back() == '\\')) normal.pop_back();
    return normal.empty() ? std::string(".") : normal;
}

std::filesystem::path user_data_dir() { return home_dir() / ".quillane"; }

std::filesystem::path cache_dir() { return std::filesystem::path("data") / "cache"; }

std::filesystem::path loadouts_cache_file() { return cache_dir() / "loadouts.json"; }

}  // namespace quillane
