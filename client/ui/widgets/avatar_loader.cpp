#include "ui/widgets/avatar_loader.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <mutex>

#include <httplib.h>

#include <QByteArray>

#include "core/work_queue.h"
#include "core/work_queues.h"
#include "pictures/outside_picture.h"

namespace quillane {

struct AvatarLoader::State {
    std::vector<std::string> urls;
    std::atomic<bool> stop{false};
    std::mutex mutex;  // guards done
    std::condition_variable ended;
    bool done = false;
};

namespace {

constexpr std::chrono::seconds FETCH_TIMEOUT{5};

// Plain GET without credentials; the body when the answer is 200, else nothing. The download
// stops as soon as the body passes the picture cap.
std::optional<std::string> fetch(const std::string& url) {
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string::npos) return std::nullopt;
    const auto path_start = url.find('/', scheme_end + 3);
    const std::string origin = url.substr(0, path_start);
    const std::string path = path_start == std::string::npos ? "/" : url.substr(path_start);
    try {
        httplib::Client client(origin);
        client.set_connection_timeout(FETCH_TIMEOUT);
        client.set_read_timeout(FETCH_TIMEOUT);
        client.set_write_timeout(FETCH_TIMEOUT);
        std::string body;
        const auto response = client.Get(path, [&](const char* data, std::size_t length) {
            if (body.size() + length > MAX_PICTURE_BYTES) return false;
            body.append(data, length);
            return true;
        });
        if (!response || response->status != 200) return std::nullopt;
        return body;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

namespace {

// Both pieces come from the service's reply and are put into an address as they are, so only
// the forms they legitimately have pass: an id of digits and a hash of letters, digits and "_".
bool is_digits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
}

bool is_avatar_hash(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

}  // namespace

std::vector<std::string> avatar_urls(const std::string& service_base, const std::string& user_id,
                                     const std::string& avatar_hash, const std::string& cdn_base) {
    std::vector<std::string> urls;
    const bool numeric = is_digits(user_id);
    if (numeric) urls.push_back(service_base + "/api/image/user/" + user_id);
    if (numeric && is_avatar_hash(avatar_hash))
        urls.push_back(cdn_base + "/avatars/" + user_id + "/" + avatar_hash + ".png");
    // The id is a large number (a Discord snowflake); only its remainder modulo 5 matters.
    unsigned long long id = 0;
    const auto [end, error] = std::from_chars(user_id.data(), user_id.data() + user_id.size(), id);
    const bool parsed = numeric && error == std::errc() && end == user_id.data() + user_id.size();
    urls.push_back(cdn_base + "/embed/avatars/" + std::to_string(parsed ? id % 5 : 0) + ".png");
    return urls;
}

AvatarLoader::AvatarLoader(std::shared_ptr<State> state) : state_(std::move(state)) {}

std::shared_ptr<AvatarLoader> AvatarLoader::create(std::vector<std::string> urls) {
    auto state = std::make_shared<State>();
    state->urls = std::move(urls);
    // Released with deleteLater so that the loader is always destroyed on the GUI thread, even
    // when the worker drops the last reference.
    return std::shared_ptr<AvatarLoader>(new AvatarLoader(std::move(state)),
                                         [](AvatarLoader* object) { object->deleteLater(); });
}

void AvatarLoader::start() {
    const bool queued = work_queue(WorkKind::Pictures)
                            ->post("avatar-download", [loader = shared_from_this(), state = state_](std::stop_token) {
                                QImage image;
                                for (const auto& url : state->urls) {
                                    if (state->stop) break;
                                    const auto body = fetch(url);
                                    if (!body) continue;
                                    QImage decoded = decode_outside_picture(
                                        QByteArray(body->data(), static_cast<qsizetype>(body->size())));
                                    if (!decoded.isNull()) {
                                        image = std::move(decoded);
                                        break;
                                    }
                                }
                                if (!state->stop) emit loader->loaded(image);
                                {
                                    std::lock_guard lock(state->mutex);
                                    state->done = true;
                                }
                                state->ended.notify_all();
                            });
    if (queued) return;
    // Refused (the queue is full or stopped): no picture comes, and nothing runs any more.
    {
        std::lock_guard lock(state_->mutex);
        state_->done = true;
    }
    state_->ended.notify_all();
}

void AvatarLoader::request_stop() { state_->stop = true; }

bool AvatarLoader::wait_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(state_->mutex);
    return state_->ended.wait_for(lock, timeout, [this] { return state_->done; });
}

}  // namespace quillane
