#pragma once
// The one list of started workers, in start order. Start-up appends to it while the SIGINT
// clean-up may already take a copy on another thread, so every access goes through its mutex.
#include <memory>
#include <mutex>
#include <vector>

#include "core/worker.h"

namespace quillane {

using WorkerList = std::vector<std::shared_ptr<Worker>>;

class WorkerRegistry {
public:
    void append(std::shared_ptr<Worker> worker);
    void append(const WorkerList& workers);
    // A copy of the list as it is now; shutdown stops the copy.
    WorkerList snapshot() const;
    std::size_t size() const;

private:
    mutable std::mutex mutex_;  // guards workers_
    WorkerList workers_;
};

}  // namespace quillane
