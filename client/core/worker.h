#pragma once
// A long-running component that start-up starts and shutdown stops.
//
// stop() may be called twice, and at the same time on two threads (after SIGINT the signal
// clean-up and the normal shutdown both run); both calls must be safe and the second must return
// promptly. start() is called at most once.
#include <string>

namespace quillane {

class Worker {
public:
    virtual ~Worker() = default;

    // The name logged when stopping fails ("Error stopping <name>: ...").
    virtual std::string worker_name() const = 0;

    virtual void start() {}
    virtual void stop() = 0;
};

}  // namespace quillane
