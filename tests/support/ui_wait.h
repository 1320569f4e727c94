#pragma once
// Runs the GUI event loop until a condition holds, blocking on incoming events rather than
// sleeping; gives up at the deadline so that a broken test fails instead of hanging. A short
// repeating timer wakes the loop too, so that a state another thread changes without posting an
// event (a request a fake service has seen) is noticed soon, not only when some event comes, and
// so that the deadline is seen to pass.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <thread>

namespace quillane::testing {

inline constexpr int RUN_EVENTS_TICK_MS = 20;
// Long enough for the slowest step on a busy two-core machine; reached only when a test is broken.
inline constexpr int EVENTS_DEADLINE_MS = 30000;

template <class Predicate>
bool run_events_until(Predicate predicate, int deadline_ms = EVENTS_DEADLINE_MS) {
    QDeadlineTimer deadline(deadline_ms);
    QTimer tick;  // also wakes the blocked loop to see the deadline pass
    tick.start(RUN_EVENTS_TICK_MS);
    while (!predicate()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Checks as often as it can: handles the events there are between checks, without waiting for
// more.
template <class Predicate>
bool poll_events_until(Predicate predicate, int deadline_ms = EVENTS_DEADLINE_MS) {
    QDeadlineTimer deadline(deadline_ms);
    while (!predicate()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents();
        std::this_thread::yield();
    }
    return true;
}

}  // namespace quillane::testing
