#include "hunt/hunt_id.h"

#include <atomic>
#include <cstdint>

namespace quillane {
namespace {

// The 128 bits of a canonical UUID text (it is one: new_time_ordered_uuid's).
void read_uuid(const std::string& text, std::uint64_t& high, std::uint64_t& low) {
    high = 0;
    low = 0;
    int nibbles = 0;
    for (const char c : text) {
        if (c == '-') continue;
        const std::uint64_t v = static_cast<std::uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
        std::uint64_t& half = nibbles < 16 ? high : low;
        half = (half << 4) | v;
        ++nibbles;
    }
}

std::string uuid_text(std::uint64_t high, std::uint64_t low) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out(36, '-');
    std::size_t at = 0;
    for (int i = 0; i < 32; ++i) {
        if (at == 8 || at == 13 || at == 18 || at == 23) ++at;
        const std::uint64_t half = i < 16 ? high : low;
        out[at++] = HEX[(half >> (60 - 4 * (i % 16))) & 0xF];
    }
    return out;
}

struct ActionIds {
    ActionIds() {
        read_uuid(new_time_ordered_uuid(), high, low);
        low &= ~(std::uint64_t{1} << 61);
    }
    std::uint64_t high = 0;
    std::uint64_t low = 0;  // the variant bits and a random start below 2^61
    std::atomic<std::uint64_t> next{0};
};

ActionIds& action_ids() {
    static ActionIds ids;
    return ids;
}

}  // namespace

std::string new_combat_action_id() {
    ActionIds& ids = action_ids();
    return uuid_text(ids.high, ids.low + ids.next.fetch_add(1, std::memory_order_relaxed));
}

}  // namespace quillane
