#pragma once
// The frame around one placed tile: the widget's Qt widget, or a red error box when the widget
// could not build one. In edit mode it draws the editing chrome (dashed border, drag strip, eight
// handles) and lets the mouse through to the tile canvas.
#include <QWidget>

#include <memory>

namespace quillane {

class GridWidget;

// The edit-mode chrome, drawn above the tile's content and transparent to the mouse.
class CellChrome : public QWidget {
public:
    explicit CellChrome(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class CellContainer : public QWidget {
    Q_OBJECT

public:
    // content absent: the error box "Error: <display name>". The container shares the grid
    // widget, so a plug-in's code stays loaded while its Qt widget lives.
    CellContainer(std::shared_ptr<GridWidget> grid_widget, QWidget* content, const QString& display_name,
                  QWidget* parent = nullptr);
    ~CellContainer() override;

    GridWidget* grid_widget() const { return grid_widget_.get(); }
    QWidget* content() const { return content_; }
    bool edit_mode() const { return edit_mode_; }
    void set_edit_mode(bool enabled);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    CellChrome* chrome_ = nullptr;
    std::shared_ptr<GridWidget> grid_widget_;
    QWidget* content_ = nullptr;  // fills the container
    bool edit_mode_ = false;
};

}  // namespace quillane
