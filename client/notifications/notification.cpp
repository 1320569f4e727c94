#include "notifications/notification.h"

#include <random>

#include <fmt/format.h>

#include "core/iso_time.h"

namespace quillane {

void to_json(Json& j, const Notification& n) {
    j = Json::object();
    j["id"] = n.id;
    j["source"] = n.source;
    j["title"] = n.title;
    j["body"] = n.body;
    j["timestamp"] = format_local_stamp(n.timestamp);
    j["read"] = n.read;
    j["priority"] = n.priority;
    j["metadata"] = n.metadata;
    if (n.server_id) j["server_id"] = *n.server_id;
    else j["server_id"] = nullptr;
}

std::string new_notification_id() {
    thread_local std::mt19937_64 random{[] {
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) ^ device();
    }()};
    std::uint64_t high = random();
    std::uint64_t low = random();
    high = (high & 0xFFFFFFFFFFFF0FFFULL) | 0x0000000000004000ULL;  // version 4
    low = (low & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;    // RFC 4122 variant
    return fmt::format("{:08x}-{:04x}-{:04x}-{:04x}-{:012x}", high >> 32, (high >> 16) & 0xFFFF, high & 0xFFFF,
                       low >> 48, low & 0xFFFFFFFFFFFFULL);
}

}  // namespace quillane
