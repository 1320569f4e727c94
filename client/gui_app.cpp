#include <QApplication>
#include <QStyleFactory>

#include "core/config.h"
#include "platform/platform.h"
#include "run_modes.h"
#include "ui/app_signals.h"
#include "ui/icons.h"
#include "ui/main_window.h"
#include "ui/theme.h"

namespace quillane {

int run_gui(AppContext& app, int argc, char** argv, bool, bool start_minimized) {
    QApplication application(argc, argv);
    QApplication::setApplicationName("Quillane");
    // The theme is applied once, before any window exists.
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    application.setStyleSheet(QString::fromStdString(theme::get_stylesheet()));
    QApplication::setWindowIcon(quillane_logo_icon());

    AppSignals app_signals;
    wire_signals(app.bus, app_signals);

    MainWindow window(MainWindowServices{app.config, app.config_path, app.bus, app_signals, nullptr, &backend()});
    if (!start_minimized) window.show();
    return QApplication::exec();
}

}  // namespace quillane
