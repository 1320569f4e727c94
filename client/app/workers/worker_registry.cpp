/*
 * Guards the shared worker list with one mutex and drops null pointers on entry, so a snapshot's
 * elements need no check.
 */
#include "app/workers/worker_registry.h"

namespace quillane {

void WorkerRegistry::append(std::shared_ptr<Worker> worker) {
    if (!worker) return;
    std::lock_guard lock(mutex_);
    workers_.push_back(std::move(worker));
}

void WorkerRegistry::append(const WorkerList& workers) {
    std::lock_guard lock(mutex_);
    for (const auto& w : workers)
        if (w) workers_.push_back(w);
}

// The copy shares ownership, so its workers can be stopped without holding the lock.
WorkerList WorkerRegistry::snapshot() const {
    std::lock_guard lock(mutex_);
    return workers_;
}

std::size_t WorkerRegistry::size() const {
    std::lock_guard lock(mutex_);
    return workers_.size();
}

}  // namespace quillane
