#pragma once
// Reads the market price window from the game screen. This build has no screen reading: it is the
// interface the detector subsystem fills in.
#include "ocr/ocr_tracer.h"
#include "ocr/screen_detector.h"

namespace quillane {

class MarketPriceDetector : public ScreenDetector {
public:
    MarketPriceDetector(SharedConfig& config, EventBus& bus, std::shared_ptr<FrameDistributor> frame_distributor,
                        DataClient* data_client)
        : ScreenDetector(config, bus, std::move(frame_distributor), data_client, "market-price", 1.0) {}
    std::string worker_name() const override { return "MarketPriceDetector"; }

    // Attaches a trace writer; called before start.
    void set_tracer(std::shared_ptr<OcrTracer> tracer) { tracer_ = std::move(tracer); }
    const std::shared_ptr<OcrTracer>& tracer() const { return tracer_; }

private:
    std::shared_ptr<OcrTracer> tracer_;
};

}  // namespace quillane
