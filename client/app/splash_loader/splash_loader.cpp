// splash_loader: the loading window the client shows while it builds its main window. A
// separate program, so it keeps painting while the client's GUI thread is busy.
//
//   splash_loader [--screen-center X Y]
//
// Centred on the point X, Y (virtual-desktop pixels) when given, else on the primary screen.
// Ends on the line "close" on standard input, or when standard input ends.
#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QSocketNotifier>
#include <QVBoxLayout>
#include <QWidget>

#include <optional>
#include <string>

namespace {

constexpr int WIDTH = 360;
constexpr int HEIGHT = 200;

std::optional<QPoint> screen_center_argument(const QStringList& args) {
    const auto at = args.indexOf("--screen-center");
    if (at < 0 || at + 2 >= args.size()) return std::nullopt;
    bool x_ok = false;
    bool y_ok = false;
    const int x = args[at + 1].toInt(&x_ok);
    const int y = args[at + 2].toInt(&y_ok);
    if (!x_ok || !y_ok) return std::nullopt;
    return QPoint(x, y);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName("Quillane");

    QWidget window;
    window.setObjectName("loadingSplash");
    window.setWindowTitle("Quillane - Loading");
    window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window.setAttribute(Qt::WA_StyledBackground);
    window.setFixedSize(WIDTH, HEIGHT);
    window.setStyleSheet(
        "#loadingSplash { background: #1a1a1a; border: 1px solid #555555; }"
        "QLabel { color: #ffffff; } #loadingHint { color: #aaaaaa; }"
        "QProgressBar { background: #333333; border: none; height: 4px; }"
        "QProgressBar::chunk { background: #60b0ff; }");
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(30, 40, 30, 40);
    auto* title = new QLabel("Quillane", &window);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet("font-size: 24px; font-weight: bold;");
    auto* hint = new QLabel("Loading...", &window);
    hint->setObjectName("loadingHint");
    hint->setAlignment(Qt::AlignCenter);
    auto* progress = new QProgressBar(&window);
    progress->setRange(0, 0);  // busy indicator
    progress->setTextVisible(false);
    progress->setMaximumHeight(4);
    layout->addWidget(title);
    layout->addWidget(hint);
    layout->addStretch(1);
    layout->addWidget(progress);

    QPoint center;
    if (auto given = screen_center_argument(QApplication::arguments())) {
        center = *given;
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        center = screen->availableGeometry().center();
    }
    window.move(center - QPoint(WIDTH / 2, HEIGHT / 2));
    window.show();

    std::string pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {  // the client is gone or closed the pipe
            input.setEnabled(false);
            QApplication::quit();
            return;
        }
        pending.append(buffer, static_cast<std::size_t>(count));
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line == "close") {
                input.setEnabled(false);
                QApplication::quit();
                return;
            }
        }
    });
    return QApplication::exec();
}
