#pragma once
// Putting the picture together before it is encoded: the webcam overlay (cropped, chroma-keyed)
// placed over a game frame, and the encode-first pipeline's effects processor, a worker that
// composes frames onto the background, overlays the webcam, scales them to the output size and
// hands them on. Logs under "EffectsProcessor".
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "capture/capture_constants.h"
#include "capture/capture_picture.h"
#include "ocr/frames/bgr_frame.h"

namespace quillane {

// The part of the webcam picture to show, as fractions of it.
struct WebcamCrop {
    double x = 0;
    double y = 0;
    double w = 1;
    double h = 1;
};

struct ChromaKey {
    bool enabled = false;
    std::string color = "#00ff00";  // "#" and six hexadecimal digits, red green blue
    double threshold = 40;          // a distance up to this is keyed out
    int smoothing = 5;              // Gaussian kernel side of the mask's edge; 0 or 1: a hard edge
};

struct EffectsSettings {
    std::shared_ptr<const cv::Mat> background;        // composed onto when target_res is set too
    std::optional<std::pair<int, int>> target_res;    // output size; none: no resizing
    std::vector<BlurRegion> blur_regions;             // carried for the encoder, applied by FFmpeg
    std::string scaling = "cubic";                    // a get_interpolation key
    double webcam_position_x = WEBCAM_DEFAULT_POS_X;  // overlay centre, fractions of the frame
    double webcam_position_y = WEBCAM_DEFAULT_POS_Y;
    double webcam_scale = WEBCAM_OVERLAY_SCALE;  // overlay width over frame width
    std::optional<WebcamCrop> webcam_crop;
    std::optional<ChromaKey> webcam_chroma;
};

// The settings with every webcam value made usable: positions and crop fractions into 0..1 (a
// value that is no number takes its default), the scale into WEBCAM_MIN_SCALE..WEBCAM_MAX_SCALE,
// a crop width or height of 0 into the whole picture, a chroma colour that does not parse into
// "#00ff00", and threshold and smoothing to at least 0.
EffectsSettings validated_effects(EffectsSettings settings);

// A "#rrggbb" text as blue, green, red; none when it is not one.
std::optional<cv::Vec3b> parse_key_color(const std::string& text);
// The mask blur's kernel side for a smoothing value: 0 (no blur) up to 1, else the odd value at or above.
int chroma_kernel_size(int smoothing);

// The alpha mask of a BGR picture, one byte a pixel: 0 where the colour is within threshold of
// the key, else 255, then softened. Throws std::invalid_argument for a bad colour.
cv::Mat apply_chroma_key(const cv::Mat& webcam, const ChromaKey& chroma);

// Draws the webcam picture over frame (changed in place, and returned). Throws
// std::invalid_argument when the picture would not fit in the frame or the key colour is bad;
// the frame is then unchanged.
cv::Mat& composite_webcam(cv::Mat& frame, const cv::Mat& webcam, double position_x, double position_y,
                          const WebcamCrop* crop = nullptr, const ChromaKey* chroma = nullptr,
                          double scale = WEBCAM_OVERLAY_SCALE, const std::string& scaling = "lanczos");

// One frame through the effects, in encode-first order: background, webcam, resize. Never
// changes frame; a webcam overlay that fails is left out of this frame only.
cv::Mat process_effects(const cv::Mat& frame, const cv::Mat* webcam, const EffectsSettings& settings);

// The worker thread "effects-processor": frames pushed without waiting, a queue of at most
// max_queue, each finished frame handed to on_frame on the thread.
class EffectsProcessor {
public:
    using FrameSink = std::function<void(const BgrFrame& frame, double timestamp)>;

    EffectsProcessor(EffectsSettings settings, FrameSink on_frame, std::size_t max_queue = 5);
    ~EffectsProcessor();
    EffectsProcessor(const EffectsProcessor&) = delete;
    EffectsProcessor& operator=(const EffectsProcessor&) = delete;

    // Once per object.
    void start();
    // false: the queue was full (or the processor stopped) and the frame was dropped.
    bool push(BgrFrame frame, double timestamp, BgrFrame webcam = nullptr);
    void update_config(EffectsSettings settings);
    // Drops what is still queued and joins the thread.
    void stop();

private:
    struct Item {
        BgrFrame frame;
        double timestamp = 0;
        BgrFrame webcam;
    };
    void run();

    FrameSink on_frame_;
    std::size_t max_queue_;

    std::mutex settings_mutex_;  // guards settings_, replaced as a whole
    std::shared_ptr<const EffectsSettings> settings_;

    std::mutex queue_mutex_;  // guards the queue and the flags
    std::condition_variable queue_cv_;
    std::deque<Item> queue_;
    bool running_ = false;
    bool started_ = false;

    std::thread thread_;  // last: joined by stop before the rest goes
};

}  // namespace quillane
