/*
 * Limits requests with a sliding window of past times plus one block, set by block_for or by a
 * full window and lifted by reserve once it has passed.
 */
#include "ingestion/request_budget.h"

#include <algorithm>

namespace quillane {

std::int64_t RequestBudget::seconds_until(TimePoint now, TimePoint until) {
    // The cast truncates, so 400 ms left gives 0; it is raised to 1 because 0 from reserve means
    // go.
    return std::max<std::int64_t>(1, std::chrono::duration_cast<std::chrono::seconds>(until - now).count());
}

std::int64_t RequestBudget::reserve(TimePoint now) {
    if (blocked_until_) {
        if (*blocked_until_ > now) return seconds_until(now, *blocked_until_);
        blocked_until_.reset();
    }
    while (!times_.empty() && times_.front() <= now - INGEST_RATE_LIMIT_WINDOW) times_.pop_front();
    if (times_.size() >= static_cast<std::size_t>(INGEST_RATE_LIMIT_MAX_REQUESTS)) {
        blocked_until_ = times_.front() + INGEST_RATE_LIMIT_WINDOW;
        return seconds_until(now, *blocked_until_);
    }
    times_.push_back(now);
    return 0;
}

}  // namespace quillane
