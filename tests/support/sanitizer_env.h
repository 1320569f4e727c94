#pragma once
// A child started with an environment of its own still runs under the sanitizer settings of the
// test (suppressions, halting on the first report): in a sanitized build the child is sanitized
// too, and without them it would fall back to the sanitizers' defaults.
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace quillane::testing {

// Adds the test's ASAN_OPTIONS, LSAN_OPTIONS, UBSAN_OPTIONS and TSAN_OPTIONS to env ("NAME=value" texts) where
// env does not set them itself. Nothing is added where the test process has none.
inline void add_sanitizer_environment(std::vector<std::string>& env) {
    for (const std::string_view name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
        const std::string prefix = std::string(name) + "=";
        bool set = false;
        for (const auto& entry : env) set = set || entry.starts_with(prefix);
        const char* value = std::getenv(std::string(name).c_str());
        if (!set && value) env.push_back(prefix + value);
    }
}

}  // namespace quillane::testing
