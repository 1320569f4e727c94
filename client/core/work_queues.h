#pragma once
// The program's work queues, one per kind of work, and their owner. Start-up makes one WorkQueues
// before anything posts work and stops it (through the worker list) before the store closes; a
// test program that uses code posting work makes its own. Code that has work to do takes the
// current set's queue of the right kind:
//
//   JobGroup reads_{WorkKind::Store};                     // an owner's jobs (core/job_group.h)
//   work_queue(WorkKind::Pictures)->post("decode", job);  // a job that only shares what it uses
//   run_gui_job<Json>(WorkKind::Service, "wiki-weapons", this, job, deliver);  // gui_base/gui_job.h
//
//   kind      threads  for
//   Store        2     reads (and small writes) of the local store off the GUI thread
//   Service      6     calls to the service and other web requests (they mostly wait)
//   Pictures     3     fetching, decoding and scaling pictures and thumbnails
//   Compute      2     evaluations, parses and other computation of a few hundred milliseconds
//   Long         2     jobs of seconds to minutes: large downloads and uploads, device probes
//
// Each queue holds at most 1,024 waiting jobs (a post beyond is refused and logged once). Only one
// set is current at a time; with none (a test that made none, or once it was destroyed) work_queue
// gives a stopped queue, which refuses every job.
#include <array>
#include <cstddef>
#include <memory>
#include <string_view>

#include "core/worker.h"

namespace quillane {

class WorkQueue;

enum class WorkKind { Store, Service, Pictures, Compute, Long };
inline constexpr std::size_t WORK_KIND_COUNT = 5;

// The queue's name, also its threads' ("store-1", "service-3"...).
std::string_view work_kind_name(WorkKind kind);

class WorkQueues : public Worker {
public:
    // Makes the queues (their threads start with the first jobs) and makes this set the current one.
    WorkQueues();
    // Stops every queue, and is the current set no more.
    ~WorkQueues() override;

    std::string worker_name() const override { return "work queues"; }
    // Every queue: the waiting jobs dropped, the running ones asked to stop and waited for.
    void stop() override;

    const std::shared_ptr<WorkQueue>& queue(WorkKind kind) const;
    // The set made last and not destroyed yet (a set destroyed makes the one before it current again);
    // null when there is none.
    static WorkQueues* current();

private:
    std::array<std::shared_ptr<WorkQueue>, WORK_KIND_COUNT> queues_;
    WorkQueues* previous_ = nullptr;  // the set that was current before this one
};

// The current set's queue of the kind, or a stopped queue when there is no set.
std::shared_ptr<WorkQueue> work_queue(WorkKind kind);

}  // namespace quillane
