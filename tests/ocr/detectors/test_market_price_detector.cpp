/*
 * Runs the market window detector on drawn game frames and checks the events it publishes and the
 * lines it writes to its detection log. The fixture hands a frame to the detector's subscription
 * callback, waits until the detector's own thread has read it and returns the events of that
 * frame. The detector keeps what it saw between frames, so the order of the deliver() calls
 * matters, and a frame without windows serves to make the next window new. The last tests cover
 * polling without a distributor, the log file and the text helpers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "core/config.h"
#include "core/event_bus.h"
#include "ocr/detectors/detector_events.h"
#include "ocr/detectors/item_name_matcher.h"
#include "ocr/detectors/market_detection_log.h"
#include "ocr/detectors/market_price_detector.h"
#include "support/fake_backend.h"
#include "support/fake_capturer.h"
#include "support/market_window.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

using testing::MarketWindowContent;
using testing::TempDir;

// The payload is null for market_price_lost, which is subscribed without one.
struct Published {
    std::string event;
    Json payload;
};

class MarketDetectorTest : public ::testing::Test {
protected:
    // The templates come from the same renderer as the drawn windows, so label and glyphs match.
    // Subscriptions come before start() so that no event is missed, and the clock reads the
    // fixture's now, which lets a test move time by hand.
    MarketDetectorTest() : renderer(testing::MARKET_FONT_PX, testing::market_font()) {
        testing::write_market_assets(assets.path(), renderer);
        label = testing::market_label_bgra(renderer);
        for (auto event : {EVENT_MARKET_PRICE_SCAN, EVENT_MARKET_PRICE_DEBUG, EVENT_MARKET_PRICE_ERROR}) {
            // Runs on the publishing thread without a lock, so the list may be read only once
            // wait_until_idle() has returned.
            bus.subscribe(event, [this, name = std::string(event.name)](const Json& payload) {
                published.push_back({name, payload});
            });
        }
        bus.subscribe(EVENT_MARKET_PRICE_LOST, [this] { published.push_back({"market_price_lost", Json()}); });
        detection_log = std::make_shared<MarketDetectionLog>(logs.path());
        MarketPriceDetectorOptions options;
        options.clock = [this] { return now; };
        options.detection_log = detection_log;
        detector = std::make_unique<MarketPriceDetector>(config, bus, frames, nullptr, assets.path(), options);
        detector->start();
    }

    // Each point is the top left corner of a window's label, the same x and y as in the debug
    // event. The same seed gives the same pixels, so a repeated frame has unchanged labels;
    // another seed changes the label's pixels and makes the detector read again.
    cv::Mat frame_with(std::vector<std::pair<cv::Point, MarketWindowContent>> windows, std::uint32_t seed = 0,
                       cv::Size size = {900, 600}) const {
        cv::Mat frame = testing::market_scene(size.width, size.height, seed);
        for (const auto& [at, content] : windows)
            testing::draw_market_window(frame, renderer, label, at.x, at.y, content);
        return frame;
    }
    // One frame as the distributor hands it over; returns what it published.
    std::vector<Published> deliver(const cv::Mat& frame) {
        published.clear();
        // The clone gives the detector pixels of its own, as copies of a cv::Mat share theirs.
        detector->subscription()->callback(share_frame(frame.clone()), 0.0);
        detector->wait_until_idle();  // read on the detector's own thread
        return published;
    }
    static std::vector<Json> of(const std::vector<Published>& events, std::string_view name) {
        std::vector<Json> out;
        for (const auto& e : events)
            if (e.event == name) out.push_back(e.payload);
        return out;
    }
    std::string detection_text() const { return testing::read_file(detection_log->path()); }
    long detection_lines() const {
        const std::string text = detection_text();
        return std::count(text.begin(), text.end(), '\n');
    }

    TempDir assets;
    TempDir logs;
    testing::GlyphRenderer renderer;
    cv::Mat label;
    SharedConfig config;
    EventBus bus;
    std::shared_ptr<FrameDistributor> frames = std::make_shared<FrameDistributor>(
        std::nullopt, FrameDistributorOptions{.capturer = std::make_shared<testing::FakeCapturer>(),
                                              .platform = std::make_shared<testing::FakeBackend>()});
    std::shared_ptr<MarketDetectionLog> detection_log;
    double now = 1000.0;
    std::vector<Published> published;
    // Declared last and so destroyed first, while the bus, the clock value and the folders it uses
    // still exist.
    std::unique_ptr<MarketPriceDetector> detector;
};

// All ten values are present and no markup is below 100 %, so a test that changes one value knows
// that this value made the difference.
MarketWindowContent other_item() {
    MarketWindowContent c;
    c.name1 = "EMT KIT EX3";
    c.markup = {"101.00%", "102.00%", "103.00%", "104.00%", "105.00%"};
    c.sales = {"1.00PED", "2.00PED", "3.00PED", "4.00PED", "5.00PED"};
    c.tier = "1";
    return c;
}

TEST_F(MarketDetectorTest, TwoWindowsBesideABrightAreaReadInOneTick) {
    cv::Mat frame = frame_with({{{150, 60}, {}}, {{560, 250}, other_item()}});
    testing::draw_bright_area(frame, 520, 20, 200, 150);
    const auto events = deliver(frame);
    const auto debug = of(events, "market_price_debug");
    const auto scans = of(events, "market_price_scan");
    ASSERT_EQ(debug.size(), 2u);
    ASSERT_EQ(scans.size(), 2u);
    EXPECT_EQ(debug[0]["tick_seq"], debug[1]["tick_seq"]);
    std::vector<std::string> names{scans[0]["item_name"], scans[1]["item_name"]};
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Armax Bp-18 (L)", "Emt Kit Ex3"}));

    const Json& armax = scans[0]["item_name"] == "Armax Bp-18 (L)" ? scans[0] : scans[1];
    EXPECT_EQ(armax["tier"], 3);
    EXPECT_EQ(armax["markup_1d"], 125.5);
    EXPECT_EQ(armax["sales_365d"], 1200.0);
    EXPECT_EQ(armax["sales_3650d"], 7220.0);
    EXPECT_EQ(armax["markup_mode"], "percent");
    EXPECT_EQ(armax["item_name_raw"], "ARMAX BP-18 (L)");
    EXPECT_GE(armax["ocr_confidence"].get<double>(), MIN_RESCAN_CONFIDENCE);
    const Json& first = debug[0]["data"]["item_name"] == "Armax Bp-18 (L)" ? debug[0] : debug[1];
    EXPECT_EQ(first["x"], 150);
    EXPECT_EQ(first["y"], 60);
    EXPECT_EQ(first["w"], label.cols);
    EXPECT_EQ(first["h"], label.rows);
    EXPECT_EQ(first["game_origin"], Json::array({0, 0}));

    const auto again = deliver(frame);
    EXPECT_EQ(of(again, "market_price_debug").size(), 2u);
    EXPECT_TRUE(of(again, "market_price_scan").empty()) << "unchanged labels give debug events only";
    EXPECT_EQ(of(again, "market_price_debug")[0]["tick_seq"], debug[0]["tick_seq"].get<int>() + 1);
}

TEST_F(MarketDetectorTest, ADuplicateWindowIsDropped) {
    const auto events = deliver(frame_with({{{150, 60}, {}}, {{560, 250}, {}}}));
    EXPECT_EQ(of(events, "market_price_debug").size(), 1u);
    EXPECT_EQ(of(events, "market_price_scan").size(), 1u);
}

TEST_F(MarketDetectorTest, AChangedBackgroundPublishesOnlyOnHigherConfidence) {
    MarketWindowContent faint;
    // Only the cells are dimmed: the values stay the same and just the confidence drops. The seeds
    // 1, 2 and 3 change the label each time, which forces a new reading.
    faint.cell_style.brightness = 0.55;
    const auto first = deliver(frame_with({{{150, 60}, faint}}, 1));
    ASSERT_EQ(of(first, "market_price_scan").size(), 1u);
    const double faint_confidence = of(first, "market_price_scan")[0]["ocr_confidence"];

    const auto clearer = deliver(frame_with({{{150, 60}, {}}}, 2));
    ASSERT_EQ(of(clearer, "market_price_debug").size(), 1u);
    const auto scans = of(clearer, "market_price_scan");
    ASSERT_EQ(scans.size(), 1u) << "the same values read with more confidence";
    EXPECT_GT(scans[0]["ocr_confidence"].get<double>(), faint_confidence);

    const auto same = deliver(frame_with({{{150, 60}, {}}}, 3));
    EXPECT_EQ(of(same, "market_price_debug").size(), 1u) << "the label changed, so the window was read again";
    EXPECT_TRUE(of(same, "market_price_scan").empty());
}

TEST_F(MarketDetectorTest, AWindowMovedFarIsNew) {
    ASSERT_EQ(of(deliver(frame_with({{{150, 60}, {}}})), "market_price_scan").size(), 1u);
    // Shifted by 10 and 5 pixels it is still the same window; the next shift, by 240 and 135,
    // makes it a new one, published again though its values are the same.
    EXPECT_TRUE(of(deliver(frame_with({{{160, 65}, {}}})), "market_price_scan").empty()) << "moved a little";
    EXPECT_EQ(of(deliver(frame_with({{{400, 200}, {}}})), "market_price_scan").size(), 1u) << "moved far";
}

TEST_F(MarketDetectorTest, LowConfidenceDisablesTheFastPath) {
    // Well read: a changed cell behind an unchanged label is not read again.
    MarketWindowContent content;
    ASSERT_EQ(of(deliver(frame_with({{{150, 60}, content}})), "market_price_scan").size(), 1u);
    // With an unchanged label and a good earlier reading the cells are not looked at, so 9.99 goes
    // unnoticed.
    content.sales[0] = "9.99PED";
    EXPECT_TRUE(of(deliver(frame_with({{{150, 60}, content}})), "market_price_scan").empty());

    // A misread markup (a unit where a percentage belongs) puts the window below 0.6.
    content.markup[2] = "12.5PED";
    // The window has to move as well: at the old place the stored good reading would hide the bad
    // markup. The frame after this one changes only a sales cell, and it is read because the
    // stored confidence is below the limit.
    ASSERT_EQ(of(deliver(frame_with({{{400, 200}, content}})), "market_price_scan").size(), 1u);
    content.sales[0] = "8.88PED";
    const auto scans = of(deliver(frame_with({{{400, 200}, content}})), "market_price_scan");
    ASSERT_EQ(scans.size(), 1u);
    EXPECT_LT(scans[0]["ocr_confidence"].get<double>(), MIN_RESCAN_CONFIDENCE);
    EXPECT_EQ(scans[0]["sales_1d"], 8.88);
}

TEST_F(MarketDetectorTest, ABottomEdgeWindowReportsOutOfBoundsAndIsStillPublished) {
    // The frame ends 195 pixels below the top of the label, which cuts off the rows for 365d and
    // 3650d: 2 x 2 = 4 errors, and 10 - 4 = 6 cells are left for the confidence. The tier is
    // missing too, but without an error entry.
    const auto events = deliver(frame_with({{{150, 60}, {}}}, 0, {900, 60 + 195}));
    const auto errors = of(events, "market_price_error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]["errors"], (Json{"markup_365d: out of bounds", "sales_365d: out of bounds",
                                         "markup_3650d: out of bounds", "sales_3650d: out of bounds"}));
    EXPECT_EQ(errors[0]["item_name"], "Armax Bp-18 (L)");
    EXPECT_EQ(events.front().event, "market_price_error") << "before the window's debug event";
    const auto scans = of(events, "market_price_scan");
    ASSERT_EQ(scans.size(), 1u);
    EXPECT_FALSE(scans[0].contains("sales_3650d"));
    EXPECT_FALSE(scans[0].contains("tier"));
    EXPECT_EQ(scans[0]["_cell_confs"].size(), 6u) << "cells outside do not count";
    EXPECT_EQ(scans[0]["sales_30d"], 80.2);
}

TEST_F(MarketDetectorTest, OneLostWhenTheWindowsAreGone) {
    EXPECT_TRUE(deliver(frame_with({})).empty()) << "nothing before any window";
    deliver(frame_with({{{150, 60}, {}}}));
    // The event marks the change from some windows to none, so a second empty frame gives nothing
    // more.
    const auto lost = deliver(frame_with({}));
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0].event, "market_price_lost");
    EXPECT_TRUE(deliver(frame_with({})).empty());
}

TEST_F(MarketDetectorTest, NoMarkupModeWhenEveryMarkupIsNA) {
    MarketWindowContent content;
    content.markup = {"N/A", "N/A", "N/A", "N/A", "N/A"};
    const auto scans = of(deliver(frame_with({{{150, 60}, content}})), "market_price_scan");
    ASSERT_EQ(scans.size(), 1u);
    EXPECT_FALSE(scans[0].contains("markup_mode"));
    EXPECT_FALSE(scans[0].contains("markup_1d"));
    EXPECT_EQ(scans[0]["markup_1d_raw"], "N/A");
}

TEST_F(MarketDetectorTest, DetectionLogOnlyForCompleteValuesHourly) {
    const std::string line =
        "[Market Price] Armax Bp-18 (L) \u2014 1d: 125.50% / 2.51 PED | 7d: 118.20% / 15.30 PED | 30d: 110.00% / "
        "80.20 PED | 365d: 105.40% / 1.20 kPED | 3650d: 103.10% / 7.22 kPED";
    deliver(frame_with({{{150, 60}, {}}}));
    EXPECT_NE(detection_text().find(line), std::string::npos) << detection_text();
    // An empty frame drops the stored window, so the next one is published again and reaches the
    // log's own check for repeats.
    deliver(frame_with({}));
    deliver(frame_with({{{150, 60}, {}}}));  // published again, the same values within the hour
    now += PRINT_DEDUP_SECONDS - 1;
    deliver(frame_with({}));
    deliver(frame_with({{{150, 60}, {}}}));
    EXPECT_EQ(detection_lines(), 1);
    // Now exactly PRINT_DEDUP_SECONDS have passed since the first line, and that is enough for a
    // new one. The repeats held back in between do not restart the hour; otherwise this one, a
    // second after the last, would be held back too.
    now += 1;
    deliver(frame_with({}));
    deliver(frame_with({{{150, 60}, {}}}));
    EXPECT_EQ(detection_lines(), 2) << "an hour later";

    struct Case {
        const char* name;
        MarketWindowContent content;
    };
    MarketWindowContent below_100 = other_item();
    below_100.markup[3] = "99.00%";
    MarketWindowContent missing = other_item();
    missing.sales[4] = "N/A";
    // Both variants still give a scan event; only the detection log leaves them out.
    for (const auto& c : {Case{"markup below 100 %", below_100}, Case{"an absent value", missing}}) {
        deliver(frame_with({}));
        ASSERT_EQ(of(deliver(frame_with({{{150, 60}, c.content}})), "market_price_scan").size(), 1u) << c.name;
        EXPECT_EQ(detection_text().find("Emt Kit Ex3"), std::string::npos) << c.name;
    }
    const std::string text = detection_text();
    // substr() throws when it starts past the end. The stamp fills 19 characters, as in YYYY-MM-DD
    // hh:mm:ss, so the blank is at index 19 and the message starts at 20.
    ASSERT_GE(text.size(), 20u);
    EXPECT_EQ(text[4], '-');
    EXPECT_EQ(text[10], ' ');
    EXPECT_EQ(text.substr(19, 16), " [Market Price] ") << "local time, a blank and the message";
}

// The catalogue behind the name matcher.
class ListedItems : public ItemSource {
public:
    // The second name differs from the detector's Emt Kit Ex3 in case alone, so the test can tell
    // that the published spelling came from this list.
    Json get_items() override { return Json::array({{{"Name", "ARMAX BP-18 (L)"}}, {{"Name", "EMT Kit Ex3"}}}); }
};

TEST_F(MarketDetectorTest, TheMatcherNamesTheItemAndThePollModeReadsOnItsOwnThread) {
    auto matcher = std::make_shared<ItemNameMatcher>(std::make_shared<ListedItems>());
    matcher->refresh_if_needed();
    matcher->wait_for_load_attempts(1);
    ASSERT_TRUE(matcher->loaded());

    // Poll mode: no distributor; the game window is found by its title and captured.
    auto capturer = std::make_shared<testing::FakeCapturer>();
    capturer->set_frame(share_frame(frame_with({{{150, 60}, other_item()}})));
    auto desktop = std::make_shared<testing::FakeBackend>();
    // The window sits at 300, 200 on the desktop and has the size of the frame, so a label at x =
    // 150 in the frame is reported at 300 + 150 = 450.
    desktop->set_window(7, {.title = "Entropia Universe Client (64 bit)", .geometry = {300, 200, 900, 600}});
    desktop->set_foreground(7);
    config.set(&AppConfig::market_price_poll_interval, 0.01);
    MarketPriceDetectorOptions options;
    options.detection_log = detection_log;
    options.matcher = matcher;
    MarketPriceDetector polling(config, bus, nullptr, nullptr, assets.path(), options);
    polling.set_poll_source(capturer, desktop);

    std::mutex mutex;
    std::condition_variable seen;
    std::vector<Json> scans;
    std::vector<Json> debug;
    // The poll thread keeps publishing while the test waits, so these lists have a lock, unlike
    // the fixture's own.
    bus.subscribe(EVENT_MARKET_PRICE_DEBUG, [&](const Json& payload) {
        std::lock_guard lock(mutex);
        debug.push_back(payload);
        seen.notify_all();
    });
    bus.subscribe(EVENT_MARKET_PRICE_SCAN, [&](const Json& payload) {
        std::lock_guard lock(mutex);
        scans.push_back(payload);
    });
    polling.start();
    {
        std::unique_lock lock(mutex);
        // Several debug events show that the standing window was seen again and again, so a
        // repeated scan would have had its chance to appear; the 60 seconds are only an upper
        // limit.
        ASSERT_TRUE(seen.wait_for(lock, std::chrono::seconds(60), [&] { return debug.size() >= 3; }));
    }
    polling.stop();
    std::lock_guard lock(mutex);
    ASSERT_EQ(scans.size(), 1u) << "the window stands still: read once";
    EXPECT_EQ(scans[0]["item_name"], "EMT Kit Ex3");
    EXPECT_EQ(scans[0]["item_name_ocr"], "Emt Kit Ex3");
    EXPECT_FALSE(scans[0].contains("item_name_edit_dist")) << "an exact match";
    EXPECT_EQ(debug[0]["x"], 300 + 150) << "the window's origin from its geometry";
    EXPECT_EQ(debug[0]["game_origin"], Json::array({300, 200}));
    EXPECT_GT(polling.tick_count(), 0u);
}

TEST(MarketDetectionLogFile, RotatesAt256KiBWithOneBackup) {
    TempDir dir;
    MarketDetectionLog log(dir.path() / "made");
    ASSERT_TRUE(log.is_open());
    const std::string message(200, 'x');
    // 2000 x 200 = 400,000 bytes of messages, and the stamps on top, exceed one file of 256 KiB
    // (262,144 bytes) but not two, so the file is rolled over once.
    for (int i = 0; i < 2000; ++i) log.info(message);
    EXPECT_TRUE(std::filesystem::exists(log.path().string() + ".1"));
    EXPECT_LT(std::filesystem::file_size(log.path()), LOG_FILE_MAX_BYTES);
    EXPECT_LT(std::filesystem::file_size(log.path().string() + ".1"), LOG_FILE_MAX_BYTES);
    EXPECT_FALSE(std::filesystem::exists(log.path().string() + ".2"));

    testing::write_file(dir.file("plain"), "a file, not a folder");
    // A plain file stands where the folder would go, so opening fails; the log then drops messages
    // instead of throwing.
    MarketDetectionLog nowhere(dir.path() / "plain");
    EXPECT_FALSE(nowhere.is_open());
    nowhere.info("dropped without a word");
}

TEST(MarketPriceText, SalesFormatAndNameNormalisation) {
    // The limits belong to the larger unit: 1000 is already kPED and 0.01 is still PED, while
    // 0.005 falls below and becomes 0.005 x 100 = 0.50 PEC.
    const std::vector<std::pair<double, std::string>> sales{
        {2'500'000.0, "2.50 MPED"}, {1000.0, "1.00 kPED"}, {3.25, "3.25 PED"}, {0.01, "0.01 PED"}, {0.005, "0.50 PEC"}};
    for (const auto& [ped, text] : sales) EXPECT_EQ(MarketPriceDetector::format_sales(ped), text);
    // Outer blanks and trailing dots are cut, runs of blanks shrink to one, underscores become
    // blanks and commas become points. A name all in capitals gets new case; a mixed one keeps its
    // ARMAX.
    const std::vector<std::pair<std::string, std::string>> names{
        {"  ARMAX BP-18 (L) ", "Armax Bp-18 (L)"}, {"Vivo T1 ...", "Vivo T1"},
        {"Omegaton_A101,5", "Omegaton A101.5"},    {"EMT   KIT\tEX3", "Emt Kit Ex3"},
        {"Mixed Case ARMAX", "Mixed Case ARMAX"},  {"", ""},
    };
    for (const auto& [raw, normalized] : names) EXPECT_EQ(MarketPriceDetector::normalize_item_name(raw), normalized);
}

}  // namespace
}  // namespace quillane
