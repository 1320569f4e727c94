/*
 * Shows a crash report in a modal dialog, from which it can be copied or written to a file.
 * set_qt_app gives the crash handler a presenter, which runs on the reporting thread and opens the
 * dialog there if that is the GUI thread, or else queues it to the GUI thread. Copying and saving
 * each report back through the label of their own button, and a single-shot timer per button
 * restores the label after a success.
 */
#include "ui/shell/crash_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include "core/crash_handler.h"

namespace quillane {
namespace {

constexpr int LABEL_RESET_MS = 2000;
const char* const COPY_LABEL = "Copy to Clipboard";
const char* const SAVE_LABEL = "Save to File";

QString native_save_path(QWidget* parent, const QString& proposed_name) {
    return QFileDialog::getSaveFileName(parent, "Save Crash Report", proposed_name,
                                        "Text Files (*.txt);;All Files (*)");
}

// Runs a nested event loop and returns only when the dialog is closed, so a report made on the GUI
// thread holds up its caller until then.
void show_crash_dialog(const QString& report) {
    CrashDialog dialog(report);
    dialog.exec();
}

}  // namespace

QString crash_file_name() {
    return "quillane-crash-" + QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss") + ".txt";
}

CrashDialog::CrashDialog(QString report, QWidget* parent)
    : QDialog(parent), report_(std::move(report)), choose_save_path_(native_save_path) {
    setWindowTitle(QString::fromUtf8("Quillane \u2014 Unexpected Error"));
    setMinimumSize(700, 500);
    setModal(true);
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);

    auto* header = new QLabel(
        "An unexpected error occurred. The report below contains diagnostic information that can help "
        "resolve the issue.<br>No personal data is included.",
        this);
    header->setWordWrap(true);
    header->setStyleSheet("font-size: 13px; padding: 4px;");
    layout->addWidget(header);

    report_view_ = new QTextEdit(this);
    report_view_->setReadOnly(true);
    report_view_->setPlainText(report_);
    QFont mono("Consolas", 9);
    mono.setStyleHint(QFont::Monospace);
    report_view_->setFont(mono);
    report_view_->setStyleSheet(
        "QTextEdit { background-color: #1e1e1e; color: #d4d4d4; border: 1px solid #555; "
        "border-radius: 4px; padding: 8px; }");
    layout->addWidget(report_view_, 1);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    copy_button_ = new QPushButton(COPY_LABEL, this);
    save_button_ = new QPushButton(SAVE_LABEL, this);
    close_button_ = new QPushButton("Close", this);
    for (auto* button : {copy_button_, save_button_, close_button_}) {
        button->setCursor(Qt::PointingHandCursor);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);

    copy_reset_ = new QTimer(this);
    // Starting a running timer restarts it, so a second click keeps "Copied!" for a full 2000 ms
    // from that click.
    copy_reset_->setSingleShot(true);
    copy_reset_->setInterval(LABEL_RESET_MS);
    copy_reset_->setObjectName("copy_reset");
    connect(copy_reset_, &QTimer::timeout, this, [this] { copy_button_->setText(COPY_LABEL); });
    save_reset_ = new QTimer(this);
    save_reset_->setSingleShot(true);
    save_reset_->setInterval(LABEL_RESET_MS);
    save_reset_->setObjectName("save_reset");
    connect(save_reset_, &QTimer::timeout, this, [this] { save_button_->setText(SAVE_LABEL); });

    connect(copy_button_, &QPushButton::clicked, this, &CrashDialog::copy_report);
    connect(save_button_, &QPushButton::clicked, this, &CrashDialog::save_report);
    connect(close_button_, &QPushButton::clicked, this, &QDialog::accept);
}

void CrashDialog::copy_report() {
    QApplication::clipboard()->setText(report_);
    copy_button_->setText("Copied!");
    copy_reset_->start();
}

void CrashDialog::save_report() {
    // A timer still running from an earlier save would fire during this one and wipe an error
    // message off the button.
    save_reset_->stop();
    save_button_->setText(SAVE_LABEL);
    QString path = choose_save_path_ ? choose_save_path_(this, crash_file_name()) : QString();
    // Cancelling leaves the plain label that was just restored.
    if (path.isEmpty()) return;
    QFile file(path);
    // The length to compare is that of the UTF-8 bytes, which exceeds the character count once the
    // text is not plain ASCII. A short write is treated like a failed open.
    QByteArray bytes = report_.toUtf8();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        // Stays until the next click.
        save_button_->setText("Error: " + file.errorString());
        return;
    }
    file.close();
    save_button_->setText("Saved!");
    save_reset_->start();
}

void set_qt_app(QApplication& app) {
    set_crash_qt_version(qVersion());
    QApplication* application = &app;
    // The presenter holds a bare pointer, so the application must outlive every call to it. Its
    // result tells the handler whether the report was shown or, from another thread, whether the
    // call could be queued.
    crash_handler().set_presenter([application](const std::string& text) {
        QString report = QString::fromStdString(text);
        if (QThread::currentThread() == application->thread()) {
            show_crash_dialog(report);
            return true;
        }
        // The lambda owns a copy of the report because it runs after this call has returned.
        return QMetaObject::invokeMethod(
            application, [report] { show_crash_dialog(report); }, Qt::QueuedConnection);
    });
}

}  // namespace quillane
