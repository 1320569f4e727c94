#pragma once
// One job on a named daemon thread whose result reaches the GUI thread, and only while the widget
// that receives it still exists:
//
//   run_gui_worker<JsonPtr>("wiki-weapons", this, [client] { return client->get_weapons(); },
//                           [this](JsonPtr list) { show_list(std::move(list)); });
//
// The job runs off the GUI thread and must capture copies and shared pointers (or objects of the
// process's life, such as the service clients), never the receiver. deliver runs on the GUI
// thread after the receiver's events of that moment, and is skipped once the receiver is gone,
// so it may use the receiver freely. A job that throws delivers nothing; the error is logged.
// running, when given, counts the jobs under way (raised before the thread starts, lowered once
// the job has returned and its result is posted), so that an owner can tell when none uses its
// services any more and every result waits in the GUI thread's queue.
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
#include "core/threads.h"

namespace quillane {

template <class Result>
void run_gui_worker(std::string name, QObject* receiver, std::function<Result()> job,
                    std::function<void(Result)> deliver, std::shared_ptr<std::atomic<int>> running = nullptr) {
    QPointer<QObject> guard(receiver);
    const std::string thread_name = name;
    if (running) ++*running;
    start_daemon_thread(std::move(name), [guard = std::move(guard), job = std::move(job), deliver = std::move(deliver),
                                          thread_name, running = std::move(running)]() mutable {
        std::optional<Result> result;
        try {
            result.emplace(job());
        } catch (const std::exception& error) {
            static const Logger& logger = get_logger("Worker");
            logger.warning("{} failed: {}", thread_name, error.what());
        }
        job = nullptr;  // what the job captured goes before the count says it is done
        QCoreApplication* app = QCoreApplication::instance();
        if (!result || app == nullptr) {
            if (running) --*running;
            return;
        }
        QMetaObject::invokeMethod(
            app,
            [guard = std::move(guard), deliver = std::move(deliver), value = std::move(*result)]() mutable {
                if (guard) deliver(std::move(value));
            },
            Qt::QueuedConnection);
        if (running) --*running;  // its result, if any, is posted by now
    });
}

}  // namespace quillane
