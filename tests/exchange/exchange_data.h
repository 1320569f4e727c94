#pragma once
// The exchange tests' fixtures: the hand-written records of tests/exchange/data and fixed times.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/json.h"
#include "exchange/order_utils.h"

namespace quillane::testing {

inline std::string exchange_data_path(const std::string& name) {
    const char* dir = std::getenv("QUILLANE_TEST_DATA");
    return std::string(dir ? dir : "tests/exchange/data") + "/" + name;
}

inline std::string exchange_data_text(const std::string& name) {
    std::ifstream in(exchange_data_path(name));
    EXPECT_TRUE(in.good()) << exchange_data_path(name);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline Json exchange_data(const std::string& name) { return Json::parse(exchange_data_text(name)); }

// The lines of a file, empty ones left out.
inline std::vector<std::string> exchange_data_lines(const std::string& name) {
    std::ifstream in(exchange_data_path(name));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// The time point of an ISO-8601 time (UTC when it has no offset).
inline ExchangeClock::time_point exchange_time(const std::string& text) {
    const auto seconds = exchange_time_seconds(text);
    EXPECT_TRUE(seconds) << text;
    return ExchangeClock::time_point(
        std::chrono::duration_cast<ExchangeClock::duration>(std::chrono::duration<double>(seconds.value_or(0))));
}

}  // namespace quillane::testing
