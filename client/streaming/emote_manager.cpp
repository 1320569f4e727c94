/*
 * Turns the emote lists of web services into maps from chat code to a picture file on disk. A load
 * fetches a JSON list, draws code and id pairs from it, checks the ids and downloads the pictures
 * the cache folder lacks, so a code enters a map once its file exists. Network and disk work runs
 * without the mutex, which is held briefly to read or install the maps, so a lookup does not wait
 * for a download. Twitch pictures go by id instead, through a work queue, with the file itself as
 * the record that one is cached.
 */
#include "streaming/emote_manager.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include "api/url_encoding.h"
#include "core/durable_file.h"
#include "core/json.h"
#include "core/json_parse.h"
#include "core/logging.h"
#include "core/work_queue.h"
#include "core/work_queues.h"
#include "pictures/outside_picture.h"
#include "streaming/stream_resolver.h"

namespace quillane {
namespace {

// The reference is bound on the first call and kept, so later calls skip the lookup by name.
const Logger& emote_log() {
    static const Logger& logger = get_logger("TwitchEmotes");
    return logger;
}

// Far above any emote picture; a larger reply is not one.
constexpr std::size_t EMOTE_MAX_BYTES = 4u << 20;

// None means the server answered with status 400 or above; a body that does not parse throws
// instead, so callers wrap this in a try block. The status is stored before that check, which lets
// a caller log the code of a refused request.
std::optional<Json> fetch_json(HttpTransport& transport, const std::string& url, const HttpHeaders& headers = {},
                               int* status = nullptr) {
    HttpRequest request;
    request.url = url;
    request.headers = headers;
    request.timeout = std::chrono::seconds(10);
    const HttpResponse reply = transport.send(request);
    if (status) *status = reply.status;
    if (reply.status >= 400) return std::nullopt;
    return parse_json_or_throw(reply.body);
}

// Gives an empty string for a missing key, a value of another type or an element that is no
// object, so one odd list element is dropped later by add_cached instead of ending the whole load.
std::string json_text(const Json& object, const char* key) {
    if (!object.is_object()) return {};
    auto it = object.find(key);
    if (it == object.end()) return {};
    if (it->is_string()) return it->get<std::string>();
    // FFZ's ids are numbers, written in decimal.
    if (it->is_number_integer()) return std::to_string(it->get<std::int64_t>());
    return {};
}

// A template because EmoteManager::Entry is private: this free function cannot name it, but the
// member functions can pass it in. Incomplete entries stay in the list here; add_cached skips
// them.
template <class Entry>
std::vector<Entry> entries_of(const Json& list, const char* code_key) {
    std::vector<Entry> entries;
    if (!list.is_array()) return entries;
    for (const Json& item : list) entries.push_back({json_text(item, code_key), json_text(item, "id")});
    return entries;
}

QImage scaled_to_emote_height(const QImage& decoded) {
    // Resampling mixes neighbouring pixels, so colours are premultiplied first; otherwise the
    // hidden colour of transparent pixels would bleed into the edges.
    QImage image = decoded.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (image.height() <= EMOTE_HEIGHT) return image;
    const double ratio = static_cast<double>(EMOTE_HEIGHT) / static_cast<double>(image.height());
    // A 100 x 60 picture gets ratio 22/60 and width 36 (36.67 cut down). A 1 x 100 one would come
    // to 0, which is no valid size, so the width is held at 1 or more.
    const int width = std::max(1, static_cast<int>(static_cast<double>(image.width()) * ratio));
    // Wraps the pixels of image without copying them, so image must stay alive and unchanged until
    // the resize is done. The row stride is passed because Qt may pad its rows.
    const cv::Mat source(image.height(), image.width(), CV_8UC4, image.bits(),
                         static_cast<std::size_t>(image.bytesPerLine()));
    cv::Mat scaled;
    cv::resize(source, scaled, cv::Size(width, EMOTE_HEIGHT), 0, 0, cv::INTER_LANCZOS4);
    // Lanczos overshoots: a colour above its alpha is no premultiplied colour.
    for (int y = 0; y < scaled.rows; ++y) {
        auto* pixel = scaled.ptr<cv::Vec4b>(y);
        for (int x = 0; x < scaled.cols; ++x)
            for (int c = 0; c < 3; ++c) pixel[x][c] = std::min(pixel[x][c], pixel[x][3]);
    }
    // The QImage built here merely borrows the memory of scaled, which is freed on return; copy()
    // gives the result pixels of its own.
    return QImage(scaled.data, scaled.cols, scaled.rows, static_cast<qsizetype>(scaled.step),
                  QImage::Format_RGBA8888_Premultiplied)
        .copy();
}

}  // namespace

// The id becomes part of a file name and of an address, so "/", "." and "%" must not pass: an id
// such as "../x" would lead out of the provider's folder. The ranges are spelled out to keep the
// test ASCII and independent of the locale.
bool valid_emote_id(std::string_view id, bool digits_only) {
    if (id.empty() || id.size() > 64) return false;
    for (char c : id) {
        const bool digit = c >= '0' && c <= '9';
        if (digits_only ? !digit : !(digit || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-'))
            return false;
    }
    return true;
}

bool store_emote_image(const std::string& bytes, const std::filesystem::path& path) {
    // Shares the memory of bytes without a copy, so data must not be used after bytes is gone.
    const QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    // A picture declaring more than any emote is kept nowhere: the chat view would decode it again.
    if (declared_picture_size(data) == PictureSize::TooLarge) return false;
    // When decoding or PNG encoding fails, control falls through to the last line, which stores
    // the bytes as received. A failed write of the finished PNG is returned as false without that
    // second attempt.
    const QImage decoded = decode_outside_picture(data);
    if (!decoded.isNull()) {
        const QImage image = scaled_to_emote_height(decoded);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (image.save(&buffer, "PNG"))
            return write_file_replacing(path, std::string_view(png.constData(), static_cast<std::size_t>(png.size())));
    }
    // The provider's own format under the .png name: the view may still read it.
    return write_file_replacing(path, bytes);
}

// The one way to make a manager: queue_twitch_emotes calls shared_from_this, which needs an owning
// shared_ptr. The constructor is private, so make_shared cannot reach it and new is used here. The
// folder names must match the provider strings passed to ensure_cached.
std::shared_ptr<EmoteManager> EmoteManager::create(const std::filesystem::path& cache_dir, Options options) {
    for (const char* provider : {"twitch", "bttv", "ffz", "7tv"})
        std::filesystem::create_directories(cache_dir / provider);
    return std::shared_ptr<EmoteManager>(new EmoteManager(cache_dir, std::move(options)));
}

EmoteManager::EmoteManager(std::filesystem::path cache_dir, Options options)
    : cache_dir_(std::move(cache_dir)), options_(std::move(options)) {}

HttpTransport& EmoteManager::transport() const {
    return options_.transport ? *options_.transport : streaming_transport();
}

// The caller must have checked id with valid_emote_id, since it goes into the path as it is. A
// file already there is taken without a request, whatever its age. Failures give none and leave no
// record, so a later call tries again.
std::optional<std::string> EmoteManager::ensure_cached(const char* provider, const std::string& id,
                                                       const std::string& url) {
    const std::filesystem::path path = cache_dir_ / provider / (id + ".png");
    std::error_code code;
    // With the error_code form a failed check does not throw; it counts as absent and leads to a
    // download.
    if (std::filesystem::exists(path, code)) return path.string();
    try {
        std::string body;
        HttpRequest request;
        request.url = url;
        request.timeout = std::chrono::seconds(10);
        // Counts the bytes before appending, so body stays within EMOTE_MAX_BYTES however much the
        // server sends; false tells the transport to take no more.
        request.on_body = [&body](std::string_view piece) {
            if (body.size() + piece.size() > EMOTE_MAX_BYTES) return false;
            body.append(piece);
            return true;
        };
        const HttpResponse reply = transport().send(request);
        if (reply.status >= 400) return std::nullopt;
        if (!store_emote_image(body, path)) return std::nullopt;
        return path.string();
    } catch (const std::exception& error) {
        emote_log().debug("Emote download failed {}/{}: {}", provider, id, error.what());
        return std::nullopt;
    }
}

// Downloads one picture after another on the calling thread. An emote whose picture cannot be had
// is left out of the map, and a later entry with the same code replaces an earlier one, so the
// order of calls decides which provider wins.
void EmoteManager::add_cached(CodeMap& map, const char* provider, const std::vector<Entry>& entries, bool digits_only,
                              const std::string& image_prefix, const std::string& image_suffix) {
    for (const Entry& entry : entries) {
        if (entry.code.empty() || !valid_emote_id(entry.id, digits_only)) continue;
        if (auto path = ensure_cached(provider, entry.id, image_prefix + entry.id + image_suffix))
            map[entry.code] = *path;
    }
}

// The lock is released during the fetches, and the flag is set at the end: a call that comes in
// before then fetches too and merges its finds.
EmoteManager::CodeMap EmoteManager::load_global_emotes() {
    {
        std::lock_guard lock(mutex_);
        if (global_loaded_) return global_;
    }
    const StreamingHosts& hosts = options_.hosts;
    CodeMap found;
    // Each provider has its own try block, so a failure at one does not stop the next. Entries
    // already added to found before an exception are kept.
    try {
        if (auto list = fetch_json(transport(), hosts.bttv_api + "/3/cached/emotes/global"))
            add_cached(found, "bttv", entries_of<Entry>(*list, "code"), false, hosts.bttv_images + "/emote/",
                       "/2x.png");
    } catch (const std::exception& error) {
        emote_log().debug("BTTV global fetch failed: {}", error.what());
    }
    try {
        if (auto set = fetch_json(transport(), hosts.seventv_api + "/v3/emote-sets/global"))
            add_cached(found, "7tv", entries_of<Entry>(set->value("emotes", Json::array()), "name"), false,
                       hosts.seventv_images + "/emote/", "/2x.webp");
    } catch (const std::exception& error) {
        emote_log().debug("7TV global fetch failed: {}", error.what());
    }
    std::lock_guard lock(mutex_);
    for (auto& [code, path] : found) global_[code] = std::move(path);
    // Set even when both fetches failed, so later calls return what is there without asking the
    // network again.
    global_loaded_ = true;
    emote_log().debug("Loaded {} global emotes", global_.size());
    return global_;
}

EmoteManager::CodeMap EmoteManager::load_channel_emotes(const std::string& channel, const std::string& room_id) {
    // Remembers the clear count before any fetch. If it is 3 here and the channel is left
    // meanwhile, it is 4 at the end and the result is not installed.
    std::uint64_t clears_at_start;
    {
        std::lock_guard lock(mutex_);
        clears_at_start = clears_;
    }
    const StreamingHosts& hosts = options_.hosts;
    // The room id is put into the request address, so it must be digits; otherwise BTTV and 7TV
    // are skipped while FFZ, which goes by channel name, can still be asked.
    const bool room_ok = valid_emote_id(room_id, true);
    CodeMap found;
    if (room_ok) {
        try {
            if (auto user = fetch_json(transport(), hosts.bttv_api + "/3/cached/users/twitch/" + room_id)) {
                const std::string prefix = hosts.bttv_images + "/emote/";
                add_cached(found, "bttv", entries_of<Entry>(user->value("channelEmotes", Json::array()), "code"), false,
                           prefix, "/2x.png");
                // Runs after the channel's own emotes, so a shared emote with the same code takes
                // the place of the channel's.
                add_cached(found, "bttv", entries_of<Entry>(user->value("sharedEmotes", Json::array()), "code"), false,
                           prefix, "/2x.png");
            }
        } catch (const std::exception& error) {
            emote_log().debug("BTTV channel fetch failed for {}: {}", channel, error.what());
        }
    }
    if (is_valid_channel_name(channel)) {
        try {
            if (auto room = fetch_json(transport(), hosts.ffz_api + "/v1/room/" + channel)) {
                const Json sets = room->value("sets", Json::object());
                if (sets.is_object()) {
                    // FFZ groups a room's emotes in an object of sets keyed by id; the emotes of
                    // all sets go into the one map.
                    for (const auto& [set_id, set] : sets.items())
                        add_cached(found, "ffz", entries_of<Entry>(set.value("emoticons", Json::array()), "name"), true,
                                   hosts.ffz_images + "/emote/", "/2");
                }
            }
        } catch (const std::exception& error) {
            emote_log().debug("FFZ channel fetch failed for {}: {}", channel, error.what());
        }
    }
    if (room_ok) {
        try {
            if (auto user = fetch_json(transport(), hosts.seventv_api + "/v3/users/twitch/" + room_id)) {
                const Json set = user->value("emote_set", Json::object());
                if (set.is_object())
                    add_cached(found, "7tv", entries_of<Entry>(set.value("emotes", Json::array()), "name"), false,
                               hosts.seventv_images + "/emote/", "/2x.webp");
            }
        } catch (const std::exception& error) {
            emote_log().debug("7TV channel fetch failed for {}: {}", channel, error.what());
        }
    }
    std::lock_guard lock(mutex_);
    // The channel was left while this load ran: its emotes are not brought back.
    if (clears_ == clears_at_start) channel_ = found;
    emote_log().debug("Loaded {} channel emotes for {}", found.size(), channel);
    return found;
}

// The count goes up under the same lock that empties the map, so a load ending at this moment
// either installs first and is wiped, or sees the new count and installs nothing.
void EmoteManager::clear_channel_emotes() {
    std::lock_guard lock(mutex_);
    channel_.clear();
    ++clears_;
}

std::size_t EmoteManager::channel_emote_count() const {
    std::lock_guard lock(mutex_);
    return channel_.size();
}

// Gives names and ids without fetching pictures. The ids are not checked here; the methods that
// turn one into a path or an address do that. On failure the map is empty or holds what was read
// so far.
std::unordered_map<std::string, std::string> EmoteManager::load_twitch_global_emote_names(
    const std::string& oauth_token, const std::string& client_id) {
    std::unordered_map<std::string, std::string> names;
    const std::string& helix = options_.hosts.twitch_helix;
    try {
        HttpHeaders headers{{"Client-Id", client_id}};
        // The token goes out only to a host that passes the credentials check; otherwise the
        // request is sent without it.
        if (!oauth_token.empty() && is_safe_for_credentials(helix))
            headers.emplace_back("Authorization", "Bearer " + oauth_token);
        int status = 0;
        const auto reply = fetch_json(transport(), helix + "/helix/chat/emotes/global", headers, &status);
        if (!reply) {
            emote_log().debug("Twitch global emotes API returned {}", status);
            return names;
        }
        for (const Json& entry : reply->value("data", Json::array())) {
            const std::string name = json_text(entry, "name");
            const std::string id = json_text(entry, "id");
            if (!name.empty() && !id.empty()) names[name] = id;
        }
        emote_log().debug("Loaded {} Twitch global emote names", names.size());
    } catch (const std::exception& error) {
        emote_log().debug("Twitch global emote names fetch failed: {}", error.what());
    }
    return names;
}

// Needs no lock: it reads the fixed cache folder and asks the disk, not the maps.
std::optional<std::string> EmoteManager::get_twitch_emote_path(const std::string& emote_id) const {
    if (!valid_emote_id(emote_id)) return std::nullopt;
    const std::filesystem::path path = cache_dir_ / "twitch" / (emote_id + ".png");
    std::error_code code;
    if (!std::filesystem::exists(path, code)) return std::nullopt;
    return path.string();
}

std::optional<std::string> EmoteManager::ensure_twitch_emote(const std::string& emote_id) {
    if (!valid_emote_id(emote_id)) return std::nullopt;
    return ensure_cached("twitch", emote_id,
                         options_.hosts.twitch_emotes + "/emoticons/v2/" + emote_id + "/default/dark/2.0");
}

void EmoteManager::queue_twitch_emotes(const std::vector<std::string>& ids) {
    std::vector<std::string> missing;
    for (const std::string& id : ids)
        if (valid_emote_id(id) && !get_twitch_emote_path(id)) missing.push_back(id);
    if (missing.empty()) return;
    // Counted before posting, because the task may finish before post returns and would otherwise
    // take the count below zero. If the queue refuses the task, the count is taken back below.
    ++downloads_;
    // The captured self keeps the manager alive until the task is done, even if its other owners
    // let go. It does not keep the transport alive.
    const bool queued =
        work_queue(WorkKind::Service)
            ->post("twitch-emotes", [self = shared_from_this(), missing = std::move(missing)](std::stop_token) {
                for (const std::string& id : missing) self->ensure_twitch_emote(id);
                --self->downloads_;
            });
    if (!queued) --downloads_;
}

// Matching is exact, including case. The path is returned as a copy, so it stays valid after the
// lock is released and the maps change.
std::optional<std::string> EmoteManager::resolve_third_party(const std::string& word) const {
    std::lock_guard lock(mutex_);
    if (auto it = channel_.find(word); it != channel_.end()) return it->second;
    if (auto it = global_.find(word); it != global_.end()) return it->second;
    return std::nullopt;
}

}  // namespace quillane
