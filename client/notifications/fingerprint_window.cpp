/*
 * Reduces a global to a comparable fingerprint and remembers recent ones in a set for lookup and a
 * deque for age. Both hold the same entries, so an insertion or eviction must touch both.
 */
#include "notifications/fingerprint_window.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "notifications/text_match.h"

namespace quillane {

GlobalFingerprint GlobalFingerprint::of(std::string_view kind, std::string_view player, std::string_view target,
                                        double value) {
    // Values beyond any global's clamp instead of overflowing the conversion.
    const double scaled = std::clamp(std::round(value * 100.0), -9.0e15, 9.0e15);
    // NaN passes through clamp, and casting it to an integer is undefined, so it becomes 0.
    return {std::string(kind), lower_ascii(player), lower_ascii(target),
            std::isnan(scaled) ? 0 : static_cast<std::int64_t>(scaled)};
}

std::size_t GlobalFingerprintHash::operator()(const GlobalFingerprint& f) const noexcept {
    std::size_t h = std::hash<std::string>{}(f.kind);
    const auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<std::string>{}(f.player));
    mix(std::hash<std::string>{}(f.target));
    mix(std::hash<std::int64_t>{}(f.hundredths));
    return h;
}

void FingerprintWindow::record(const GlobalFingerprint& fingerprint) {
    if (!set_.insert(fingerprint).second) return;
    order_.push_back(fingerprint);
    if (order_.size() > capacity_) {
        // The set is erased first, while the deque still holds the key; at capacity 2, recording
        // A, B and C drops A.
        set_.erase(order_.front());
        order_.pop_front();
    }
}

}  // namespace quillane
