#pragma once
// A generated exchange market of any size, nested by category like the service's reply, for the
// exchange's tests and benchmarks: every kind of item, names that repeat their words, counts and
// markups with many ties, missing and null members, and some items without an id.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "core/json.h"

namespace quillane::testing {

inline Json generated_exchange_market(std::size_t count) {
    static constexpr std::array<const char*, 12> TYPES = {"Weapon",    "Armor",     "ArmorPlating", "Material",
                                                          "Blueprint", "Enhancer",  "Clothing",     "Pet",
                                                          "Vehicle",   "Furniture", "Strongbox",    "Gizmo"};
    static constexpr std::array<const char*, 8> WORDS = {"Opalo", "Ghost", "Shotgun", "Oil",
                                                         "Hide",  "Stone", "Amp",     "Residue"};
    Json market = Json::object();
    std::uint64_t state = 88172645463325252ull;  // xorshift: the same market every run
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (std::size_t at = 0; at < count; ++at) {
        const char* type = TYPES[at % TYPES.size()];
        Json item = Json::object();
        if (at % 97 != 5) item["i"] = static_cast<std::int64_t>(at + 1);
        item["n"] = fmt::format("{} {} Mk{}{}", WORDS[next() % WORDS.size()], WORDS[next() % WORDS.size()], at % 50,
                                at % 7 == 0 ? " (L)" : "");
        item["t"] = type;
        item["v"] = static_cast<double>(next() % 10000) / 100;
        item["s"] = static_cast<std::int64_t>(next() % 6);
        item["b"] = static_cast<std::int64_t>(next() % 4);
        if (at % 5 == 0) {
            item["m"] = nullptr;
        } else {
            item["m"] = 100 + static_cast<double>(next() % 5000) / 100;
        }
        if (at % 11 == 0) item["ns"] = true;
        if (at % 13 != 0)
            item["u"] = fmt::format("2024-{:02}-{:02}T{:02}:00:00Z", 1 + next() % 12, 1 + next() % 28, next() % 24);
        market[type]["Items"].push_back(std::move(item));
    }
    return market;
}

}  // namespace quillane::testing
