#pragma once
// The base of the hunt views' editing dialogs whose save calls the hunt tracker or writes the store:
// the save runs on a short "hunt-dialog-save" thread, since the tracker's lock can be held for long
// by the chat log watcher's pass. While it runs the dialog says so below its fields, its buttons
// and fields are off and it cannot be closed; then the dialog's own completion runs on the GUI
// thread, with the error's text when the save threw. The thread uses only what the save took by
// value and what outlives the dialog (the store, the bus, the tracker): the dialog joins it when it
// goes, and a completion still queued then is dropped with the dialog. GUI thread only.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>
#include <QPointer>

#include "ui/hunt/worker_threads.h"

class QLabel;

namespace quillane {

class SavingDialog : public QDialog {
    Q_OBJECT

public:
    explicit SavingDialog(QWidget* parent = nullptr);
    ~SavingDialog() override;

    // A save is on its way.
    bool saving() const { return saving_; }
    // "Saving..." while a save runs, hidden otherwise; the dialog places it in its layout.
    QLabel* saving_label() const { return saving_label_; }

    // Refused while a save runs: what is being stored goes on, and its outcome is shown here.
    void reject() override;
    void done(int result) override;

protected:
    // Runs work on the save thread; done runs on the GUI thread with the error's text when work
    // threw, nothing when it returned. The controls are on again before done runs.
    void run_save(const QString& text, std::function<void()> work,
                  std::function<void(const std::optional<std::string>& error)> on_done);

private:
    void set_controls_enabled(bool enabled);

    bool saving_ = false;
    QLabel* saving_label_ = nullptr;
    std::vector<QPointer<QWidget>> disabled_;  // the controls a running save turned off
    WorkerThreads worker_;                     // last: joined before the rest goes
};

}  // namespace quillane
