#pragma once
// Path helpers shared by every area.
#include <filesystem>
#include <string>
#include <string_view>

namespace quillane {

// The user's home folder ($HOME, else the password database, else "."; %USERPROFILE% on Windows).
std::filesystem::path home_dir();

// "~" or "~/rest" becomes the home folder (and the rest); anything else is returned unchanged.
std::string expand_user(std::string_view path);

// The platform's normal form of a path, lexically: "a/./b/../c//" becomes "a/c"; "./x" becomes "x".
std::string normalize_path(std::string_view path);

// The per-user folder "~/.quillane" (not created here).
std::filesystem::path user_data_dir();

// The program's cache folder "data/cache", beside the program (the working folder of a packaged
// build): the loadout library and the crafting plans live there. Not created here.
std::filesystem::path cache_dir();
// cache_dir() / "loadouts.json", which the loadout editor writes and the hunt engine reads.
std::filesystem::path loadouts_cache_file();

}  // namespace quillane
