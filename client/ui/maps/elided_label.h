#pragma once
// A one-line label that keeps its full text and shows it cut at the right end with "…" to fit its
// width, again on every resize. It may shrink to nothing and grows sideways. Service text is shown
// as written (plain text). The clickable kind has a pointing hand and reports left presses.
#include <QLabel>
#include <QString>

namespace quillane {

class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);

    void set_full_text(const QString& text);
    const QString& full_text() const { return full_text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();

    QString full_text_;
};

class ClickableElidedLabel : public ElidedLabel {
    Q_OBJECT

public:
    explicit ClickableElidedLabel(const QString& text, QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

}  // namespace quillane
