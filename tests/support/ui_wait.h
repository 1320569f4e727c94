#pragma once
// Runs the GUI event loop until a condition holds, blocking on incoming events rather than
// sleeping; gives up at the deadline so that a broken test fails instead of hanging.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace quillane::testing {

template <class Predicate>
bool run_events_until(Predicate predicate, int deadline_ms = 10000) {
    QDeadlineTimer deadline(deadline_ms);
    QTimer wake;  // its expiry wakes the blocked loop at the deadline
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);  // a coarse timer may fire before the deadline, and then none is left
    wake.start(deadline_ms);
    while (!predicate()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

}  // namespace quillane::testing
