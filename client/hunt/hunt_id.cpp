#include "hunt/hunt_id.h"

#include <array>
#include <chrono>
#include <mutex>
#include <random>

#include <fmt/format.h>

namespace quillane {

std::string new_hunt_id() {
    // One generator for the process; ids are made on several threads.
    static std::mutex mutex;  // guards engine, last_ms and counter
    static std::mt19937_64 engine{std::random_device{}()};
    static std::uint64_t last_ms = 0;
    static std::uint64_t counter = 0;
    const auto now_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    std::array<std::uint64_t, 2> bits{};
    {
        std::lock_guard lock(mutex);
        if (now_ms > last_ms) {
            last_ms = now_ms;
            counter = engine() & 0x3FF;  // a random start leaves room for 3,000 more ids in this millisecond
        } else if (++counter > 0xFFF) {  // the counter ran out: borrow the next millisecond
            ++last_ms;
            counter = 0;
        }
        bits = {(last_ms & 0xFFFFFFFFFFFFULL) << 16 | 0x7000ULL | counter, engine()};
    }
    bits[1] = (bits[1] & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;  // RFC 4122 variant
    return fmt::format("{:08x}-{:04x}-{:04x}-{:04x}-{:012x}", bits[0] >> 32, (bits[0] >> 16) & 0xFFFF, bits[0] & 0xFFFF,
                       bits[1] >> 48, bits[1] & 0xFFFFFFFFFFFFULL);
}

}  // namespace quillane
