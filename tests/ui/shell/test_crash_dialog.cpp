/*
 * Checks the crash dialog's contents and buttons, and the path by which a report reaches it from
 * another thread. Three tests build the dialog directly; those that click its buttons read the
 * outcome from the button labels. The last goes through crash_handler(), after set_qt_app has
 * named the application, and lets a timer close the modal dialog from within the dialog's own
 * event loop.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QTextEdit>
#include <QThread>
#include <QTimer>

#include <thread>

#include "core/crash_handler.h"
#include "support/temp_dir.h"
#include "support/ui_wait.h"
#include "ui/shell/crash_dialog.h"

namespace quillane {
namespace {

using testing::read_file;
using testing::TempDir;

TEST(CrashDialog, ShowsTheReportWithTitleSizeAndButtons) {
    CrashDialog dialog("Quillane Crash Report\n====");
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("Quillane \u2014 Unexpected Error"));
    EXPECT_GE(dialog.minimumWidth(), 700);
    EXPECT_GE(dialog.minimumHeight(), 500);
    EXPECT_TRUE(dialog.isModal());
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(dialog.report_view()->isReadOnly());
    EXPECT_EQ(dialog.report_view()->toPlainText(), "Quillane Crash Report\n====");
    EXPECT_EQ(dialog.copy_button()->text(), "Copy to Clipboard");
    EXPECT_EQ(dialog.save_button()->text(), "Save to File");
    EXPECT_EQ(dialog.close_button()->text(), "Close");
    EXPECT_EQ(dialog.copy_button()->cursor().shape(), Qt::PointingHandCursor);
}

TEST(CrashDialog, CopyPutsTheReportOnTheClipboardAndTheLabelComesBack) {
    CrashDialog dialog("the report");
    dialog.copy_button()->click();
    EXPECT_EQ(QApplication::clipboard()->text(), "the report");
    EXPECT_EQ(dialog.copy_button()->text(), "Copied!");
    // The timer is looked up by its object name, so renaming it in the dialog breaks this test.
    auto* reset = dialog.findChild<QTimer*>("copy_reset");
    ASSERT_NE(reset, nullptr);
    EXPECT_TRUE(reset->isActive());
    EXPECT_EQ(reset->interval(), 2000);
    reset->start(0);  // let the 2 s pass at once
    EXPECT_TRUE(testing::run_events_until([&] { return dialog.copy_button()->text() == "Copy to Clipboard"; }));
}

TEST(CrashDialog, SaveWritesTheReportAsUtf8AndShowsTheOutcome) {
    TempDir dir;
    CrashDialog dialog(QString::fromUtf8("report \u00e9"));
    QString proposed;
    QString target = QString::fromStdString(dir.file("saved.txt"));
    dialog.set_save_path_chooser([&](QWidget*, const QString& name) {
        proposed = name;
        return target;
    });
    dialog.save_button()->click();
    // The prefix has 15 characters and the suffix 4, so a length of 34 leaves exactly 15 for the
    // part that varies.
    EXPECT_TRUE(proposed.startsWith("quillane-crash-") && proposed.endsWith(".txt") && proposed.size() == 34)
        << proposed.toStdString();
    EXPECT_EQ(read_file(dir.path() / "saved.txt"), "report \xc3\xa9");
    EXPECT_EQ(dialog.save_button()->text(), "Saved!");

    // The chooser captured this variable by reference, so a new value is enough to send the next
    // save elsewhere. The folder does not exist, which makes the write fail.
    target = QString::fromStdString(dir.file("missing/saved.txt"));
    dialog.save_button()->click();
    EXPECT_TRUE(dialog.save_button()->text().startsWith("Error: ")) << dialog.save_button()->text().toStdString();

    dialog.set_save_path_chooser([](QWidget*, const QString&) { return QString(); });  // cancelled
    dialog.save_button()->click();
    EXPECT_EQ(dialog.save_button()->text(), "Save to File");
}

TEST(CrashDialog, AReportFromAWorkerIsShownOnTheGuiThreadAndOnlyTheFirst) {
    set_qt_app(*qApp);
    QStringList shown;
    bool on_gui_thread = false;
    QTimer closer;  // closes the dialog as soon as its own event loop runs
    closer.setInterval(0);
    // The cast gives null as long as no crash dialog is the active modal widget, so the timer
    // simply keeps polling until one appears.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<CrashDialog*>(QApplication::activeModalWidget())) {
            shown << dialog->report_view()->toPlainText();
            on_gui_thread = QThread::currentThread() == qApp->thread();
            dialog->accept();
        }
    });
    closer.start();
    std::thread worker([] {
        crash_handler().handle("worker report");
        crash_handler().handle("second report");
    });
    // The GUI loop is not running here, so handle() has to return without waiting for the dialog;
    // otherwise this join would never end.
    worker.join();
    EXPECT_TRUE(testing::run_events_until([&] { return !shown.isEmpty(); }));
    // One more round of events gives a dialog for the second report the chance to show itself.
    QCoreApplication::processEvents();
    EXPECT_EQ(shown, QStringList{"worker report"});
    EXPECT_TRUE(on_gui_thread);
}

}  // namespace
}  // namespace quillane
