#pragma once
// A one-line label that keeps its full text and shows it cut at the right with an ellipsis so
// that it fits its width. Its minimum width is 0, so a layout may narrow it freely.
#include <QLabel>
#include <QString>

namespace quillane::card {

class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    // The text is shown uncut until the first resize.
    explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);

    // Replaces the full text and shows it elided to the current width.
    void set_text(const QString& text);
    const QString& full_text() const { return full_text_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();

    QString full_text_;
};

}  // namespace quillane::card
