#pragma once
// Finds every open market price window in the frames of the capture loop by its "MARKET PRICE"
// label, reads each window's item name, tier and ten value cells (ocr/market_cell_reader.h,
// ocr/market_values.h, ocr/item_name_matcher.h) and publishes:
// - EVENT_MARKET_PRICE_DEBUG for every window kept in a processed frame (all with one tick_seq);
// - EVENT_MARKET_PRICE_SCAN when a window shows new values, or the same with a higher confidence;
// - EVENT_MARKET_PRICE_LOST once when no window is left;
// - EVENT_MARKET_PRICE_ERROR for value cells outside the frame.
// While every tracked label is pixel-identical and well read, a frame costs one small comparison
// per window; otherwise the label is searched over the whole frame, coarse to fine. Newly seen
// complete values go to standard output and the detection log, at most once an hour per item and
// values. All state lives on the detector's thread.
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ocr/common/ocr_tracer.h"
#include "ocr/detectors/market_price_scan.h"
#include "ocr/detectors/screen_detector.h"

namespace quillane {

class ItemNameMatcher;
class MarketCellReader;
class MarketDetectionLog;

inline constexpr DetectorConstants MARKET_PRICE_DETECTOR{
    .template_file = "market_price_label.png",
    .name = "market-price",
    .hz = 1.0,
    .poll_interval_field = &AppConfig::market_price_poll_interval,
    .enable_field = &AppConfig::market_price_enabled,
    .threshold_field = &AppConfig::market_price_match_threshold,
    .limits = {.min_inside_brightness = 180, .min_contrast = 30},
    .roi_policy = RoiPolicy::Strict,
    .idle_throttling = false,
    .logger_name = "MarketPrice",
};

// A tracked window below this ocr_confidence makes every frame read all windows again.
inline constexpr double MIN_RESCAN_CONFIDENCE = 0.6;
// Identical console lines of an item repeat at most this often (monotonic seconds).
inline constexpr double PRINT_DEDUP_SECONDS = 3600.0;

struct MarketPriceDetectorOptions {
    // Monotonic seconds of the print memory; empty: the steady clock.
    std::function<double()> clock;
    // Null: the process's shared detection log.
    std::shared_ptr<MarketDetectionLog> detection_log;
    // A matcher to use instead of one built from the data client.
    std::shared_ptr<const ItemNameMatcher> matcher;
};

class MarketPriceDetector : public ScreenDetector {
public:
    // The label template comes from assets_dir, the packs from assets_dir/"stpk". A data client
    // gives the item name matcher (its list loads on the matcher's own thread).
    MarketPriceDetector(SharedConfig& config, EventBus& bus, std::shared_ptr<FrameDistributor> frame_distributor,
                        DataClient* data_client, const std::filesystem::path& assets_dir,
                        MarketPriceDetectorOptions options = {});
    ~MarketPriceDetector() override;
    std::string worker_name() const override { return "MarketPriceDetector"; }

    // Attaches a trace writer; called before start.
    void set_tracer(std::shared_ptr<OcrTracer> tracer);
    const std::shared_ptr<OcrTracer>& tracer() const { return tracer_; }

    // The sales value as the console line shows it: "1.50 MPED", "2.00 kPED", "3.25 PED", "5.00 PEC".
    static std::string format_sales(double ped);
    // The read name made presentable: trimmed, a final "..." dropped, commas as periods,
    // underscores as blanks, blanks collapsed, and all-capital text in capitalised words.
    static std::string normalize_item_name(std::string_view raw);

protected:
    void process_image(const cv::Mat& frame) override;

private:
    struct TrackedWindow {
        int x = 0;
        int y = 0;
        cv::Mat label;  // a copy of the label-sized region
        MarketPriceScan record;
    };

    bool fast_path_holds(const cv::Mat& frame) const;
    MarketPriceScan read_all_rois(const cv::Mat& frame, int tx, int ty);
    void read_name(const cv::Mat& frame, int tx, int ty, MarketPriceScan& scan);
    void publish_debug(int x, int y, double confidence, const MarketPriceScan& record, std::pair<int, int> origin);
    void print_scan(const MarketPriceScan& scan);
    void log_scan_detail(const MarketPriceScan& scan) const;
    void save_trace_image(const cv::Mat& frame, int tx, int ty, const std::string& name) const;
    bool tracing() const { return tracer_ && tracer_->enabled(); }
    void trace(std::string_view step, std::string_view message) const;

    MarketPriceDetectorOptions options_;
    std::unique_ptr<MarketCellReader> reader_;
    std::shared_ptr<const ItemNameMatcher> matcher_;
    std::shared_ptr<MarketDetectionLog> detection_log_;
    std::shared_ptr<OcrTracer> tracer_;

    // Frame thread only.
    std::vector<TrackedWindow> tracked_;
    std::uint64_t tick_seq_ = 0;
    struct Printed {
        double time = 0.0;
        std::array<std::optional<double>, 2 * MARKET_PERIOD_COUNT> values{};
    };
    std::map<std::string, Printed> printed_;
};

}  // namespace quillane
