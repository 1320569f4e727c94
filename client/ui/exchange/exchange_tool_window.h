#pragma once
// The frame of the exchange's dialogs (the order dialog and the quick trade dialog), in the
// overlay look in both hosts: a frameless tool window that stays on top, 340 px wide, with a
// translucent background and a rounded container; it opens 30 px right of and 40 px below its
// parent's top-left corner and is dragged by its background with the left mouse button. Closing
// it deletes it.
#include <QPoint>
#include <QString>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace quillane {

class ExchangeToolWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr int WIDTH = 340;
    static constexpr QPoint PARENT_OFFSET{30, 40};

protected:
    // container_style: the container's style declarations (background, border, corners).
    ExchangeToolWindow(QWidget* parent_window, const QString& container_style);

    // The container's layout, where the dialog builds its rows.
    QVBoxLayout* content() const { return content_; }
    // Moves the window to its place beside the parent window, when it has one.
    void place_beside_parent();

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QVBoxLayout* content_ = nullptr;
    std::optional<QPoint> drag_offset_;
};

}  // namespace quillane
