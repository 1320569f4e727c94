#pragma once
// The tracker's timers as Qt timers of the calling (GUI) thread.
#include "tracker/tracker_timer.h"

namespace quillane {

// Makes QTimer-backed timers; a function that throws is logged, never passed to Qt.
TrackerTimerFactory qt_tracker_timers();

}  // namespace quillane
