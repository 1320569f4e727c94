/*
 * Resolves a channel to a stream address on a worker, then has libmpv play it in the host's
 * window. Control runs from play_channel to the worker, back through on_resolved to the GUI
 * thread, and one event loop turn later into deferred_start, which makes the libmpv instance at
 * first need and keeps it for later channels. channel_ doubles as the token that tells whether an
 * answer is still wanted, as stop and cleanup empty it. The instance serial does the same for
 * events of an instance that has been replaced.
 */
#include "streaming/stream_player.h"

#include <algorithm>
#include <clocale>
#include <stdexcept>
#include <thread>

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include "core/logging.h"
#include "core/threads.h"
#include "core/work_queue.h"
#include "core/work_queues.h"
#include "streaming/mpv_library.h"
#include "streaming/playback_availability.h"
#include "streaming/stream_resolver.h"

namespace quillane {
namespace {

const Logger& player_log() {
    static const Logger& logger = get_logger("StreamPlayer");
    return logger;
}

// A null text reads as empty. Trailing line ends go because libmpv ends its log messages with one
// and the logger is given whole lines.
std::string trimmed_line(const char* text) {
    std::string line = text ? text : "";
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

// Runs fn on the GUI thread while guard lives.
template <class Fn>
void post_to_player(QPointer<StreamPlayer> guard, Fn fn) {
    // The call is posted to the application object, not the player, because the player may be gone
    // by then. guard is tested inside the posted call, on the thread that also destroys the
    // player, so it cannot vanish between the test and fn.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(
        app,
        [guard = std::move(guard), fn = std::move(fn)]() mutable {
            if (guard) fn(guard.data());
        },
        Qt::QueuedConnection);
}

}  // namespace

struct StreamPlayer::Instance {
    MpvApi api;
    mpv_handle* handle = nullptr;
    std::atomic<bool> closing{false};
    std::thread events;  // "mpv-events", joined before the handle is destroyed

    // The order matters. closing is set before the wakeup so that the event thread sees it as soon
    // as wait_event returns; libmpv remembers a wakeup that arrives while nobody waits, so it is
    // not lost. The handle goes only after the join, since the thread still uses it until then.
    // After a failed create there is neither a thread nor a handle, and both steps are skipped.
    ~Instance() {
        closing = true;
        if (events.joinable()) {
            api.wakeup(handle);
            events.join();
        }
        if (handle) api.terminate_destroy(handle);
    }
};

StreamPlayer::StreamPlayer(std::function<std::uint64_t()> window_id, QObject* parent, StreamPlayerOptions options)
    : QObject(parent),
      window_id_(std::move(window_id)),
      options_(std::move(options)),
      resolving_(std::make_shared<std::atomic<bool>>(false)) {}

StreamPlayer::~StreamPlayer() { cleanup(); }

void StreamPlayer::play_channel(const std::string& channel, const std::string& quality) {
    // Needs both libmpv and the installed resolver program, even when options_.resolver supplies
    // another resolver.
    if (!is_available()) {
        std::string text = "Missing: ";
        const auto missing = missing_components();
        for (std::size_t i = 0; i < missing.size(); ++i) text += (i ? ", " : "") + missing[i];
        // missing_components leaves libmpv out when only its file is missing, so the list can be
        // empty here and the text would name nothing.
        if (missing.empty()) text += "libmpv";
        emit stream_error(QString::fromStdString(text));
        return;
    }
    // Tested before the name, so during a resolution even an invalid name is ignored without a
    // signal.
    if (resolving_->load()) return;
    if (!is_valid_channel_name(channel)) {
        emit stream_error(QString::fromStdString("Not a Twitch channel name: " + channel));
        return;
    }
    std::shared_ptr<StreamResolver> resolver = options_.resolver ? options_.resolver : default_stream_resolver();
    if (!resolver) {
        emit stream_error("Missing: streamlink");
        return;
    }
    channel_ = channel;
    // Set before posting, because the worker may finish and clear it before post returns. The job
    // holds its own reference to the flag and touches the player only through guard.
    resolving_->store(true);
    QPointer<StreamPlayer> guard(this);
    const bool queued = work_queue(WorkKind::Long)
                            ->post("resolve-" + channel, [guard, resolver = std::move(resolver), resolving = resolving_,
                                                          channel, quality](std::stop_token) {
                                // Clears the flag on the worker, so another play_channel may start
                                // before the error is delivered; the channel comparison in the
                                // posted call then drops the old error.
                                auto fail = [&](const std::string& text) {
                                    resolving->store(false);
                                    post_to_player(guard, [channel, text](StreamPlayer* player) {
                                        // A stop or another channel since: nobody waits for this answer.
                                        if (player->channel_ == channel)
                                            emit player->stream_error(QString::fromStdString(text));
                                    });
                                };
                                try {
                                    const StreamAddresses streams = resolver->resolve(channel_page_url(channel));
                                    if (streams.empty()) return fail("No streams found for " + channel);
                                    // Asking for "480p" when only "720p" and "best" are offered
                                    // plays "best"; without "best" the request fails.
                                    auto it = streams.find(quality);
                                    if (it == streams.end()) it = streams.find("best");
                                    if (it == streams.end()) return fail("Quality '" + quality + "' not available");
                                    // The flag stays set on success until on_resolved runs, so no
                                    // second resolution can start while the address is on its way.
                                    post_to_player(guard, [channel, url = it->second](StreamPlayer* player) {
                                        player->on_resolved(channel, url);
                                    });
                                } catch (const std::exception& error) {
                                    player_log().warning("Stream resolution failed for {}: {}", channel, error.what());
                                    fail(error.what());
                                }
                            });
    if (!queued) resolving_->store(false);  // refused at shutdown: nothing is resolving
}

// After a stop channel_ is empty and never equals a resolved name, so the address is dropped. The
// flag is cleared before that test, or a dropped answer would block every later play_channel.
void StreamPlayer::on_resolved(const std::string& channel, const std::string& url) {
    resolving_->store(false);
    if (channel != channel_) return;
    pending_url_ = url;
    // One turn of the event loop later, so that the video widget is shown and has its window.
    QTimer::singleShot(0, this, &StreamPlayer::deferred_start);
}

void StreamPlayer::deferred_start() {
    if (pending_url_.empty() || channel_.empty()) return;
    // Takes the address out of the member, so a second timer already queued finds it empty and
    // does not load the stream twice.
    const std::string url = std::exchange(pending_url_, {});
    if (!is_stream_web_address(url)) {
        // Whatever the resolver answered, libmpv opens nothing but a web address.
        player_log().warning("Stream address refused: not an http or https address");
        emit stream_error("Stream address not supported");
        return;
    }
    // make_instance has already emitted its own stream_error when it returns false.
    if (!instance_ && !make_instance()) return;
    try {
        const char* args[] = {"loadfile", url.c_str(), nullptr};
        const int rc = instance_->api.command(instance_->handle, args);
        // A negative code means that libmpv refused the command. Success means only that it was
        // accepted; a stream that fails to open later is reported through on_end_file.
        if (rc < 0) throw std::runtime_error(instance_->api.error_string(rc));
        paused_ = false;
        emit stream_started();
    } catch (const std::exception& error) {
        player_log().warning("mpv play failed: {}", error.what());
        emit stream_error(QString::fromUtf8(error.what()));
    }
}

// Builds the instance in a local pointer and stores it in instance_ only when everything has
// worked. On any exception Instance's destructor releases what exists so far, and the next
// deferred_start can try again.
bool StreamPlayer::make_instance() {
    const std::uint64_t window = window_id_ ? window_id_() : 0;
    if (window == 0) {
        player_log().warning("Video widget has no valid HWND yet");
        emit stream_error("Video widget not ready");
        return false;
    }
    const MpvApi* api = mpv_api();
    if (!api) {
        emit stream_error("Missing: libmpv");
        return false;
    }
    try {
        // libmpv refuses to start unless numbers are read and written the C way.
        std::setlocale(LC_NUMERIC, "C");
        auto instance = std::make_unique<Instance>();
        instance->api = *api;
        instance->handle = api->create();
        if (!instance->handle) throw std::runtime_error("libmpv could not make a player");
        // Set before initialize, since libmpv reads options such as the window id when it starts.
        // ytdl is off because the address is already resolved. The demuxer may read ahead 4194304
        // bytes (4 MiB) and keeps nothing already played.
        std::vector<std::pair<std::string, std::string>> settings{
            {"wid", std::to_string(window)},
            {"ytdl", "no"},
            {"input-default-bindings", "no"},
            {"hwdec", "auto"},
            {"demuxer-max-bytes", "4194304"},
            {"demuxer-max-back-bytes", "0"},
            {"cache-secs", "10"},
        };
#ifdef _WIN32
        settings.emplace_back("gpu-context", "d3d11");
#else
        // The graphics context is libmpv's choice. Only outputs that draw into the given window
        // are allowed: libmpv's later fallbacks (SDL, the terminal) would open windows of their
        // own beside the overlay where the GPU output cannot run (a software renderer).
        settings.emplace_back("vo", "gpu,gpu-next,vdpau,xv,x11");
#endif
        // Appended last, so an extra option of the same name is set after the player's own and
        // replaces it.
        settings.insert(settings.end(), options_.extra_options.begin(), options_.extra_options.end());
        for (const auto& [name, value] : settings)
            api->set_option_string(instance->handle, name.c_str(), value.c_str());
        const int rc = api->initialize(instance->handle);
        if (rc < 0) throw std::runtime_error(api->error_string(rc));
        api->request_log_messages(instance->handle, "warn");
        // set_volume and set_muted only store their values while there is no instance, so the
        // stored ones are applied here.
        api->set_property_string(instance->handle, "volume", std::to_string(volume_).c_str());
        api->set_property_string(instance->handle, "mute", muted_ ? "yes" : "no");
        const std::uint64_t serial = ++instance_serial_;
        // The raw pointer stays valid: moving the unique_ptr below does not move the Instance, and
        // its destructor joins the thread first.
        Instance* raw = instance.get();
        QPointer<StreamPlayer> guard(this);
        instance->events = start_thread("mpv-events", [raw, serial, guard] {
            while (true) {
                // -1 waits without a time limit, so only an event or the destructor's wakeup ends
                // the call. The event's data is valid only until the next wait_event, which is why
                // the reason is reduced to a bool before posting.
                mpv_event* event = raw->api.wait_event(raw->handle, -1);
                if (raw->closing || event->event_id == MPV_EVENT_SHUTDOWN) return;
                if (event->event_id == MPV_EVENT_LOG_MESSAGE) {
                    const auto* message = static_cast<const mpv_event_log_message*>(event->data);
                    player_log().debug("[mpv/{}] {}: {}", trimmed_line(message->level), trimmed_line(message->prefix),
                                       trimmed_line(message->text));
                } else if (event->event_id == MPV_EVENT_END_FILE) {
                    const auto* end = static_cast<const mpv_event_end_file*>(event->data);
                    const bool error = end->reason == MPV_END_FILE_REASON_ERROR;
                    // The player outlives this thread (the instance joins it), so the post is
                    // delivered unless the player goes meanwhile, which drops it.
                    post_to_player(guard,
                                   [serial, error](StreamPlayer* player) { player->on_end_file(serial, error); });
                }
            }
        });
        // Runs on the GUI thread, so an end-of-file call posted meanwhile is handled only after
        // instance_ is set.
        instance_ = std::move(instance);
        return true;
    } catch (const std::exception& error) {
        player_log().warning("mpv play failed: {}", error.what());
        emit stream_error(QString::fromUtf8(error.what()));
        return false;
    }
}

// Instance 1's event, still queued when instance 2 has been made, carries serial 1 against 2 and
// is dropped. A playback error emits both signals, stream_error first.
void StreamPlayer::on_end_file(std::uint64_t serial, bool error) {
    // An instance dropped since then says nothing.
    if (!instance_ || serial != instance_serial_) return;
    if (error) emit stream_error("Stream playback error");
    emit stream_ended();
}

void StreamPlayer::set_property(const char* name, const std::string& value) {
    if (instance_) instance_->api.set_property_string(instance_->handle, name, value.c_str());
}

void StreamPlayer::command(std::vector<std::string> args) {
    if (!instance_) return;
    // libmpv wants a null-terminated array. The pointers lead into args, which must stay unchanged
    // until the call returns.
    std::vector<const char*> argv;
    for (const auto& arg : args) argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    instance_->api.command(instance_->handle, argv.data());
}

// Emptying channel_ also cancels a resolution under way: its answer no longer matches. The worker
// runs on, and resolving_ stays set until it has answered.
void StreamPlayer::stop() {
    channel_.clear();
    paused_ = false;
    command({"stop"});
}

// reset blocks until the event thread has ended. That cannot deadlock, because the thread only
// queues calls to the GUI thread and never waits for it. A repeated call finds nothing to do, so
// the destructor may follow the host's own call.
void StreamPlayer::cleanup() {
    channel_.clear();
    pending_url_.clear();
    instance_.reset();
}

// 130 is stored as 100 and -5 as 0; the stored value outlives the instance.
void StreamPlayer::set_volume(int volume) {
    volume_ = std::clamp(volume, 0, 100);
    set_property("volume", std::to_string(volume_));
}

bool StreamPlayer::toggle_mute() {
    set_muted(!muted_);
    return muted_;
}

void StreamPlayer::set_muted(bool muted) {
    muted_ = muted;
    set_property("mute", muted_ ? "yes" : "no");
}

// On resuming, playback would continue where it was paused, behind the broadcast, so a seek to 100
// percent follows the unpause.
bool StreamPlayer::toggle_pause() {
    paused_ = !paused_;
    if (paused_) {
        set_property("pause", "yes");
    } else {
        set_property("pause", "no");
        command({"seek", "100", "absolute-percent"});
    }
    return paused_;
}

// Says that an instance and a channel are held, not that pictures arrive: it is also true while
// paused, and while a new channel resolves with the earlier instance kept.
bool StreamPlayer::is_playing() const { return instance_ && !channel_.empty(); }

}  // namespace quillane
