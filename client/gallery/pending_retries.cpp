/*
 * Holds paths with their failure counts in the order they were added. take_round copies out the
 * paths to try and leaves them listed, and succeeded or failed then settles each one. Answers
 * carry no generation themselves, so the caller compares the round's with the current one before
 * reporting.
 */
#include "gallery/pending_retries.h"

#include <algorithm>

namespace quillane {

void PendingRetries::clear() {
    entries_.clear();
    ++generation_;
}

bool PendingRetries::add(const std::string& path) {
    if (contains(path)) return false;
    entries_.push_back({path, 0});
    return true;
}

bool PendingRetries::contains(const std::string& path) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.path == path; });
}

PendingRetries::Round PendingRetries::take_round() {
    Round round;
    round.generation = generation_;
    std::vector<Entry> kept;
    kept.reserve(entries_.size());
    for (auto& entry : entries_) {
        // Counts 0 to 29 are tried again; the thirtieth failure makes the count 30, and the next
        // round gives the path up.
        if (entry.count >= MAX_RETRIES) {
            round.give_up.push_back(std::move(entry.path));
        } else {
            round.retry.push_back(entry.path);
            kept.push_back(std::move(entry));
        }
    }
    entries_ = std::move(kept);
    return round;
}

void PendingRetries::succeeded(const std::string& path) {
    std::erase_if(entries_, [&](const Entry& e) { return e.path == path; });
}

void PendingRetries::failed(const std::string& path) {
    for (auto& entry : entries_)
        if (entry.path == path) ++entry.count;
}

}  // namespace quillane
