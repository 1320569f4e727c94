#pragma once
// The settings page's worker threads: each job runs on a named thread that the page owns and
// joins when it goes (asking it to stop first), and hands its result to the GUI thread, where it
// is delivered only while the receiver still exists. A job captures copies and the services the
// page was given, never the page's widgets. Finished threads are reaped when the next job starts.
#include <atomic>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include "core/logging.h"
#include "core/threads.h"

namespace quillane {

class SettingsWorkers {
public:
    SettingsWorkers() = default;
    SettingsWorkers(const SettingsWorkers&) = delete;
    SettingsWorkers& operator=(const SettingsWorkers&) = delete;
    ~SettingsWorkers() { join_all(); }

    // Runs job on a thread of that name; deliver gets its result on the GUI thread, or failed the
    // error text when the job threw (either may be empty).
    template <class Result>
    void run(std::string name, QObject* receiver, std::function<Result(std::stop_token)> job,
             std::function<void(Result)> deliver, std::function<void(QString)> failed = {}) {
        reap();
        auto done = std::make_shared<std::atomic<bool>>(false);
        QPointer<QObject> guard(receiver);
        std::string label = name;
        std::jthread thread = start_jthread(
            std::move(name), [guard, job = std::move(job), deliver = std::move(deliver), failed = std::move(failed),
                              done, label = std::move(label)](std::stop_token stop) mutable {
                std::optional<Result> result;
                QString error;
                try {
                    result.emplace(job(stop));
                } catch (const std::exception& e) {
                    error = QString::fromUtf8(e.what());
                    get_logger("Settings").debug("{} failed: {}", label, e.what());
                }
                if (QObject* target = guard.data()) {
                    if (result && deliver)
                        QMetaObject::invokeMethod(
                            target,
                            [guard, deliver, value = std::move(*result)]() mutable {
                                if (guard) deliver(std::move(value));
                            },
                            Qt::QueuedConnection);
                    else if (!result && failed)
                        QMetaObject::invokeMethod(
                            target,
                            [guard, failed, error] {
                                if (guard) failed(error);
                            },
                            Qt::QueuedConnection);
                }
                done->store(true);
                // Wakes the GUI thread's loop, so that whoever waits there for the workers to end
                // sees it at once.
                if (QObject* target = guard.data())
                    QMetaObject::invokeMethod(
                        target, [] {}, Qt::QueuedConnection);
            });
        threads_.push_back({std::move(done), std::move(thread)});
        ++started_;
    }

    // Asks every thread to stop and waits for them all.
    void join_all() {
        for (auto& worker : threads_) worker.thread.request_stop();
        threads_.clear();
    }
    // How many jobs were started so far.
    std::size_t started() const { return started_; }
    // Threads not finished yet.
    std::size_t running() const {
        std::size_t count = 0;
        for (const auto& worker : threads_) count += worker.done->load() ? 0 : 1;
        return count;
    }

private:
    struct Worker {
        std::shared_ptr<std::atomic<bool>> done;
        std::jthread thread;
    };
    void reap() {
        std::erase_if(threads_, [](const Worker& worker) { return worker.done->load(); });
    }

    std::vector<Worker> threads_;  // GUI thread only
    std::size_t started_ = 0;
};

}  // namespace quillane
