#pragma once
// Plays one Twitch channel's live stream into a native window of its host, with libmpv. The
// address is resolved on a "resolve-<channel>" worker; libmpv is made, commanded and destroyed on
// the GUI thread; its events arrive on its own event thread, which only posts to the GUI thread
// and is joined before the instance goes. Every signal is delivered on the GUI thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QObject>
#include <QString>

namespace quillane {

class StreamResolver;

struct StreamPlayerOptions {
    // Null: streamlink, where the probe found it.
    std::shared_ptr<StreamResolver> resolver;
    // libmpv options set after the player's own (tests: "vo" and "ao" "null").
    std::vector<std::pair<std::string, std::string>> extra_options;
};

class StreamPlayer : public QObject {
    Q_OBJECT

public:
    // window_id: the host video widget's native window id, 0 while it has none (GUI thread).
    StreamPlayer(std::function<std::uint64_t()> window_id, QObject* parent, StreamPlayerOptions options = {});
    ~StreamPlayer() override;

    // Resolves and then plays the channel (quality, else "best"). Ignored while a resolution is
    // under way; a channel name that is not one gives stream_error.
    void play_channel(const std::string& channel, const std::string& quality = "best");
    // Stops playback and keeps the instance.
    void stop();
    // Destroys the instance; the host calls it before its video widget goes.
    void cleanup();
    void set_volume(int volume);
    bool toggle_mute();
    void set_muted(bool muted);
    // Resuming jumps to the live edge.
    bool toggle_pause();

    bool is_playing() const;
    bool is_paused() const { return paused_; }
    bool is_muted() const { return muted_; }
    int volume() const { return volume_; }
    bool is_resolving() const { return resolving_->load(); }
    bool has_instance() const { return instance_ != nullptr; }
    const std::string& current_channel() const { return channel_; }

signals:
    void stream_started();
    void stream_error(const QString& text);
    void stream_ended();

private:
    struct Instance;
    void on_resolved(const std::string& channel, const std::string& url);
    void deferred_start();
    bool make_instance();
    void on_end_file(std::uint64_t serial, bool error);
    void set_property(const char* name, const std::string& value);
    void command(std::vector<std::string> args);

    std::function<std::uint64_t()> window_id_;
    StreamPlayerOptions options_;
    bool muted_ = false;
    bool paused_ = false;
    int volume_ = 80;
    std::string channel_;
    std::string pending_url_;
    // Set here, cleared by the worker on failure and here on success; shared so that a worker
    // that outlives the player writes to live memory.
    std::shared_ptr<std::atomic<bool>> resolving_;
    std::unique_ptr<Instance> instance_;
    std::uint64_t instance_serial_ = 0;
};

}  // namespace quillane
