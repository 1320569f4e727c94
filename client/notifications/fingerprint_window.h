#pragma once
// The globals seen lately, so a global from the own log and its copy from the service's feed give
// one notification: an insertion-ordered set of at most a fixed number of fingerprints, with
// constant-time test, record and eviction of the oldest. Not locked: its owner guards it.
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_set>

namespace quillane {

// A global as the window knows it: kind text, player and target lower-cased, value in hundredths.
struct GlobalFingerprint {
    std::string kind;
    std::string player;
    std::string target;
    std::int64_t hundredths = 0;

    bool operator==(const GlobalFingerprint&) const = default;

    static GlobalFingerprint of(std::string_view kind, std::string_view player, std::string_view target, double value);
};

struct GlobalFingerprintHash {
    std::size_t operator()(const GlobalFingerprint& f) const noexcept;
};

class FingerprintWindow {
public:
    explicit FingerprintWindow(std::size_t capacity) : capacity_(capacity) {}

    bool contains(const GlobalFingerprint& fingerprint) const { return set_.contains(fingerprint); }
    // Records a new fingerprint, dropping the oldest beyond the capacity; one already present
    // keeps its place.
    void record(const GlobalFingerprint& fingerprint);
    std::size_t size() const { return set_.size(); }

private:
    std::size_t capacity_;
    std::unordered_set<GlobalFingerprint, GlobalFingerprintHash> set_;
    std::deque<GlobalFingerprint> order_;  // first recorded first
};

}  // namespace quillane
