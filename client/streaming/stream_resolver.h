#pragma once
// The live-stream address resolver: from a channel's page to the stream addresses on offer by
// quality name ("720p", "best"). The program's resolver is Debian's streamlink, run as an outside
// program from an argument vector (never a shell) with the channel page as its one address.
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quillane {

// The streaming service's web address; a channel's page is this, "/" and the channel name.
inline constexpr const char* TWITCH_WEB_BASE = "https://www.twitch.tv";

// A Twitch channel name: 1 to 25 of a-z, 0-9 and "_". Nothing else reaches the resolver, a chat
// command or an address.
bool is_valid_channel_name(std::string_view name);
std::string channel_page_url(const std::string& channel);

// Quality name to stream address.
using StreamAddresses = std::map<std::string, std::string>;

// A resolution that failed; what() is readable by the user.
class StreamResolveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class StreamResolver {
public:
    virtual ~StreamResolver() = default;
    // The streams on offer (empty when the channel is not live). Blocks: worker threads only.
    // Throws StreamResolveError.
    virtual StreamAddresses resolve(const std::string& page_url) = 0;
};

// streamlink "--json" on the page. Its stream names are its qualities; one with a frame rate
// ("720p60") also answers to its plain name ("720p") when that is not offered itself.
class StreamlinkResolver : public StreamResolver {
public:
    explicit StreamlinkResolver(std::filesystem::path program,
                                std::chrono::milliseconds limit = std::chrono::seconds(30));
    StreamAddresses resolve(const std::string& page_url) override;

private:
    std::filesystem::path program_;
    std::chrono::milliseconds limit_;
};

// An http or https address (the scheme in any letter case) with something after the scheme: the
// only kind of address the player is given, since libmpv would open a file or a device as well.
bool is_stream_web_address(std::string_view url);

// streamlink's JSON answer read: the streams (those with a web address), empty for "no playable
// streams"; throws StreamResolveError for any other error it names or an answer that cannot be read.
StreamAddresses parse_streamlink_json(std::string_view text);

// streamlink where the probe found it; null when it is not installed.
std::shared_ptr<StreamResolver> default_stream_resolver();

}  // namespace quillane
