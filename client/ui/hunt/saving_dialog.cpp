/*
 * Runs one piece of slow work at a time on a worker thread while the dialog stays open but locked.
 * Loading and saving share one path: it sets the busy state, shows the text, turns the controls
 * off and posts the work, then queues the completion back to the dialog's own thread. The busy
 * state is the single lock, and it also blocks closing until the completion has cleared it. Only
 * the completion touches widgets; the work itself must not.
 */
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

#include "gui_base/theme.h"

namespace quillane {

SavingDialog::SavingDialog(QWidget* parent) : QDialog(parent) {
    status_label_ = new QLabel(this);
    status_label_->setTextFormat(Qt::PlainText);
    status_label_->setWordWrap(true);
    status_label_->hide();
}

SavingDialog::~SavingDialog() {
    // A save asked for lands even when the dialog goes first (closed with its window): the group
    // would drop it while it still waits for a thread of the queue. A read is dropped.
    if (busy_ == Busy::SAVING) worker_.wait();
}

void SavingDialog::reject() {
    if (busy_ != Busy::NO) return;
    QDialog::reject();
}

// Guarded as well as reject() because accept() arrives here directly.
void SavingDialog::done(int result) {
    if (busy_ != Busy::NO) return;
    QDialog::done(result);
}

void SavingDialog::set_controls_enabled(bool enabled) {
    if (!enabled) {
        disabled_.clear();
        const auto take = [this](QWidget* control) {
            // Controls that are already off are not recorded, so the dialog's own disabled buttons
            // stay off when the rest come back.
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

// Meant for a load's completion, which runs after the label was hidden. The next run_busy() clears
// the error colour.
void SavingDialog::show_load_failure(const QString& text) {
    status_label_->setStyleSheet(QString("color: %1;").arg(theme::ERROR));
    status_label_->setText(text);
    status_label_->show();
}

void SavingDialog::run_load(std::function<void()> work,
                            std::function<void(const std::optional<std::string>& error)> on_done) {
    run_busy(Busy::LOADING, "hunt-dialog-load", "Loading...", std::move(work), std::move(on_done));
}

void SavingDialog::run_save(const QString& text, std::function<void()> work,
                            std::function<void(const std::optional<std::string>& error)> on_done) {
    run_busy(Busy::SAVING, "hunt-dialog-save", text, std::move(work), std::move(on_done));
}

void SavingDialog::run_busy(Busy busy, const char* thread_name, const QString& text, std::function<void()> work,
                            std::function<void(const std::optional<std::string>& error)> on_done) {
    // A second request is dropped whole: neither its work nor its completion runs.
    if (busy_ != Busy::NO) return;
    busy_ = busy;
    status_label_->setStyleSheet(QString());
    status_label_->setText(text);
    status_label_->show();
    set_controls_enabled(false);
    worker_.post(thread_name, [this, work = std::move(work), on_done = std::move(on_done)](std::stop_token) mutable {
        std::optional<std::string> error;
        // Every exception becomes text so that the completion is queued either way; otherwise
        // busy_ would stay set and the dialog could not be closed.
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
                // Cleared before on_done, which may close the dialog through done() or start
                // another run; both are refused while busy.
                busy_ = Busy::NO;
                status_label_->hide();
                set_controls_enabled(true);
                on_done(error);
            },
            Qt::QueuedConnection);
    });
}

}  // namespace quillane
