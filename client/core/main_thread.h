#pragma once
// The GUI-thread hop for code that has no Qt of its own.
//
//   invoke_on_main([this, rows = std::move(rows)] { table_->show_rows(rows); });
//
// On the GUI thread the callable runs at once, before invoke_on_main returns; from any other thread
// it is queued and runs later on the GUI thread, in posting order. The callable must own (or share)
// everything it touches. An error it throws reaches the crash hooks.
#include <functional>

namespace quillane {

// Posts a callable to the GUI thread's event loop.
using MainThreadDispatcher = std::function<void(std::function<void()>)>;

// Installed once by the GUI on its own thread, which becomes the GUI thread.
void set_main_thread_dispatcher(MainThreadDispatcher dispatcher);

// True on the GUI thread (false everywhere until the GUI installed its dispatcher).
bool is_main_thread();

// Without a GUI (headless and batch mode) there is no thread to hop to: fn runs on the caller.
void invoke_on_main(std::function<void()> fn);

}  // namespace quillane
