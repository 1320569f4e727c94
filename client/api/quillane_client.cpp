/*
 * Turns a description of one web service call into an HTTP request, sends it through the shared
 * transport and maps the outcome to a result or an exception. Control runs one way: execute adds
 * the token, builds the body, sends and sorts the reply by status and error family, while
 * call_json and call_flag reduce its reply to parsed JSON or a yes or no. Failures that are not
 * thrown end in handle_error or log_quiet, apart from skipped calls and expected 404s. The free
 * functions before the class supply the JSON text, the flattened lists and the wait after a 429.
 */
#include "api/quillane_client.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "api/api_events.h"
#include "api/gzip.h"
#include "api/token_provider.h"
#include "api/user_agent.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "core/json_parse.h"
#include "core/json_write.h"
#include "core/log_scrub.h"
#include "core/logging.h"
#include "core/text_format.h"

namespace quillane {

namespace {

const Logger& quillane_client_log() { return get_logger("API"); }

// Used when a 429 names no readable wait, whether it was looked for in the body or, for media
// uploads, in the header.
constexpr std::int64_t DEFAULT_RETRY_AFTER_S = 60;

// Works on its own copy, so a user agent filled in here does not appear in the caller's options.
TransportOptions with_user_agent(TransportOptions options) {
    if (options.user_agent.empty()) options.user_agent = user_agent();
    return options;
}

std::string http_error_text(const HttpResponse& reply) { return fmt::format("{} {}", reply.status, reply.reason); }

// A text as the JSON writer writes it with ASCII escapes: printable ASCII is copied with its quotes
// and backslashes escaped; anything else goes to the writer itself.
void write_spaced_text(const std::string& text, std::string& out) {
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
    if (!plain) {
        out += Json(text).dump(-1, ' ', true);
        return;
    }
    out += '"';
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
}

// Recurses once per nesting level, so the depth of the value is bounded by the thread's stack. For
// example, {"a":[1,2]} comes out as {"a": [1, 2]}.
void write_spaced(const Json& value, std::string& out) {
    switch (value.type()) {
        case Json::value_t::object: {
            out += '{';
            bool first = true;
            for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
                if (!first) out += ", ";
                first = false;
                write_spaced_text(key, out);
                out += ": ";
                write_spaced(member, out);
            }
            out += '}';
            break;
        }
        case Json::value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& element : value) {
                if (!first) out += ", ";
                first = false;
                write_spaced(element, out);
            }
            out += ']';
            break;
        }
        case Json::value_t::string: write_spaced_text(value.get_ref<const std::string&>(), out); break;
        case Json::value_t::null: out += "null"; break;
        case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; break;
        case Json::value_t::number_integer: {
            // The longest 64-bit integer takes 20 characters, sign included, so to_chars always
            // has room and its error code needs no check. The text has no terminating null, hence
            // the append by length.
            char digits[24];
            const auto done = std::to_chars(digits, digits + sizeof digits, value.get<std::int64_t>());
            out.append(digits, done.ptr);
            break;
        }
        case Json::value_t::number_unsigned: {
            char digits[24];
            const auto done = std::to_chars(digits, digits + sizeof digits, value.get<std::uint64_t>());
            out.append(digits, done.ptr);
            break;
        }
        // Floating-point numbers land here and keep the library's own formatting.
        default: out += value.dump(-1, ' ', true);
    }
}

// Depth first with a stack of its own: a reply's nesting never becomes this thread's recursion.
void flatten_into(const Json& tree, Json& out) {
    // Holds pointers into the caller's tree, which must stay unchanged during the walk. Given
    // {"a":[1],"b":{"c":[2]},"d":[3]}, the result is [1,2,3].
    std::vector<const Json*> pending{&tree};
    while (!pending.empty()) {
        const Json& node = *pending.back();
        pending.pop_back();
        if (node.is_array()) {
            // Elements are copied without being searched, so an array inside an array stays one
            // element. Scalars met outside an array match neither branch and are dropped.
            for (const auto& element : node) out.push_back(element);
        } else if (node.is_object()) {
            // Pushed last to first, so the members are met in key order.
            const auto& members = node.get_ref<const Json::object_t&>();
            for (auto it = members.rbegin(); it != members.rend(); ++it) pending.push_back(&it->second);
        }
    }
}

}  // namespace

// A numeric 120 gives 120, 7200 is cut to 3600 and -5 gives 0. A body that is not an object, or a
// retryAfter of another type, gives the default of 60.
std::int64_t retry_after_from_body(const std::string& body) {
    const Json parsed = parse_json(body);
    if (parsed.is_object() && parsed.contains("retryAfter")) {
        const Json& value = parsed["retryAfter"];
        if (value.is_number()) {
            // Compared as a double before the conversion, so negative and fractional numbers are
            // handled too; a number that yields no whole value below takes the same path as one
            // that is too long.
            if (value.get<double>() <= 0) return 0;
            const auto seconds = json_whole<std::int64_t>(value, Fraction::Truncate);
            if (seconds && *seconds <= MAX_RETRY_WAIT.count()) return *seconds;
            quillane_client_log().warning("retryAfter {} is longer than the longest retry wait; {} s is used",
                                          value.dump(), MAX_RETRY_WAIT.count());
            return MAX_RETRY_WAIT.count();
        }
        if (value.is_string()) {
            // No cap is needed here, since parse_retry_after already limits its result to
            // MAX_RETRY_WAIT.
            if (auto seconds = parse_retry_after(value.get<std::string>())) return *seconds;
        }
    }
    return DEFAULT_RETRY_AFTER_S;
}

QuillaneClient::QuillaneClient(const SharedConfig& config, TokenProvider* auth, EventBus* bus)
    : QuillaneClient(config, auth, bus, Options{}) {}

// The transport is built from options_, not from the moved-from parameter; this relies on options_
// being declared before transport_ in the class.
QuillaneClient::QuillaneClient(const SharedConfig& config, TokenProvider* auth, EventBus* bus, Options options)
    : config_(config),
      auth_(auth),
      bus_(bus),
      options_(std::move(options)),
      transport_(with_user_agent(options_.transport)) {
    if (!options_.clock) options_.clock = [] { return std::chrono::system_clock::now(); };
}

QuillaneClient::~QuillaneClient() { close(); }

// Calls in flight end with a TransportError, which execute then treats by each call's error
// family, like any other failed connection.
void QuillaneClient::close() { transport_.close(); }

// A client built without a token provider counts as signed out.
bool QuillaneClient::is_authenticated() const { return auth_ && auth_->is_authenticated(); }

Json QuillaneClient::flatten_exchange_tree(const Json& tree) {
    Json out = Json::array();
    flatten_into(tree, out);
    return out;
}

std::string QuillaneClient::spaced_ascii_json(const Json& value) {
    std::string out;
    write_spaced(value, out);
    return out;
}

void QuillaneClient::handle_error(const std::string& context, const std::string& error, const HttpResponse* reply) {
    // The exchange lets just one of several threads meeting a 403 publish the event. It is the
    // last condition, so without a bus the flag stays unset.
    if (reply && reply->status == 403 && bus_ && !scope_error_sent_.exchange(true)) {
        bus_->publish(EVENT_API_SCOPE_ERROR, ApiScopeError{context});
    }
    if (reply) {
        const Json body = parse_json(reply->body);
        if (body.is_object()) {
            // The service's own text, quoted as an excerpt: a reply may hold anything there.
            std::string detail;
            if (auto it = body.find("error"); it != body.end()) {
                detail = it->is_string() ? excerpt(it->get_ref<const std::string&>()) : json_excerpt(*it);
            }
            quillane_client_log().error("Failed to {}: {} — {}", context, error, scrub_secrets(detail));
            return;
        }
    }
    quillane_client_log().error("Failed to {}: {}", context, scrub_secrets(error));
}

void QuillaneClient::log_quiet(const Call& call, const std::string& error) {
    // quiet_text is a format string known only at run time, so a stray brace in it would make fmt
    // throw. The finished line is then logged through "{}", so braces in the error text are not
    // read as format fields.
    const std::string line = fmt::format(fmt::runtime(call.quiet_text), scrub_secrets(error));
    if (call.debug_quiet) {
        quillane_client_log().debug("{}", line);
    } else {
        quillane_client_log().error("{}", line);
    }
}

std::optional<HttpResponse> QuillaneClient::execute(const Call& call) {
    // Read once per call: the address checked for sending the token is the very one the request
    // goes to, even if the setting changes meanwhile.
    const std::string base = config_.get(&AppConfig::quillane_base_url);
    HttpRequest request;
    request.method = call.method;
    request.url = base + "/api" + call.path;
    if (const std::string query = form_encode(call.query); !query.empty()) request.url += "?" + query;
    request.timeout = std::chrono::seconds(call.timeout_s);
    request.headers = call.headers;

    const std::string& skip_context = call.skip_context.empty() ? call.context : call.skip_context;
    if (call.token != TokenMode::None) {
        // A token never travels in the clear: without https (or loopback) the call goes without it.
        const bool may_send_token = is_safe_for_credentials(base);
        // Only Required calls stop when the token cannot go along; WhenAvailable calls carry on
        // without the Authorization header.
        if (call.token == TokenMode::Required) {
            if (!is_authenticated()) {
                quillane_client_log().debug("Skipping {}: unauthenticated", skip_context);
                if (call.raise_not_sent) throw NotSentError("not signed in");
                return std::nullopt;
            }
            if (!may_send_token) {
                quillane_client_log().warning("Skipping {}: the service address is not https", skip_context);
                if (call.raise_not_sent) throw NotSentError("the service address is not https");
                return std::nullopt;
            }
        }
        if (may_send_token && auth_ && (call.token == TokenMode::Required || auth_->is_authenticated())) {
            // Being signed in does not guarantee a token, so the result is tested again: a
            // Required call is skipped, a WhenAvailable one goes out anonymously.
            const std::optional<std::string> token = auth_->get_access_token();
            if (token) {
                request.headers.emplace_back("Authorization", "Bearer " + *token);
            } else if (call.token == TokenMode::Required) {
                quillane_client_log().debug("Skipping {}: missing access token", skip_context);
                if (call.raise_not_sent) throw NotSentError("no access token");
                return std::nullopt;
            }
        }
    }

    try {
        // When both are set, json wins over body. Only the JSON branch compresses; bytes given in
        // body must already be in the encoding that content_encoding names.
        if (call.json) {
            std::string text = json_text(*call.json);
            request.headers.emplace_back("Content-Type", "application/json");
            if (call.content_encoding == "gzip") {
                request.headers.emplace_back("Content-Encoding", "gzip");
                text = gzip_compress(text);
            }
            request.body = std::move(text);
        } else if (call.body) {
            request.body = *call.body;
            if (!call.content_type.empty()) request.headers.emplace_back("Content-Type", call.content_type);
            if (!call.content_encoding.empty()) request.headers.emplace_back("Content-Encoding", call.content_encoding);
        }
    } catch (const std::exception& e) {
        // A body that cannot be built is logged and gives nullopt in every family, with nothing
        // sent.
        handle_error(call.context, e.what(), nullptr);
        return std::nullopt;
    }

    HttpResponse reply;
    try {
        reply = transport_.send(request);
    } catch (const TransportError& e) {
        // Thrown rather than returned, so an upload's caller can tell a batch without an answer
        // from one that was refused. The strict families throw only on a status, so here they get
        // nullopt as well.
        if (call.family == ErrorFamily::Ingest) throw ServerError(e.what());
        if (call.family == ErrorFamily::Quiet) {
            log_quiet(call, e.what());
        } else {
            handle_error(call.context, e.what(), nullptr);
        }
        return std::nullopt;
    }
    if (reply.ok()) return reply;

    // Checked ahead of the error handling, so an expected absence leaves no log line.
    if (reply.status == 404 && call.absent_on_404) return std::nullopt;
    const bool strict = call.family == ErrorFamily::Strict || call.family == ErrorFamily::RateLimitedStrict;
    // The families listed throw without logging, leaving the wait to their caller; the others
    // treat a 429 as an ordinary error status below. Media takes its wait from the header, the
    // rest from the body.
    if (reply.status == 429) {
        switch (call.family) {
            case ErrorFamily::RateLimited:
            case ErrorFamily::RateLimitedStrict:
            case ErrorFamily::Ingest: throw RateLimitError(retry_after_from_body(reply.body));
            case ErrorFamily::Media: {
                const auto header = reply.header("Retry-After");
                const auto seconds = header ? parse_retry_after(*header) : std::nullopt;
                throw RateLimitError(seconds ? *seconds : DEFAULT_RETRY_AFTER_S);
            }
            default: break;
        }
    }
    // A 5xx becomes an exception, while other refusals such as a 400 are logged and give nullopt.
    if (call.family == ErrorFamily::Ingest && reply.status >= 500) throw ServerError(http_error_text(reply));
    if (call.family == ErrorFamily::Quiet) {
        log_quiet(call, http_error_text(reply));
        return std::nullopt;
    }
    // Runs before the strict throw, so those failures are logged, and a 403 announced, as well as
    // raised.
    handle_error(call.context, http_error_text(reply), &reply);
    if (strict) throw HTTPError(reply.status, reply.reason, reply.body);
    return std::nullopt;
}

// A 2xx reply that does not parse counts as a failure but gives nullopt in every family, including
// those that throw on a status. A body of JSON null is a success and returns a null value.
std::optional<Json> QuillaneClient::call_json(const Call& call) {
    std::optional<HttpResponse> reply = execute(call);
    if (!reply) return std::nullopt;
    std::string problem;
    Json parsed = parse_json(reply->body, &problem);
    if (parsed.is_discarded()) {
        const std::string error = "the reply is not JSON: " + problem;
        if (call.family == ErrorFamily::Quiet) {
            log_quiet(call, error);
        } else {
            handle_error(call.context, error, nullptr);
        }
        return std::nullopt;
    }
    return parsed;
}

// Any 2xx reply is a success and its body goes unread; exceptions from execute pass through.
bool QuillaneClient::call_flag(const Call& call) { return execute(call).has_value(); }

}  // namespace quillane
