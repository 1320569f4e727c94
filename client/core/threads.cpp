#include "core/threads.h"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <variant>

#include "core/fault_handler.h"
#include "core/logging.h"
#include "core/thread_registry.h"

namespace quillane {
namespace {

thread_local std::string t_thread_name;

std::mutex g_handler_mutex;  // guards g_handler
ThreadErrorHandler g_handler;

std::string describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

void report(std::string_view name, std::exception_ptr error) {
    ThreadErrorHandler handler;
    {
        std::lock_guard lock(g_handler_mutex);
        handler = g_handler;
    }
    if (handler) {
        handler(name, error);
    } else {
        get_logger("App").error("Uncaught error in thread {}: {}", name, describe(error));
    }
}

// The thread's own stack for the fault handler, made the first time the thread runs a body of ours
// and kept until the thread ends (a pool thread of Qt's runs many of our tasks).
thread_local std::unique_ptr<ThreadSignalStack> t_signal_stack;

void ensure_signal_stack() {
    if (!t_signal_stack) t_signal_stack = std::make_unique<ThreadSignalStack>();
}

void guarded(const std::string& name, const std::function<void()>& body) {
    // Before anything else runs on the thread: a fault anywhere in it finds the stack in place.
    ensure_signal_stack();
    set_current_thread_name(name);
    register_current_thread(name, false);
    try {
        body();
    } catch (...) {
        report(name, std::current_exception());
    }
    unregister_current_thread();
}

// Joins the threads handed to it, one after another, on its own thread.
class Reaper {
public:
    ~Reaper() {
        std::jthread thread;
        {
            std::lock_guard lock(mutex_);
            thread = std::move(thread_);
        }
        if (thread.joinable()) {
            thread.request_stop();
            wake_.notify_all();
            thread.join();
        }
    }

    void take(std::variant<std::thread, std::jthread> thread) {
        {
            std::lock_guard lock(mutex_);
            handed_.push_back(std::move(thread));
            if (!thread_.joinable())
                thread_ = start_jthread("thread-reaper", [this](std::stop_token stop) { run(stop); });
        }
        wake_.notify_all();
    }

private:
    void run(std::stop_token stop) {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, stop, [this] { return !handed_.empty(); });
            // At the end of the process what is still held is joined before the reaper ends.
            if (handed_.empty()) return;
            auto thread = std::move(handed_.front());
            handed_.pop_front();
            lock.unlock();
            std::visit(
                [](auto& t) {
                    if (t.joinable()) t.join();
                },
                thread);
            lock.lock();
        }
    }

    std::mutex mutex_;  // guards handed_ and thread_
    std::condition_variable_any wake_;
    std::deque<std::variant<std::thread, std::jthread>> handed_;
    std::jthread thread_;
};

Reaper& reaper() {
    static Reaper instance;
    return instance;
}

}  // namespace

void join_in_background(std::thread thread) {
    if (thread.joinable()) reaper().take(std::move(thread));
}

void join_in_background(std::jthread thread) {
    if (thread.joinable()) reaper().take(std::move(thread));
}

void set_current_thread_name(std::string_view name) {
    t_thread_name = std::string(name);
    std::string short_name(name.substr(0, 15));
    pthread_setname_np(pthread_self(), short_name.c_str());
}

std::string current_thread_name() { return t_thread_name; }

void set_thread_error_handler(ThreadErrorHandler handler) {
    std::lock_guard lock(g_handler_mutex);
    g_handler = std::move(handler);
}

std::thread start_thread(std::string name, std::function<void()> body) {
    return std::thread([name = std::move(name), body = std::move(body)] { guarded(name, body); });
}

std::jthread start_jthread(std::string name, std::function<void(std::stop_token)> body) {
    return std::jthread([name = std::move(name), body = std::move(body)](std::stop_token token) {
        guarded(name, [&] { body(token); });
    });
}

void run_thread_body(std::string_view name, const std::function<void()>& body) {
    ensure_signal_stack();
    const std::string earlier_name = t_thread_name;
    const std::string earlier_registration = current_registered_name();
    t_thread_name = std::string(name);
    register_current_thread(name, false);
    try {
        body();
    } catch (...) {
        report(name, std::current_exception());
    }
    t_thread_name = earlier_name;
    if (earlier_registration.empty()) {
        unregister_current_thread();
    } else {
        register_current_thread(earlier_registration, false);
    }
}

}  // namespace quillane
