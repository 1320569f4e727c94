#pragma once
// The encode-first clip pipeline: one persistent FFmpeg segment encoder fed from the capture
// thread (through the effects processor when a frame needs work), its segment buffer and its
// fill-level events. Launched at once for a preset size, or on the first frame for "source". An
// encoder that cannot start or gives up hands the frames back to the JPEG buffer and says so once.
// MediaCaptureComponents is the factory of the program's components that makes it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <opencv2/core/mat.hpp>

#include "capture/capture_components.h"
#include "capture/capture_events.h"
#include "capture/frame_effects.h"
#include "capture/segment_buffer.h"

namespace quillane {

class AudioBackend;
class AudioPacketSource;
class CameraOpener;
class CredentialStore;
class EventBus;
class FrameDistributor;
class SegmentEncoder;
class SharedConfig;
struct AppConfig;

ClipBufferProgress clip_buffer_progress(std::size_t held, std::size_t capacity, int max_seconds,
                                        int segment_duration = SEGMENT_DURATION_S);

enum class FrameRoute { effects, encoder, jpeg };
// Where a frame goes: with the encoder live, through the effects processor when there is work
// (a webcam frame, a background, a size other than the encoder's), else straight to the encoder;
// otherwise into the JPEG buffer.
FrameRoute route_frame(bool encoder_live, bool has_processor, bool webcam, bool background, cv::Size frame,
                       cv::Size encoder);

struct EncodeFirstOptions {
    std::string ffmpeg_path;
    int fps = 30;
    std::optional<std::pair<int, int>> target;  // the preset size; none for "source"
    std::string resolution = "source";
    int cqp = DEFAULT_CQP;
    std::string encode_priority = "below_normal";
    int encode_threads = 0;
    std::string video_encoder = "libx264";
    int buffer_seconds = 15;
    EffectsSettings effects;          // its target_res is set at launch
    std::filesystem::path temp_root;  // of the segment folder; empty: the system's
    std::function<void(const std::string& error)> on_error;
    std::function<void(const ClipBufferProgress&)> on_progress;
};

// The options of the configuration, the webcam and chroma settings validated.
EncodeFirstOptions encode_first_options(const AppConfig& cfg, int fps, std::string ffmpeg_path,
                                        std::shared_ptr<const cv::Mat> background);

inline constexpr const char* ENCODE_FIRST_FAILED_ERROR =
    "Encode-first pipeline failed — clips will use slower re-encode. Check logs.";

class EncodeFirstPipeline : public EncodePipeline {
public:
    explicit EncodeFirstPipeline(EncodeFirstOptions options);
    ~EncodeFirstPipeline() override;

    // Launches now with a target size; without one the first frame launches it.
    void start();
    bool take_frame(const BgrFrame& frame, double timestamp, const BgrFrame& webcam, bool background) override;
    void stop() override;
    void resize(int buffer_seconds) override;
    // The encoder's segment callback.
    void on_segment_complete(const std::string& path, double start, double end, int run,
                             std::shared_ptr<const SegmentFolder> folder = nullptr);

    bool active() const override;
    bool pending() const;
    std::shared_ptr<SegmentBuffer> segment_buffer() const override;
    // The size the encoder was launched with.
    std::optional<cv::Size> encoder_size() const;
    std::uint64_t frames_via_effects() const { return via_effects_.load(); }
    std::uint64_t frames_direct() const { return direct_.load(); }

private:
    void launch(int frame_w, int frame_h);  // with mutex_ held
    void fail(const std::string& why);      // with mutex_ held
    void report_error();
    std::shared_ptr<SegmentBuffer> take_buffer();

    EncodeFirstOptions options_;
    std::atomic<int> buffer_seconds_;

    mutable std::mutex mutex_;  // guards the members below, each replaced as a whole
    bool pending_ = false;
    bool active_ = false;
    bool error_reported_ = false;
    std::optional<cv::Size> encoder_size_;
    mutable std::mutex buffer_mutex_;  // guards buffer_ alone: the encoder's reader reads it during a stop
    std::shared_ptr<SegmentBuffer> buffer_;
    std::shared_ptr<SegmentEncoder> encoder_;
    std::shared_ptr<EffectsProcessor> processor_;

    std::atomic<std::uint64_t> via_effects_{0};
    std::atomic<std::uint64_t> direct_{0};
};

// What the audio buffers and the webcam run on; an empty member takes the program's own:
// PortAudio, OpenCV's cameras, Windows' process loopback (none elsewhere) and the platform
// backend's owner of a window.
struct CaptureDevices {
    std::shared_ptr<AudioBackend> audio;
    std::shared_ptr<CameraOpener> cameras;
    std::function<bool()> process_audio_supported;
    std::function<std::unique_ptr<AudioPacketSource>()> process_audio;
    std::function<std::uint32_t(WindowId)> window_pid;
    std::chrono::milliseconds process_ready_wait{5000};
    std::function<double()> clock;  // the audio buffers' monotonic seconds; empty: the steady clock
};

// The program's capture components: the encode-first pipeline, the OBS Studio mode, system audio
// (game-only first where Windows offers it), the microphone, the webcam and the continuous
// recording (the other components come from CaptureComponents' defaults).
class MediaCaptureComponents : public CaptureComponents {
public:
    // frames: the game window's presence for the OBS mode (null: never known); credentials: where
    // the OBS password lives (null: the empty password).
    MediaCaptureComponents(SharedConfig& config, EventBus& bus, std::shared_ptr<FrameDistributor> frames = nullptr,
                           std::shared_ptr<CredentialStore> credentials = nullptr,
                           std::filesystem::path temp_root = {});
    std::shared_ptr<EncodePipeline> start_encode_pipeline(int fps, std::shared_ptr<const cv::Mat> background) override;
    // Defined with the mode (obs_mode.cpp).
    std::shared_ptr<ObsMode> make_obs_mode() override;
    // Defined with the recording (continuous_recording.cpp).
    std::shared_ptr<CaptureRecording> make_recording(RecordingHost& host) override;

    // Audio and webcam (media_devices.cpp).
    void set_devices(CaptureDevices devices);
    std::shared_ptr<CaptureAudio> open_loopback_audio(const std::string& device) override;
    bool process_audio_supported() override;
    std::uint32_t process_id_for_window(WindowId window) override;
    // Started, and ready or still starting after the wait; throws when the capture failed.
    std::shared_ptr<CaptureAudio> open_process_audio(std::uint32_t pid) override;
    std::shared_ptr<CaptureAudio> open_microphone(const std::string& device) override;
    // Started and registered as the shared instance until it is stopped; starts a discovery.
    std::shared_ptr<CaptureWebcam> open_webcam(int device, int fps) override;

private:
    SharedConfig& config_;
    EventBus& bus_;
    std::shared_ptr<FrameDistributor> frames_;
    std::shared_ptr<CredentialStore> credentials_;
    std::filesystem::path temp_root_;
    std::mutex devices_mutex_;  // guards devices_
    CaptureDevices devices_;
};

}  // namespace quillane
