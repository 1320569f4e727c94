#pragma once
// Follows the clipboard for market prices copied in the game. The game's market value window copies
// its data as tab-separated text: one header line and one line per item. Every data line becomes a
// MarketPriceScan published with EVENT_MARKET_PRICE_SCAN, at full confidence lowered only by the
// consistency penalty. The engine has no clipboard of its own: the clipboard's change signal is
// connected through the hook that the windowed start-up installs with set_clipboard_hook; without
// one, start and stop do nothing. Of the last text seen only a hash is kept: it may be a password.
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/worker.h"
#include "ocr/detectors/market_price_scan.h"

namespace quillane {

class EventBus;

// "Item", tab, "Tier", tab.
inline constexpr std::string_view MARKET_CLIPBOARD_HEADER_PREFIX = "Item\tTier\t";
inline constexpr std::size_t MARKET_CLIPBOARD_FIELDS = 12;

// The records of copied market text, in line order; empty when the text is not market data.
// Malformed lines are skipped and cells that do not parse are absent.
std::vector<MarketPriceScan> parse_market_clipboard(std::string_view text);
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
    void start() override;
    // Safe twice and from two threads at once.
    void stop() override;
    bool running() const;

    // The change handler: the clipboard's plain text after a change.
    void on_clipboard_changed(const std::string& text);

private:
    EventBus& bus_;
    mutable std::mutex mutex_;  // guards hook_, disconnect_, running_ and last_hash_
    ClipboardHook hook_;
    std::function<void()> disconnect_;
    bool running_ = false;
    bool connected_ = false;
    std::optional<std::size_t> last_hash_;
};

}  // namespace quillane
