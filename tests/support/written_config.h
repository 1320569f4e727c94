#pragma once
// The configuration file as the record writes it (the record writes itself, off the changing
// thread, shortly after each change): what the next start would load, and whether a step changed
// the record at all.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/config.h"

namespace quillane::testing {

// The file once every change so far is written.
inline AppConfig written_config(SharedConfig& config) {
    EXPECT_TRUE(config.flush()) << "the configuration was not written to " << config.path();
    return load_config(config.path());
}

// Writes what is pending and takes the file away: whether the steps after it change the record
// then shows as config_file_written.
inline void forget_config_file(SharedConfig& config) {
    EXPECT_TRUE(config.flush());
    std::filesystem::remove(config.path());
}

// Whether the file exists once every change so far is written.
inline bool config_file_written(SharedConfig& config) {
    EXPECT_TRUE(config.flush());
    return std::filesystem::exists(config.path());
}

}  // namespace quillane::testing
