#include "ui/hunt/saving_dialog.h"

#include <exception>
#include <utility>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>

#include "ui/base/theme.h"

namespace quillane {

SavingDialog::SavingDialog(QWidget* parent) : QDialog(parent) {
    saving_label_ = new QLabel(this);
    saving_label_->setTextFormat(Qt::PlainText);
    saving_label_->setStyleSheet(QString("color: %1;").arg(theme::TEXT_MUTED));
    saving_label_->hide();
}

SavingDialog::~SavingDialog() = default;

void SavingDialog::reject() {
    if (saving_) return;
    QDialog::reject();
}

void SavingDialog::done(int result) {
    if (saving_) return;
    QDialog::done(result);
}

void SavingDialog::set_controls_enabled(bool enabled) {
    if (!enabled) {
        disabled_.clear();
        const auto take = [this](QWidget* control) {
            if (!control->isEnabled()) return;
            control->setEnabled(false);
            disabled_.emplace_back(control);
        };
        for (auto* control : findChildren<QAbstractButton*>()) take(control);
        for (auto* control : findChildren<QLineEdit*>()) take(control);
        for (auto* control : findChildren<QAbstractSpinBox*>()) take(control);
        for (auto* control : findChildren<QComboBox*>()) take(control);
        for (auto* control : findChildren<QPlainTextEdit*>()) take(control);
        for (auto* control : findChildren<QAbstractItemView*>()) take(control);
        return;
    }
    for (const QPointer<QWidget>& control : disabled_)
        if (control) control->setEnabled(true);
    disabled_.clear();
}

void SavingDialog::run_save(const QString& text, std::function<void()> work,
                            std::function<void(const std::optional<std::string>& error)> on_done) {
    if (saving_) return;
    saving_ = true;
    saving_label_->setText(text);
    saving_label_->show();
    set_controls_enabled(false);
    worker_.start("hunt-dialog-save", [this, work = std::move(work), on_done = std::move(on_done)]() mutable {
        std::optional<std::string> error;
        try {
            work();
        } catch (const std::exception& failure) {
            error = failure.what();
        } catch (...) {
            error = "unknown error";
        }
        // Queued on the dialog: dropped when the dialog goes first.
        QMetaObject::invokeMethod(
            this,
            [this, on_done = std::move(on_done), error = std::move(error)] {
                saving_ = false;
                saving_label_->hide();
                set_controls_enabled(true);
                on_done(error);
            },
            Qt::QueuedConnection);
    });
}

}  // namespace quillane
