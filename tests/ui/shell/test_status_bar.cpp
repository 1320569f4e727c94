/*
 * Publishes update, catch-up and upload events and checks what the status bar then shows. The
 * fixture wires an event bus to an AppSignals object and hands that object to the bar, so a
 * payload travels from bus to signals to widgets, and the tests read the result straight after
 * publish(). The chat log label is different: its path is given by a call on the bar, and the
 * tests run the event loop until the outcome of the look-up arrives. The bar is not shown here, so
 * visibility is asked with isHidden(), which tells whether the child itself is hidden; isVisible()
 * would be false for each child.
 */
#include <gtest/gtest.h>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include <filesystem>
#include <fstream>
#include <limits>

#include "chat_parser/chat_events.h"
#include "core/event_bus.h"
#include "ingestion/ingestion_events.h"
#include "support/label_text.h"
#include "support/temp_dir.h"
#include "support/ui_wait.h"
#include "ui/shell/app_signals.h"
#include "ui/shell/status_bar.h"
#include "updater/update_events.h"

namespace quillane {
namespace {

// The unit is chosen before rounding: one byte short of 1 GB is still counted in MB, and
// 1023.999... rounds to "1024 MB" instead of becoming "1.0 GB". Gigabytes are the largest unit, so
// 5000 GB is not turned into terabytes.
TEST(StatusBarSize, WholeUnitsRoundHalfToEvenAndGigabytesKeepOneDecimal) {
    const struct {
        std::int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1 KB"},
        {1536, "2 KB"},  // 1.5 goes to the even 2
        {2560, "2 KB"},  // 2.5 goes to the even 2
        {5LL * 1024 * 1024, "5 MB"},
        {1024LL * 1024 * 1024 - 1, "1024 MB"},
        {3LL * 1024 * 1024 * 1024, "3.0 GB"},
        {5000LL * 1024 * 1024 * 1024, "5000.0 GB"},
    };
    // EXPECT lets the loop go on after a mismatch, so the byte count is printed to tell which row
    // failed.
    for (const auto& c : cases) EXPECT_EQ(status_size_text(c.bytes), c.text) << c.bytes;
}

class StatusBarTest : public ::testing::Test {
protected:
    // The body runs once the three members exist, so the bar is already listening when the bus is
    // wired to the signals.
    StatusBarTest() { wire_signals(bus, app_signals); }

    std::string label_text(QLabel* label) const { return label->text().toStdString(); }
    std::string button_text() const { return bar.update_button()->text().toStdString(); }

    // The order of these members matters: the bar takes the address of app_signals, which must be
    // built before it, and destruction runs backwards, so the bar goes before the signals and the
    // bus it hears from.
    EventBus bus;
    AppSignals app_signals;
    StatusBar bar{&app_signals};
};

TEST_F(StatusBarTest, StartsWithNothingVisible) {
    EXPECT_TRUE(bar.catchup_label()->isHidden());
    EXPECT_TRUE(bar.ingestion_label()->isHidden());
    EXPECT_TRUE(bar.update_button()->isHidden());
    EXPECT_TRUE(bar.chat_log_label()->isHidden()) << "nothing is said of a chat log nobody asked about";
    EXPECT_EQ(bar.objectName(), "statusBar");
    // Read without a show or a surrounding layout, so the bar must set this height itself.
    EXPECT_EQ(bar.height(), 22);
}

TEST_F(StatusBarTest, CatchUpPercentIsTruncatedAndCompletionHidesIt) {
    bus.publish(EVENT_CATCHUP_PROGRESS, CatchupProgress{0, 50000});
    EXPECT_EQ(label_text(bar.catchup_label()), "Catching up... 0%");
    EXPECT_FALSE(bar.catchup_label()->isHidden());
    // 49999 of 50000 is 99.998 percent; cutting it to 99 keeps "100%" from appearing while work
    // remains.
    bus.publish(EVENT_CATCHUP_PROGRESS, CatchupProgress{49999, 50000});
    EXPECT_EQ(label_text(bar.catchup_label()), "Catching up... 99%");
    bus.publish(EVENT_CATCHUP_COMPLETE);
    EXPECT_TRUE(bar.catchup_label()->isHidden());
    // A later reparse shows it again.
    bus.publish(EVENT_CATCHUP_PROGRESS, CatchupProgress{1, 2});
    EXPECT_EQ(label_text(bar.catchup_label()), "Catching up... 50%");
    EXPECT_FALSE(bar.catchup_label()->isHidden());
}

TEST_F(StatusBarTest, IngestionCountShowsWhileAboveZero) {
    bus.publish(EVENT_INGESTION_STATUS, IngestionStatus{3});
    EXPECT_EQ(label_text(bar.ingestion_label()), "3 uploads pending");
    EXPECT_EQ(bar.ingestion_label()->toolTip(), PENDING_UPLOADS_TIP) << "says what is pending, and for whom";
    EXPECT_FALSE(bar.ingestion_label()->isHidden());
    bus.publish(EVENT_INGESTION_STATUS, IngestionStatus{1});
    EXPECT_EQ(label_text(bar.ingestion_label()), "1 upload pending");
    // Offline the count climbs: it says what the uploads wait for.
    for (const auto& [waiting, text] : std::vector<std::pair<std::string_view, std::string>>{
             {INGESTION_WAITING_SIGN_IN, "4473 uploads pending (waiting for sign-in)"},
             {INGESTION_WAITING_SERVICE, "4473 uploads pending (the service cannot be reached; trying again)"},
             {"", "4473 uploads pending"}}) {
        // The same count is sent with different reasons, so the text must follow the reason alone.
        // The last row has none, and the words in brackets from the row before must go away.
        bus.publish(EVENT_INGESTION_STATUS, IngestionStatus{4473, std::string(waiting)});
        EXPECT_EQ(label_text(bar.ingestion_label()), text);
    }
    bus.publish(EVENT_INGESTION_STATUS, IngestionStatus{0});
    EXPECT_TRUE(bar.ingestion_label()->isHidden());
    // The label is already hidden by the 0 above; an event without a payload must not bring it
    // back.
    bus.publish(EVENT_INGESTION_STATUS.name);  // no payload reads as 0
    EXPECT_TRUE(bar.ingestion_label()->isHidden());
}

// Without the chat log the dashboard's tickers stay blank: the bar says which file it looked for,
// and stops once the file is there (looked for again after a catch-up).
TEST_F(StatusBarTest, AMissingChatLogIsNamedUntilItIsThere) {
    testing::TempDir dir;
    // The folder is missing too, not just the file, so the look-up has to cope with both.
    const std::string path = dir.file("Entropia Universe/chat.log");
    bar.watch_chat_log(path);
    QLabel* label = bar.chat_log_label();
    // The outcome arrives through the event loop, so the label cannot be read right after
    // watch_chat_log(). The rest of the test needs it, hence ASSERT.
    ASSERT_TRUE(testing::run_events_until([&] { return !label->isHidden(); }));
    EXPECT_EQ(label_text(label), "Chat log not found: " + path);
    EXPECT_TRUE(testing::shows_literally(label));

    std::filesystem::create_directories(dir.path() / "Entropia Universe");
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the next event starts another look-up.
    std::ofstream(path) << "2026-03-10 12:00:00 [System] [] Hello\n";
    bus.publish(EVENT_CATCHUP_COMPLETE);
    EXPECT_TRUE(testing::run_events_until([&] { return label->isHidden(); }));

    bar.watch_chat_log("");
    ASSERT_TRUE(testing::run_events_until([&] { return !label->isHidden(); }));
    EXPECT_EQ(label_text(label), "No chat log chosen: set the chat log path in Settings");
}

// The watcher reads the path it started with; a new one chosen in Settings waits for the next start,
// and the bar says so, with or without a warning about the old path.
TEST_F(StatusBarTest, ANewChatLogPathIsSaidToWaitForTheNextStart) {
    bar.watch_chat_log("");
    QLabel* label = bar.chat_log_label();
    ASSERT_TRUE(testing::run_events_until([&] { return !label->isHidden(); }));
    // The configured path now differs from the watched one, which adds the note in brackets to the
    // warning. Setting it back to the watched path below removes the note again.
    bar.set_configured_chat_log("/home/u/chat.log");
    EXPECT_EQ(label_text(label),
              "No chat log chosen: set the chat log path in Settings (the new path is read at the next start)");
    bar.set_configured_chat_log("");
    EXPECT_EQ(label_text(label), "No chat log chosen: set the chat log path in Settings");

    // Clears the warning. As the configured path equals the watched one at this point, nothing is
    // left to say and the label hides; the next call makes them differ and the notice stands
    // alone.
    bar.show_chat_log_warning("");
    EXPECT_TRUE(label->isHidden());
    bar.set_configured_chat_log("/home/u/other.log");
    EXPECT_EQ(label_text(label), CHAT_LOG_CHANGED_TEXT);
    EXPECT_FALSE(label->isHidden());
}

TEST_F(StatusBarTest, UpdateDownloadRunsFromAnnouncementToReadyAndClicksOnlyWhenReady) {
    QSignalSpy clicks(&bar, &StatusBar::update_restart_clicked);
    bus.publish(EVENT_UPDATE_AVAILABLE, UpdateInfo{"1.4.0", "1.3.0", 1536, 1, Json::array()});
    EXPECT_EQ(button_text(), "Downloading update (1 files, 2 KB)...");
    EXPECT_FALSE(bar.update_button()->isHidden());
    EXPECT_FALSE(bar.update_button()->isEnabled());
    // Qt ignores click() on a disabled button, so no signal may come out before the update is
    // ready.
    bar.update_button()->click();
    EXPECT_EQ(clicks.count(), 0);

    // Counts finished files: 0 of 20 gives 0% and 19 of 20 gives 95%. The update dialog counts the
    // file being fetched instead and is one step ahead.
    for (int downloaded = 0; downloaded < 20; ++downloaded) {
        bus.publish(EVENT_UPDATE_PROGRESS, UpdateProgressInfo{downloaded, 20, "a.dll"});
        EXPECT_EQ(button_text(), "Downloading update... " + std::to_string(downloaded * 5) + "%");
    }
    EXPECT_FALSE(bar.update_button()->isEnabled());

    bus.publish(EVENT_UPDATE_READY, UpdateReadyInfo{"1.4.0"});
    EXPECT_EQ(button_text(), "Update v1.4.0 ready \u2014 click to restart");
    EXPECT_TRUE(bar.update_button()->isEnabled());
    bar.update_button()->click();
    EXPECT_EQ(clicks.count(), 1);
    // A click does not use the button up: it stays enabled and signals again.
    bar.update_button()->click();
    EXPECT_EQ(clicks.count(), 2);
}

TEST_F(StatusBarTest, FailedDownloadDisablesTheButton) {
    bus.publish(EVENT_UPDATE_AVAILABLE, UpdateInfo{"1.4.0", "1.3.0", 10, 2, Json::array()});
    bus.publish(EVENT_UPDATE_ERROR, UpdateErrorInfo{"Failed to download a.dll: timeout", std::nullopt});
    EXPECT_EQ(button_text(), "Update failed: Failed to download a.dll: timeout");
    EXPECT_FALSE(bar.update_button()->isEnabled());
    EXPECT_FALSE(bar.update_button()->isHidden());
}

// The announcement is what reveals the button. An error without one changes the text but leaves
// the button hidden.
TEST_F(StatusBarTest, ErrorBeforeAnyAnnouncementStaysHiddenAndEmptyFieldsTakeDefaults) {
    bus.publish(EVENT_UPDATE_ERROR, UpdateErrorInfo{});
    EXPECT_EQ(button_text(), "Update failed: unknown");
    EXPECT_TRUE(bar.update_button()->isHidden());
    bus.publish(EVENT_UPDATE_READY, UpdateReadyInfo{});
    EXPECT_EQ(button_text(), "Update v? ready \u2014 click to restart");
}

// Figures that give no whole percentage or size (a part far above its whole, a size above the
// signed range) show no wrapped or undefined number.
TEST_F(StatusBarTest, FiguresOutOfRangeShowNoWrappedNumber) {
    // 100 times this value does not fit in 64 signed bits, so a percentage worked out the plain
    // way would overflow.
    constexpr auto MOST = std::numeric_limits<std::int64_t>::max();
    bus.publish(EVENT_UPDATE_AVAILABLE,
                UpdateInfo{"1.4.0", "1.3.0", std::numeric_limits<std::uint64_t>::max(), 3, Json::array()});
    // 2^64 - 1 bytes divided by 2^30 is just under 2^34, which one decimal shows as 17179869184.0.
    // Read as a signed number, the size would be -1.
    EXPECT_EQ(button_text(), "Downloading update (3 files, 17179869184.0 GB)...");
    bus.publish(EVENT_UPDATE_PROGRESS, UpdateProgressInfo{MOST, 1, "a.dll"});
    EXPECT_EQ(button_text(), "Downloading update...");
    bus.publish(EVENT_CATCHUP_PROGRESS, CatchupProgress{MOST, 1});
    EXPECT_EQ(label_text(bar.catchup_label()), "Catching up...");
    bus.publish(EVENT_CATCHUP_PROGRESS, CatchupProgress{3, 2});  // in range: shown as it is
    EXPECT_EQ(label_text(bar.catchup_label()), "Catching up... 150%");
}

// Built without an AppSignals object, the bar has nothing to connect to and must cope with that.
TEST(StatusBarWithoutSignals, StaysEmpty) {
    StatusBar bar;
    EXPECT_TRUE(bar.update_button()->isHidden());
    EXPECT_TRUE(bar.catchup_label()->isHidden());
}

}  // namespace
}  // namespace quillane
