// The media component gate and its two download dialogs against a fake updater and a scripted
// FFmpeg download: sizes, per-file progress, completion, errors with "Retry", Escape during a
// download, and which dialogs ensure_media_libraries shows for which missing part.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/config.h"
#include "core/event_bus.h"
#include "core/payload.h"
#include "support/modal_driver.h"
#include "support/temp_dir.h"
#include "support/ui_wait.h"
#include "ui/capture/media_download_dialog.h"
#include "ui/capture/media_libraries.h"
#include "ui/shell/app_signals.h"
#include "updater/update_events.h"

namespace quillane {
namespace {

using testing::run_events_until;
using testing::when_modal;

// Scripted size and installed state; counts downloads and stops. The size is asked on "group-size".
struct FakeGroupUpdater : GroupUpdater {
    // Answers yes for the media group alone, so asking about any other name reads as not
    // installed.
    bool is_group_installed(const std::string& group) const override { return group == MEDIA_GROUP && installed; }
    std::uint64_t get_group_download_size(const std::string&) override { return size; }
    void download_group(const std::string& group) override {
        // A download of another group is not counted, so the counts in the tests also check the
        // group name.
        if (group == MEDIA_GROUP) ++downloads;
    }
    void stop() override { ++stops; }

    // Atomic because the dialog asks for the size on its own thread while the test sets and reads
    // these fields.
    std::atomic<bool> installed{false};
    std::atomic<std::uint64_t> size{0};
    std::atomic<int> downloads{0};
    std::atomic<int> stops{0};
};

// Builds the payload that the updater's signals carry. Fields left empty mean "not given": a
// completion has no numbers and an error may come without text. The group comes last because
// nearly every test uses the default.
Payload group_info(std::optional<std::int64_t> downloaded, std::optional<std::int64_t> total,
                   std::optional<std::string> file = std::nullopt, std::optional<std::string> error = std::nullopt,
                   std::string group = MEDIA_GROUP) {
    return Payload::of(GroupDownloadInfo{std::move(group), downloaded, total, std::move(file), std::move(error)});
}

template <class Widget>
Widget* named_child(QWidget* dialog, const char* name) {
    // A missing child is recorded as a failure under its name and null is returned. A test that
    // expects a child to be absent must therefore call findChild itself.
    auto* widget = dialog->findChild<Widget*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}
QString status_of(QWidget* dialog) { return named_child<QLabel>(dialog, "statusLabel")->text(); }

class MediaDownloadDialogTest : public ::testing::Test {
protected:
    // Shows the dialog and waits for the size thread's answer.
    void open(std::uint64_t size, bool installed = false) {
        // Set before the dialog is built, because the size thread may read them as soon as it
        // starts.
        updater_->size = size;
        updater_->installed = installed;
        // A second call in the same test replaces the earlier dialog, which is destroyed once the
        // new one has been built.
        dialog_ = std::make_unique<MediaDownloadDialog>(updater_, signals_);
        dialog_->show();
        // The answer comes from another thread and needs the event loop to reach the label, so
        // events are run until the starting text is gone.
        ASSERT_TRUE(run_events_until([&] { return status_of(dialog_.get()) != "Calculating download size..."; }));
    }
    QPushButton* download() { return named_child<QPushButton>(dialog_.get(), "downloadButton"); }
    QProgressBar* bar() { return named_child<QProgressBar>(dialog_.get(), "progressBar"); }
    QLabel* file() { return named_child<QLabel>(dialog_.get(), "fileLabel"); }
    void press_escape() { QTest::keyClick(dialog_.get(), Qt::Key_Escape); }

    // Declared before the dialog and so destroyed after it, which keeps the signals and the
    // updater alive for as long as the dialog uses them.
    AppSignals signals_;
    std::shared_ptr<FakeGroupUpdater> updater_ = std::make_shared<FakeGroupUpdater>();
    std::unique_ptr<MediaDownloadDialog> dialog_;
};

TEST_F(MediaDownloadDialogTest, CountsThreeFilesIgnoresEscapeAndOtherGroupsThenAccepts) {
    // 1536 bytes / 1024 = 1.5 KB.
    open(1536);
    EXPECT_EQ(status_of(dialog_.get()), "Download size: 1.5 KB");
    ASSERT_TRUE(download()->isEnabled());
    // isVisibleTo() asks whether the bar would show along with the dialog, which depends on the
    // bar's own hidden state.
    EXPECT_FALSE(bar()->isVisibleTo(dialog_.get()));

    QTest::mouseClick(download(), Qt::LeftButton);
    EXPECT_EQ(updater_->downloads, 1);
    EXPECT_TRUE(dialog_->downloading());
    EXPECT_FALSE(download()->isEnabled());
    EXPECT_EQ(download()->text(), "Downloading...");
    EXPECT_TRUE(bar()->isVisibleTo(dialog_.get()));

    // Signals are shared by all groups, so the dialog has to filter by name. This event is well
    // formed apart from the group "docs" and must leave the bar at 0.
    emit signals_.group_download_progress(group_info(2, 3, "other.bin", std::nullopt, "docs"));
    EXPECT_EQ(bar()->value(), 0);

    // The number sent counts from zero, and both the text and the bar include the current file: (0
    // + 1) * 100 / 3 = 33, (1 + 1) * 100 / 3 = 66, then 100. The bar is therefore full before the
    // completion event arrives.
    const struct {
        std::int64_t done;
        int percent;
        const char* status;
        const char* file;
    } steps[] = {{0, 33, "Downloading file 1 of 3...", "avcodec.dll"},
                 {1, 66, "Downloading file 2 of 3...", "opencv.dll"},
                 {2, 100, "Downloading file 3 of 3...", "qtmultimedia.dll"}};
    for (const auto& step : steps) {
        emit signals_.group_download_progress(group_info(step.done, 3, step.file));
        EXPECT_EQ(bar()->value(), step.percent);
        EXPECT_EQ(status_of(dialog_.get()), step.status);
        EXPECT_EQ(file()->text(), step.file);
    }

    // Escape and close() are both ways to reject a dialog. During a download neither may do so,
    // and the spy would catch a rejection even if the dialog stayed visible.
    QSignalSpy rejected(dialog_.get(), &QDialog::rejected);
    press_escape();
    dialog_->close();
    EXPECT_EQ(rejected.count(), 0);
    EXPECT_TRUE(dialog_->isVisible());

    emit signals_.group_download_complete(group_info(std::nullopt, std::nullopt));
    EXPECT_EQ(dialog_->result(), QDialog::Accepted);
    EXPECT_EQ(status_of(dialog_.get()), "Download complete!");
    EXPECT_FALSE(dialog_->isVisible());
    // Disconnected once done: later events of the group leave it as it is.
    emit signals_.group_download_progress(group_info(0, 3, "late.dll"));
    // Had the late event been handled, the bar would have dropped to 33.
    EXPECT_EQ(bar()->value(), 100);
}

TEST_F(MediaDownloadDialogTest, RetryAfterAnErrorShowsTheNewErrorText) {
    open(4096);
    QTest::mouseClick(download(), Qt::LeftButton);
    // Moves the bar and names a file first, so that the reset to 0 and the hidden file label after
    // the error are real changes.
    emit signals_.group_download_progress(group_info(0, 2, "a.dll"));
    emit signals_.group_download_error(
        group_info(std::nullopt, std::nullopt, std::nullopt, std::string("Could not reach the update server.")));
    EXPECT_FALSE(dialog_->downloading());
    EXPECT_EQ(status_of(dialog_.get()), "Download failed: Could not reach the update server.");
    EXPECT_EQ(download()->text(), "Retry");
    EXPECT_TRUE(download()->isEnabled());
    EXPECT_EQ(bar()->value(), 0);
    EXPECT_FALSE(file()->isVisibleTo(dialog_.get()));

    // "Retry" is the same button with a new text, and clicking it asks the updater for the group a
    // second time.
    QTest::mouseClick(download(), Qt::LeftButton);
    EXPECT_EQ(updater_->downloads, 2);
    EXPECT_TRUE(dialog_->downloading());
    emit signals_.group_download_error(group_info(std::nullopt, std::nullopt));
    EXPECT_EQ(status_of(dialog_.get()), "Download failed: Unknown error");

    // Escape was ignored while downloading; after a failure it rejects the dialog again.
    press_escape();
    EXPECT_EQ(dialog_->result(), QDialog::Rejected);
    EXPECT_FALSE(dialog_->isVisible());
}

TEST_F(MediaDownloadDialogTest, SizeZeroClosesOnlyWhenTheGroupTurnsOutInstalled) {
    // A size of zero has two meanings: nothing left to fetch, or no answer from the server. The
    // dialog settles it by asking whether the group is installed, and stays open with the button
    // disabled if it is not.
    open(0, false);
    EXPECT_EQ(status_of(dialog_.get()), "Components are already installed or the server is unreachable.");
    EXPECT_FALSE(download()->isEnabled());
    EXPECT_TRUE(dialog_->isVisible());

    open(0, true);
    EXPECT_EQ(dialog_->result(), QDialog::Accepted);
    EXPECT_FALSE(dialog_->isVisible());
}

// Releases a blocked scripted download when the test ends, however it ends.
struct DownloadGate {
    std::promise<std::optional<std::string>> result;
    // get_future() may be called only once on a promise, so the result is shared here at
    // construction. It needs result to be declared first.
    std::shared_future<std::optional<std::string>> future = result.get_future().share();
    std::atomic<bool> released{false};
    void release(std::optional<std::string> path) {
        // The exchange lets only the first call set the promise. A second set_value would throw,
        // so the destructor's call does nothing once the test has released the gate.
        if (!released.exchange(true)) result.set_value(std::move(path));
    }
    ~DownloadGate() { release(std::nullopt); }
};

TEST(FFmpegDownloadDialogTest, ReportsProgressIgnoresEscapeAndRetriesAfterEachKindOfFailure) {
    auto gate = std::make_shared<DownloadGate>();
    std::atomic<int> calls{0};
    FfmpegDownloadOptions options;
    options.downloadable = true;
    // The script goes by call number: the first returns no path, the second throws, and the third
    // reports progress and waits at the gate. The waiting shows that the download runs off the
    // test's thread, hence the atomic counter.
    options.download = [gate, &calls](const DownloadProgress& progress) -> std::optional<std::string> {
        const int call = ++calls;
        if (call == 1) return std::nullopt;
        if (call == 2) throw std::runtime_error("disk full");
        // 1 << 20 bytes is 1.0 MB and 2 << 20 is 2.0 MB, which gives the status text and the 50 on
        // the bar.
        progress(1 << 20, 2 << 20);
        return gate->future.get();
    };
    FFmpegDownloadDialog dialog(nullptr, options);
    dialog.show();
    auto* download = named_child<QPushButton>(&dialog, "downloadButton");
    auto* bar = named_child<QProgressBar>(&dialog, "progressBar");
    EXPECT_TRUE(download->isEnabled());
    EXPECT_EQ(status_of(&dialog), "");

    // In the order of the scripted calls: no path gives the bare text, and an exception adds its
    // message.
    const char* failures[] = {"Download failed.", "Download failed: disk full"};
    for (const char* failure : failures) {
        QTest::mouseClick(download, Qt::LeftButton);
        ASSERT_TRUE(run_events_until([&] { return status_of(&dialog) == failure; }));
        EXPECT_EQ(download->text(), "Retry");
        EXPECT_TRUE(download->isEnabled());
        EXPECT_EQ(bar->value(), 0);
        EXPECT_FALSE(dialog.downloading());
    }

    QTest::mouseClick(download, Qt::LeftButton);
    // The download is now held at the gate, so the state in the middle of it can be checked
    // without a race.
    ASSERT_TRUE(run_events_until([&] { return status_of(&dialog) == "Downloading FFmpeg... 1.0 MB / 2.0 MB"; }));
    EXPECT_EQ(bar->value(), 50);
    EXPECT_FALSE(download->isEnabled());
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible());

    gate->release(std::string("/home/user/.quillane/bin/ffmpeg.exe"));
    // The result comes back from the download's thread, so the dialog closes only once events have
    // been run.
    ASSERT_TRUE(run_events_until([&] { return !dialog.isVisible(); }));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(status_of(&dialog), "FFmpeg downloaded successfully!");
}

class EnsureMediaLibrariesTest : public ::testing::Test {
protected:
    // Starts from a development build with everything present, so each test changes just the hooks
    // for the part it wants missing.
    EnsureMediaLibrariesTest() : config_(AppConfig{}, dir_.file("config.json")) {
        hooks_.dev_build = true;
        hooks_.make_updater = [this] {
            ++updaters_made_;
            return updater_;
        };
        hooks_.find_ffmpeg = [](const std::string&) { return std::optional<std::string>("/usr/bin/ffmpeg"); };
        hooks_.has_noise_model = [] { return true; };
        // Fails a test in which the model is fetched although it was reported as present.
        hooks_.download_noise_model = [] { ADD_FAILURE() << "the model is present"; };
        hooks_.ffmpeg_download.downloadable = false;
    }
    // Hands over the hooks as they are at the time of the call, so a test can change them between
    // two calls.
    bool ensure() { return ensure_media_libraries(config_, bus_, signals_, nullptr, hooks_); }

    testing::TempDir dir_;
    SharedConfig config_;
    EventBus bus_;
    AppSignals signals_;
    std::shared_ptr<FakeGroupUpdater> updater_ = std::make_shared<FakeGroupUpdater>();
    int updaters_made_ = 0;
    MediaLibraryHooks hooks_;
};

TEST_F(EnsureMediaLibrariesTest, DevelopmentBuildWithEverythingPresentAsksNothing) {
    // The fake group is not installed here, yet the answer is true and no updater is made: a
    // development build skips the group check.
    EXPECT_TRUE(ensure());
    EXPECT_EQ(updaters_made_, 0);
}

TEST_F(EnsureMediaLibrariesTest, ReleaseBuildOffersTheMissingGroupAndStopsItsUpdaterEitherWay) {
    hooks_.dev_build = false;
    updater_->installed = true;
    EXPECT_TRUE(ensure());
    EXPECT_EQ(updaters_made_, 1);
    // The updater is stopped even when no dialog was needed. The count runs on, so the cancelled
    // round below brings it to 2.
    EXPECT_EQ(updater_->stops, 1);

    updater_->installed = false;
    // Shows that the false result came through the dialog; without the flag, a refusal that asked
    // nothing would pass too.
    bool shown = false;
    when_modal<MediaDownloadDialog>([&](MediaDownloadDialog* dialog) {
        shown = true;
        dialog->reject();
    });
    EXPECT_FALSE(ensure());
    EXPECT_TRUE(shown);
    EXPECT_EQ(updater_->stops, 2);
}

TEST_F(EnsureMediaLibrariesTest, MissingFfmpegOffThisPlatformOffersNoDownloadAndCancelGivesFalse) {
    hooks_.find_ffmpeg = [](const std::string&) { return std::optional<std::string>(); };
    // Starts as true, so the check at the end also fails if the dialog never appeared.
    bool offered_download = true;
    when_modal<FFmpegDownloadDialog>([&](FFmpegDownloadDialog* dialog) {
        // Uses findChild directly because named_child would record the expected absence as a
        // failure.
        offered_download = dialog->findChild<QPushButton*>("downloadButton") != nullptr;
        EXPECT_NE(named_child<QLabel>(dialog, "descriptionLabel")->text().indexOf("package manager"), -1);
        // Nothing is downloaded here, and the header does not say otherwise.
        EXPECT_EQ(named_child<QLabel>(dialog, "headerLabel")->text(), "Install FFmpeg");
        QTest::mouseClick(named_child<QPushButton>(dialog, "cancelButton"), Qt::LeftButton);
    });
    EXPECT_FALSE(ensure());
    EXPECT_FALSE(offered_download);
}

TEST_F(EnsureMediaLibrariesTest, MissingModelIsFetchedOffTheGuiThreadAndTheResultIsTrueAtOnce) {
    // Whether the download ran on the GUI thread; shared with the download's job.
    auto ran_on_gui = std::make_shared<std::promise<bool>>();
    std::future<bool> answer = ran_on_gui->get_future();
    const std::thread::id gui = std::this_thread::get_id();
    hooks_.has_noise_model = [] { return false; };
    // The job reports its own thread id compared with the GUI thread's. The promise can be set
    // once, so a second run of the download would throw.
    hooks_.download_noise_model = [ran_on_gui, gui] { ran_on_gui->set_value(std::this_thread::get_id() == gui); };
    EXPECT_TRUE(ensure());
    // The wait has a limit, so a job that never runs fails the test after ten seconds; get() alone
    // would block for good.
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(answer.get());
}

}  // namespace
}  // namespace quillane
