#pragma once
// The base of the hunt views' editing dialogs that read the store when they open and whose save
// calls the hunt tracker or writes the store: the read runs on a short "hunt-dialog-load" thread and
// the save on a "hunt-dialog-save" thread, since the store's lock and the tracker's can be held for
// long by the chat log watcher's pass. While one runs the dialog says so below its fields
// ("Loading...", "Saving..."), its buttons and fields are off and it cannot be closed; then the
// dialog's own completion runs on the GUI thread, with the error's text when the work threw. A read
// that failed is said in the same place, and the fields are on again. The thread uses only what the
// work took by value and what outlives the dialog (the store, the bus, the tracker): a dialog that
// goes waits for its save, even one still waiting for a thread of the queue, and drops a read not
// begun; a completion still queued then is dropped with the dialog. GUI thread only.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>
#include <QPointer>

#include "core/job_group.h"

class QLabel;

namespace quillane {

class SavingDialog : public QDialog {
    Q_OBJECT

public:
    explicit SavingDialog(QWidget* parent = nullptr);
    ~SavingDialog() override;

    // The stored values are on their way into the fields.
    bool loading() const { return busy_ == Busy::LOADING; }
    // A save is on its way.
    bool saving() const { return busy_ == Busy::SAVING; }
    // "Loading..." or "Saving..." while that runs, why the stored values are missing after a failed
    // read, hidden otherwise; the dialog places it in its layout. In the palette's text colour, as
    // the hunt page's status line, except a failure.
    QLabel* status_label() const { return status_label_; }

    // Refused while a read or a save runs: what is being read or stored goes on, and its outcome is
    // shown here.
    void reject() override;
    void done(int result) override;

protected:
    // Runs work on the load thread; done runs on the GUI thread with the error's text when work
    // threw, nothing when it returned. The controls are on again before done runs.
    void run_load(std::function<void()> work, std::function<void(const std::optional<std::string>& error)> on_done);
    // The same on the save thread, saying text meanwhile.
    void run_save(const QString& text, std::function<void()> work,
                  std::function<void(const std::optional<std::string>& error)> on_done);
    // Says why the fields do not hold the stored values (after a failed read).
    void show_load_failure(const QString& text);

private:
    enum class Busy { NO, LOADING, SAVING };
    void run_busy(Busy busy, const char* thread_name, const QString& text, std::function<void()> work,
                  std::function<void(const std::optional<std::string>& error)> on_done);
    void set_controls_enabled(bool enabled);

    Busy busy_ = Busy::NO;
    QLabel* status_label_ = nullptr;
    std::vector<QPointer<QWidget>> disabled_;  // the controls a running read or save turned off
    JobGroup worker_{WorkKind::Store};         // last: waited for before the rest goes
};

}  // namespace quillane
