#pragma once
// "Edit Notes" of a gallery tile: a plain-text editor with Cancel and Save.
#include <QDialog>

class QPlainTextEdit;
class QPushButton;

namespace quillane {

class CaptureNotesDialog : public QDialog {
    Q_OBJECT

public:
    CaptureNotesDialog(const QString& notes, QWidget* parent);

    // The text without leading and trailing white space.
    QString notes() const;
    QPlainTextEdit* editor() const { return editor_; }
    QPushButton* save_button() const { return save_; }
    QPushButton* cancel_button() const { return cancel_; }

private:
    QPlainTextEdit* editor_;
    QPushButton* cancel_;
    QPushButton* save_;
};

}  // namespace quillane
