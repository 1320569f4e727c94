#include "hunt/hunt_id.h"

#include <array>
#include <mutex>
#include <random>

#include <fmt/format.h>

namespace quillane {

std::string new_hunt_id() {
    // One generator for the process; ids are made on several threads.
    static std::mutex mutex;  // guards engine
    static std::mt19937_64 engine{std::random_device{}()};
    std::array<std::uint64_t, 2> bits{};
    {
        std::lock_guard lock(mutex);
        bits = {engine(), engine()};
    }
    bits[0] = (bits[0] & ~0xF000ULL) | 0x4000ULL;                         // version 4
    bits[1] = (bits[1] & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;  // RFC 4122 variant
    return fmt::format("{:08x}-{:04x}-{:04x}-{:04x}-{:012x}", bits[0] >> 32, (bits[0] >> 16) & 0xFFFF, bits[0] & 0xFFFF,
                       bits[1] >> 48, bits[1] & 0xFFFFFFFFFFFFULL);
}

}  // namespace quillane
