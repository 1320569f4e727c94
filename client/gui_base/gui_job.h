#pragma once
// One job on the work queue of its kind whose result reaches the GUI thread, and only while the
// object that receives it still exists:
//
//   run_gui_job<JsonPtr>(WorkKind::Service, "wiki-weapons", this, [client] { return client->get_weapons(); },
//                        [this](JsonPtr list) { show_list(std::move(list)); });
//
// The job runs on one of the queue's threads (core/work_queues.h), named after the job's label
// while it runs, and must capture copies and shared pointers (or objects of the process's life,
// such as the service clients), never the receiver. deliver runs on the GUI thread after the
// receiver's events of that moment, and is skipped once the receiver is gone, so it may use the
// receiver freely; the job itself always runs to its end (a save asked for is made even when its
// dialog has closed). A job that throws delivers nothing; the error is logged. A job the queue
// refuses (it is full or stopped) delivers nothing either; the queue logs it.
//
// running, when given, counts the jobs under way: raised when the job is queued, lowered once the
// job has returned and its result is posted (or once the job was dropped unrun), so that an owner
// can tell when none uses its services any more and every result waits in the GUI thread's queue.
//
// run_gui_job_latest is for requests that a later one of the same receiver and label makes
// stale (an evaluation asked again while the form changes): a job of that receiver and label that
// has not begun yet is dropped, and only the latest runs.
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include "core/logging.h"
#include "core/work_queue.h"
#include "core/work_queues.h"

namespace quillane {

// Raises the count at once and lowers it when the token's last copy goes: a job's closure holds
// it, so the count drops once the job has run, or once it was dropped unrun. Null for no count.
inline std::shared_ptr<void> job_count_token(std::shared_ptr<std::atomic<int>> running) {
    if (!running) return nullptr;
    ++*running;
    return std::shared_ptr<void>(nullptr, [running = std::move(running)](void*) { --*running; });
}

namespace gui_job_detail {

template <class Result>
WorkQueue::Job wrap(const std::string& label, QObject* receiver, std::function<Result()> job,
                    std::function<void(Result)> deliver, std::shared_ptr<std::atomic<int>> running) {
    return [guard = QPointer<QObject>(receiver), job = std::move(job), deliver = std::move(deliver), label,
            held = job_count_token(std::move(running))](std::stop_token) mutable {
        std::optional<Result> result;
        try {
            result.emplace(job());
        } catch (const std::exception& error) {
            static const Logger& logger = get_logger("Worker");
            logger.warning("{} failed: {}", label, error.what());
        }
        job = nullptr;  // what the job captured goes before the count says it is done
        QCoreApplication* app = QCoreApplication::instance();
        if (!result || app == nullptr) return;
        QMetaObject::invokeMethod(
            app,
            [guard = std::move(guard), deliver = std::move(deliver), value = std::move(*result)]() mutable {
                if (guard) deliver(std::move(value));
            },
            Qt::QueuedConnection);
        held.reset();  // its result is posted by now
    };
}

}  // namespace gui_job_detail

// True when the job was queued.
template <class Result>
bool run_gui_job(WorkKind kind, std::string label, QObject* receiver, std::function<Result()> job,
                 std::function<void(Result)> deliver, std::shared_ptr<std::atomic<int>> running = nullptr) {
    WorkQueue::Job wrapped =
        gui_job_detail::wrap<Result>(label, receiver, std::move(job), std::move(deliver), std::move(running));
    return work_queue(kind)->post(std::move(label), std::move(wrapped));
}

template <class Result>
bool run_gui_job_latest(WorkKind kind, std::string label, QObject* receiver, std::function<Result()> job,
                        std::function<void(Result)> deliver, std::shared_ptr<std::atomic<int>> running = nullptr) {
    WorkQueue::Job wrapped =
        gui_job_detail::wrap<Result>(label, receiver, std::move(job), std::move(deliver), std::move(running));
    std::string key = label;
    return work_queue(kind)->post_latest(std::move(key), std::move(label), std::move(wrapped), receiver);
}

}  // namespace quillane
