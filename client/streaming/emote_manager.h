#pragma once
// Emote pictures for stream chat: Twitch's own by id, and the BTTV, FFZ and 7TV emotes of the
// global sets and of the joined channel by code. Every picture is fetched once and kept in a
// disk cache, one folder per provider, scaled once to the chat's 22 px with Lanczos resampling
// and stored as PNG under a temporary name first, so a file is whole whenever it exists. Only ids
// of letters, digits, "_" and "-" (FFZ: digits) become file names or addresses. Loads block (worker
// threads); lookups are cheap and safe from the GUI thread. Workers share the manager.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "streaming/streaming_hosts.h"
#include "streaming/streaming_http.h"

namespace quillane {

inline constexpr int EMOTE_HEIGHT = 22;

// ^[A-Za-z0-9_-]{1,64}$; FFZ's ids are numbers: digits only.
bool valid_emote_id(std::string_view id, bool digits_only = false);

// Decodes the picture, scales one taller than 22 px to 22 px (width the whole part of
// width x 22 / height, at least 1), encodes PNG (an animation keeps its first frame) and writes it
// to path under a temporary name in its folder first; bytes that do not decode are written as
// they came. A picture whose header declares more than an outside picture may have is not written.
// False when nothing could be written.
bool store_emote_image(const std::string& bytes, const std::filesystem::path& path);

class EmoteManager : public std::enable_shared_from_this<EmoteManager> {
public:
    using CodeMap = std::unordered_map<std::string, std::string>;  // code to picture path

    struct Options {
        StreamingHosts hosts = streaming_hosts();
        // The engine's shared transport when null; it must outlive every load.
        HttpTransport* transport = nullptr;
    };

    // Makes the provider folders under cache_dir; throws std::filesystem::filesystem_error.
    static std::shared_ptr<EmoteManager> create(const std::filesystem::path& cache_dir, Options options);
    static std::shared_ptr<EmoteManager> create(const std::filesystem::path& cache_dir) {
        return create(cache_dir, Options{});
    }

    // BTTV then 7TV global emotes, fetched by the first call only (also when it found nothing).
    CodeMap load_global_emotes();
    // The channel's BTTV (channel, then shared), FFZ and 7TV emotes; the map it installs unless
    // clear_channel_emotes came in between.
    CodeMap load_channel_emotes(const std::string& channel, const std::string& room_id);
    void clear_channel_emotes();
    // Twitch's global emotes by name (Helix; needs the viewer's token to answer).
    std::unordered_map<std::string, std::string> load_twitch_global_emote_names(const std::string& oauth_token,
                                                                                const std::string& client_id);

    // The cached picture of a Twitch emote; never fetches.
    std::optional<std::string> get_twitch_emote_path(const std::string& emote_id) const;
    // Fetches the missing pictures of these Twitch emotes on a "twitch-emotes" thread; returns at once.
    void queue_twitch_emotes(const std::vector<std::string>& ids);
    // Fetches one Twitch emote's picture on the calling thread when missing; its path or none.
    std::optional<std::string> ensure_twitch_emote(const std::string& emote_id);
    // The picture of a channel (first) or global third-party emote whose code is exactly word.
    std::optional<std::string> resolve_third_party(const std::string& word) const;

    const std::filesystem::path& cache_dir() const { return cache_dir_; }
    // "twitch-emotes" threads still running (they share the manager and use its transport).
    int downloads_running() const { return downloads_.load(); }
    std::size_t channel_emote_count() const;

private:
    EmoteManager(std::filesystem::path cache_dir, Options options);
    HttpTransport& transport() const;
    std::optional<std::string> ensure_cached(const char* provider, const std::string& id, const std::string& url);
    struct Entry {
        std::string code;
        std::string id;
    };
    void add_cached(CodeMap& map, const char* provider, const std::vector<Entry>& entries, bool digits_only,
                    const std::string& image_prefix, const std::string& image_suffix);

    std::filesystem::path cache_dir_;
    Options options_;
    mutable std::mutex mutex_;  // guards global_, channel_, global_loaded_ and clears_
    CodeMap global_;
    CodeMap channel_;
    bool global_loaded_ = false;
    std::uint64_t clears_ = 0;  // counts clear_channel_emotes, so a load can tell one came
    std::atomic<int> downloads_{0};
};

}  // namespace quillane
