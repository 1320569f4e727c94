/*
 * Numbers repeats of one content hash from the times kept for it: assign prunes, counts and
 * appends, and past the size bound forget_oldest drops whole hashes.
 */
#include "ingestion/occurrence_tracker.h"

#include <algorithm>

namespace quillane {

int OccurrenceTracker::assign(const std::string& hash, ChatTime time, int* uncapped) {
    auto& times = seen_[hash];
    const ChatTime cutoff = time - OCCURRENCE_WINDOW;
    // A time exactly one window old goes too: with 12:00 and 12:03 stored, a call at 12:05 drops
    // 12:00 and returns 2.
    std::erase_if(times, [&](ChatTime t) { return t <= cutoff; });
    const int occurrence = static_cast<int>(times.size()) + 1;
    if (uncapped) *uncapped = occurrence;
    // Appended before the bound check, so forget_oldest finds no empty deque to dereference; that
    // call may also erase this entry, so times must not be used after it.
    times.push_back(time);
    if (seen_.size() > MAX_TRACKED) forget_oldest();
    return std::min(occurrence, MAX_OCCURRENCE);
}

void OccurrenceTracker::clean_up(ChatTime now) {
    const ChatTime cutoff = now - OCCURRENCE_WINDOW;
    std::erase_if(seen_, [&](const auto& entry) {
        return std::all_of(entry.second.begin(), entry.second.end(), [&](ChatTime t) { return t < cutoff; });
    });
}

void OccurrenceTracker::forget_oldest() {
    // Rare (only past the bound): one pass drops the quarter seen longest ago.
    std::vector<ChatTime> latest;
    latest.reserve(seen_.size());
    for (const auto& [hash, times] : seen_) latest.push_back(*std::max_element(times.begin(), times.end()));
    auto quarter = latest.begin() + static_cast<std::ptrdiff_t>(latest.size() / 4);
    std::nth_element(latest.begin(), quarter, latest.end());
    const ChatTime keep_from = *quarter;
    std::erase_if(seen_, [&](const auto& entry) {
        return *std::max_element(entry.second.begin(), entry.second.end()) < keep_from;
    });
}

}  // namespace quillane
