/*
 * Checks how tab-separated market tables are read from clipboard text, first through the parse
 * functions alone and then through a monitor fed by a fake clipboard. In the monitor tests a text
 * goes to the captured change handler, is parsed on the monitor's own thread and comes back as
 * scan events on the bus, so wait_until_idle() has to come before a look at the results. The
 * monitor remembers the last copy, so the order of the texts decides what is published again.
 */
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/event_bus.h"
#include "core/threads.h"
#include "ocr/detectors/detector_events.h"
#include "ocr/detectors/market_clipboard_monitor.h"
#include "support/log_capture.h"

namespace quillane {
namespace {

using testing::LogCapture;

// Marks a text as market data: it has to be the first line and complete. Its twelve columns are
// also the number of fields an item line must have.
const std::string CLIP_HEADER =
    "Item\tTier\tDay Markup\tDay Sales\tWeek Markup\tWeek Sales\tMonth Markup\tMonth Sales\tYear Markup\tYear "
    "Sales\tDecade Markup\tDecade Sales";

// A tab goes before each field but the first, so n fields give n - 1 tabs. The count matters,
// since the parser drops lines with too few or too many fields.
std::string clip_line(const std::vector<std::string>& fields) {
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) out += (i ? "\t" : "") + fields[i];
    return out;
}

// Name, tier, then markup and sales by turns for the five periods. The sales grow with the period
// (0.03, 1.89, 25.26, 1600 PED), so the monitor's consistency check leaves these lines at
// confidence 1.0.
std::string clip_item_line(const std::string& name, const std::string& tier) {
    return clip_line({name, tier, "125.5%", "3.000 PEC", "110%", "1.890 PED", "105%", "25.260 PED", "102%", "1.600K",
                      "101%", "N/A"});
}

TEST(MarketClipboardParse, CellForms) {
    struct Case {
        const char* cell;
        std::optional<double> value;
    };
    // An overflow is a value of its own, with or without the percent sign, while N/A, empty and
    // unreadable cells give no value at all.
    for (const auto& c : std::vector<Case>{{"125.5%", 125.5},
                                           {"3469.540", 3469.54},
                                           {"1,234.5%", 1234.5},
                                           {">999999%", MARKUP_OVERFLOW},
                                           {" >999999 ", MARKUP_OVERFLOW},
                                           {"N/A", std::nullopt},
                                           {"n/a", std::nullopt},
                                           {"", std::nullopt},
                                           {"abc%", std::nullopt}}) {
        EXPECT_EQ(parse_market_clipboard_markup(c.cell), c.value) << "markup " << c.cell;
    }
    // Results are in PED, with 1 PEC = 0.01 PED: 500 mPEC gives 500 x 0.001 x 0.01 = 0.005. The
    // case of a prefix decides its size, as 2 MPED is two million. A zero is a value, not an
    // absent cell.
    for (const auto& c : std::vector<Case>{{"3.000 PEC", 0.03},
                                           {"1.890 PED", 1.89},
                                           {"25.260 PED", 25.26},
                                           {"0.000", 0.0},
                                           {"1.600K", 1600.0},
                                           {"2M", 2'000'000.0},
                                           {"1,250.5 PED", 1250.5},
                                           {"1.5 kPED", 1500.0},
                                           {"2 MPED", 2'000'000.0},
                                           {"500 mPEC", 0.005},
                                           {"x PED", std::nullopt},  // no later unit is tried
                                           {"3 ped", std::nullopt},  // units are case-sensitive
                                           {"N/A", std::nullopt},
                                           {"n/A", std::nullopt},
                                           {"  ", std::nullopt}}) {
        const auto value = parse_market_clipboard_sales(c.cell);
        // Ends the test on a mismatch, so both optionals hold a value when they are dereferenced
        // below.
        ASSERT_EQ(value.has_value(), c.value.has_value()) << "sales " << c.cell;
        if (value) {
            EXPECT_NEAR(*value, *c.value, 1e-9) << "sales " << c.cell;
        }
    }
}

TEST(MarketClipboardParse, LinesTiersAndModes) {
    // Any line break; the lines of 11 and of 13 fields (a trailing tab), tiers that are not one or two
    // digits and an empty name are skipped. The whole text is trimmed, so the last line keeps its
    // empty cells only when it ends in a filled one.
    const std::string eleven = clip_line({"Eleven", "1", "1%", "1", "1%", "1", "1%", "1", "1%", "1", "1%"});
    // Of the ten item lines four are kept: Opalo, Blaster X-10, Absolute and All n/a. The lone \r
    // must end the line of eleven fields, or the next line would be joined to it.
    const std::string text =
        "\r\n  " + CLIP_HEADER + "\r\n" + clip_item_line("Opalo", "0") + "\r\n\r\n" +
        clip_item_line("Blaster X-10", "10") + "\n" + eleven + "\r" + clip_item_line("Thirteen", "2") + "\t\n" +
        clip_line({"Absolute", "7", "N/A", "1", ">999999", "2", "3469.540", "3", "12%", "4", "", ""}) + "\n" +
        clip_line({"All n/a", "5", "n/a", "", ">999999%", "", "N/A", "", "", "", "", ""}) + "\n" +
        clip_item_line("Fraction", "1.0") + "\n" + clip_item_line("Hundred", "100") + "\n" + clip_item_line("  ", "3") +
        "\n" + clip_item_line("Empty tier", "") + "\n";
    const std::vector<MarketPriceScan> records = parse_market_clipboard(text);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].item_name, "Opalo");
    EXPECT_EQ(records[0].tier, std::nullopt);
    EXPECT_EQ(records[1].item_name, "Blaster X-10");
    EXPECT_EQ(records[1].tier, 10);
    EXPECT_EQ(records[0].markup_mode, MarkupMode::Percent);
    EXPECT_EQ(records[0].markup[0], 125.5);
    EXPECT_NEAR(*records[0].sales[0], 0.03, 1e-12);
    EXPECT_EQ(records[0].sales[3], 1600.0);
    EXPECT_EQ(records[0].sales[4], std::nullopt);
    EXPECT_EQ(records[0].source, "clipboard");
    EXPECT_EQ(records[0].ocr_confidence, 1.0);

    EXPECT_EQ(records[2].item_name, "Absolute");
    EXPECT_EQ(records[2].markup_mode, MarkupMode::Absolute);
    EXPECT_EQ(records[2].markup[1], MARKUP_OVERFLOW);
    EXPECT_EQ(records[2].markup[2], 3469.54);
    EXPECT_EQ(records[2].markup[3], 12.0);  // the mode does not change how a markup is read
    EXPECT_EQ(records[3].item_name, "All n/a");
    EXPECT_EQ(records[3].markup_mode, MarkupMode::Percent);

    const std::regex stamp(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{6}Z)");
    for (const auto& record : records) {
        ASSERT_TRUE(record.timestamp);
        EXPECT_TRUE(std::regex_match(*record.timestamp, stamp)) << *record.timestamp;
    }
}

TEST(MarketClipboardParse, TextsThatAreNotMarketData) {
    for (const std::string& text : {std::string(), CLIP_HEADER, CLIP_HEADER + "\n\n", std::string("hunter2"),
                                    "Some words\n" + CLIP_HEADER + "\n" + clip_item_line("Opalo", "1"),
                                    std::string("Item\tTier\n") + clip_item_line("Opalo", "1")}) {
        EXPECT_TRUE(parse_market_clipboard(text).empty()) << text;
    }
}

TEST(MarketClipboardParse, ReadsTheFirstTenThousandLinesOnly) {
    // Line breaks of all three kinds; the header counts as the first line.
    const std::vector<std::string> breaks{"\n", "\r\n", "\r"};
    std::string text = CLIP_HEADER;
    for (int i = 0; i < 12'000; ++i)
        text += breaks[static_cast<std::size_t>(i) % 3] + clip_item_line("Item " + std::to_string(i), "1");
    bool cut = false;
    const auto records = parse_market_clipboard(text, &cut);
    ASSERT_EQ(records.size(), MARKET_CLIPBOARD_MAX_LINES - 1);
    EXPECT_EQ(records.back().item_name, "Item 9998");
    EXPECT_TRUE(cut);

    std::string exact = CLIP_HEADER;
    for (int i = 0; i < 9'999; ++i) exact += "\n" + clip_item_line("Item", "1");
    // The flag is still true from the call above, so the next check also shows that the parser
    // writes false when nothing was cut.
    EXPECT_EQ(parse_market_clipboard(exact + "\n\n  \n", &cut).size(), 9'999u);
    EXPECT_FALSE(cut) << "trailing blank lines are no more lines";
    EXPECT_FALSE(market_clipboard_head(exact).cut);
    EXPECT_TRUE(market_clipboard_head(exact + "\nmore").cut);
}

// A clipboard of the test's own: the hook hands the monitor its change handler.
struct FakeClipboard {
    std::function<void(const std::string&)> on_change;
    int disconnects = 0;

    MarketClipboardMonitor::ClipboardHook hook() {
        // The hook and the disconnect function capture this object, so the clipboard must outlive
        // the monitor; the tests declare it first for that. The handler stays in on_change after a
        // disconnect, so a test can still call it.
        return [this](std::function<void(const std::string&)> handler) -> std::function<void()> {
            on_change = std::move(handler);
            return [this] { ++disconnects; };
        };
    }
};

TEST(MarketClipboardMonitorTest, PublishesEachLineOnceForEachNewCopy) {
    EventBus bus;
    std::vector<Json> published;
    bus.subscribe(EVENT_MARKET_PRICE_SCAN, [&](const Json& scan) { published.push_back(scan); });
    FakeClipboard clipboard;
    LogCapture logs;
    MarketClipboardMonitor monitor(bus);
    monitor.set_clipboard_hook(clipboard.hook());
    monitor.start();
    ASSERT_TRUE(clipboard.on_change);
    EXPECT_TRUE(logs.contains("Market clipboard monitor started", LogLevel::Info));

    // The second line's sales shrink with the period: the consistency penalty lowers it.
    const std::string market = CLIP_HEADER + "\n" + clip_item_line("Opalo", "0") + "\n" +
                               clip_line({"Shrinking", "3", "110%", "5 PED", "110%", "4 PED", "", "", "", "", "", ""}) +
                               "\n" + clip_item_line("Last", "1");
    clipboard.on_change(market);
    clipboard.on_change(market);
    monitor.wait_until_idle();
    ASSERT_EQ(published.size(), 3u);
    EXPECT_EQ(published[0]["item_name"], "Opalo");
    EXPECT_EQ(published[0]["ocr_confidence"], 1.0);
    EXPECT_FALSE(published[0].contains("heuristic_penalty"));
    EXPECT_FALSE(published[0].contains("tier"));
    EXPECT_EQ(published[0]["_source"], "clipboard");
    EXPECT_EQ(published[1]["item_name"], "Shrinking");
    // Day sales of 5 over week sales of 4 are a ratio of 1.25, which gives the factor 0.6, and 1.0
    // x 0.6 = 0.6. Opalo's score is not lowered, so its event has no penalty key.
    EXPECT_NEAR(published[1]["ocr_confidence"].get<double>(), 0.6, 1e-9);
    EXPECT_NEAR(published[1]["heuristic_penalty"].get<double>(), 0.6, 1e-9);
    EXPECT_TRUE(published[1].contains("timestamp"));
    EXPECT_EQ(published[2]["item_name"], "Last");
    EXPECT_EQ(logs.count("Parsed 3 market price item(s) from clipboard"), 1u);
    EXPECT_TRUE(logs.contains("  Shrinking (tier 3, mode=percent, conf=0.60)"));

    // Other text between (even an empty change, which is ignored) makes the same copy new again.
    clipboard.on_change("");
    // The empty change leaves the remembered copy in place, so this is still a repeat and the
    // count stays at 3. The words further down replace it, though they give no scan, and the copy
    // after them adds three: 3 + 3 = 6.
    clipboard.on_change(market);
    monitor.wait_until_idle();
    EXPECT_EQ(published.size(), 3u);
    clipboard.on_change("a password");
    clipboard.on_change(market);
    monitor.wait_until_idle();
    EXPECT_EQ(published.size(), 6u);
    // The monitor sees whatever is copied, so text that is not market data must not end up in the
    // log.
    for (const auto& message : logs.messages()) EXPECT_EQ(message.find("a password"), std::string::npos);

    monitor.stop();
    monitor.stop();
    EXPECT_EQ(clipboard.disconnects, 1);
    EXPECT_TRUE(logs.contains("Market clipboard monitor stopped", LogLevel::Info));
    // Different text goes first, so that the market copy is not a repeat and only the stopped
    // state can keep it from being published.
    clipboard.on_change("Other text");
    clipboard.on_change(market);
    monitor.wait_until_idle();
    EXPECT_EQ(published.size(), 6u) << "a stopped monitor published";
}

TEST(MarketClipboardMonitorTest, WithoutAClipboardItStaysIdle) {
    EventBus bus;
    int published = 0;
    bus.subscribe(EVENT_MARKET_PRICE_SCAN, [&](const Json&) { ++published; });
    std::function<void(const std::string&)> handler;
    MarketClipboardMonitor monitor(bus);
    monitor.set_clipboard_hook([&](std::function<void(const std::string&)> on_change) -> std::function<void()> {
        handler = std::move(on_change);
        // An empty disconnect function means that nothing was connected: the monitor counts as
        // running, but logs no start and ignores the handler even when it gets a valid table.
        return {};  // no application clipboard
    });
    LogCapture logs;
    monitor.start();
    EXPECT_TRUE(monitor.running());
    handler(CLIP_HEADER + "\n" + clip_item_line("Opalo", "1"));
    monitor.wait_until_idle();
    EXPECT_EQ(published, 0);
    EXPECT_FALSE(logs.contains("Market clipboard monitor started"));
}

// A copy far larger than the game's window makes: the handler only hands its first lines over, and
// the monitor's own thread parses and publishes them.
TEST(MarketClipboardMonitorTest, ALargeCopyIsReadOffTheClipboardThreadUpToTheLineCap) {
    EventBus bus;
    std::mutex mutex;  // guards threads and published
    std::set<std::string> threads;
    std::size_t published = 0;
    // Runs on the thread that publishes, so the name recorded here shows where the scans come
    // from.
    bus.subscribe(EVENT_MARKET_PRICE_SCAN, [&](const Json&) {
        std::lock_guard lock(mutex);
        threads.insert(current_thread_name());
        ++published;
    });
    FakeClipboard clipboard;
    LogCapture logs;
    MarketClipboardMonitor monitor(bus);
    monitor.set_clipboard_hook(clipboard.hook());
    monitor.start();
    std::string text = CLIP_HEADER;
    text.reserve(200'001 * 70);
    for (int i = 0; i < 200'000; ++i) text += "\n" + clip_item_line("Item " + std::to_string(i), "1");
    clipboard.on_change(text);
    monitor.wait_until_idle();
    std::lock_guard lock(mutex);
    // 10,000 lines less the header leave 9,999 of the 200,000 items.
    EXPECT_EQ(published, MARKET_CLIPBOARD_MAX_LINES - 1);
    EXPECT_EQ(threads, std::set<std::string>{"market-clipboard"});
    EXPECT_TRUE(logs.contains("Market clipboard text has more than 10000 lines; only the first 10000 were read",
                              LogLevel::Warning));
    EXPECT_TRUE(logs.contains("Parsed 9999 market price item(s) from clipboard", LogLevel::Info));
}

}  // namespace
}  // namespace quillane
