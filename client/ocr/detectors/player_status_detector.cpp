/*
 * Turns one frame into bar readings and tool changes, in a fixed order: find the icon, judge the
 * tool line, read the bars, publish. The tool line is looked at only on frames where the icon was
 * just found, and its verdict, tool_equipped_, places the bars until the next successful search.
 * All of this runs on the detector's thread without a lock. The loadout arrives through a bus
 * handler instead and is shared as an immutable snapshot behind an atomic pointer. A tool name
 * comes either from that snapshot alone, after a partial read, or from the tool-name index after
 * the whole line.
 */
#include "ocr/detectors/player_status_detector.h"

#include <algorithm>
#include <chrono>

#include <opencv2/imgproc.hpp>

#include "core/error_text.h"
#include "core/logging.h"
#include "ocr/detectors/detector_events.h"
#include "ocr/detectors/item_name_matcher.h"
#include "ocr/detectors/tool_name_matcher.h"
#include "ocr/recogniser/crnn_pipeline.h"
#include "ocr/recogniser/text_recogniser.h"

namespace quillane {
namespace {

// Raises the confidence of a name that the loadout confirms: 0.90 becomes 0.945, while 0.96 would
// become 1.008 and is held at MAX_TOOL_CONFIDENCE.
constexpr double EARLY_MATCH_FACTOR = 1.05;
constexpr double MAX_TOOL_CONFIDENCE = 0.99;

bool in_range(const cv::Vec3b& pixel, const BgrRange& range) {
    for (int c = 0; c < 3; ++c) {
        if (pixel[c] < range.lower[static_cast<std::size_t>(c)] || pixel[c] > range.upper[static_cast<std::size_t>(c)])
            return false;
    }
    return true;
}

double elapsed_ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

// Clipping matters for bright channels: a red of 237 gives 212 to 255, not 262.
BgrRange colour_range(const std::array<int, 3>& bgr) {
    BgrRange range;
    for (std::size_t c = 0; c < 3; ++c) {
        range.lower[c] = std::clamp(bgr[c] - COLOR_TOLERANCE, 0, 255);
        range.upper[c] = std::clamp(bgr[c] + COLOR_TOLERANCE, 0, 255);
    }
    return range;
}

// Takes the rightmost coloured column of any row as the end of the bar, so gaps or text inside the
// bar do not shorten it. In a region 100 wide with the last hit in column 49 the result is 0.50,
// or 0.51 with end_marker; a hit in column 99 with end_marker would give 1.01 and is capped at
// 1.0.
double measure_bar_fill(const cv::Mat& region, const std::vector<BgrRange>& ranges, bool end_marker) {
    // Also keeps the division at the end from dividing by zero.
    if (region.cols <= 0) return 0.0;
    int rightmost = -1;
    for (int y = 0; y < region.rows; ++y) {
        const auto* row = region.ptr<cv::Vec3b>(y);
        // Only columns right of the rightmost found so far can move it.
        for (int x = region.cols - 1; x > rightmost; --x) {
            const bool hit = std::any_of(ranges.begin(), ranges.end(),
                                         [&](const BgrRange& range) { return in_range(row[x], range); });
            if (hit) {
                rightmost = x;
                break;
            }
        }
        // The last column is reached, so no further row can change the result.
        if (rightmost == region.cols - 1) break;
    }
    if (rightmost < 0) return 0.0;
    const int filled = rightmost + (end_marker ? 2 : 1);
    return std::min(1.0, static_cast<double>(filled) / region.cols);
}

// Each level is checked for presence and type before it is read, so an event of another shape
// gives fewer names or none instead of an exception. The set merges a weapon that is named both in
// Gear and in weapon_name, provided the trimmed spellings are equal.
std::set<std::string> loadout_item_names(const Json& event) {
    std::set<std::string> names;
    const Json* loadout = event.is_object() && event.contains("loadout") ? &event["loadout"] : nullptr;
    if (loadout && loadout->is_object() && loadout->contains("Gear") && (*loadout)["Gear"].is_object()) {
        for (const auto& [slot, entry] : (*loadout)["Gear"].items()) {
            if (!entry.is_object()) continue;
            const auto name = entry.find("Name");
            if (name == entry.end() || !name->is_string()) continue;
            std::string trimmed = crnn::trim_blanks(name->get_ref<const std::string&>());
            if (!trimmed.empty()) names.insert(std::move(trimmed));
        }
    }
    if (event.is_object() && event.contains("weapon_name") && event["weapon_name"].is_string()) {
        std::string weapon = crnn::trim_blanks(event["weapon_name"].get_ref<const std::string&>());
        if (!weapon.empty()) names.insert(std::move(weapon));
    }
    return names;
}

// options_ is declared before recogniser_ and tool_matcher_ and must stay so, because both are
// initialised from it. loadout_ starts as an empty snapshot, not null, so readers can use it
// without a check before the first loadout event.
PlayerStatusDetector::PlayerStatusDetector(SharedConfig& config, EventBus& bus,
                                           std::shared_ptr<FrameDistributor> frame_distributor, DataClient* data_client,
                                           const std::filesystem::path& assets_dir, PlayerStatusDetectorOptions options)
    : ScreenDetector(config, bus, std::move(frame_distributor), data_client, assets_dir, PLAYER_STATUS_DETECTOR),
      options_(std::move(options)),
      recogniser_(options_.recogniser ? *options_.recogniser : text_recogniser()),
      tool_matcher_(options_.tool_matcher),
      health_ranges_{colour_range(HEALTH_HEALTHY_BGR), colour_range(HEALTH_LOW_BGR), colour_range(HEALTH_CRITICAL_BGR)},
      reload_ranges_{colour_range(RELOAD_BGR)},
      loadout_(std::make_shared<const LoadoutItems>()),
      tracker_(masked_template(), PLAYER_STATUS_DETECTOR.limits) {
    // A matcher passed in the options wins. If none can be built the detector still works:
    // read_tool_name then publishes the text as it was read.
    if (!tool_matcher_ && data_client_) {
        try {
            tool_matcher_ = std::make_shared<const ToolNameMatcher>(*data_client_);
        } catch (...) {
            log().warning("Tool name matcher not available: {}", current_error_text());
        }
    }
    // Comes last, when every member the handler touches is in place.
    follow_loadout();
}

// The frames must end here, not in the base destructor: by then the tracker and the other members
// that process_image uses would be destroyed. The stop that follows ends the loadout subscription.
PlayerStatusDetector::~PlayerStatusDetector() {
    release_frames();
    stop();
}

// Called by the constructor and by every start, so an existing subscription is kept. The lock
// makes the check and the subscribing one step, which prevents a second subscription from two
// concurrent calls.
void PlayerStatusDetector::follow_loadout() {
    std::lock_guard lock(loadout_subscription_mutex_);
    if (loadout_subscription_) return;
    loadout_subscription_ = bus_.subscribe(ACTIVE_LOADOUT_CHANGED_NAME,
                                           [this](const Payload& payload) { on_loadout_changed(payload.to_json()); });
}

void PlayerStatusDetector::start() {
    follow_loadout();
    ScreenDetector::start();
}

void PlayerStatusDetector::stop() {
    ScreenDetector::stop();
    std::optional<SubscriptionId> subscription;
    {
        // The id is taken out under the lock and used after it. A second stop then finds nothing
        // to unsubscribe, and the next start subscribes anew.
        std::lock_guard lock(loadout_subscription_mutex_);
        subscription.swap(loadout_subscription_);
    }
    if (subscription) {
        try {
            bus_.unsubscribe(ACTIVE_LOADOUT_CHANGED_NAME, *subscription);
        } catch (...) {
            // The bus may already be going; nothing is left to undo.
        }
    }
}

// Builds the new snapshot aside and swaps it in whole. A read under way keeps the old one alive
// through its own shared_ptr and never sees names and by_normalized from different loadouts.
void PlayerStatusDetector::on_loadout_changed(const Json& event) {
    auto items = std::make_shared<LoadoutItems>();
    items->names = loadout_item_names(event);
    // When two names normalise to the same key, the first in the set's order keeps it.
    for (const std::string& name : items->names) items->by_normalized.try_emplace(normalize_for_matching(name), name);
    log().debug("Loadout items updated: {} entries", items->names.size());
    loadout_.store(std::move(items));
}

std::vector<std::string> PlayerStatusDetector::loadout_prefix_matches(const std::string& text) const {
    const std::shared_ptr<const LoadoutItems> items = loadout_.load();
    std::vector<std::string> matches;
    if (items->names.empty() || text.empty()) return matches;
    const std::string prefix = normalize_for_matching(text);
    // An empty prefix would match every item, so text that normalises to nothing counts as no
    // match.
    if (prefix.empty()) return matches;
    // The map is sorted, so keys with a common prefix lie side by side. For the prefix "ab" among
    // "aa", "ab1", "abc" and "ac", the walk starts at "ab1" and ends at "ac".
    for (auto it = items->by_normalized.lower_bound(prefix);
         it != items->by_normalized.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
        matches.push_back(it->second);
    }
    return matches;
}

void PlayerStatusDetector::process_image(const cv::Mat& frame) {
    const std::uint64_t tick = frame_tick();
    // In push mode the tick numbers arriving frames, including those that are skipped. With every
    // third frame read, ticks 0, 3, 6, 9 and 12 come here, and with a known position only 0 and 12
    // are searched.
    if (tick % TEMPLATE_TICKS == 0 || !tracker_.last_position()) {
        const int margin = static_cast<int>(config_.get(&AppConfig::ocr_search_margin));
        if (const auto found = tracker_.find(frame, match_threshold(), margin)) {
            miss_count_ = 0;
            lost_published_ = false;
            last_confidence_ = found->confidence;
            update_tool_presence(frame, found->x, found->y);
        } else {
            // Counts failed searches in a row, not frames; a successful search sets it back to
            // zero. A frame whose search fails publishes no update.
            ++miss_count_;
            // lost_published_ limits the event to one per loss. Forgetting the position makes the
            // following frames search at once instead of waiting for the next multiple of
            // TEMPLATE_TICKS.
            if (miss_count_ >= PLAYER_STATUS_LOST_TICKS && !lost_published_) {
                lost_published_ = true;
                tracker_.forget();
                health_.reset();
                reload_.reset();
                bus_.publish(EVENT_PLAYER_STATUS_LOST);
            }
            return;
        }
    }
    const auto position = tracker_.last_position();
    if (!position) return;
    const auto [x, y] = *position;
    const int shift = tool_equipped_ ? 0 : NO_TOOL_BAR_OFFSET;
    // Both regions come from one read of the configuration, so a change between them cannot mix
    // old and new values.
    const auto [reload_roi, health_roi] = config_.read([](const AppConfig& c) {
        return std::pair{c.player_status_roi_reload, c.player_status_roi_health};
    });
    reload_ = read_bar(frame, x, y + shift, reload_roi, reload_ranges_, false);
    health_ = read_bar(frame, x, y + shift, health_roi, health_ranges_, true);

    const auto origin = game_origin();
    const MaskedTemplate& heart = masked_template();
    // Positions in the frame become screen positions by adding the game window's origin: x 20 in a
    // window at 100 is published as 120.
    bus_.publish(EVENT_PLAYER_STATUS_UPDATE, PlayerStatusUpdate{
                                                 .x = origin.first + x,
                                                 .y = origin.second + y,
                                                 .w = heart.width,
                                                 .h = heart.height,
                                                 .confidence = last_confidence_,
                                                 .health_pct = health_,
                                                 .reload_pct = reload_,
                                                 .tool_equipped = tool_equipped_,
                                                 .game_origin = {origin.first, origin.second},
                                             });
    // Must run before the last values are overwritten below. Two unreadable bars compare equal as
    // well, so they count as idle; any change sets the count to 0, which ends the base class's
    // throttling.
    set_idle_ticks(health_ == last_health_ && reload_ == last_reload_ ? idle_ticks() + 1 : 0);
    last_health_ = health_;
    last_reload_ = reload_;
}

// None means the region could not be cut from the frame, as opposed to 0.0 for a bar that was seen
// without fill.
std::optional<double> PlayerStatusDetector::read_bar(const cv::Mat& frame, int x, int y, const Json& roi,
                                                     const std::vector<BgrRange>& ranges, bool end_marker) const {
    const cv::Mat region = get_roi_region(frame, x, y, roi);
    if (region.empty()) return std::nullopt;
    return measure_bar_fill(region, ranges, end_marker);
}

// Decides from brightness alone whether a tool name is shown, which spares the recogniser on a
// blank line. Only the middle third of the rows counts: of 24 rows, 8 to 15. At a width of 200
// that band has 1600 pixels, and more than 80 of them must be brighter than the threshold.
void PlayerStatusDetector::update_tool_presence(const cv::Mat& frame, int x, int y) {
    const cv::Mat region = get_roi_region(frame, x, y, config_.get(&AppConfig::player_status_roi_tool_name));
    // Without pixels there is no evidence of a missing tool, so the bars are read unshifted and
    // the last tool name stands.
    if (region.empty()) {
        tool_equipped_ = true;
        return;
    }
    const cv::Mat gray = to_gray(region);
    const int edge = std::max(1, gray.rows / 3);
    int band_pixels = 0;
    int text_pixels = 0;
    for (int row = edge; row < gray.rows - edge; ++row) {
        const auto* pixels = gray.ptr<std::uint8_t>(row);
        for (int col = 0; col < gray.cols; ++col) text_pixels += pixels[col] > TOOL_BRIGHTNESS_THRESHOLD ? 1 : 0;
        band_pixels += gray.cols;
    }
    tool_equipped_ = text_pixels > band_pixels * TOOL_TEXT_MIN_RATIO;
    if (tool_equipped_) {
        // Published once, when a known tool disappears. Clearing the name and the pixels lets the
        // same tool be read and published again when it comes back.
        read_tool_name(region);
    } else if (last_tool_name_) {
        last_tool_name_.reset();
        last_tool_pixels_.release();
        bus_.publish(EVENT_ACTIVE_TOOL_CHANGED, ActiveToolChange{.tool_name = std::nullopt, .source = "onnx"});
    }
}

// Ends in one of three ways: published and final, published but read again, or held back. Whether
// last_tool_pixels_ is stored makes the difference, since stored pixels end later calls at the
// first line until the picture changes.
void PlayerStatusDetector::read_tool_name(const cv::Mat& region) {
    if (same_pixels(last_tool_pixels_, region)) return;
    // The pixels are kept only after a read that was final: against a loaded model and, for a
    // whole line, a ready tool-name index. A tool shown while either still loads is read again
    // once it is there, even though its pixels never change.
    if (!recogniser_.is_available()) return;
    // Without a matcher there is nothing to wait for. After a failed first load neither flag is
    // set: the name is then published, but the line is read again at the next search.
    const bool index_ready = !tool_matcher_ || tool_matcher_->loaded();
    // Until its first load attempt ends the index knows nothing, and a raw misread published now
    // would stand until the player switched tools.
    const bool index_loading = !index_ready && tool_matcher_->load_attempts() == 0;
    if (index_loading) tool_matcher_->refresh_if_needed();

    const auto started = std::chrono::steady_clock::now();
    std::optional<crnn::Recognition> last_partial;
    WideRecognitionSteps steps = recogniser_.recognize_text_wide_iter(region, MIN_TOOL_OCR_CONFIDENCE);
    while (auto partial = steps.next()) {
        last_partial = std::move(partial);
        const std::vector<std::string> matches = loadout_prefix_matches(last_partial->text);
        // No match or several leave the tool open and the next step runs. Two items that begin
        // with the same word, for example, need the rest of the line. The check also covers the
        // last step, so a whole line can end here too.
        if (matches.size() == 1) {
            const double confidence = std::min(MAX_TOOL_CONFIDENCE, last_partial->confidence * EARLY_MATCH_FACTOR);
            log().debug("Tool OCR: {:.1f} ms (loadout early-out: '{}')", elapsed_ms(started), matches.front());
            // Stored even while the index is loading, because this result does not depend on it.
            last_tool_pixels_ = region.clone();
            publish_tool(matches.front(), {matches.front()}, confidence, last_partial->text);
            return;
        }
    }
    // The index could not help with a line that gave no text, so these pixels are final as well.
    // The last published tool stays.
    if (!last_partial) {
        log().debug("Tool OCR: {:.1f} ms (no result)", elapsed_ms(started));
        last_tool_pixels_ = region.clone();
        return;
    }
    const std::string& raw = last_partial->text;
    log().debug("Tool OCR: {:.1f} ms (full read: '{}')", elapsed_ms(started), raw);
    if (index_loading) {
        log().debug("Tool OCR: tool-name index still loading; '{}' is read again when it is ready", raw);
        return;
    }
    if (index_ready) last_tool_pixels_ = region.clone();
    if (!tool_matcher_) {
        publish_tool(raw, {}, last_partial->confidence, raw);
        return;
    }
    MatchResult match = tool_matcher_->match_prefix(raw, {}, last_partial->confidence);
    // Gives the loadout check below at least the matched name to test.
    std::vector<std::string> candidates =
        match.candidates.empty() ? std::vector<std::string>{match.matched_name} : std::move(match.candidates);
    std::string name = match.matched_name;
    double confidence = match.confidence;
    const std::shared_ptr<const LoadoutItems> items = loadout_.load();
    // The first candidate that is in the loadout replaces the matcher's own choice, even if that
    // choice was another name: a tool in hand most likely belongs to the active loadout. The
    // comparison is exact, without normalising.
    const auto in_loadout = std::find_if(candidates.begin(), candidates.end(),
                                         [&](const std::string& c) { return items->names.count(c) > 0; });
    if (in_loadout != candidates.end()) {
        name = *in_loadout;
        confidence = std::min(MAX_TOOL_CONFIDENCE, confidence * EARLY_MATCH_FACTOR);
    }
    publish_tool(std::move(name), std::move(candidates), confidence, raw);
}

void PlayerStatusDetector::publish_tool(std::optional<std::string> name, std::vector<std::string> candidates,
                                        double confidence, std::string raw) {
    // Only the name decides: a new confidence, raw text or candidate list for the same tool is not
    // published.
    if (name == last_tool_name_) return;
    // Copied before the name is moved into the event.
    last_tool_name_ = name;
    bus_.publish(EVENT_ACTIVE_TOOL_CHANGED, ActiveToolChange{.tool_name = std::move(name),
                                                             .candidates = std::move(candidates),
                                                             .confidence = confidence,
                                                             .ocr_raw = std::move(raw),
                                                             .source = "onnx"});
}

}  // namespace quillane
