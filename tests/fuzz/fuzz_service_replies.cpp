// Reply bodies and header values of the web service and the login: token replies, the stored
// token text, user info, 429 bodies and Retry-After values.
#include <chrono>
#include <cstdint>
#include <string>

#include "api/http_transport.h"
#include "api/quillane_client.h"
#include "auth/auth_state.h"
#include "auth/token_set.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using quillane::Json;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1767225600));
    const Json reply = Json::parse(text, nullptr, false);
    if (auto tokens = quillane::token_set_from_reply(reply, now, "profile:read")) {
        // What is stored must read back.
        if (!quillane::token_set_from_text(quillane::token_set_to_text(*tokens))) __builtin_trap();
    }
    quillane::token_set_from_text(text);
    quillane::parse_expiry(text);
    quillane::parse_retry_after(text);
    quillane::retry_after_from_body(text);
    try {
        reply.get<quillane::AuthState>();
    } catch (const Json::exception&) {
        // Not an auth state: refused by the JSON reader, as every caller expects.
    }
    return 0;
}
