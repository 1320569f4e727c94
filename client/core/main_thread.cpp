/*
 * Runs a callable in place or hands it to the installed dispatcher, depending on the calling
 * thread and on whether a dispatcher exists.
 */
#include "core/main_thread.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace quillane {
namespace {

std::mutex g_mutex;  // guards g_dispatcher
MainThreadDispatcher g_dispatcher;
std::atomic<bool> g_have_main{false};
std::thread::id g_main_id;  // written before g_have_main becomes true

}  // namespace

void set_main_thread_dispatcher(MainThreadDispatcher dispatcher) {
    std::lock_guard lock(g_mutex);
    g_dispatcher = std::move(dispatcher);
    g_main_id = std::this_thread::get_id();
    g_have_main.store(true);
}

bool is_main_thread() { return g_have_main.load() && std::this_thread::get_id() == g_main_id; }

void invoke_on_main(std::function<void()> fn) {
    if (!fn) return;
    // Stays empty on the main thread, which leads to the direct call below.
    MainThreadDispatcher dispatcher;
    if (!is_main_thread()) {
        std::lock_guard lock(g_mutex);
        dispatcher = g_dispatcher;
    }
    // The lock is released by now, so a dispatcher or callable may re-enter these functions
    // without deadlock.
    if (dispatcher) {
        dispatcher(std::move(fn));
    } else {
        fn();
    }
}

}  // namespace quillane
