/*
 * Wraps Qt's event delivery in a catch-all: an exception from a handler is reported, and the event
 * then counts as not handled.
 */
#include "ui/shell/crash_safe_application.h"

#include <exception>

#include "core/crash_handler.h"

namespace quillane {

CrashSafeApplication::CrashSafeApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool CrashSafeApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        report_uncaught_exception(std::current_exception());
        return false;
    }
}

}  // namespace quillane
