#pragma once
// A worker whose component cannot start yet because something it needs is not there (the chat
// log's folder before the game was first run). Its own thread "deferred-start" checks the
// condition every period and, once it holds, makes and starts the component once; stop() ends
// the waiting and then stops the component when one was started.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "core/worker.h"

namespace quillane {

class DeferredWorker : public Worker {
public:
    // Makes and starts the component; null (it logged why) when that failed.
    using Starter = std::function<std::shared_ptr<Worker>()>;

    DeferredWorker(std::string name, std::function<bool()> ready, Starter starter,
                   std::chrono::milliseconds period = std::chrono::seconds(1));
    ~DeferredWorker() override;

    std::string worker_name() const override { return name_; }
    void start() override;
    void stop() override;

    // The started component, or null while waiting (and after a failed start).
    std::shared_ptr<Worker> started() const;

private:
    void run(std::stop_token stop);

    std::string name_;
    std::function<bool()> ready_;
    Starter starter_;
    std::chrono::milliseconds period_;

    mutable std::mutex mutex_;  // guards started_ and stopped_
    std::condition_variable_any wake_;
    std::shared_ptr<Worker> started_;
    bool stopped_ = false;
    std::mutex control_mutex_;  // serialises start and stop
    std::jthread thread_;       // last: joined before the members it uses go
};

}  // namespace quillane
