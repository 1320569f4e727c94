#include "hunt/hunt_id.h"

#include <atomic>
#include <cstdint>

#include "core/uuid.h"

namespace quillane {
namespace {

struct ActionIds {
    ActionIds() {
        read_uuid(new_time_ordered_uuid(), high, low);  // it is one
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
