#pragma once
// The Qt application of the windowed mode. An error that escapes an event handler is caught where
// the event is dispatched and handed to the crash hooks; the event loop goes on after the dialog.
#include <QApplication>

namespace quillane {

class CrashSafeApplication : public QApplication {
public:
    CrashSafeApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace quillane
