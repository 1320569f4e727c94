#include "event_loop/event_loop_thread.h"

#include <condition_variable>
#include <mutex>
#include <utility>

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMetaObject>
#include <QObject>

#include "core/threads.h"

namespace quillane {

struct EventLoopThread::State {
    mutable std::mutex mutex;  // guards every field below; held while a call is queued to context
    std::condition_variable changed;
    QObject* context = nullptr;  // lives on the thread while its loop runs
    QEventLoop* loop = nullptr;  // on the thread's stack while it runs
    std::function<void()> on_finished;
    std::thread::id id;
    bool ready = false;
    bool quitting = false;  // quit() was called: later calls are refused
    bool finished = false;
};

namespace {

void run_loop(const std::shared_ptr<EventLoopThread::State>& state) {
    {
        QEventLoop loop;
        auto* context = new QObject();
        {
            std::lock_guard lock(state->mutex);
            state->loop = &loop;
            state->context = context;
            state->id = std::this_thread::get_id();
            state->ready = true;
        }
        state->changed.notify_all();
        loop.exec();
        // What was handed to deleteLater on the way out goes too, on this thread.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        {
            std::lock_guard lock(state->mutex);
            state->context = nullptr;  // from here on calls are refused
            state->loop = nullptr;
        }
        delete context;  // calls still queued to it go with it, unrun
    }
    std::function<void()> on_finished;
    {
        std::lock_guard lock(state->mutex);
        on_finished = std::move(state->on_finished);
    }
    if (on_finished) on_finished();
    {
        std::lock_guard lock(state->mutex);
        state->finished = true;
    }
    state->changed.notify_all();
}

}  // namespace

EventLoopThread::EventLoopThread(std::string name, std::function<void()> on_finished)
    : state_(std::make_shared<State>()) {
    state_->on_finished = std::move(on_finished);
    thread_ = start_thread(std::move(name), [state = state_] { run_loop(state); });
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [this] { return state_->ready; });
}

EventLoopThread::~EventLoopThread() {
    if (on_thread()) {
        // From one of its own calls: the loop ends once that call has returned; nothing of the
        // owner is called any more.
        {
            std::lock_guard lock(state_->mutex);
            state_->on_finished = nullptr;
        }
        quit();
        join_in_background(std::move(thread_));
        return;
    }
    quit();
    join();
}

bool EventLoopThread::post(std::function<void()> fn) {
    std::lock_guard lock(state_->mutex);
    if (state_->context == nullptr || state_->quitting) return false;
    return QMetaObject::invokeMethod(state_->context, std::move(fn), Qt::QueuedConnection);
}

bool EventLoopThread::call(const std::function<void()>& fn) {
    if (on_thread()) {
        fn();
        return true;
    }
    struct Waiter {
        std::mutex mutex;  // guards done and ran
        std::condition_variable changed;
        bool done = false;
        bool ran = false;
    };
    auto waiter = std::make_shared<Waiter>();
    // Let go when the queued call has run, or unrun when the loop ended first: the wait ends.
    std::shared_ptr<void> token(nullptr, [waiter](void*) {
        {
            std::lock_guard lock(waiter->mutex);
            waiter->done = true;
        }
        waiter->changed.notify_all();
    });
    const bool queued = post([&fn, waiter, token = std::move(token)] {
        fn();
        std::lock_guard lock(waiter->mutex);
        waiter->ran = true;
    });
    if (!queued) return false;
    std::unique_lock lock(waiter->mutex);
    waiter->changed.wait(lock, [&] { return waiter->done; });
    return waiter->ran;
}

void EventLoopThread::quit() {
    std::lock_guard lock(state_->mutex);
    if (state_->context == nullptr || std::exchange(state_->quitting, true)) return;
    QEventLoop* loop = state_->loop;
    QMetaObject::invokeMethod(
        state_->context, [loop] { loop->quit(); }, Qt::QueuedConnection);
}

void EventLoopThread::join() {
    if (thread_.joinable() && !on_thread()) thread_.join();
}

bool EventLoopThread::on_thread() const {
    std::lock_guard lock(state_->mutex);
    return std::this_thread::get_id() == state_->id;
}

bool EventLoopThread::finished() const {
    std::lock_guard lock(state_->mutex);
    return state_->finished;
}

QObject* EventLoopThread::context() const {
    std::lock_guard lock(state_->mutex);
    return state_->context;
}

}  // namespace quillane
