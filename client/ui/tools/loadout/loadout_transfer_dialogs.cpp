/*
 * Builds the import and share dialogs as plain views that hold no loadout data and do no file or
 * network work. User actions leave as signals, and the page that opened the dialog does the work
 * and reports back through the setters. While a request runs, the page uses those setters to lock
 * the control that would start another one.
 */
#include "ui/tools/loadout/loadout_transfer_dialogs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace quillane {

namespace {

// Wraps long messages, so a lengthy error does not stretch the dialog.
QLabel* status_line(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);  // it may name what the user typed
    return label;
}

// Qt gives the Close button the reject role, so the box emits rejected, not accepted, when it is
// pressed.
void add_close(QDialog* dialog, QVBoxLayout* layout) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
}

}  // namespace

LoadoutImportDialog::LoadoutImportDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Import Loadout");
    setMinimumWidth(520);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Import from a JSON file or paste a share code / URL:", this));
    auto* row = new QHBoxLayout();
    code_ = new QLineEdit(this);
    code_->setPlaceholderText("Share code or URL (e.g. a1b2c3d4e5)");
    fetch_ = new QPushButton("Fetch", this);
    row->addWidget(code_, 1);
    row->addWidget(fetch_);
    layout->addLayout(row);
    file_ = new QPushButton("Import from File...", this);
    layout->addWidget(file_);
    status_ = status_line(this);
    layout->addWidget(status_);
    add_close(this, layout);
    connect(fetch_, &QPushButton::clicked, this, [this] { emit fetch_requested(code_->text()); });
    connect(code_, &QLineEdit::returnPressed, this, [this] {
        // Disabling the button does not stop the Return key in the text field, so the same lock is
        // tested here.
        if (fetch_->isEnabled()) emit fetch_requested(code_->text());
    });
    connect(file_, &QPushButton::clicked, this, [this] { emit file_requested(); });
}

void LoadoutImportDialog::set_status(const QString& text) { status_->setText(text); }

void LoadoutImportDialog::set_fetching(bool fetching) { fetch_->setEnabled(!fetching); }

// The starting state is set before toggled is connected, so opening the dialog for a shared
// loadout does not emit public_toggled and start a save.
LoadoutShareDialog::LoadoutShareDialog(bool shared, QWidget* parent) : QDialog(parent) {
    setWindowTitle("Share Loadout");
    setMinimumWidth(520);
    auto* layout = new QVBoxLayout(this);
    public_ = new QCheckBox("Public link", this);
    public_->setChecked(shared);
    layout->addWidget(public_);
    auto* row = new QHBoxLayout();
    link_ = new QLineEdit(this);
    link_->setReadOnly(true);
    copy_ = new QPushButton("Copy", this);
    row->addWidget(link_, 1);
    row->addWidget(copy_);
    layout->addLayout(row);
    status_ = status_line(this);
    layout->addWidget(status_);
    add_close(this, layout);
    connect(public_, &QCheckBox::toggled, this, [this](bool on) { emit public_toggled(on); });
    connect(copy_, &QPushButton::clicked, this, [this] { emit copy_requested(); });
}

// Shows the link only while the checkbox is on and the link is not empty; otherwise the field is
// cleared and disabled. A code kept from earlier sharing therefore stays hidden while sharing is
// off. As it reads the checkbox, call set_public first when both change.
void LoadoutShareDialog::show_link(const QString& link) {
    const bool shown = public_->isChecked() && !link.isEmpty();
    link_->setText(shown ? link : QString());
    link_->setEnabled(shown);
    copy_->setEnabled(shown || !public_->isChecked());
}

void LoadoutShareDialog::set_public(bool shared) {
    // Without the blocker, setting the box from code would emit public_toggled as a click does,
    // and the page would send another save.
    const QSignalBlocker quiet(public_);
    public_->setChecked(shared);
}

void LoadoutShareDialog::set_status(const QString& text) { status_->setText(text); }

// Locks only the checkbox; the link and the Close button remain usable during a save.
void LoadoutShareDialog::set_saving(bool saving) { public_->setEnabled(!saving); }

}  // namespace quillane
