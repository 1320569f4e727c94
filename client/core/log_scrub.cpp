#include "core/log_scrub.h"

#include <regex>

namespace quillane {

namespace {

constexpr const char* SECRET_NAMES =
    "access_token|refresh_token|id_token|token|code|code_verifier|client_secret|password|secret";

const std::regex& json_member() {
    // "name": "value"  (the value may hold escaped quotes)
    static const std::regex re(std::string("(\"(?:") + SECRET_NAMES + ")\"\\s*:\\s*\")(?:[^\"\\\\]|\\\\.)*(\")",
                               std::regex::icase);
    return re;
}

const std::regex& form_field() {
    // name=value in a query or form body, up to the next separator
    static const std::regex re(std::string("((?:^|[?&\\s;,])(?:") + SECRET_NAMES + ")=)[^&\\s;,\"]+",
                               std::regex::icase);
    return re;
}

const std::regex& bearer() {
    static const std::regex re("(Bearer\\s+)[A-Za-z0-9._~+/=-]+", std::regex::icase);
    return re;
}

// The logger and the crash reports pass every line through here too, so these cover what a
// reply, an address or an error text can carry outside the named fields.
const std::regex& authorization_header() {
    // "Authorization: Basic abc", "authorization=...": the whole value, whatever its scheme
    static const std::regex re("(\\b(?:proxy-)?authorization[\"']?\\s*[:=]\\s*[\"']?)[^\"'\\r\\n,;}]+",
                               std::regex::icase);
    return re;
}

const std::regex& state_field() {
    static const std::regex re("((?:^|[?&\\s;,])state=)[^&\\s;,\"]+", std::regex::icase);
    return re;
}

const std::regex& signed_web_token() {
    // three base64url parts, the first a JSON header: "eyJ..."
    static const std::regex re("\\beyJ[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]*");
    return re;
}

const std::regex& email_address() {
    static const std::regex re("[A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(?:\\.[A-Za-z0-9-]+)*\\.[A-Za-z]{2,}");
    return re;
}

}  // namespace

std::string scrub_secrets(std::string_view text) {
    std::string out(text);
    out = std::regex_replace(out, json_member(), "$1***$2");
    out = std::regex_replace(out, form_field(), "$1***");
    out = std::regex_replace(out, bearer(), "$1***");
    out = std::regex_replace(out, authorization_header(), "$1***");
    out = std::regex_replace(out, state_field(), "$1***");
    out = std::regex_replace(out, signed_web_token(), "***");
    if (out.find('@') != std::string::npos) out = std::regex_replace(out, email_address(), "***");
    return out;
}

}  // namespace quillane
