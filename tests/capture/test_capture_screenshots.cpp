// Screenshots taken by the capture manager through a fake frame distributor and desktop: names and
// folders, the notices and their registration in the store, and the failures.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <opencv2/imgcodecs.hpp>

#include "app/workers/capture_bookkeeping.h"
#include "capture/capture_events.h"
#include "capture/capture_manager.h"
#include "chat_parser/chat_records.h"
#include "chat_parser/chat_time.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "core/file_hash.h"
#include "core/store/database.h"
#include "ocr/frames/frame_distributor.h"
#include "platform/game_window.h"
#include "support/fake_backend.h"
#include "support/fake_capturer.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

namespace fs = std::filesystem;
using testing::FakeBackend;
using testing::FakeCapturer;
using testing::TempDir;

// Each test puts a fake window and a fake frame in place, asks a CaptureManager for global or
// manual screenshots, then compares the files on disk with the notices that came over the event
// bus. The fixture owns the config, bus, distributor, desktop and capturer, so one test can run
// several managers in turn over the same state. Settings are changed before the manager that
// should use them takes a picture. Global screenshots are checked straight after the call returns
// where the manager lives on, while manual ones are checked after the manager's stop or end,
// because their writes may still be running.
constexpr WindowId GAME = 42;
// The width and height match the 1280 by 1024 frame of the fixture, so a picture saved without
// other settings has the size of the window.
const WindowGeometry GAME_GEOMETRY{10, 20, 1280, 1024};

// Lists regular files at any depth and leaves folders out, so an empty day folder does not count
// as a leftover. A folder that was never created gives an empty list instead of the exception the
// iterator would throw.
std::vector<fs::path> files_in(const fs::path& dir) {
    std::vector<fs::path> out;
    if (!fs::exists(dir)) return out;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) out.push_back(entry.path());
    // Directory iteration has no fixed order; sorting lets the tests compare against a written-out
    // vector.
    std::sort(out.begin(), out.end());
    return out;
}

// The date is fixed and the caller picks the time of day, which must be valid because the optional
// result is dereferenced unchecked. Target and value end up in the file name, the value with two
// decimals: 125.5 becomes "125.50".
GlobalEvent global_at(int hour, int minute, int second) {
    GlobalEvent g;
    g.timestamp = *make_chat_time(2025, 3, 7, hour, minute, second);
    g.global_type = GlobalType::KILL;
    g.player_name = "Sample Player";
    g.target_name = "Sample Target";
    g.value = 125.5;
    g.value_unit = "PED";
    g.is_ath = true;
    return g;
}

class CaptureScreenshotTest : public ::testing::Test {
protected:
    // Both handlers are subscribed before any manager exists, so no notice of a test can be
    // missed.
    CaptureScreenshotTest() {
        config.set(&AppConfig::screenshot_directory, shots.string());
        // One flat colour is enough for tests of names and sizes; the blur test replaces it with
        // noise.
        frame = std::make_shared<const cv::Mat>(1024, 1280, CV_8UC3, cv::Scalar(40, 90, 160));
        capturer->set_frame(frame);
        bus.subscribe(EVENT_SCREENSHOT_SAVED, [this](const CaptureSavedInfo& info) {
            std::lock_guard lock(mutex);
            // Kept as JSON rather than as the struct, so that a test can also check which keys are
            // absent.
            saved.push_back(Json(info));
        });
        bus.subscribe(EVENT_CAPTURE_ERROR, [this](const CaptureErrorInfo& info) {
            std::lock_guard lock(mutex);
            errors.push_back(info.error);
        });
    }

    // Adds the game as a visible foreground window. A test that leaves this out starts with no
    // game on the desktop.
    void show_game() {
        desktop->set_window(GAME, {std::string(GAME_TITLE_PREFIX) + " (64-bit) [Calypso]", GAME_GEOMETRY});
        desktop->set_foreground(GAME);
    }
    // Its stop waits for the writes still running however long a busy machine takes, within
    // reason, rather than the program's few seconds at exit.
    std::unique_ptr<CaptureManager> manager() {
        // The manager gets a bare pointer to the desktop. The fixture's shared pointer must
        // therefore outlive it, which holds for managers that are locals or temporaries of a test
        // body.
        return std::make_unique<CaptureManager>(
            config, bus, distributor, nullptr,
            CaptureManagerOptions{.platform = desktop.get(), .save_exit_wait = std::chrono::minutes(2)});
    }
    // Returns a copy made under the lock, so the caller can walk it while save threads may still
    // be adding notices.
    std::vector<Json> saved_notices() {
        std::lock_guard lock(mutex);
        return saved;
    }
    std::vector<std::string> error_texts() {
        std::lock_guard lock(mutex);
        return errors;
    }

    TempDir dir;
    // Built from dir, so it has to stay below it. The folder is not created here; the first
    // successful save has to make it.
    fs::path shots = dir.path() / "shots";
    SharedConfig config;
    EventBus bus;
    std::shared_ptr<FakeCapturer> capturer = std::make_shared<FakeCapturer>(false);
    std::shared_ptr<FakeBackend> desktop = std::make_shared<FakeBackend>();
    // Takes the capturer and the desktop, so both must be declared above it. The clock stands
    // still at 5.0, which keeps real time out of the distributor.
    std::shared_ptr<FrameDistributor> distributor = std::make_shared<FrameDistributor>(
        std::nullopt, FrameDistributorOptions{.capturer = capturer, .platform = desktop, .clock = [] { return 5.0; }});
    BgrFrame frame;

    std::mutex mutex;  // guards saved and errors, filled on the save threads
    std::vector<Json> saved;
    std::vector<std::string> errors;
};

TEST_F(CaptureScreenshotTest, GlobalScreenshotIsNamedFiledAndRegistered) {
    show_game();
    // One tick by hand in place of the distributor's own thread; the assertion after it makes sure
    // the window was picked up before any picture is taken.
    distributor->run_one_tick();
    ASSERT_EQ(distributor->game_hwnd(), GAME) << "the distributor tracks the game";
    Database db{dir.file("store.db")};
    // Subscribed before the first screenshot, since the row looked up at the end is written in
    // answer to the saved notice.
    CaptureBookkeeping::subscribe(bus, db);
    auto capture = manager();

    struct Case {
        GlobalEvent global;
        fs::path expected;
    };
    // The time parts are padded and joined with dashes, so 18:04:59 becomes "18-04-59". The second
    // case is the last second of the day and must still land in the folder of 2025-03-07.
    const std::vector<Case> cases{
        {global_at(18, 4, 59), shots / "2025-03-07" / "2025-03-07_18-04-59_Sample Target_125.50.png"},
        {global_at(23, 59, 59), shots / "2025-03-07" / "2025-03-07_23-59-59_Sample Target_125.50.png"},
    };
    // The checks below follow with no stop in between, so they rely on the save and its notice
    // being done when the call returns. The order of the calls is also the order expected in the
    // notices.
    for (const auto& c : cases) capture->take_global_screenshot(c.global, 0);

    EXPECT_EQ(capturer->last_geometry(), GAME_GEOMETRY);
    EXPECT_EQ(files_in(dir.path() / "shots"), (std::vector<fs::path>{cases[0].expected, cases[1].expected}))
        << "the day of the global names the folder, and no temporary file is left";
    const auto notices = saved_notices();
    ASSERT_EQ(notices.size(), 2u);
    const Json& first = notices[0];
    EXPECT_EQ(first["path"], cases[0].expected.string());
    EXPECT_EQ(first["target"], "Sample Target");
    EXPECT_EQ(first["value"], 125.5);
    EXPECT_EQ(first["global_event"]["global_type"], "kill");
    EXPECT_EQ(first["global_event"]["player_name"], "Sample Player");
    EXPECT_EQ(first["global_event"]["is_ath"], true);
    EXPECT_FALSE(first.contains("duration")) << "a screenshot, not a clip";
    // Only the form of the timestamp is checked, not its value.
    EXPECT_TRUE(parse_iso_unix_seconds(first["timestamp"].get<std::string>())) << first["timestamp"];

    const cv::Mat written = cv::imread(cases[0].expected.string());
    EXPECT_EQ(written.size(), cv::Size(1280, 1024));
    // The row is looked up by the same path string that the notice carried; a path written in
    // another form would not be found.
    const auto row = CaptureRegister(db).get_screenshot_by_path(cases[0].expected.string());
    ASSERT_TRUE(row) << "the capture bookkeeping stored it";
    EXPECT_EQ(row->file_type, "screenshot");
    EXPECT_EQ(row->file_hash, compute_file_hash(cases[0].expected.string()));
    // The comparison above would also hold if both hashes were empty, so the presence of one is
    // checked separately.
    EXPECT_TRUE(row->file_hash);
    EXPECT_TRUE(error_texts().empty());
}

// Each case asks for one global and one manual screenshot and expects the same error text from
// both.
TEST_F(CaptureScreenshotTest, NoGameWindowGivesOneErrorAndNoFile) {
    struct Case {
        const char* what;
        bool window;
        bool visible;
        bool with_distributor;
    };
    const std::vector<Case> cases{
        {"no window", false, false, true},
        {"a hidden window", true, false, true},
        {"no distributor", true, true, false},
    };
    // The desktop is shared by the cases, so each one sets or removes the window itself instead of
    // trusting what the case before left.
    for (const auto& c : cases) {
        if (c.window) desktop->set_window(GAME, {std::string(GAME_TITLE_PREFIX), GAME_GEOMETRY, c.visible});
        else desktop->remove_window(GAME);
        // In the last case the window is there and visible, which leaves the missing distributor
        // as the cause of the error.
        CaptureManager capture(config, bus, c.with_distributor ? distributor : nullptr, nullptr,
                               CaptureManagerOptions{.platform = desktop.get()});
        capture.take_global_screenshot(global_at(18, 4, 59), 0);
        capture.take_manual_screenshot();
        // Stopped before the errors are read, so nothing can arrive after the comparison.
        capture.stop();
        EXPECT_EQ(error_texts(), (std::vector<std::string>{"No game frame available for screenshot",
                                                           "No game frame available for screenshot"}))
            << c.what;
        // Taken after error_texts has returned, because that call locks the same non-recursive
        // mutex. Clearing the list lets the next case expect exactly two errors again.
        std::lock_guard lock(mutex);
        errors.clear();
    }
    EXPECT_TRUE(files_in(dir.path()).empty());
    EXPECT_TRUE(saved_notices().empty());

    // The game is found, but its capture gives nothing.
    show_game();
    capturer->set_frame(nullptr);
    // The temporary manager ends with this statement, so its work is over before the next line
    // reads the errors.
    manager()->take_manual_screenshot();
    EXPECT_EQ(error_texts().size(), 1u);
    EXPECT_TRUE(files_in(dir.path()).empty());
}

TEST_F(CaptureScreenshotTest, ManualScreenshotsGetNamesOfTheirOwnAndLeaveTheFrameAlone) {
    show_game();  // found through the desktop: the distributor has not ticked
    config.set(&AppConfig::screenshot_daily_subfolder, false);
    // Half the width and half the height from the top left corner, so about a quarter of the
    // picture should change.
    config.set(&AppConfig::capture_blur_regions, Json::parse(R"([{"x": 0, "y": 0, "w": 0.5, "h": 0.5}])"));
    // Noise, because blurring a picture of one flat colour would leave it as it was and the last
    // check could not tell.
    auto noisy = std::make_shared<cv::Mat>(1024, 1280, CV_8UC3);
    cv::randu(*noisy, 0, 256);
    frame = noisy;
    capturer->set_frame(frame);
    // A deep copy: assigning a cv::Mat shares its pixels, and a blur in place would then change
    // both sides of the comparison.
    const cv::Mat before = frame->clone();
    auto capture = manager();
    // Two requests back to back will nearly always fall in the same second, so a name made from
    // the time to the second would clash.
    capture->take_manual_screenshot();
    capture->take_manual_screenshot();
    capture->stop();  // waits for both writes

    const auto files = files_in(shots);
    ASSERT_EQ(files.size(), 2u) << "neither replaced the other";
    const auto notices = saved_notices();
    ASSERT_EQ(notices.size(), 2u);
    std::set<std::string> announced;
    for (const auto& notice : notices) {
        // The whole key set is compared, so a target, value or global_event slipping into a manual
        // notice fails the test.
        std::set<std::string> keys;
        for (const auto& [key, value] : notice.items()) keys.insert(key);
        EXPECT_EQ(keys, (std::set<std::string>{"path", "timestamp"}));
        announced.insert(notice["path"].get<std::string>());
    }
    // Compared as sets because the two writes may finish in either order.
    EXPECT_EQ(announced, (std::set<std::string>{files[0].string(), files[1].string()}));
    // NORM_INF is the largest difference of any channel value, so 0 means that every pixel is
    // unchanged.
    EXPECT_EQ(cv::norm(*frame, before, cv::NORM_INF), 0) << "the capturer's frame is never blurred in place";
    const cv::Mat written = cv::imread(files[0].string());
    EXPECT_GT(cv::norm(written, before, cv::NORM_INF), 0) << "the file is blurred";
}

TEST_F(CaptureScreenshotTest, SettingsShapeThePicture) {
    show_game();
    // White, unlike the frame's colour, so a pixel tells whether it came from the background or
    // the game.
    const cv::Mat background(90, 160, CV_8UC3, cv::Scalar(255, 255, 255));
    ASSERT_TRUE(cv::imwrite(dir.file("background.png"), background));
    config.set(&AppConfig::capture_preview_background, dir.file("background.png"));
    config.set(&AppConfig::clip_resolution, std::string("1920x1080"));
    config.set(&AppConfig::screenshot_size_pct, 50);
    manager()->take_global_screenshot(global_at(18, 4, 59), 0);
    const auto files = files_in(shots);
    ASSERT_EQ(files.size(), 1u);
    const cv::Mat written = cv::imread(files[0].string());
    EXPECT_EQ(written.size(), cv::Size(960, 540)) << "composed at 1920 by 1080, then halved";
    // Fitted with its shape kept, 1280 by 1024 becomes 1350 by 1080 in a 1920 by 1080 canvas. That
    // leaves 285 columns on each side, about 142 after halving. Row 270 is half-way down and
    // column 50 lies well inside the left strip.
    EXPECT_EQ(written.at<cv::Vec3b>(270, 50), (cv::Vec3b{255, 255, 255})) << "the background shows at the side";
}

TEST_F(CaptureScreenshotTest, AFailedSaveLeavesNoFileAndAnnouncesNothing) {
    show_game();
    // A regular file takes the place of a parent folder, so creating the screenshot folder below
    // it must fail.
    testing::write_file(dir.path() / "blocker", "a file where the folder should be");
    config.set(&AppConfig::screenshot_directory, (dir.path() / "blocker" / "shots").string());
    auto capture = manager();
    capture->take_global_screenshot(global_at(18, 4, 59), 0);
    capture->take_manual_screenshot();
    // Ends the first half before the setting changes, so a late save from it cannot end up in the
    // good folder.
    capture->stop();

    // The folder is fine but the picture cannot be encoded: the claimed name goes again.
    config.set(&AppConfig::screenshot_directory, shots.string());
    // There is a frame, so no missing-frame error is due, but image files cannot hold seven float
    // channels. The failure therefore comes in the write, after a name was taken.
    capturer->set_frame(std::make_shared<const cv::Mat>(4, 4, CV_32FC(7)));
    capture = manager();
    capture->take_manual_screenshot();
    capture->stop();

    // The whole temporary directory is listed, so a placeholder or half-written file under either
    // folder would show up next to the blocker.
    EXPECT_EQ(files_in(dir.path()), (std::vector<fs::path>{dir.path() / "blocker"}));
    EXPECT_TRUE(saved_notices().empty());
    EXPECT_TRUE(error_texts().empty()) << "a failed write is logged, not announced";
}

}  // namespace
}  // namespace quillane
