/*
 * Supplies the real clocks and a wait that another thread can cut short, with woken_ carrying the
 * signal between them.
 */
#include "ingestion/upload_clock.h"

#include <condition_variable>
#include <mutex>

namespace quillane {
namespace {

class SystemUploadClock : public UploadClock {
public:
    TimePoint now() override { return std::chrono::steady_clock::now(); }
    ChatTime local_now() override { return quillane::local_now(); }

    void sleep_until(TimePoint deadline) override {
        std::unique_lock lock(mutex_);
        // The predicate ignores spurious wakeups and returns at once if woken_ is already set;
        // clearing it afterwards uses up the signal, so several wakes before a wait end only that
        // one.
        wake_.wait_until(lock, deadline, [&] { return woken_; });
        woken_ = false;
    }

    void wake() override {
        {
            std::lock_guard lock(mutex_);
            woken_ = true;
        }
        wake_.notify_all();
    }

private:
    std::mutex mutex_;  // guards woken_
    std::condition_variable wake_;
    bool woken_ = false;
};

}  // namespace

std::shared_ptr<UploadClock> make_system_upload_clock() { return std::make_shared<SystemUploadClock>(); }

}  // namespace quillane
