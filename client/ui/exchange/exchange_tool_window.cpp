/*
 * Builds a frameless window with a styled container for a dialog's rows, and does by hand what a
 * title bar would do: a left press stores the pointer's offset from the window's corner, moves
 * keep that offset, and the release clears it.
 */
#include "ui/exchange/exchange_tool_window.h"

#include <QMouseEvent>
#include <QVBoxLayout>

namespace quillane {

ExchangeToolWindow::ExchangeToolWindow(QWidget* parent_window, const QString& container_style)
    : QWidget(parent_window, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedWidth(WIDTH);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* container = new QWidget(this);
    container->setObjectName("exchangeToolContainer");
    container->setAttribute(Qt::WA_StyledBackground, true);
    container->setStyleSheet(QString("#exchangeToolContainer { %1 }").arg(container_style));
    outer->addWidget(container);
    content_ = new QVBoxLayout(container);
}

void ExchangeToolWindow::place_beside_parent() {
    QWidget* parent = parentWidget();
    if (parent == nullptr) return;
    // For a parent window whose frame starts at (100, 200) this gives (130, 240). Going through
    // window() makes a nested parent widget count by its top-level window.
    move(parent->window()->frameGeometry().topLeft() + PARENT_OFFSET);
}

void ExchangeToolWindow::mousePressEvent(QMouseEvent* event) {
    // Presses on the controls are theirs; one that reaches the window lies on its background.
    if (event->button() == Qt::LeftButton) {
        // Pressing at (150, 260) on a window at (130, 240) stores (20, 20); moving to (200, 300)
        // then puts the window at (180, 280).
        drag_offset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void ExchangeToolWindow::mouseMoveEvent(QMouseEvent* event) {
    if (drag_offset_ && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - *drag_offset_);
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void ExchangeToolWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) drag_offset_.reset();
    QWidget::mouseReleaseEvent(event);
}

}  // namespace quillane
