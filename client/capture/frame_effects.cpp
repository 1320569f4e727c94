/*
 * Combines a game frame with a background and a webcam picture, then scales the result, either
 * directly through process_effects or on a worker thread. push queues shared frames without
 * waiting for room, and run takes them in order, pairs each with the settings current at that
 * moment and passes the result to the sink. Queue and settings have separate mutexes, neither held
 * while pixels are processed. validated_effects is a separate step that the drawing functions and
 * the worker do not run themselves. start must come before push, which refuses frames until then
 * and again after stop.
 */
#include "capture/frame_effects.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "core/logging.h"
#include "core/threads.h"

namespace quillane {
namespace {

const Logger& effects_log() { return get_logger("EffectsProcessor"); }

// The finite test comes first because std::clamp would pass a NaN through. 1.7 becomes 1, while an
// infinity takes the fallback.
double fraction_or(double value, double fallback) {
    return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : fallback;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// The result is in blue, green, red order to match the pixels it is compared with: "#ff8000" gives
// (0, 128, 255). The length test keeps the digit indexes 1 to 6 in range.
std::optional<cv::Vec3b> parse_key_color(const std::string& text) {
    if (text.size() != 7 || text[0] != '#') return std::nullopt;
    int rgb[3];
    for (int i = 0; i < 3; ++i) {
        const int hi = hex_digit(text[1 + 2 * i]);
        const int lo = hex_digit(text[2 + 2 * i]);
        if (hi < 0 || lo < 0) return std::nullopt;
        rgb[i] = hi * 16 + lo;
    }
    return cv::Vec3b(static_cast<std::uint8_t>(rgb[2]), static_cast<std::uint8_t>(rgb[1]),
                     static_cast<std::uint8_t>(rgb[0]));
}

// Setting the lowest bit makes an even value odd, as GaussianBlur requires: 4 becomes 5, and 5
// stays 5.
int chroma_kernel_size(int smoothing) { return smoothing > 1 ? smoothing | 1 : 0; }

EffectsSettings validated_effects(EffectsSettings settings) {
    settings.webcam_position_x = fraction_or(settings.webcam_position_x, WEBCAM_DEFAULT_POS_X);
    settings.webcam_position_y = fraction_or(settings.webcam_position_y, WEBCAM_DEFAULT_POS_Y);
    settings.webcam_scale = std::isfinite(settings.webcam_scale)
                                ? std::clamp(settings.webcam_scale, WEBCAM_MIN_SCALE, WEBCAM_MAX_SCALE)
                                : WEBCAM_OVERLAY_SCALE;
    if (settings.webcam_crop) {
        auto& crop = *settings.webcam_crop;
        crop.x = fraction_or(crop.x, 0.0);
        crop.y = fraction_or(crop.y, 0.0);
        crop.w = fraction_or(crop.w, 1.0);
        crop.h = fraction_or(crop.h, 1.0);
        // Negative sizes were already clamped to 0, so they too end up as the full width or
        // height.
        if (crop.w <= 0) crop.w = 1.0;
        if (crop.h <= 0) crop.h = 1.0;
    }
    if (settings.webcam_chroma) {
        auto& chroma = *settings.webcam_chroma;
        if (!parse_key_color(chroma.color)) {
            effects_log().warning("Chroma key colour {} is not #rrggbb — using #00ff00", chroma.color);
            chroma.color = "#00ff00";
        }
        // The threshold is squared later, so -40 would act like 40, and with a NaN no pixel would
        // pass the comparison and the whole webcam picture would vanish.
        if (!std::isfinite(chroma.threshold) || chroma.threshold < 0) chroma.threshold = 40;
        chroma.smoothing = std::max(0, chroma.smoothing);
    }
    return settings;
}

cv::Mat apply_chroma_key(const cv::Mat& webcam, const ChromaKey& chroma) {
    const auto key = parse_key_color(chroma.color);
    if (!key) throw std::invalid_argument("chroma key colour is not #rrggbb: " + chroma.color);
    cv::Mat mask(webcam.rows, webcam.cols, CV_8UC1);
    // Comparing squared distances saves a square root per pixel. With key #00ff00 and threshold 40
    // the limit is 1600; a pixel of blue 20, green 225, red 20 gives 400 + 900 + 400 = 1700 and
    // stays visible.
    const float t2 = static_cast<float>(chroma.threshold * chroma.threshold);
    const float kb = (*key)[0], kg = (*key)[1], kr = (*key)[2];
    for (int y = 0; y < webcam.rows; ++y) {
        const auto* src = webcam.ptr<cv::Vec3b>(y);
        auto* dst = mask.ptr<std::uint8_t>(y);
        for (int x = 0; x < webcam.cols; ++x) {
            const float db = src[x][0] - kb, dg = src[x][1] - kg, dr = src[x][2] - kr;
            dst[x] = db * db + dg * dg + dr * dr > t2 ? 255 : 0;
        }
    }
    // The blur turns the 0 and 255 steps into values between them, which composite_webcam uses as
    // partial opacity. Sigma 0 lets OpenCV derive it from the kernel size.
    if (const int k = chroma_kernel_size(chroma.smoothing); k > 0) cv::GaussianBlur(mask, mask, cv::Size(k, k), 0);
    return mask;
}

cv::Mat& composite_webcam(cv::Mat& frame, const cv::Mat& webcam, double position_x, double position_y,
                          const WebcamCrop* crop, const ChromaKey* chroma, double scale, const std::string& scaling) {
    if (frame.empty() || webcam.empty() || frame.type() != CV_8UC3 || webcam.type() != CV_8UC3)
        throw std::invalid_argument("webcam overlay needs two BGR pictures");
    cv::Mat picture = webcam;
    if (crop) {
        const int ww = picture.cols, wh = picture.rows;
        int cx = static_cast<int>(std::floor(crop->x * ww));
        int cy = static_cast<int>(std::floor(crop->y * wh));
        int cw = static_cast<int>(std::floor(crop->w * ww));
        int ch = static_cast<int>(std::floor(crop->h * wh));
        // The corner is clamped first so that at least one pixel remains for the size. On a 640
        // pixel wide picture, x 0.5 and w 0.75 give 320 and 480, and the width is cut to 320 to
        // stay inside.
        cx = std::clamp(cx, 0, ww - 1);
        cy = std::clamp(cy, 0, wh - 1);
        cw = std::clamp(cw, 1, ww - cx);
        ch = std::clamp(ch, 1, wh - cy);
        picture = picture(cv::Rect(cx, cy, cw, ch));
    }
    const int fw = frame.cols, fh = frame.rows;
    // The width follows the frame and the height keeps the cropped picture's aspect ratio: scale
    // 0.25 on a 1920 pixel wide frame with a 1280x720 webcam gives 480x270. A tall crop can exceed
    // the frame height even at a small scale, hence the check below.
    const int target_w = static_cast<int>(std::floor(fw * scale));
    const int target_h = static_cast<int>(std::floor(static_cast<double>(target_w) * picture.rows / picture.cols));
    if (target_w <= 0 || target_h <= 0 || target_w > fw || target_h > fh)
        throw std::invalid_argument("webcam overlay of " + std::to_string(target_w) + "x" + std::to_string(target_h) +
                                    " does not fit a " + std::to_string(fw) + "x" + std::to_string(fh) + " frame");
    cv::Mat resized;
    cv::resize(picture, resized, cv::Size(target_w, target_h), 0, 0, get_interpolation(scaling));

    // The position names the overlay's centre, and the corner is then pushed back inside the
    // frame. For a 480 pixel wide overlay on 1920, position 1.0 gives 1920 - 240 = 1680, limited
    // to 1440. roi shares the frame's pixels, so writing to it draws on the frame.
    const int px = static_cast<int>(std::floor(position_x * fw));
    const int py = static_cast<int>(std::floor(position_y * fh));
    const int x = std::max(0, std::min(px - target_w / 2, fw - target_w));
    const int y = std::max(0, std::min(py - target_h / 2, fh - target_h));
    cv::Mat roi = frame(cv::Rect(x, y, target_w, target_h));
    if (!chroma || !chroma->enabled) {
        resized.copyTo(roi);
        return frame;
    }
    // Keying runs on the resized picture, so the smoothing kernel is measured in output pixels,
    // whatever the webcam's resolution.
    const cv::Mat alpha = apply_chroma_key(resized, *chroma);  // throws before anything is drawn
    for (int r = 0; r < target_h; ++r) {
        auto* dst = roi.ptr<cv::Vec3b>(r);
        const auto* src = resized.ptr<cv::Vec3b>(r);
        const auto* a = alpha.ptr<std::uint8_t>(r);
        for (int c = 0; c < target_w; ++c) {
            // Alpha 0 keeps the frame and 255 takes the webcam. With frame 100, webcam 200 and
            // alpha 128, the result is (12700 + 25600) / 255 = 150.
            const int av = a[c];
            for (int k = 0; k < 3; ++k)
                dst[c][k] = static_cast<std::uint8_t>((dst[c][k] * (255 - av) + src[c][k] * av) / 255);
        }
    }
    return frame;
}

cv::Mat process_effects(const cv::Mat& frame, const cv::Mat* webcam, const EffectsSettings& settings) {
    cv::Mat picture = frame;
    bool own = false;
    bool composed = false;
    if (settings.background && !settings.background->empty() && settings.target_res) {
        picture = compose_on_background(frame, *settings.background, settings.target_res->first,
                                        settings.target_res->second, settings.scaling);
        // Differing data pointers mean the composed picture has its own pixels, so the overlay can
        // be drawn without another clone.
        own = picture.data != frame.data;
        composed = true;
    }
    if (webcam && !webcam->empty()) {
        cv::Mat drawn = own ? picture : picture.clone();  // never draws on a shared frame
        // When own is set, drawn shares its pixels with picture, so falling back to picture after
        // a failure depends on composite_webcam throwing before it writes.
        try {
            composite_webcam(drawn, *webcam, settings.webcam_position_x, settings.webcam_position_y,
                             settings.webcam_crop ? &*settings.webcam_crop : nullptr,
                             settings.webcam_chroma ? &*settings.webcam_chroma : nullptr, settings.webcam_scale,
                             settings.scaling);
            picture = drawn;
            own = true;
        } catch (const std::exception& e) {
            effects_log().debug("Webcam overlay left out of this frame: {}", e.what());
        }
    }
    // Resizing comes after the overlay, so webcam position and scale refer to the frame before
    // scaling. A composed picture is taken to have the target size already.
    if (settings.target_res && !composed &&
        (picture.cols != settings.target_res->first || picture.rows != settings.target_res->second)) {
        cv::Mat resized;
        cv::resize(picture, resized, cv::Size(settings.target_res->first, settings.target_res->second), 0, 0,
                   get_interpolation(settings.scaling));
        picture = resized;
    }
    return picture;
}

// A queue limit of 0 is raised to 1, since push would otherwise refuse every frame.
EffectsProcessor::EffectsProcessor(EffectsSettings settings, FrameSink on_frame, std::size_t max_queue)
    : on_frame_(std::move(on_frame)),
      max_queue_(std::max<std::size_t>(1, max_queue)),
      settings_(std::make_shared<const EffectsSettings>(std::move(settings))) {}

EffectsProcessor::~EffectsProcessor() { stop(); }

// started_ is never reset, so a call after stop does nothing.
void EffectsProcessor::start() {
    std::lock_guard lock(queue_mutex_);
    if (started_) return;
    started_ = true;
    running_ = true;
    thread_ = start_thread("effects-processor", [this] { run(); });
}

// A null frame is refused because run dereferences it; a null webcam just means no overlay. When
// the queue is full the new frame is dropped and the waiting ones stay.
bool EffectsProcessor::push(BgrFrame frame, double timestamp, BgrFrame webcam) {
    if (!frame) return false;
    {
        std::lock_guard lock(queue_mutex_);
        if (!running_ || queue_.size() >= max_queue_) return false;
        queue_.push_back({std::move(frame), timestamp, std::move(webcam)});
    }
    queue_cv_.notify_one();
    return true;
}

// Replaces the pointer, not the object behind it, so a frame in progress finishes with its old
// settings and the next one taken uses the new ones.
void EffectsProcessor::update_config(EffectsSettings settings) {
    auto next = std::make_shared<const EffectsSettings>(std::move(settings));
    std::lock_guard lock(settings_mutex_);
    settings_ = std::move(next);
}

// A frame already being processed still reaches the sink before the join returns. The thread id
// test lets the sink call stop itself, as a thread cannot join itself.
void EffectsProcessor::stop() {
    {
        std::lock_guard lock(queue_mutex_);
        running_ = false;
        queue_.clear();
    }
    queue_cv_.notify_all();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void EffectsProcessor::run() {
    set_current_thread_name("effects-processor");  // one image-library thread: app_main sets it for all
    for (;;) {
        Item item;
        {
            std::unique_lock lock(queue_mutex_);
            queue_cv_.wait(lock, [&] { return !running_ || !queue_.empty(); });
            // Tested before the queue is read, so stopping ends the loop without working through
            // leftovers.
            if (!running_) return;
            item = std::move(queue_.front());
            queue_.pop_front();
        }
        std::shared_ptr<const EffectsSettings> settings;
        {
            std::lock_guard lock(settings_mutex_);
            settings = settings_;
        }
        try {
            cv::Mat out = process_effects(*item.frame, item.webcam.get(), *settings);
            // An untouched picture still points at the input's pixels, so the original shared
            // frame is passed on instead of a new wrapper.
            BgrFrame result = out.data == item.frame->data ? item.frame : share_frame(std::move(out));
            on_frame_(result, item.timestamp);
        } catch (const std::exception& e) {
            // Exceptions thrown by the sink land here too; that frame is given up and the worker
            // goes on with the next.
            effects_log().error("Frame processing failed at t={:.3f}: {}", item.timestamp, e.what());
        }
    }
}

}  // namespace quillane
