#pragma once
// Follows the clipboard for market prices copied in the game. The game's market value window copies
// its data as tab-separated text: one header line and one line per item. Every data line becomes a
// MarketPriceScan published with EVENT_MARKET_PRICE_SCAN, at full confidence lowered only by the
// consistency penalty. The engine has no clipboard of its own: the clipboard's change signal is
// connected through the hook that the windowed start-up installs with set_clipboard_hook; without
// one, start and stop do nothing. Of the last text seen only a hash is kept: it may be a password.
//
// The change handler runs on the clipboard's thread (the GUI thread) and does only what is cheap:
// it takes a text as market data only when its first line is the header, keeps at most
// MARKET_CLIPBOARD_MAX_LINES lines of it, and hands them to the monitor's own thread
// "market-clipboard", which parses and publishes there.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/worker.h"
#include "ocr/detectors/market_price_scan.h"

namespace quillane {

class EventBus;

// "Item", tab, "Tier", tab.
inline constexpr std::string_view MARKET_CLIPBOARD_HEADER_PREFIX = "Item\tTier\t";
inline constexpr std::size_t MARKET_CLIPBOARD_FIELDS = 12;
// Lines of one copy that are read, the header included. The game's market window copies a few
// hundred; the rest of a longer text is left unread (and the log says so).
inline constexpr std::size_t MARKET_CLIPBOARD_MAX_LINES = 10'000;
// Copies waiting for the monitor's thread; a newer copy pushes out the oldest.
inline constexpr std::size_t MARKET_CLIPBOARD_MAX_PENDING = 8;

// Whether the text's first line, leading white space aside, begins with the header prefix. Reads
// only the text's start.
bool is_market_clipboard_text(std::string_view text);
// The text's first max_lines lines (any line break), and whether more followed.
struct ClipboardHead {
    std::string_view text;
    bool cut = false;
};
ClipboardHead market_clipboard_head(std::string_view text, std::size_t max_lines = MARKET_CLIPBOARD_MAX_LINES);

// The records of copied market text, in line order; empty when the text is not market data (its
// first line is not the header). Malformed lines are skipped and cells that do not parse are
// absent; lines past MARKET_CLIPBOARD_MAX_LINES are not read, and cut tells so.
std::vector<MarketPriceScan> parse_market_clipboard(std::string_view text, bool* cut = nullptr);
// One markup cell: absent for empty, "N/A" or unparsable text, MARKUP_OVERFLOW for ">999999".
std::optional<double> parse_market_clipboard_markup(std::string_view cell);
// One sales cell in PED ("3.000 PEC", "1.600K", "N/A").
std::optional<double> parse_market_clipboard_sales(std::string_view cell);

class MarketClipboardMonitor : public Worker {
public:
    // Connects on_change to the clipboard's change signal and returns its disconnection; an empty
    // function when there is no clipboard to follow.
    using ClipboardHook = std::function<std::function<void()>(std::function<void(const std::string& text)> on_change)>;

    explicit MarketClipboardMonitor(EventBus& bus) : bus_(bus) {}
    ~MarketClipboardMonitor() override { stop(); }

    std::string worker_name() const override { return "MarketClipboardMonitor"; }
    void set_clipboard_hook(ClipboardHook hook);
    // Connects the hook and starts "market-clipboard" when there is a clipboard to follow.
    void start() override;
    // Disconnects and joins "market-clipboard" (copies still waiting are dropped). Safe twice and
    // from two threads at once.
    void stop() override;
    bool running() const;

    // The change handler: the clipboard's plain text after a change.
    void on_clipboard_changed(const std::string& text);
    // Blocks until every copy handed over so far has been parsed and published (tests).
    void wait_until_idle() const;

private:
    struct Copy {
        std::string text;  // at most MARKET_CLIPBOARD_MAX_LINES lines
        bool cut = false;
    };
    void run();
    void publish(const Copy& copy);

    EventBus& bus_;
    mutable std::mutex mutex_;  // guards the members below up to thread_
    mutable std::condition_variable changed_;
    ClipboardHook hook_;
    std::function<void()> disconnect_;
    bool running_ = false;
    bool connected_ = false;
    std::optional<std::size_t> last_hash_;
    std::deque<Copy> pending_;
    bool parsing_ = false;
    std::thread thread_;
    std::atomic<bool> stopping_{false};  // also read by the thread between two publications
};

}  // namespace quillane
