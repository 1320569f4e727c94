/*
 * Builds a prompt, a read-only address field and a copy button, and shows them only between
 * show_address and clear_address. The button copies whatever the field holds at the click, so the
 * field is the one place the address is kept.
 */
#include "ui/widgets/login_address_box.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui_base/theme.h"

namespace quillane {

LoginAddressBox::LoginAddressBox(QWidget* parent) : QWidget(parent) {
    setObjectName("loginAddressBox");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    prompt_ = new QLabel("No browser opened. To log in, open this address:", this);
    prompt_->setTextFormat(Qt::PlainText);
    prompt_->setWordWrap(true);
    prompt_->setStyleSheet(QString("color: %1; font-size: 11px;").arg(theme::TEXT_MUTED));
    layout->addWidget(prompt_);
    auto* row = new QHBoxLayout();
    row->setSpacing(6);
    address_ = new QLineEdit(this);
    address_->setObjectName("loginAddress");
    // Read-only still lets the user select and copy the text by hand.
    address_->setReadOnly(true);
    row->addWidget(address_, 1);
    copy_ = new QPushButton("Copy", this);
    copy_->setObjectName("loginAddressCopy");
    copy_->setCursor(Qt::PointingHandCursor);
    row->addWidget(copy_);
    layout->addLayout(row);
    connect(copy_, &QPushButton::clicked, this, [this] {
        if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(address_->text());
        copy_->setText("Copied");
    });
    hide();
}

void LoginAddressBox::show_address(const QString& url) {
    address_->setText(url);
    // Puts the start of a long address in view; the field would otherwise scroll to its end.
    address_->setCursorPosition(0);
    address_->setToolTip(QString());
    // Undoes the "Copied" that a click on an earlier address left behind.
    copy_->setText("Copy");
    show();
}

void LoginAddressBox::clear_address() {
    // Hiding alone would leave the one-time state value in the field.
    address_->clear();
    hide();
}

}  // namespace quillane
