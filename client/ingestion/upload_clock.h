#pragma once
// Time as the uploader sees it: a steady clock for its budgets and waits, the computer's local wall
// time for chat times, and the upload thread's wait, which a wake() ends early. Tests put a clock
// of their own behind it and move time by hand.
#include <chrono>
#include <memory>

#include "chat_parser/chat_time.h"

namespace quillane {

class UploadClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~UploadClock() = default;
    virtual TimePoint now() = 0;
    virtual ChatTime local_now() = 0;
    // Blocks until deadline or a wake(); a wake() while nobody waits ends the next wait at once.
    virtual void sleep_until(TimePoint deadline) = 0;
    virtual void wake() = 0;
};

std::shared_ptr<UploadClock> make_system_upload_clock();

}  // namespace quillane
