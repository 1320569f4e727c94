#pragma once
// The client's own request budget for one kind of upload: at most 20 requests in any 60 s, and
// none while the service has asked this kind to wait (a 429). Not thread-safe: the uploader calls
// it under its lock.
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

namespace quillane {

inline constexpr int INGEST_RATE_LIMIT_MAX_REQUESTS = 20;
inline constexpr std::chrono::seconds INGEST_RATE_LIMIT_WINDOW{60};

class RequestBudget {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // Takes a slot at now: 0 when the request may go, else the whole seconds to wait (at least 1).
    // A slot is used up by the attempt, whatever its outcome.
    std::int64_t reserve(TimePoint now);
    // The service asked to wait this long (a 429).
    void block_for(TimePoint now, std::chrono::seconds wait) { blocked_until_ = now + wait; }
    std::optional<TimePoint> blocked_until() const { return blocked_until_; }
    std::size_t used() const { return times_.size(); }

private:
    static std::int64_t seconds_until(TimePoint now, TimePoint until);

    std::deque<TimePoint> times_;  // requests within the window, oldest first
    std::optional<TimePoint> blocked_until_;
};

}  // namespace quillane
