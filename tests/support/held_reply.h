#pragma once
// A reply the fake service holds until the test lets it go, and the arrivals it has seen: the
// first request waits for release(), every later one is answered at once. Declare it after the
// FakeService it serves, so that it releases a held request before the service stops.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>

#include "support/fake_service.h"

namespace quillane::testing {

class HeldReply {
public:
    // The first request is answered with first once released, every later one at once with later.
    FakeService::Handler handler(std::string first, std::string later, int status = 200) {
        return [this, first = std::move(first), later = std::move(later), status](const httplib::Request&,
                                                                                  httplib::Response& response) {
            std::unique_lock lock(mutex_);
            const bool held = arrivals_++ == 0;
            changed_.notify_all();
            if (held) changed_.wait(lock, [this] { return released_; });
            response.status = status;
            response.set_content(held ? first : later, "application/json");
        };
    }
    // Waits until the service has seen count requests.
    bool wait_for_arrivals(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return arrivals_ >= count; });
    }
    int arrivals() {
        std::lock_guard lock(mutex_);
        return arrivals_;
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    ~HeldReply() { release(); }

private:
    std::mutex mutex_;  // guards arrivals_ and released_
    std::condition_variable changed_;
    int arrivals_ = 0;
    bool released_ = false;
};

}  // namespace quillane::testing
