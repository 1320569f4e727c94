#pragma once
// The crash dialog: the report of an uncaught error, with copy and save buttons. Shown once per run
// on the GUI thread (the crash handler decides), modal and always on top.
#include <functional>

#include <QDialog>
#include <QString>

class QApplication;
class QPushButton;
class QTextEdit;
class QTimer;

namespace quillane {

class CrashDialog : public QDialog {
    Q_OBJECT

public:
    // Asks where to save; an empty answer cancels. The default is the native save dialog.
    using SavePathChooser = std::function<QString(QWidget* parent, const QString& proposed_name)>;

    explicit CrashDialog(QString report, QWidget* parent = nullptr);

    void set_save_path_chooser(SavePathChooser chooser) { choose_save_path_ = std::move(chooser); }

    QPushButton* copy_button() const { return copy_button_; }
    QPushButton* save_button() const { return save_button_; }
    QPushButton* close_button() const { return close_button_; }
    QTextEdit* report_view() const { return report_view_; }

private:
    void copy_report();
    void save_report();

    QString report_;
    QTextEdit* report_view_ = nullptr;
    QPushButton* copy_button_ = nullptr;
    QPushButton* save_button_ = nullptr;
    QPushButton* close_button_ = nullptr;
    QTimer* copy_reset_ = nullptr;  // puts "Copy to Clipboard" back 2 s after copying
    QTimer* save_reset_ = nullptr;  // puts "Save to File" back 2 s after saving
    SavePathChooser choose_save_path_;
};

// "quillane-crash-" with the local time as "%Y%m%d-%H%M%S" and ".txt".
QString crash_file_name();

// Registers the Qt application with the crash handler: from now on the first crash report of the
// run is shown in the dialog, at once on the GUI thread and on the next turn of its event loop
// from any other thread. Called once by the windowed start-up, on the GUI thread.
void set_qt_app(QApplication& app);

}  // namespace quillane
