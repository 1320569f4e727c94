/*
 * Finds market value windows in a game frame by a masked label template, reads name, tier and
 * value cells at places relative to each match, and publishes the records that are new or better
 * read. process_image first compares the label pixels of the windows tracked from earlier frames;
 * only when that fails does it search the frame and send each match through read_all_rois.
 * tracked_ carries the windows from one frame to the next and decides what counts as new, while
 * printed_ separately holds back repeated console lines for an item.
 */
#include "ocr/detectors/market_price_detector.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <tuple>

#include <fmt/format.h>

#include "core/error_text.h"
#include "core/event_bus.h"
#include "core/iso_time.h"
#include "core/logging.h"
#include "core/text_format.h"
#include "core/text_trim.h"
#include "ocr/detectors/detector_events.h"
#include "ocr/detectors/item_name_matcher.h"
#include "ocr/detectors/market_cell_reader.h"
#include "ocr/detectors/market_detection_log.h"
#include "ocr/detectors/market_values.h"

namespace quillane {
namespace {

// A steady clock never runs backwards, so setting the system time cannot disturb the repeat
// interval in print_scan.
double market_steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The values two reads of a window are compared by.
bool same_market_values(const MarketPriceScan& a, const MarketPriceScan& b) {
    // Confidences, raw texts and timestamps are left out, so reads that differ only in those count
    // as the same. Two absent values compare equal.
    return a.item_name == b.item_name && a.tier == b.tier && a.markup == b.markup && a.sales == b.sales;
}

std::string market_value_text(const std::optional<double>& value) {
    return value ? format_real(*value) : std::string("none");
}

// Cuts a UTF-8 text to at most max bytes at a character boundary.
std::string market_cut(const std::string& text, std::size_t max) {
    if (text.size() <= max) return text;
    // text[end] is the first byte to be dropped. While it is a continuation byte the cut would
    // split a character, so it moves left: with max 40 and a two-byte character at bytes 39 and
    // 40, 39 bytes remain.
    std::size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// Steps from the first cell to the wanted one and keeps its size: with dx 10 and an x offset of
// 60, column 1 gets dx 70.
Json market_cell_record(const Json& first, int column, int row, const Json& offset) {
    // A missing or non-numeric entry counts as 0 and a fraction is cut off, so an incomplete
    // record does not throw here.
    auto read = [](const Json& record, const char* key) -> std::int64_t {
        const auto it = record.find(key);
        return it != record.end() && it->is_number() ? static_cast<std::int64_t>(it->get<double>()) : 0;
    };
    return Json{{"dx", read(first, "dx") + column * read(offset, "x")},
                {"dy", read(first, "dy") + row * read(offset, "y")},
                {"w", read(first, "w")},
                {"h", read(first, "h")}};
}

bool market_record_present(const Json& record) { return record.is_object() && !record.empty(); }

}  // namespace

MarketPriceDetector::MarketPriceDetector(SharedConfig& config, EventBus& bus,
                                         std::shared_ptr<FrameDistributor> frame_distributor, DataClient* data_client,
                                         const std::filesystem::path& assets_dir, MarketPriceDetectorOptions options)
    : ScreenDetector(config, bus, std::move(frame_distributor), data_client, assets_dir, MARKET_PRICE_DETECTOR),
      options_(std::move(options)) {
    if (!options_.clock) options_.clock = market_steady_seconds;
    // A matcher given in the options wins over one built on the data client. With neither, or when
    // building fails, matcher_ stays null and read_name uses the normalized text as the item name.
    matcher_ = options_.matcher;
    if (!matcher_ && data_client_) {
        try {
            matcher_ = std::make_shared<ItemNameMatcher>(std::make_shared<DataClientItemSource>(*data_client_));
        } catch (...) {
            log().warning("Item name matcher not available: {}", current_error_text());
        }
    }
    // The per-user detection log is opened at the first detection, so a detector that never sees a
    // market window leaves no file behind.
    detection_log_ = options_.detection_log;
    // Read once, at construction, unlike the text threshold, which process_image hands to the
    // reader on every frame.
    const auto [digits, text] = config_.read([](const AppConfig& c) {
        return std::pair{c.market_price_digit_stpk, c.market_price_text_stpk};
    });
    reader_ = std::make_unique<MarketCellReader>(assets_dir / "stpk", digits, text);
}

// Called in this body while reader_, tracked_ and the other members still exist; the base class's
// destructor runs only after they are gone.
MarketPriceDetector::~MarketPriceDetector() { release_frames(); }

void MarketPriceDetector::set_tracer(std::shared_ptr<OcrTracer> tracer) {
    tracer_ = std::move(tracer);
    reader_->set_tracer(tracer_);
}

// The message is built before this check, so callers that format one test tracing() themselves to
// spare the work.
void MarketPriceDetector::trace(std::string_view step, std::string_view message) const {
    if (tracing()) tracer_->log(step, message);
}

// The unit is chosen before rounding: 1600 gives "1.60 kPED" and 0.005 gives "0.50 PEC", but
// 999.999 still gives "1000.00 PED".
std::string MarketPriceDetector::format_sales(double ped) {
    if (ped >= 1'000'000.0) return fmt::format("{:.2f} MPED", ped / 1'000'000.0);
    if (ped >= 1000.0) return fmt::format("{:.2f} kPED", ped / 1000.0);
    if (ped >= 0.01) return fmt::format("{:.2f} PED", ped);
    return fmt::format("{:.2f} PEC", ped * 100.0);
}

// Brings a name read from the screen into the form the matcher is given. "ORE_AMP,5B..." loses its
// dots at the end, becomes "ORE AMP.5B" and, having no lowercase letter, ends as "Ore Amp.5B".
std::string MarketPriceDetector::normalize_item_name(std::string_view raw) {
    std::string_view text = trim_blanks(raw);
    if (text.size() >= 3 && text.substr(text.size() - 3) == "...") text = trim_blanks(text.substr(0, text.size() - 3));
    std::string out;
    bool blank = false;
    for (char c : text) {
        if (c == ',') c = '.';
        if (c == '_') c = ' ';
        if (std::isspace(static_cast<unsigned char>(c))) {
            blank = true;
            continue;
        }
        // The blank is written only once another character follows, so runs shrink to one and
        // underscores at either end leave none.
        if (blank && !out.empty()) out += ' ';
        blank = false;
        out += c;
    }
    const bool all_upper =
        std::none_of(out.begin(), out.end(), [](char c) { return std::islower(static_cast<unsigned char>(c)) != 0; });
    if (all_upper) {
        bool in_word = false;
        for (char& c : out) {
            if (std::isalpha(static_cast<unsigned char>(c))) {
                c = static_cast<char>(in_word ? std::tolower(static_cast<unsigned char>(c))
                                              : std::toupper(static_cast<unsigned char>(c)));
                in_word = true;
            } else {
                // A digit or sign ends the word, so the next letter is a capital again: "MK2B"
                // becomes "Mk2B".
                in_word = false;
            }
        }
    }
    return out;
}

// Holds only when every tracked window passes; a single failure sends the whole frame through the
// full search. The pixels compared are those of the label area alone.
bool MarketPriceDetector::fast_path_holds(const cv::Mat& frame) const {
    if (tracked_.empty()) return false;
    const MaskedTemplate& label = masked_template();
    for (const TrackedWindow& window : tracked_) {
        // A poorly read window is read again on the next frame, which gives process_image the
        // chance to publish a better reading.
        if (window.record.ocr_confidence.value_or(0.0) < MIN_RESCAN_CONFIDENCE) return false;
        const cv::Mat now = region_view(frame, window.x, window.y, label.width, label.height);
        if (now.empty() || !same_pixels(now, window.label)) return false;
    }
    return true;
}

void MarketPriceDetector::publish_debug(int x, int y, double confidence, const MarketPriceScan& record,
                                        std::pair<int, int> origin) {
    // The match position is relative to the frame; the event adds the game origin to it and also
    // carries the origin, so a receiver can undo the shift.
    const MaskedTemplate& label = masked_template();
    bus_.publish(EVENT_MARKET_PRICE_DEBUG, Json{{"x", origin.first + x},
                                                {"y", origin.second + y},
                                                {"w", label.width},
                                                {"h", label.height},
                                                {"confidence", confidence},
                                                {"data", record.to_json()},
                                                {"game_origin", Json::array({origin.first, origin.second})},
                                                {"tick_seq", tick_seq_}});
}

void MarketPriceDetector::process_image(const cv::Mat& frame) {
    const double threshold = match_threshold();
    // Counts every frame, also those that take the fast path or show no window; all debug events
    // of one frame share the number.
    ++tick_seq_;
    const std::pair<int, int> origin = game_origin();
    reader_->set_text_threshold(static_cast<int>(config_.get(&AppConfig::market_price_text_threshold)));

    if (fast_path_holds(frame)) {
        // Debug events continue on each frame although nothing is read; they repeat the stored
        // record and its template confidence.
        for (const TrackedWindow& window : tracked_)
            publish_debug(window.x, window.y, window.record.confidence.value_or(1.0), window.record, origin);
        return;
    }

    const MaskedTemplate& label = masked_template();
    const std::vector<TemplateMatch> matches = find_all_matches(frame, label, threshold, constants().limits);
    if (matches.empty()) {
        // The lost event marks the change from some windows to none, so it is sent once and not on
        // each empty frame. When only one of several windows disappears, no such event is sent.
        if (!tracked_.empty()) {
            trace("MARKET", "all templates lost");
            tracked_.clear();
            bus_.publish(EVENT_MARKET_PRICE_LOST);
        }
        return;
    }

    const std::string stamp = format_utc_stamp(WallClock::now());
    std::vector<TrackedWindow> kept;
    for (const TemplateMatch& match : matches) {
        cv::Mat image = extract_region(frame, match.x, match.y, label.width, label.height);
        if (tracing())
            trace("MARKET", fmt::format("template pos=({},{}) conf={:.3f}", match.x, match.y, match.confidence));
        MarketPriceScan record = read_all_rois(frame, match.x, match.y);
        record.confidence = match.confidence;
        record.timestamp = stamp;
        // Matches with equal values in one frame count as one window. The first is kept; the
        // others get no debug event and are not tracked.
        const bool duplicate = std::any_of(
            kept.begin(), kept.end(), [&](const TrackedWindow& k) { return same_market_values(k.record, record); });
        if (duplicate) {
            if (tracing()) trace("MARKET", fmt::format("dup at ({},{}), same data as prior match", match.x, match.y));
            continue;
        }
        publish_debug(match.x, match.y, match.confidence, record, origin);

        // A window may move by less than the label's size and still be recognised: with a label 80
        // wide, a shift of 79 passes and 80 does not. Beyond that it counts as new and is
        // published again even with equal values.
        const auto previous = std::find_if(tracked_.begin(), tracked_.end(), [&](const TrackedWindow& t) {
            return std::abs(t.x - match.x) < label.width && std::abs(t.y - match.y) < label.height;
        });
        // Equal values are published again only when read with more confidence: 0.82 followed by
        // 0.91 publishes, the reverse does not. The tracked record is replaced in both cases.
        const bool is_new = previous == tracked_.end() || !same_market_values(previous->record, record) ||
                            record.ocr_confidence.value_or(0.0) > previous->record.ocr_confidence.value_or(0.0);
        if (is_new) {
            bus_.publish(EVENT_MARKET_PRICE_SCAN, record.to_json());
            print_scan(record);
            log_scan_detail(record);
            if (tracing()) {
                trace("MARKET_SCAN", fmt::format("'{}' tier={}", record.item_name,
                                                 record.tier ? std::to_string(*record.tier) : std::string("none")));
                save_trace_image(frame, match.x, match.y, record.item_name);
            }
        }
        // The record is moved last, because publishing, printing and tracing above still read it.
        kept.push_back({match.x, match.y, std::move(image), std::move(record)});
    }
    // Replaced only after the loop, since each match is compared with the windows of the earlier
    // frame.
    tracked_ = std::move(kept);
}

// Joins up to two rows of text, normalizes the result and lets the matcher replace it. With a
// matcher, item_name_ocr keeps the normalized text beside the matched name, so a wrong match can
// be traced to what was read.
void MarketPriceDetector::read_name(const cv::Mat& frame, int tx, int ty, MarketPriceScan& scan) {
    const auto [row1, row2] = config_.read([](const AppConfig& c) {
        return std::pair{c.market_price_roi_name_row1, c.market_price_roi_name_row2};
    });
    std::string raw;
    std::vector<double> scores;
    double name_conf = 0.0;
    bool counted = false;
    for (const Json* row : {&row1, &row2}) {
        const cv::Mat region = get_roi_region(frame, tx, ty, *row);
        if (region.empty()) continue;
        const TextReading line = reader_->read_text(region);
        if (line.text.empty()) continue;
        // The blank that joins the rows gets a score of its own, so the second row's scores stay
        // in step with the joined text.
        if (counted && !scores.empty()) scores.push_back(1.0);
        scores.insert(scores.end(), line.char_scores.begin(), line.char_scores.end());
        // The weaker row decides: 0.95 and 0.80 give 0.80. A row without text does not lower the
        // result; with no text in either row it stays 0.
        name_conf = counted ? std::min(name_conf, line.confidence) : line.confidence;
        if (counted) raw += ' ';
        raw += line.text;
        counted = true;
    }
    raw = std::string(trim_blanks(raw));
    const std::string normalized = normalize_item_name(raw);
    if (matcher_) {
        const MatchResult result = matcher_->match(normalized, scores, name_conf);
        scan.item_name = result.matched_name;
        scan.item_name_ocr = normalized;
        scan.item_name_conf = result.confidence;
        if (result.edit_distance > 0) scan.item_name_edit_dist = result.edit_distance;
        if (tracing())
            trace("MARKET_MATCH",
                  fmt::format("ocr='{}' matched='{}' dist={} conf={:.3f} ambiguous={}", normalized, result.matched_name,
                              result.edit_distance, result.confidence, result.ambiguous));
    } else {
        scan.item_name = normalized;
        scan.item_name_conf = name_conf;
    }
    // An absent item_name_raw therefore means that normalizing changed nothing.
    if (normalized != raw) scan.item_name_raw = raw;
    if (tracing()) trace("MARKET_NAME", fmt::format("raw='{}' norm='{}'", raw, normalized));
}

// The order matters: the name is needed for the error event, the markup mode is taken from the
// cells' raw text, and the confidence step receives the record once all its values are in.
MarketPriceScan MarketPriceDetector::read_all_rois(const cv::Mat& frame, int tx, int ty) {
    MarketPriceScan scan;
    read_name(frame, tx, ty, scan);

    const auto [first, offset, tier_roi] = config_.read([](const AppConfig& c) {
        return std::tuple{c.market_price_roi_first_cell, c.market_price_cell_offset, c.market_price_roi_tier};
    });
    std::vector<std::string> errors;
    std::vector<double> cell_confs;
    // Without both records the value cells stay absent and no error is reported; name and tier are
    // still read.
    if (market_record_present(first) && market_record_present(offset)) {
        for (std::size_t period = 0; period < MARKET_PERIOD_COUNT; ++period) {
            for (const MarketMetric metric : {MarketMetric::Markup, MarketMetric::Sales}) {
                const int column = metric == MarketMetric::Markup ? 0 : 1;
                const Json cell_roi = market_cell_record(first, column, static_cast<int>(period), offset);
                const cv::Mat region = get_roi_region(frame, tx, ty, cell_roi);
                const std::string key = market_value_key(metric, period);
                // A cell outside the frame stays absent and adds nothing to cell_confs. Its key is
                // collected, so a window sends at most one error event however many cells fail.
                if (region.empty()) {
                    errors.push_back(key + ": out of bounds");
                    continue;
                }
                CellReading cell = reader_->read_cell(region);
                // Runs before the cell is copied into the record, so whatever the rule changes
                // reaches the stored value, text and confidence alike.
                if (metric == MarketMetric::Markup) reader_->apply_markup_format_rule(cell, MARKET_PERIODS[period]);
                scan.value(metric, period) = cell.value;
                scan.cell(metric, period) = MarketCellText{cell.raw, cell.confidence, cell.worst_token};
                cell_confs.push_back(cell.confidence);
                if (tracing()) trace("MARKET_CELL", fmt::format("{}={}", key, market_value_text(cell.value)));
            }
        }
    }
    // The first markup cell with usable text sets the mode for the whole record. If there is none
    // the mode stays absent, which print_scan and heuristic_confidence_penalty treat as percent.
    for (const auto& cell : scan.markup_cells) {
        if (!cell || cell->raw.empty() || is_market_na_text(cell->raw)) continue;
        scan.markup_mode = cell->raw.find('%') != std::string::npos ? MarkupMode::Percent : MarkupMode::Absolute;
        break;
    }
    if (const cv::Mat region = get_roi_region(frame, tx, ty, tier_roi); !region.empty()) {
        const TierReading tier = reader_->read_tier(region);
        // Casting a double outside the range of int is undefined, so NaN, infinite and huge values
        // are dropped first. A fraction is cut: 3.7 becomes 3.
        if (tier.value && std::isfinite(*tier.value) && std::abs(*tier.value) < std::numeric_limits<int>::max())
            scan.tier = static_cast<int>(*tier.value);
        if (tracing()) trace("MARKET_CELL", fmt::format("tier={}", scan.tier ? std::to_string(*scan.tier) : "none"));
    }
    apply_window_confidence(scan, cell_confs, tracer_.get());
    if (!errors.empty())
        bus_.publish(EVENT_MARKET_PRICE_ERROR, Json{{"errors", errors}, {"item_name", scan.item_name}});
    return scan;
}

// Prints only a complete record with a name. A markup below 100 percent, or below 0 in absolute
// mode, holds back the whole line, and so does the negative overflow value.
void MarketPriceDetector::print_scan(const MarketPriceScan& scan) {
    if (scan.item_name.empty()) return;
    const bool percent = scan.markup_mode != MarkupMode::Absolute;
    Printed now;
    for (std::size_t p = 0; p < MARKET_PERIOD_COUNT; ++p) {
        if (!scan.markup[p] || !scan.sales[p]) return;
        if (*scan.markup[p] < (percent ? 100.0 : 0.0)) return;
        // Each period fills two neighbouring places, markup first: p = 2 goes to 4 and 5.
        now.values[2 * p] = scan.markup[p];
        now.values[2 * p + 1] = scan.sales[p];
    }
    now.time = options_.clock();
    // Changed values print at once; equal ones wait until PRINT_DEDUP_SECONDS have passed since
    // the last printed line. A line held back does not renew the stored time, so repeats cannot
    // postpone the next one.
    if (const auto it = printed_.find(scan.item_name);
        it != printed_.end() && it->second.values == now.values && now.time - it->second.time < PRINT_DEDUP_SECONDS)
        return;
    printed_[scan.item_name] = now;
    std::string line = "[Market Price] " + scan.item_name + " \u2014 ";
    for (std::size_t p = 0; p < MARKET_PERIOD_COUNT; ++p) {
        if (p > 0) line += " | ";
        // The markup is shown as it was read, with its own sign and format, while sales are
        // written anew from the number.
        const std::string raw = scan.markup_cells[p] ? scan.markup_cells[p]->raw : std::string();
        line += fmt::format("{}: {} / {}", MARKET_PERIODS[p], raw, format_sales(*scan.sales[p]));
    }
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
    if (!detection_log_) detection_log_ = MarketDetectionLog::shared();
    detection_log_->info(line);
}

// Unlike print_scan this also takes incomplete records: absent values appear as "none" and absent
// confidences as 0.000. The name as read is added only when the matcher changed it.
void MarketPriceDetector::log_scan_detail(const MarketPriceScan& scan) const {
    std::string match_info;
    if (scan.item_name_ocr && !scan.item_name_ocr->empty() && *scan.item_name_ocr != scan.item_name)
        match_info = fmt::format(", ocr='{}', edit_dist={}", *scan.item_name_ocr, scan.item_name_edit_dist.value_or(0));
    std::string text = fmt::format("Market Price Detected: '{}' (tier={}, tmpl={:.3f}, ocr={:.3f}, name_conf={:.3f}{})",
                                   scan.item_name, scan.tier ? std::to_string(*scan.tier) : std::string("none"),
                                   scan.confidence.value_or(0.0), scan.ocr_confidence.value_or(0.0),
                                   scan.item_name_conf.value_or(0.0), match_info);
    auto cell_text = [](const std::optional<MarketCellText>& cell, const std::optional<double>& value) {
        const std::string raw = "'" + (cell ? cell->raw : std::string()) + "'";
        return fmt::format("{:>12} ({}) conf={:.3f}", raw, market_value_text(value), cell ? cell->confidence : 0.0);
    };
    for (std::size_t p = 0; p < MARKET_PERIOD_COUNT; ++p) {
        text +=
            fmt::format("\n  {:>4}: markup={} | sales={}", MARKET_PERIODS[p],
                        cell_text(scan.markup_cells[p], scan.markup[p]), cell_text(scan.sales_cells[p], scan.sales[p]));
    }
    // The text goes in as an argument, because braces in an item name would otherwise be taken for
    // format fields.
    log().info("{}", text);
}

// Call it only while tracing() holds, since tracer_ is used without a check. The margins are
// clipped to the frame, as OpenCV rejects a rectangle reaching outside the image: a match at x =
// 40 starts at 0, not at -60.
void MarketPriceDetector::save_trace_image(const cv::Mat& frame, int tx, int ty, const std::string& name) const {
    const int left = std::max(0, tx - 100);
    const int top = std::max(0, ty - 10);
    const int right = std::min(frame.cols, tx + masked_template().width + 200);
    const int bottom = std::min(frame.rows, ty + 280);
    if (right <= left || bottom <= top) return;
    tracer_->save_image("market_price", frame(cv::Rect(left, top, right - left, bottom - top)), market_cut(name, 40));
}

}  // namespace quillane
