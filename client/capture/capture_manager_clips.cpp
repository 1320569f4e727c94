// The capture manager's clip saving: the requesting thread (the post-roll timer, a hotkey, the
// GUI) only snapshots the buffers and the settings; the clip is written on its own thread.
#include <algorithm>
#include <iterator>
#include <utility>

#include "capture/capture_events.h"
#include "capture/capture_manager.h"
#include "capture/clip_saving.h"
#include "chat_parser/chat_records.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "core/logging.h"
#include "core/threads.h"

namespace quillane {
namespace {

const Logger& clip_log() { return get_logger("CaptureManager"); }

// The newest encoder run's segments only, oldest first: segments of two encoders never join.
std::vector<SegmentPin> newest_run(std::vector<SegmentPin> segments) {
    // Also keeps back() below valid; an empty list goes back as it is, and do_save_clip reports
    // it.
    if (segments.empty()) return segments;
    // The last segment belongs to the newest run: with runs 1, 1, 2, 2 only the last two segments
    // stay, so a clip right after an encoder restart is shorter than the buffer.
    const int run = segments.back()->run;
    std::erase_if(segments, [run](const SegmentPin& s) { return s->run != run; });
    return segments;
}

// A missing buffer and a snapshot without frames both become nullopt, so the job never carries an
// empty track.
std::optional<AudioSnapshot> snapshot_of(const std::shared_ptr<CaptureAudio>& buffer, double start, double end) {
    if (!buffer) return std::nullopt;
    auto samples = buffer->snapshot(start, end);
    if (samples && !samples->has_frames()) return std::nullopt;
    return samples;
}

}  // namespace

void CaptureManager::save_global_clip(const GlobalEvent& event, double global_mono) {
    // The thumbnail time lies one second after recognition, 120.0 giving 121.0; an unknown time
    // stays 0.
    do_save_clip(event.target_name, event.value, global_time(event), &event, global_mono > 0 ? global_mono + 1.0 : 0.0);
}

void CaptureManager::save_manual_clip() {
    do_save_clip({}, 0.0, std::nullopt, nullptr, 0.0);
    clip_log().info("Manual clip save triggered");
}

void CaptureManager::do_save_clip(const std::string& target_name, double amount, std::optional<CaptureTime> time,
                                  const GlobalEvent* global, double thumb_time) {
    std::shared_ptr<EncodePipeline> pipeline;
    std::shared_ptr<CaptureAudio> audio;
    std::shared_ptr<CaptureAudio> mic;
    {
        // Copies the references under one lock, so a component replaced meanwhile lives until this
        // call is done with it and the snapshots below run unlocked.
        std::lock_guard lock(components_mutex_);
        pipeline = pipeline_;
        audio = audio_;
        mic = mic_;
    }
    // Non-null only with an active pipeline, which selects the remux path; otherwise the clip is
    // encoded from the raw frames.
    std::shared_ptr<SegmentBuffer> segments = pipeline && pipeline->active() ? pipeline->segment_buffer() : nullptr;

    ClipJob job;
    // Converted here because the save thread may outlive the caller's event.
    if (global) job.global_event = Json(capture_global(*global));
    job.thumb_time = thumb_time;
    job.settings = clip_save_settings(config_.snapshot());
    // Called only once the buffer has proved non-empty, so a request without footage reserves no
    // path. It writes into job, so it has to run before job is moved into the thread's body.
    auto reserve = [&job, &target_name, amount, time] {
        auto path = reserve_capture_path(
            build_clip_path(job.settings.directory, job.settings.daily_subfolder, target_name, amount, time));
        if (path) job.path = *path;
        return path.has_value();
    };

    if (segments) {
        auto pins = newest_run(segments->get_segments());
        if (pins.empty()) {
            bus_.publish(EVENT_CAPTURE_ERROR, CaptureErrorInfo{"No segments in buffer for clip"});
            return;
        }
        // The video sets the span of both audio tracks: segments covering 10 to 12 and 12 to 14
        // ask for sound from 10 to 14.
        const double start = pins.front()->start_time;
        const double end = pins.back()->end_time;
        job.audio = snapshot_of(audio, start, end);
        job.mic = snapshot_of(mic, start, end);
        if (!reserve()) {
            bus_.publish(EVENT_CAPTURE_ERROR, CaptureErrorInfo{"Cannot create the clip file in its folder"});
            return;
        }
        // Holding segments keeps the segment buffer alive even if the pipeline is replaced during
        // the write.
        start_save_thread("clip-remux", [this, job = std::move(job), pins = std::move(pins), segments] {
            save_remuxed_clip(bus_, job, pins, segments);
        });
        return;
    }

    auto frames = frame_buffer_.snapshot();
    if (frames.empty()) {
        bus_.publish(EVENT_CAPTURE_ERROR, CaptureErrorInfo{"No frames in buffer for clip"});
        return;
    }
    const double start = frames.front().timestamp;
    const double end = frames.back().timestamp;
    job.audio = snapshot_of(audio, start, end);
    job.mic = snapshot_of(mic, start, end);
    if (!reserve()) {
        bus_.publish(EVENT_CAPTURE_ERROR, CaptureErrorInfo{"Cannot create the clip file in its folder"});
        return;
    }
    // The background is taken now, so a later change of the setting doesn't alter this clip;
    // mutable lets the body move the frames out instead of copying them.
    start_save_thread("clip-encode",
                      [this, job = std::move(job), frames = std::move(frames), bg = background()]() mutable {
                          save_encoded_clip(bus_, job, std::move(frames), std::move(bg));
                      });
}

void CaptureManager::start_save_thread(const char* name, std::function<void()> body) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto run = [this, body = std::move(body), done](std::stop_token) {
        body();
        {
            // Set under the mutex, so wait_for_saves can't miss the notification between testing
            // the flags and going to sleep.
            std::lock_guard lock(saves_mutex_);
            done->store(true);
        }
        saves_done_.notify_all();
    };
    std::lock_guard lock(saves_mutex_);
    // Erasing an entry joins its thread. That can't deadlock under the mutex: a set flag seen here
    // means the thread has already left its locked block.
    saves_.remove_if([](const SaveThread& save) { return save.done->load(); });
    saves_.push_back({done, start_jthread(name, std::move(run))});
}

void CaptureManager::wait_for_saves(std::chrono::steady_clock::time_point deadline) {
    std::list<SaveThread> finished;
    {
        std::unique_lock lock(saves_mutex_);
        const auto all_done = [this] {
            return std::all_of(saves_.begin(), saves_.end(), [](const SaveThread& save) { return save.done->load(); });
        };
        if (!saves_done_.wait_until(lock, deadline, all_done)) {
            const auto running =
                std::count_if(saves_.begin(), saves_.end(), [](const SaveThread& save) { return !save.done->load(); });
            clip_log().warning("{} capture save(s) still running at stop — left to finish on their own", running);
        }
        // The successor is read first because splice moves the node into the other list.
        // Unfinished saves stay in saves_.
        for (auto it = saves_.begin(); it != saves_.end();) {
            auto next = std::next(it);
            if (it->done->load()) finished.splice(finished.end(), saves_, it);
            it = next;
        }
    }
    // Runs after the mutex is released, so joining holds up no other save.
    finished.clear();  // joins each
}

}  // namespace quillane
