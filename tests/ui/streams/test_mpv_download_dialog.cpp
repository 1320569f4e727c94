// The libmpv download dialog with a download of the test's own, released step by step.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "support/ui_wait.h"
#include "ui/streams/mpv_download_dialog.h"

namespace quillane {
namespace {

using testing::run_events_until;

// A download that reports the progress it is told to and then ends as told.
class ScriptedDownload {
public:
    // A step with a total of 0 is taken off the queue by the job without calling the progress
    // callback.
    struct Step {
        std::uint64_t done = 0;
        std::uint64_t total = 0;
    };
    // A true throws wins over path: the job then raises an error and returns nothing. All three
    // values change under one lock, so the job cannot see finished_ together with an old result.
    void finish_with(std::optional<std::filesystem::path> path, bool throws = false) {
        std::lock_guard lock(mutex_);
        result_ = std::move(path);
        throws_ = throws;
        finished_ = true;
        changed_.notify_all();
    }
    void report(Step step) {
        std::lock_guard lock(mutex_);
        steps_.push_back(step);
        changed_.notify_all();
    }
    // The job holds a plain pointer to this object, which must outlive each run; the tests declare
    // the download before the dialog, so the dialog is destroyed first.
    MpvDownloadDialog::Download job() {
        return [this](const MpvDownloadProgress& progress) -> std::optional<std::filesystem::path> {
            std::unique_lock lock(mutex_);
            while (true) {
                // The condition is tested before sleeping, so steps or an end given before the job
                // starts are not lost.
                changed_.wait(lock, [this] { return finished_ || !steps_.empty(); });
                // Steps are drained before finished_ is looked at, so a step reported ahead of
                // finish_with still arrives. The lock stays held during the callback: calling
                // report or finish_with from there would deadlock.
                while (!steps_.empty()) {
                    const Step step = steps_.front();
                    steps_.erase(steps_.begin());
                    if (step.total > 0) progress(step.done, step.total);
                }
                if (finished_) break;
            }
            // Cleared so that a second run of the job waits for its own finish_with instead of
            // ending at once with the last result.
            finished_ = false;
            if (throws_) throw std::runtime_error("disk full");
            return result_;
        };
    }

private:
    std::mutex mutex_;  // guards everything below
    std::condition_variable changed_;
    std::vector<Step> steps_;
    std::optional<std::filesystem::path> result_;
    bool throws_ = false;
    bool finished_ = false;
};

void press_escape(QWidget& dialog) {
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&dialog, &escape);
}

TEST(MpvDownloadDialog, DownloadsWithProgressAndIgnoresEscapeMeanwhile) {
    auto download = std::make_shared<ScriptedDownload>();
    MpvDownloadDialog dialog(nullptr, download->job());
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "mpv Required");
    EXPECT_EQ(dialog.height(), 220);
    EXPECT_FALSE(dialog.progress_bar()->isVisible());
    dialog.download_button()->click();
    EXPECT_TRUE(dialog.downloading());
    EXPECT_FALSE(dialog.download_button()->isEnabled());
    EXPECT_EQ(dialog.download_button()->text(), "Downloading...");
    EXPECT_EQ(dialog.status_line()->text(), "Downloading mpv...");

    // The job has not been told to finish, so Escape, the cancel button and close() all meet a
    // running download and must leave the dialog open.
    press_escape(dialog);
    dialog.cancel_button()->click();
    dialog.close();
    EXPECT_TRUE(dialog.isVisible());

    download->report({1024, 0});  // no total: nothing shown
    download->report({1536, 3072});
    // 1536 of 3072 bytes is 50 percent, and 1536 / 1024 gives the 1.5 KB of the status line.
    ASSERT_TRUE(run_events_until([&] { return dialog.progress_bar()->value() == 50; }));
    EXPECT_EQ(dialog.status_line()->text(), "Downloading mpv... 1.5 KB / 3.0 KB");

    download->finish_with(std::filesystem::path("/bin/mpv-2.dll"));
    ASSERT_TRUE(run_events_until([&] { return !dialog.isVisible(); }));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.installed_path(), std::filesystem::path("/bin/mpv-2.dll"));
    EXPECT_EQ(dialog.status_line()->text(), "mpv downloaded successfully!");
}

TEST(MpvDownloadDialog, AFailureOffersRetryAndThenClosesOnEscape) {
    struct Case {
        bool throws;
        const char* status;
    };
    for (const Case& c : {Case{false, "Download failed."}, Case{true, "Download failed: disk full"}}) {
        auto download = std::make_shared<ScriptedDownload>();
        MpvDownloadDialog dialog(nullptr, download->job());
        dialog.show();
        dialog.download_button()->click();
        // Progress before the failure, so that the 0 expected of the bar below means a reset.
        download->report({10, 100});
        download->finish_with(std::nullopt, c.throws);
        ASSERT_TRUE(run_events_until([&] { return !dialog.downloading(); }));
        EXPECT_EQ(dialog.status_line()->text(), c.status);
        EXPECT_EQ(dialog.download_button()->text(), "Retry");
        EXPECT_TRUE(dialog.download_button()->isEnabled());
        EXPECT_EQ(dialog.progress_bar()->value(), 0);
        EXPECT_TRUE(dialog.progress_bar()->isVisible());
        // With the download over, the same key that was ignored during it closes the dialog as
        // rejected.
        press_escape(dialog);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
}

}  // namespace
}  // namespace quillane
