#pragma once
// The one QApplication of the test process, created on first use (offscreen, set by CTest).
#include <QApplication>

namespace quillane::testing {

inline QApplication& qt_test_app() {
    static int argc = 1;
    static char name[] = "test_app";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: widgets of other statics may outlive a local application.
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}

}  // namespace quillane::testing
