/*
 * Edits a text in a modal dialog and stores nothing itself: Save accepts, Cancel rejects, and
 * notes() returns the editor's current text after either.
 */
#include "ui/gallery/capture_notes_dialog.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillane {

CaptureNotesDialog::CaptureNotesDialog(const QString& notes, QWidget* parent)
    : QDialog(parent),
      editor_(new QPlainTextEdit(this)),
      cancel_(new QPushButton("Cancel", this)),
      save_(new QPushButton("Save", this)) {
    setWindowTitle("Edit Notes");
    setModal(true);
    setMinimumWidth(300);
    editor_->setMaximumHeight(100);
    // Set as plain text, so markup in the notes stays literal.
    editor_->setPlainText(notes);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(editor_);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(save_);
    layout->addLayout(buttons);
    // Enter pressed inside the editor still starts a new line; the default applies when the focus
    // is elsewhere.
    save_->setDefault(true);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, &QDialog::accept);
}

QString CaptureNotesDialog::notes() const { return editor_->toPlainText().trimmed(); }

}  // namespace quillane
