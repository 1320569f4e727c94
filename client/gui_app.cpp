#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "core/config.h"
#include "run_modes.h"

namespace quillane {

int run_gui(AppContext&, int argc, char** argv, bool, bool start_minimized) {
    QApplication application(argc, argv);
    QApplication::setApplicationName("Quillane");
    QWidget window;
    window.setWindowTitle("Quillane");
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel("Quillane Desktop Client", &window));
    window.resize(960, 640);
    if (!start_minimized) window.show();
    return QApplication::exec();
}

}  // namespace quillane
