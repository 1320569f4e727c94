#include "overlay/grids/cell_container.h"

#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QStyleOption>

#include "overlay/grids/grid_widget.h"

namespace quillane {
namespace {

constexpr int CELL_HANDLE_SIZE = 7;
constexpr int CELL_STRIP_HEIGHT = 6;

}  // namespace

CellContainer::CellContainer(std::shared_ptr<GridWidget> grid_widget, QWidget* content, const QString& display_name,
                             QWidget* parent)
    : QWidget(parent), grid_widget_(std::move(grid_widget)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    if (!content) {
        auto* error = new QLabel(QStringLiteral("Error: ") + display_name);
        error->setAlignment(Qt::AlignCenter);
        error->setWordWrap(true);
        error->setStyleSheet(
            "background: rgba(140, 30, 30, 160); color: #ff9999; font-size: 10px; padding: 4px; border-radius: 4px;");
        content = error;
    }
    content_ = content;
    // The content fills the container whatever its own size policy (a button's height is fixed in
    // a layout): its geometry follows the container's.
    content_->setParent(this);
    content_->setGeometry(rect());
    // The chrome is drawn over the content (which may paint its own background), beside it.
    chrome_ = new CellChrome(this);
    chrome_->hide();
}

CellContainer::~CellContainer() {
    // The content may be a plug-in's widget: it goes while the plug-in is still loaded.
    delete content_;
    content_ = nullptr;
}

void CellContainer::set_edit_mode(bool enabled) {
    edit_mode_ = enabled;
    setAttribute(Qt::WA_TransparentForMouseEvents, enabled);
    chrome_->setVisible(enabled);
    chrome_->raise();
    update();
}

void CellContainer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

void CellContainer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    content_->setGeometry(rect());
    chrome_->setGeometry(rect());
}

CellChrome::CellChrome(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents, true); }

void CellChrome::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int w = width() - 1;
    const int h = height() - 1;
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(QColor(80, 140, 200, 200), 1, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    // A 1-pixel outline of a rectangle w wide spans the pixels 0 to w.
    painter.drawRect(QRect(0, 0, w, h));
    painter.fillRect(QRect(1, 1, w - 1, CELL_STRIP_HEIGHT), QColor(80, 140, 200, 100));
    painter.setPen(QPen(QColor(30, 80, 140, 255), 1));
    painter.setBrush(QColor(80, 160, 220, 230));
    const QPoint points[] = {{0, 0}, {w / 2, 0}, {w, 0}, {0, h / 2}, {w, h / 2}, {0, h}, {w / 2, h}, {w, h}};
    for (const QPoint& p : points) painter.drawRect(p.x() - 3, p.y() - 3, CELL_HANDLE_SIZE - 1, CELL_HANDLE_SIZE - 1);
}

}  // namespace quillane
