/*
 * Asks streamlink for a channel page's streams and turns its answer into a map from quality name
 * to address. StreamlinkResolver::resolve runs the program and sorts out failures of the process
 * itself, then hands the output to parse_streamlink_json, which handles the errors named in the
 * answer and filters the addresses. An empty map means that nothing is on offer, while failures
 * are thrown as StreamResolveError. The name and address checks are also used by the overlay and
 * the player.
 */
#include "streaming/stream_resolver.h"

#include "core/json.h"
#include "core/json_parse.h"
#include "platform/child_process.h"
#include "streaming/playback_availability.h"

namespace quillane {

// Capitals are refused, not converted, so callers lower-case first, as channel_from_input does.
bool is_valid_channel_name(std::string_view name) {
    if (name.empty() || name.size() > 25) return false;
    for (char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    }
    return true;
}

std::string channel_page_url(const std::string& channel) { return std::string(TWITCH_WEB_BASE) + "/" + channel; }

bool is_stream_web_address(std::string_view url) {
    std::string scheme;
    for (char c : url.substr(0, 8)) scheme += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (scheme.starts_with("http://")) return url.size() > 7;
    return scheme.starts_with("https://") && url.size() > 8;
}

namespace {

// The name without its frame rate ("720p60" gives "720p"), or "" when it has none.
std::string name_without_rate(const std::string& name) {
    std::size_t digits = 0;
    while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
    // For "720p60" digits is 3, the "p" is at 3 and the rate starts at 4. "720p" ends at the "p"
    // and "best" has no digits, so both give "".
    if (digits == 0 || digits + 1 >= name.size() || name[digits] != 'p') return {};
    for (std::size_t i = digits + 1; i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9') return {};
    return name.substr(0, digits + 1);
}

}  // namespace

StreamAddresses parse_streamlink_json(std::string_view text) {
    Json answer;
    try {
        answer = parse_json_or_throw(text);
    } catch (const std::exception&) {
        throw StreamResolveError("The stream resolver gave an unreadable answer");
    }
    if (!answer.is_object()) throw StreamResolveError("The stream resolver gave an unreadable answer");
    // Looked at before the streams: an answer with an "error" member never yields addresses.
    if (auto error = answer.find("error"); error != answer.end()) {
        const std::string message = error->is_string() ? error->get<std::string>() : "unknown error";
        // An offline channel is not an error: it offers nothing.
        if (message.find("No playable streams") != std::string::npos) return {};
        throw StreamResolveError(message);
    }
    StreamAddresses streams;
    auto list = answer.find("streams");
    if (list == answer.end() || !list->is_object()) return streams;
    for (const auto& [name, stream] : list->items()) {
        if (!stream.is_object()) continue;
        auto url = stream.find("url");
        // Only a web address reaches the player: it would open any other kind (a file, a device).
        if (url == stream.end() || !url->is_string() || !is_stream_web_address(url->get_ref<const std::string&>()))
            continue;
        streams[name] = url->get<std::string>();
    }
    // "720p60" answers to "720p" unless a stream of that name is offered.
    StreamAddresses aliases;
    for (const auto& [name, url] : streams) {
        const std::string alias = name_without_rate(name);
        // The map is walked in name order, so with "720p30" and "720p60" on offer "720p" means the
        // first, "720p30".
        if (!alias.empty() && !streams.contains(alias) && !aliases.contains(alias)) aliases[alias] = url;
    }
    streams.merge(aliases);
    return streams;
}

StreamlinkResolver::StreamlinkResolver(std::filesystem::path program, std::chrono::milliseconds limit)
    : program_(std::move(program)), limit_(limit) {}

StreamAddresses StreamlinkResolver::resolve(const std::string& page_url) {
    const ChildResult run = run_child({program_.string(), "--json", page_url}, limit_, true);
    // The order goes from no process, to no answer in time, to a bad exit, as the exit code and
    // output matter only once the program has run to its end.
    if (!run.started) throw StreamResolveError("The stream resolver could not be started: " + run.error);
    if (run.timed_out) throw StreamResolveError("The stream resolver did not answer in time");
    // streamlink answers in JSON also when it fails (with a non-zero exit); the answer tells why.
    if (run.exit_code != 0 && !Json::accept(run.output)) {
        const std::string detail = text_tail(run.error_output, 300);
        throw StreamResolveError("The stream resolver failed (exit code " + std::to_string(run.exit_code) + ")" +
                                 (detail.empty() ? "" : ": " + detail));
    }
    return parse_streamlink_json(run.output);
}

// Makes a new resolver at each call, holding just the path and the default limit of 30 seconds, so
// resolutions share no resolver state.
std::shared_ptr<StreamResolver> default_stream_resolver() {
    const auto program = resolver_program();
    if (!program) return nullptr;
    return std::make_shared<StreamlinkResolver>(*program);
}

}  // namespace quillane
