#pragma once
// The parts of media capture that the capture manager starts, stops and replaces as a whole: the
// encode-first pipeline, system audio, microphone, webcam, the OBS Studio mode, continuous
// recording and clip saving. Each sits behind a small interface made by one factory; the default
// factory makes none of them (a build without them), and the manager goes on without what it
// cannot make. A factory method throws (std::exception) for a component that fails to start.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <opencv2/core/mat.hpp>

#include "capture/audio_utils.h"
#include "ocr/frames/bgr_frame.h"
#include "platform/platform_backend.h"

namespace quillane {

class SegmentBuffer;
struct AppConfig;
struct GlobalEvent;

// A started audio buffer: device loopback, game-only loopback or a microphone.
class CaptureAudio {
public:
    virtual ~CaptureAudio() = default;
    virtual void stop() = 0;
    // Empty: the system default. A game-only buffer ignores it.
    virtual void switch_device(const std::string& device) = 0;
    // The samples of [start, end] (monotonic seconds, inclusive) with the buffer's current sample
    // rate; none without samples in the span.
    virtual std::optional<AudioSnapshot> snapshot(double /*start*/, double /*end*/) const { return std::nullopt; }
};

class CaptureWebcam {
public:
    virtual ~CaptureWebcam() = default;
    virtual void stop() = 0;
    // The newest webcam frame, or null.
    virtual BgrFrame latest_frame() const { return nullptr; }
};

// The encode-first clip pipeline, started at a frame rate.
class EncodePipeline {
public:
    virtual ~EncodePipeline() = default;
    virtual void stop() = 0;
    virtual void resize(int buffer_seconds) = 0;
    // Offers a capture frame (on the frame distributor's thread; never blocks): true when the
    // pipeline holds the clip buffer and took it, false when the JPEG buffer is to take it.
    // background: whether the manager has a background picture loaded now.
    virtual bool take_frame(const BgrFrame& /*frame*/, double /*timestamp*/, const BgrFrame& /*webcam*/,
                            bool /*background*/) {
        return true;
    }
    // Whether the pipeline holds the clip buffer now (false after it handed frames back to the
    // JPEG buffer), and that buffer.
    virtual bool active() const { return false; }
    virtual std::shared_ptr<SegmentBuffer> segment_buffer() const { return nullptr; }
};

// The OBS Studio mode: its client and game poll.
class ObsMode {
public:
    virtual ~ObsMode() = default;
    virtual void start() {}
    virtual void stop() {}
    virtual bool recording() const { return false; }
    // Told on the OBS client's threads whenever OBS's recording ends (stopped here or in OBS
    // itself); empty: nobody listens. Clearing it waits for a call in progress.
    virtual void on_recording_ended(std::function<void()> /*listener*/) {}
    virtual void settings_changed(const AppConfig&) {}
    virtual void save_global_clip(const GlobalEvent&) {}
    virtual void save_manual_clip() {}
    virtual void toggle_recording() {}
};

// What a continuous recording asks of the capture manager that runs it.
class RecordingHost {
public:
    virtual ~RecordingHost() = default;
    // Starts what a recording needs and is not running: the frame subscription, and as
    // configured system audio, the microphone and the webcam.
    virtual void ensure_recording_inputs() = 0;
    // A fresh picture of the game window, or null without one.
    virtual BgrFrame grab_frame() = 0;
    virtual std::shared_ptr<CaptureAudio> game_audio() const = 0;
    virtual std::shared_ptr<CaptureAudio> microphone() const = 0;
    virtual std::shared_ptr<CaptureWebcam> webcam() const = 0;
    virtual std::shared_ptr<const cv::Mat> background() const = 0;
    // Monotonic seconds, the clock of frame and audio times.
    virtual double now() const = 0;
    // A recording ended on its own (its encoder broke): what waited for it may go on. Called on
    // the recording's thread; the host hands the work to a thread of its own.
    virtual void recording_ended() {}
};

// The internal continuous recording.
class CaptureRecording {
public:
    virtual ~CaptureRecording() = default;
    virtual bool running() const { return false; }
    virtual void start() {}
    // Returns at once: running() is false from then on, and the recording is finished and saved
    // on threads of its own.
    virtual void stop() {}
    // The program's exit: as stop, with the encoder's input closed at once, so that the hidden
    // video is complete even when the finalisation cannot run to its end.
    virtual void stop_for_exit() { stop(); }
    // Every captured frame while running() (on the frame distributor's thread; never blocks).
    virtual void write_frame(const BgrFrame& /*frame*/, double /*timestamp*/) {}
    // Finishes the recordings that an earlier run of the program left unfinished.
    virtual void recover_leftovers() {}
    // Waits until the threads of the recordings that ended have finished, calls to the host
    // included.
    virtual void wait_finished() {}
};

// Saving an instant-replay clip of the buffers in place of the manager's own clip saving.
class ClipSaver {
public:
    virtual ~ClipSaver() = default;
    // global_mono: when the global was recognised (monotonic seconds).
    virtual void save_global_clip(const GlobalEvent&, double /*global_mono*/) {}
    virtual void save_manual_clip() {}
};

class CaptureComponents {
public:
    virtual ~CaptureComponents() = default;
    // Null: not in this build.
    virtual std::shared_ptr<CaptureAudio> open_loopback_audio(const std::string& /*device*/) { return nullptr; }
    virtual bool process_audio_supported() { return false; }
    // 0 when the window's owner is unknown.
    virtual std::uint32_t process_id_for_window(WindowId) { return 0; }
    // Started and ready (or the wait for it timed out without an error).
    virtual std::shared_ptr<CaptureAudio> open_process_audio(std::uint32_t /*pid*/) { return nullptr; }
    virtual std::shared_ptr<CaptureAudio> open_microphone(const std::string& /*device*/) { return nullptr; }
    virtual std::shared_ptr<CaptureWebcam> open_webcam(int /*device*/, int /*fps*/) { return nullptr; }
    // Started (or waiting for its first frame); background: the manager's background picture at
    // the start. Null: frames go to the JPEG buffer.
    virtual std::shared_ptr<EncodePipeline> start_encode_pipeline(int /*fps*/,
                                                                  std::shared_ptr<const cv::Mat> /*background*/) {
        return nullptr;
    }
    // Made once with the manager and kept for its life.
    virtual std::shared_ptr<ObsMode> make_obs_mode() { return std::make_shared<ObsMode>(); }
    // host: the manager, which outlives the recording.
    virtual std::shared_ptr<CaptureRecording> make_recording(RecordingHost& /*host*/) {
        return std::make_shared<CaptureRecording>();
    }
    // Null: the manager saves clips itself.
    virtual std::shared_ptr<ClipSaver> make_clip_saver() { return nullptr; }
};

}  // namespace quillane
