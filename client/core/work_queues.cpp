#include "core/work_queues.h"

#include <mutex>
#include <string>

#include "core/work_queue.h"

namespace quillane {
namespace {

struct KindSpec {
    WorkKind kind;
    std::string_view name;
    std::size_t threads;
};

// In the order of WorkKind. The store's reads mostly wait for its lock, the service calls for
// replies; the pictures and the computations take a core each.
constexpr KindSpec KINDS[WORK_KIND_COUNT] = {
    {WorkKind::Store, "store", 2},     {WorkKind::Service, "service", 6}, {WorkKind::Pictures, "pictures", 3},
    {WorkKind::Compute, "compute", 2}, {WorkKind::Long, "long", 2},
};

constexpr std::size_t QUEUE_CAPACITY = 1024;

std::mutex g_current_mutex;  // guards g_current and every set's previous_
WorkQueues* g_current = nullptr;

const std::shared_ptr<WorkQueue>& stopped_queue(WorkKind kind) {
    static const auto* queues = [] {
        auto* made = new std::array<std::shared_ptr<WorkQueue>, WORK_KIND_COUNT>();
        for (const KindSpec& spec : KINDS) {
            auto queue = std::make_shared<WorkQueue>(WorkQueue::Options{.name = std::string(spec.name)});
            queue->stop();
            (*made)[static_cast<std::size_t>(spec.kind)] = std::move(queue);
        }
        return made;
    }();  // never destroyed: handed out until the process ends
    return (*queues)[static_cast<std::size_t>(kind)];
}

}  // namespace

std::string_view work_kind_name(WorkKind kind) { return KINDS[static_cast<std::size_t>(kind)].name; }

WorkQueues::WorkQueues() {
    for (const KindSpec& spec : KINDS) {
        queues_[static_cast<std::size_t>(spec.kind)] = std::make_shared<WorkQueue>(
            WorkQueue::Options{.name = std::string(spec.name), .threads = spec.threads, .capacity = QUEUE_CAPACITY});
    }
    std::lock_guard lock(g_current_mutex);
    previous_ = g_current;
    g_current = this;
}

WorkQueues::~WorkQueues() {
    {
        std::lock_guard lock(g_current_mutex);
        if (g_current == this) g_current = previous_;
    }
    stop();
}

void WorkQueues::stop() {
    // Each queue is stopped after the one before it: a job of one kind never waits for another's.
    for (const auto& queue : queues_) queue->stop();
}

const std::shared_ptr<WorkQueue>& WorkQueues::queue(WorkKind kind) const {
    return queues_[static_cast<std::size_t>(kind)];
}

WorkQueues* WorkQueues::current() {
    std::lock_guard lock(g_current_mutex);
    return g_current;
}

std::shared_ptr<WorkQueue> work_queue(WorkKind kind) {
    std::lock_guard lock(g_current_mutex);
    return g_current ? g_current->queue(kind) : stopped_queue(kind);
}

}  // namespace quillane
