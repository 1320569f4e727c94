/*
 * Makes callables posted through the main-thread dispatcher run on the GUI thread, by queueing
 * each as a Qt event for one object that lives there.
 */
#include "ui/shell/main_thread_invoker.h"

#include <QMetaObject>

#include "core/crash_handler.h"
#include "core/main_thread.h"

namespace quillane {

void MainThreadInvoker::install() {
    static MainThreadInvoker* invoker = nullptr;  // lives until the process ends
    if (invoker) return;
    invoker = new MainThreadInvoker();
    set_main_thread_dispatcher([](std::function<void()> fn) {
        QMetaObject::invokeMethod(
            invoker,
            [fn = std::move(fn)] {
                // An exception must not escape into Qt's event loop, so it is reported here.
                try {
                    fn();
                } catch (...) {
                    report_uncaught_exception(std::current_exception());
                }
            },
            Qt::QueuedConnection);
    });
}

}  // namespace quillane
