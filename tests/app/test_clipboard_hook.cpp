/*
 * Drives the market clipboard monitor through the real application clipboard and watches the event
 * bus for what it publishes. Text set on the clipboard goes to the monitor, which parses it and
 * publishes one scan per item, and a subscriber gathers the scans in a vector. Each check of that
 * vector follows wait_until_idle(), because parsing happens away from the test's thread. The count
 * goes 3, 3, 6, 6: a first copy, a repeat, a copy after other text, and a copy after stop().
 */
#include "app/workers/clipboard_hook.h"

#include <QClipboard>
#include <QGuiApplication>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/workers/workers.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "ocr/detectors/detector_events.h"
#include "qt_test_app.h"
#include "support/log_capture.h"

namespace quillane {
namespace {

using testing::LogCapture;

// Four tab-separated lines, of which the header yields no event, so one copy gives three. The rows
// mix plain amounts, "N/A" cells and amounts ending in K, and the last has no newline after it.
const std::string COPIED_MARKET_TEXT =
    "Item\tTier\tDay Markup\tDay Sales\tWeek Markup\tWeek Sales\tMonth Markup\tMonth Sales\tYear Markup\tYear "
    "Sales\tDecade Markup\tDecade Sales\n"
    "Opalo\t0\t101%\t1.000 PED\t101%\t2.000 PED\t101%\t3.000 PED\t101%\t4.000 PED\t101%\t5.000 PED\n"
    "Blaster X-10\t2\t120%\tN/A\t118%\t0.500 PED\tN/A\tN/A\tN/A\tN/A\tN/A\tN/A\n"
    "Lysterium Ingot\t0\t100.5%\t1.600K\t100.4%\t2.000K\t100.3%\t3.000K\t100.2%\t4.000K\t100.1%\t5.000K";

// The windowed start-up's monitor follows the application clipboard: one event per line, in
// order, each with its own timestamp; the same copy twice publishes once.
TEST(ClipboardHookTest, StartedMonitorPublishesCopiedMarketLines) {
    // The Qt application must exist before its clipboard is asked for.
    testing::qt_test_app();
    QClipboard* clipboard = QGuiApplication::clipboard();
    ASSERT_NE(clipboard, nullptr);
    SharedConfig config;
    EventBus bus;
    std::vector<Json> published;
    bus.subscribe(EVENT_MARKET_PRICE_SCAN, [&](const Json& scan) { published.push_back(scan); });
    LogCapture logs;
    WorkerList started = start_market_clipboard_monitor(config, bus);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_TRUE(logs.contains("Market clipboard monitor started"));
    // Copies are parsed on the monitor's own thread.
    const auto monitor = std::dynamic_pointer_cast<MarketClipboardMonitor>(started.front());
    ASSERT_TRUE(monitor);

    clipboard->setText(QString::fromStdString(COPIED_MARKET_TEXT));
    monitor->wait_until_idle();
    ASSERT_EQ(published.size(), 3u);
    const std::vector<std::string> names{"Opalo", "Blaster X-10", "Lysterium Ingot"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(published[i]["item_name"], names[i]);
        ASSERT_TRUE(published[i].contains("timestamp"));
        EXPECT_EQ(published[i]["timestamp"].get<std::string>().back(), 'Z');
    }
    EXPECT_EQ(published[1]["tier"], 2);
    EXPECT_TRUE(logs.contains("Parsed 3 market price item(s) from clipboard"));

    clipboard->setText(QString::fromStdString(COPIED_MARKET_TEXT));
    monitor->wait_until_idle();
    EXPECT_EQ(published.size(), 3u);
    // Other text in between makes the same market text count as a new copy, so three more scans
    // join the first three.
    clipboard->setText("something else");
    clipboard->setText(QString::fromStdString(COPIED_MARKET_TEXT));
    monitor->wait_until_idle();
    EXPECT_EQ(published.size(), 6u);

    started.front()->stop();
    // The same sequence published three scans a moment ago, so a count still at 6 comes from
    // stop(), not from the rule about repeated copies.
    clipboard->setText("after stop");
    clipboard->setText(QString::fromStdString(COPIED_MARKET_TEXT));
    monitor->wait_until_idle();
    EXPECT_EQ(published.size(), 6u);
    EXPECT_TRUE(logs.contains("Market clipboard monitor stopped"));
}

}  // namespace
}  // namespace quillane
