#pragma once
// Runs the GUI event loop until a condition holds, blocking on incoming events rather than
// sleeping; gives up at the deadline so that a broken test fails instead of hanging.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <thread>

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

// For a state that another thread changes without posting an event, which would never wake a
// blocked loop: handles the events there are between checks, without waiting for more.
template <class Predicate>
bool poll_events_until(Predicate predicate, int deadline_ms = 10000) {
    QDeadlineTimer deadline(deadline_ms);
    while (!predicate()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents();
        std::this_thread::yield();
    }
    return true;
}

}  // namespace quillane::testing
