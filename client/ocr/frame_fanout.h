#pragma once
// The subscriber list shared by the frame sources: callbacks by token under one mutex.
#include <map>
#include <mutex>

#include "ocr/frame_source.h"

namespace quillane {

class FrameFanout {
public:
    int add(FrameCallback callback) {
        std::lock_guard lock(mutex_);
        callbacks_.emplace(++last_token_, std::move(callback));
        return last_token_;
    }
    void remove(int token) {
        std::lock_guard lock(mutex_);
        callbacks_.erase(token);
    }
    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return callbacks_.size();
    }

private:
    mutable std::mutex mutex_;  // guards callbacks_ and last_token_
    std::map<int, FrameCallback> callbacks_;
    int last_token_ = 0;
};

}  // namespace quillane
