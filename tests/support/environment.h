#pragma once
// Environment variables for tests, the same on POSIX and Windows.
#include <cstdlib>
#include <optional>
#include <string>

namespace quillane::testing {

// The variable the program takes its home folder from (core/paths.h).
#ifdef _WIN32
inline constexpr const char* HOME_VARIABLE = "USERPROFILE";
#else
inline constexpr const char* HOME_VARIABLE = "HOME";
#endif

// Sets name to value, or removes it with nullopt.
inline void set_env(const char* name, const std::optional<std::string>& value) {
#ifdef _WIN32
    ::_putenv_s(name, value ? value->c_str() : "");
#else
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
#endif
}

}  // namespace quillane::testing
