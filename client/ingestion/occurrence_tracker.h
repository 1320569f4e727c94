#pragma once
// Tells identical globals apart: the same kill value on the same mob by the same player within
// minutes gets the numbers 1, 2 and 3 in the order seen, so the service keeps them apart. Not
// thread-safe: the uploader calls it under its lock.
#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <unordered_map>

#include "chat_parser/chat_time.h"

namespace quillane {

inline constexpr std::chrono::minutes OCCURRENCE_WINDOW{5};
inline constexpr int MAX_OCCURRENCE = 3;

class OccurrenceTracker {
public:
    // At most this many contents are tracked; past it the ones seen longest ago are forgotten, so a
    // stream of distinct globals with times far apart cannot grow the map without end.
    static constexpr std::size_t MAX_TRACKED = 20000;

    // The occurrence of a global with this content hash at this time: 1 plus the times of the
    // same content strictly within the window before it (later ones count too), at most 3. The
    // time is remembered, capped or not; uncapped receives the count before the cap.
    int assign(const std::string& hash, ChatTime time, int* uncapped = nullptr);

    // Forgets every content whose times all lie before now less the window.
    void clean_up(ChatTime now);
    void clear() { seen_.clear(); }
    std::size_t size() const { return seen_.size(); }

private:
    void forget_oldest();

    std::unordered_map<std::string, std::deque<ChatTime>> seen_;
};

}  // namespace quillane
