#pragma once
// The process's one QApplication, created on first use (offscreen, set by CTest); another test of
// this binary may have made it already.
#include <QApplication>

namespace quillane::testing {

inline QApplication& qt_test_app() {
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
    static int argc = 1;
    static char name[] = "test_app";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: Qt's own statics go first at exit, and an application outliving them crashes.
    return *new QApplication(argc, argv);
}

}  // namespace quillane::testing
