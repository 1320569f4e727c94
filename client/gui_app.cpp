#include <QApplication>
#include <QStyleFactory>

#include <memory>

#include "core/config.h"
#include "core/freeze_detector.h"
#include "platform/platform.h"
#include "run_modes.h"
#include "ui/app_signals.h"
#include "ui/crash_dialog.h"
#include "ui/crash_safe_application.h"
#include "ui/icons.h"
#include "ui/main_thread_invoker.h"
#include "ui/main_window.h"
#include "ui/qt_heartbeat_timer.h"
#include "ui/theme.h"

namespace quillane {

int run_gui(AppContext& app, int argc, char** argv, bool, bool start_minimized) {
    CrashSafeApplication application(argc, argv);
    QApplication::setApplicationName("Quillane");
    // From here on a crash report is shown in the dialog instead of being written to a file.
    set_qt_app(application);
    MainThreadInvoker::install();
    // The theme is applied once, before any window exists.
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    application.setStyleSheet(QString::fromStdString(theme::get_stylesheet()));
    QApplication::setWindowIcon(quillane_logo_icon());

    AppSignals app_signals;
    wire_signals(app.bus, app_signals);

    MainWindow window(
        MainWindowServices{app.config, app.config_path, app.bus, app_signals, nullptr, &backend()});
    if (!start_minimized) window.show();
    // Armed at once: the time spent in start-up before the event loop runs is never a freeze.
    FreezeDetector freeze_detector(std::make_unique<QtHeartbeatTimer>());
    freeze_detector.start();
    freeze_detector.arm();
    return QApplication::exec();
}

}  // namespace quillane
