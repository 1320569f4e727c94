#pragma once
// The one QApplication of the overlay tests, made on first use (offscreen unless the test set a
// platform, as the X11 test does).
#include <QApplication>

namespace quillane::testing {

inline QApplication& overlay_test_application() {
    static int argc = 1;
    static char name[] = "test_overlay";
    static char* argv[] = {name, nullptr};
    // Widget tests never need a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
    // Never destroyed: Qt's own statics go first at exit, and an application outliving them crashes.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

}  // namespace quillane::testing
