#pragma once
// The Qt side of invoke_on_main (core/main_thread.h): one object on the GUI thread that receives
// the posted callables and runs them, in posting order, on its event loop.
#include <QObject>

namespace quillane {

class MainThreadInvoker : public QObject {
public:
    // Creates the one invoker on the calling thread (the GUI thread) and installs it as the
    // dispatcher of invoke_on_main. Further calls do nothing.
    static void install();

private:
    MainThreadInvoker() = default;
};

}  // namespace quillane
