/*
 * Recognises market text on the clipboard, parses it into price scans and publishes them as
 * events. The free functions do the parsing and hold no state. In the monitor, the clipboard
 * callback only filters, compares a hash and queues a copy, while a worker thread parses and
 * publishes. mutex_ guards the queue and the flags shared by the two, and changed_ signals both
 * new work and the end of work. The hook has to be set before start(), which reads it once to
 * subscribe.
 */
#include "ocr/detectors/market_clipboard_monitor.h"

#include <array>
#include <utility>

#include "core/error_text.h"
#include "core/event_bus.h"
#include "core/iso_time.h"
#include "core/logging.h"
#include "core/text_trim.h"
#include "core/threads.h"
#include "ocr/detectors/detector_events.h"
#include "ocr/detectors/market_consistency.h"
#include "ocr/detectors/market_values.h"

namespace quillane {
namespace {

const Logger& clipboard_log() {
    static const Logger& logger = get_logger("MarketClipboard");
    return logger;
}

// The factor converts an amount to PED: 2.5 kPED is 2500 and 3 PEC is 0.03.
struct ClipUnit {
    std::string_view suffix;
    double factor;
};

// Longest first, so "kPED" is not read as "PED" and "mPEC" not as "PEC". Case-sensitive.
constexpr std::array<ClipUnit, 6> CLIP_UNIT_MULTIPLIERS{
    {{"MPED", 1'000'000.0}, {"kPED", 1000.0}, {"mPEC", 0.00001}, {"uPEC", 0.00000001}, {"PED", 1.0}, {"PEC", 0.01}}};
// Tried after the currency units and, like them, case-sensitive: "1.2M" is 1200000, whereas a
// small "k" is not a suffix.
constexpr std::array<ClipUnit, 3> CLIP_BARE_SUFFIXES{{{"K", 1000.0}, {"M", 1'000'000.0}, {"B", 1'000'000'000.0}}};

bool clip_na(std::string_view cell) {
    return cell.size() == 3 && (cell[0] == 'N' || cell[0] == 'n') && cell[1] == '/' &&
           (cell[2] == 'A' || cell[2] == 'a');
}

// Compares the exact spelling, so the callers trim the cell first and test it before they remove
// commas or percent signs.
bool clip_overflow(std::string_view cell) { return cell == ">999999" || cell == ">999999%"; }

std::string clip_without_commas(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != ',') out.push_back(c);
    }
    return out;
}

std::optional<int> clip_tier(std::string_view field) {
    // At most two digits, so the value lies in 0..99 and cannot overflow. A sign or an empty field
    // gives no tier.
    if (field.empty() || field.size() > 2) return std::nullopt;
    int value = 0;
    for (char c : field) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

MarkupMode detect_clip_markup_mode(const std::vector<std::string_view>& fields) {
    // Markup cells have the even indices from 2 on, with the sales in between. The first one
    // holding an ordinary value decides for the whole item: after "N/A", a cell "105.2%" means
    // Percent and "12.5" Absolute. If none does, Percent is assumed.
    for (std::size_t i = 2; i < MARKET_CLIPBOARD_FIELDS; i += 2) {
        const std::string_view cell = trim_blanks(fields[i]);
        if (cell.empty() || clip_na(cell) || clip_overflow(cell)) continue;
        return cell.find('%') != std::string_view::npos ? MarkupMode::Percent : MarkupMode::Absolute;
    }
    return MarkupMode::Percent;
}

// Expects exactly MARKET_CLIPBOARD_FIELDS fields, which parse_market_clipboard checks. A missing
// name or a malformed tier rejects the record, whereas an unreadable price cell only leaves its
// own value absent.
std::optional<MarketPriceScan> parse_clip_item_fields(const std::vector<std::string_view>& fields) {
    MarketPriceScan scan;
    scan.item_name = std::string(trim_blanks(fields[0]));
    if (scan.item_name.empty()) return std::nullopt;
    const std::optional<int> tier = clip_tier(trim_blanks(fields[1]));
    if (!tier) return std::nullopt;
    // A tier of 0 is accepted but stored as no tier.
    if (*tier != 0) scan.tier = *tier;
    scan.markup_mode = detect_clip_markup_mode(fields);
    scan.ocr_confidence = 1.0;
    scan.timestamp = format_utc_stamp_z(WallClock::now());
    scan.source = "clipboard";
    for (std::size_t p = 0; p < MARKET_PERIOD_COUNT; ++p) {
        // Period 0 uses fields 2 and 3, period 1 fields 4 and 5, and so on.
        scan.markup[p] = parse_market_clipboard_markup(fields[2 + 2 * p]);
        scan.sales[p] = parse_market_clipboard_sales(fields[3 + 2 * p]);
    }
    return scan;
}

// Accepts \n, \r\n and a lone \r as line ends. The views point into the given text, which must
// outlive them. The result has at least one element, even for an empty text, and
// parse_market_clipboard relies on that for its first line.
std::vector<std::string_view> clip_split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r') continue;
        lines.push_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    lines.push_back(text.substr(start));
    return lines;
}

// Keeps empty fields, as the columns are known by position: "a\t\tb" gives three fields.
std::vector<std::string_view> clip_split_tabs(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (std::size_t tab = line.find('\t'); tab != std::string_view::npos; tab = line.find('\t', start)) {
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    fields.push_back(line.substr(start));
    return fields;
}

std::string clip_tier_text(const std::optional<int>& tier) { return tier ? std::to_string(*tier) : "None"; }

}  // namespace

std::optional<double> parse_market_clipboard_markup(std::string_view cell) {
    cell = trim_blanks(cell);
    // An empty or N/A cell means no value, which is distinct from zero.
    if (cell.empty() || clip_na(cell)) return std::nullopt;
    if (clip_overflow(cell)) return MARKUP_OVERFLOW;
    while (!cell.empty() && cell.back() == '%') cell.remove_suffix(1);
    // The percentage is not divided by 100: "1,234.5%" becomes 1234.5.
    return parse_market_decimal(clip_without_commas(cell));
}

// The first suffix that fits decides, and if the rest is not a number the cell has no value.
// "1,250.5 kPED" loses its suffix, blank and comma and becomes 1250.5 x 1000 = 1250500.
std::optional<double> parse_market_clipboard_sales(std::string_view cell) {
    cell = trim_blanks(cell);
    if (cell.empty() || clip_na(cell)) return std::nullopt;
    auto scaled = [&](const ClipUnit& unit) -> std::optional<double> {
        auto number =
            parse_market_decimal(clip_without_commas(trim_blanks(cell.substr(0, cell.size() - unit.suffix.size()))));
        if (!number) return std::nullopt;
        return *number * unit.factor;
    };
    for (const ClipUnit& unit : CLIP_UNIT_MULTIPLIERS) {
        if (cell.ends_with(unit.suffix)) return scaled(unit);
    }
    for (const ClipUnit& suffix : CLIP_BARE_SUFFIXES) {
        if (cell.ends_with(suffix.suffix)) return scaled(suffix);
    }
    return parse_market_decimal(clip_without_commas(cell));
}

bool is_market_clipboard_text(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\n\r\f\v");
    return first != std::string_view::npos && text.substr(first).starts_with(MARKET_CLIPBOARD_HEADER_PREFIX);
}

// Returns a view of the first max_lines lines without the last line end; \r\n counts as one. cut
// is set only if something follows: with a limit of 2, "a\nb\nc" gives "a\nb" and true, "a\nb\n"
// the same text and false.
ClipboardHead market_clipboard_head(std::string_view text, std::size_t max_lines) {
    std::size_t lines = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r') continue;
        if (++lines == max_lines) {
            const std::size_t end = i;
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            return {text.substr(0, end), i + 1 < text.size()};
        }
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    return {text, false};
}

std::vector<MarketPriceScan> parse_market_clipboard(std::string_view text, bool* cut) {
    std::vector<MarketPriceScan> records;
    if (cut) *cut = false;
    // The first line decides, so a long text that is not market data costs a look at its start.
    if (!is_market_clipboard_text(text)) return records;
    const ClipboardHead head = market_clipboard_head(trim_blanks(text));
    if (cut) *cut = head.cut;
    const std::vector<std::string_view> lines = clip_split_lines(head.text);
    if (!trim_blanks(lines.front()).starts_with(MARKET_CLIPBOARD_HEADER_PREFIX)) return records;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (trim_blanks(lines[i]).empty()) continue;
        const std::vector<std::string_view> fields = clip_split_tabs(lines[i]);
        // A line with another number of fields is passed over, and reading goes on with the next.
        if (fields.size() != MARKET_CLIPBOARD_FIELDS) continue;
        if (auto record = parse_clip_item_fields(fields)) records.push_back(std::move(*record));
    }
    return records;
}

// Takes effect at the next start(); a monitor that is already running keeps its subscription.
void MarketClipboardMonitor::set_clipboard_hook(ClipboardHook hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
}

void MarketClipboardMonitor::start() {
    std::lock_guard lock(mutex_);
    if (running_) return;
    // Set before the hook is looked at, so running() is true even for a monitor that has nothing
    // to listen to.
    running_ = true;
    if (!hook_) return;
    // The hook is called with mutex_ held, the same mutex that on_clipboard_changed takes.
    disconnect_ = hook_([this](const std::string& text) { on_clipboard_changed(text); });
    // An empty disconnection: there is no application clipboard, and the monitor stays idle.
    connected_ = static_cast<bool>(disconnect_);
    if (!connected_) return;
    // Must precede the thread's start, since run() returns as soon as it sees the flag.
    stopping_.store(false);
    if (!thread_.joinable()) thread_ = start_thread("market-clipboard", [this] { run(); });
    clipboard_log().info("Market clipboard monitor started");
}

// Takes the subscription and the thread out under the lock but disconnects and joins after
// releasing it. The worker needs mutex_ to finish its current copy, so a join under the lock would
// never end.
void MarketClipboardMonitor::stop() {
    std::function<void()> disconnect;
    std::thread thread;
    bool was_connected = false;
    {
        std::lock_guard lock(mutex_);
        running_ = false;
        was_connected = std::exchange(connected_, false);
        disconnect.swap(disconnect_);
        // Set under the lock, so the worker cannot test its condition, miss the change and then
        // fall asleep. Copies still waiting are discarded.
        stopping_.store(true);
        pending_.clear();
        // A subscriber that stops the monitor from its own thread leaves the join to the next stop.
        if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread = std::move(thread_);
    }
    changed_.notify_all();
    if (disconnect) {
        try {
            disconnect();
        } catch (...) {
            // Already gone with the clipboard.
        }
    }
    if (thread.joinable()) thread.join();
    if (was_connected) clipboard_log().info("Market clipboard monitor stopped");
}

bool MarketClipboardMonitor::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

void MarketClipboardMonitor::on_clipboard_changed(const std::string& text) {
    {
        std::lock_guard lock(mutex_);
        if (!running_ || !connected_ || text.empty()) return;
    }
    const std::string_view trimmed = trim_blanks(text);
    if (!is_market_clipboard_text(trimmed)) {
        // Other text counts as a copy too: the same market text copied after it is new again.
        std::lock_guard lock(mutex_);
        last_hash_.reset();
        return;
    }
    // Shortened before hashing and queueing, so a difference beyond the line limit does not make a
    // copy new.
    const ClipboardHead head = market_clipboard_head(trimmed);
    const std::size_t hash = std::hash<std::string_view>{}(head.text);
    {
        std::lock_guard lock(mutex_);
        // The lock was released since the first check, so the monitor may have been stopped
        // meanwhile. An unset last_hash_ equals no hash, so the first copy passes.
        if (!running_ || last_hash_ == hash) return;
        last_hash_ = hash;
        pending_.push_back({std::string(head.text), head.cut});
        if (pending_.size() > MARKET_CLIPBOARD_MAX_PENDING) {
            pending_.pop_front();
            clipboard_log().warning("Market clipboard: {} copies wait to be read; the oldest is dropped",
                                    MARKET_CLIPBOARD_MAX_PENDING + 1);
        }
    }
    changed_.notify_all();
}

// Must not be called from the worker thread: parsing_ stays true there until publish() has
// returned.
void MarketClipboardMonitor::wait_until_idle() const {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return pending_.empty() && !parsing_; });
}

void MarketClipboardMonitor::run() {
    for (;;) {
        Copy copy;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return stopping_.load() || !pending_.empty(); });
            // Stopping takes precedence over copies that are still queued.
            if (stopping_.load()) return;
            copy = std::move(pending_.front());
            pending_.pop_front();
            // Set in the same locked section that empties the queue, so wait_until_idle never sees
            // an empty queue while a copy is in hand.
            parsing_ = true;
        }
        // An exception leaving the thread function would end the process. Caught here, it costs
        // one copy, and parsing_ is still reset below.
        try {
            publish(copy);
        } catch (...) {
            clipboard_log().error("Market clipboard text not read: {}", current_error_text());
        }
        {
            std::lock_guard lock(mutex_);
            parsing_ = false;
        }
        changed_.notify_all();
    }
}

void MarketClipboardMonitor::publish(const Copy& copy) {
    bool cut = false;
    std::vector<MarketPriceScan> records = parse_market_clipboard(copy.text, &cut);
    // The text was already shortened when it was queued, so copy.cut carries that fact to this
    // point.
    if (cut || copy.cut)
        clipboard_log().warning("Market clipboard text has more than {} lines; only the first {} were read",
                                MARKET_CLIPBOARD_MAX_LINES, MARKET_CLIPBOARD_MAX_LINES);
    if (records.empty()) return;
    clipboard_log().info("Parsed {} market price item(s) from clipboard", records.size());
    for (MarketPriceScan& record : records) {
        // Checked before each record, so stop() does not wait for the rest of a long list.
        if (stopping_.load()) return;
        const double penalty = heuristic_confidence_penalty(record);
        // The factor replaces the parser's confidence of 1.0: a penalty of 0.8 gives 0.8 and is
        // recorded too, while 1.0 leaves heuristic_penalty unset.
        record.ocr_confidence = 1.0 * penalty;
        if (penalty < 1.0) record.heuristic_penalty = penalty;
        clipboard_log().debug("  {} (tier {}, mode={}, conf={:.2f})", record.item_name, clip_tier_text(record.tier),
                              markup_mode_name(record.markup_mode.value_or(MarkupMode::Percent)),
                              *record.ocr_confidence);
        // Published without holding mutex_, so a subscriber may call stop() from here.
        bus_.publish(EVENT_MARKET_PRICE_SCAN, record.to_json());
    }
}

}  // namespace quillane
