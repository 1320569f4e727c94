#include "streaming/stream_resolver.h"

#include <regex>

#include "core/json.h"
#include "core/json_parse.h"
#include "platform/child_process.h"
#include "streaming/playback_availability.h"

namespace quillane {

bool is_valid_channel_name(std::string_view name) {
    if (name.empty() || name.size() > 25) return false;
    for (char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    }
    return true;
}

std::string channel_page_url(const std::string& channel) { return std::string(TWITCH_WEB_BASE) + "/" + channel; }

StreamAddresses parse_streamlink_json(std::string_view text) {
    Json answer;
    try {
        answer = parse_json_or_throw(text);
    } catch (const std::exception&) {
        throw StreamResolveError("The stream resolver gave an unreadable answer");
    }
    if (!answer.is_object()) throw StreamResolveError("The stream resolver gave an unreadable answer");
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
        if (url == stream.end() || !url->is_string() || url->get<std::string>().empty()) continue;
        streams[name] = url->get<std::string>();
    }
    // "720p60" answers to "720p" unless a stream of that name is offered.
    static const std::regex with_rate("^([0-9]+p)[0-9]+$");
    StreamAddresses aliases;
    for (const auto& [name, url] : streams) {
        std::smatch match;
        if (std::regex_match(name, match, with_rate) && !streams.contains(match[1].str()) &&
            !aliases.contains(match[1].str()))
            aliases[match[1].str()] = url;
    }
    streams.merge(aliases);
    return streams;
}

StreamlinkResolver::StreamlinkResolver(std::filesystem::path program, std::chrono::milliseconds limit)
    : program_(std::move(program)), limit_(limit) {}

StreamAddresses StreamlinkResolver::resolve(const std::string& page_url) {
    const ChildResult run = run_child({program_.string(), "--json", page_url}, limit_, true);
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

std::shared_ptr<StreamResolver> default_stream_resolver() {
    const auto program = resolver_program();
    if (!program) return nullptr;
    return std::make_shared<StreamlinkResolver>(*program);
}

}  // namespace quillane
