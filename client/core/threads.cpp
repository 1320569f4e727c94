#include "core/threads.h"

#include <pthread.h>

#include <mutex>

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

void guarded(const std::string& name, const std::function<void()>& body, bool daemon = false) {
    // Before anything else runs on the thread: a fault anywhere in it finds the stack in place.
    const ThreadSignalStack signal_stack;
    set_current_thread_name(name);
    register_current_thread(name, daemon);
    try {
        body();
    } catch (...) {
        report(name, std::current_exception());
    }
    unregister_current_thread();
}

}  // namespace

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

void start_daemon_thread(std::string name, std::function<void()> body) {
    std::thread([name = std::move(name), body = std::move(body)] { guarded(name, body, true); }).detach();
}

}  // namespace quillane
