/*
 * Builds the table of service addresses for the streaming code. streaming_hosts() fills one static
 * table on its first call and returns that same reference afterwards, so a later change of the
 * environment variable has no effect. In a development build a non-empty variable goes through
 * streaming_hosts_from(), which starts from the defaults and overwrites a field only with an
 * address that acceptable_host() passes.
 */
#include "streaming/streaming_hosts.h"

#include <cstdlib>
#include <utility>
#include <vector>

#include "api/url_encoding.h"
#include "core/build_info.h"
#include "core/json.h"
#include "core/json_parse.h"
#include "core/logging.h"

namespace quillane {
namespace {

bool acceptable_host(const std::string& url) {
    if (url.starts_with("wss://")) return true;
    if (url.starts_with("ws://")) return is_safe_for_credentials("http://" + url.substr(5));
    return url.starts_with("https://") || (url.starts_with("http://") && is_safe_for_credentials(url));
}

}  // namespace

StreamingHosts streaming_hosts_from(const std::string& json_text) {
    StreamingHosts hosts;
    Json given;
    try {
        given = parse_json_or_throw(json_text);
    } catch (const std::exception&) {
        return hosts;
    }
    if (!given.is_object()) return hosts;
    const std::vector<std::pair<const char*, std::string*>> fields{
        {"twitch_identity", &hosts.twitch_identity}, {"twitch_helix", &hosts.twitch_helix},
        {"twitch_chat", &hosts.twitch_chat},         {"twitch_emotes", &hosts.twitch_emotes},
        {"recent_messages", &hosts.recent_messages}, {"bttv_api", &hosts.bttv_api},
        {"bttv_images", &hosts.bttv_images},         {"ffz_api", &hosts.ffz_api},
        {"ffz_images", &hosts.ffz_images},           {"seventv_api", &hosts.seventv_api},
        {"seventv_images", &hosts.seventv_images},
    };
    for (const auto& [key, field] : fields) {
        auto it = given.find(key);
        if (it == given.end() || !it->is_string()) continue;
        std::string url = it->get<std::string>();
        while (url.ends_with('/')) url.pop_back();
        if (acceptable_host(url)) *field = std::move(url);
    }
    return hosts;
}

const StreamingHosts& streaming_hosts() {
    static const StreamingHosts hosts = [] {
        if constexpr (is_dev_build()) {
            if (const char* text = std::getenv("QUILLANE_DEV_STREAMING_HOSTS"); text && *text) {
                get_logger("TwitchAuth").info("Streaming hosts replaced by QUILLANE_DEV_STREAMING_HOSTS");
                return streaming_hosts_from(text);
            }
        }
        return StreamingHosts{};
    }();
    return hosts;
}

}  // namespace quillane
