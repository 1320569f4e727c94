#pragma once
// The OAuth token pair with its expiry and granted scopes.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace quillane {

struct TokenSet {
    std::string access_token;
    std::string refresh_token;
    std::chrono::system_clock::time_point expires_at;  // UTC
    std::string scope;                                 // space-separated

    bool is_expired(std::chrono::system_clock::time_point now) const { return now >= expires_at; }
    // Negative once expired.
    double seconds_until_expiry(std::chrono::system_clock::time_point now) const {
        return std::chrono::duration<double>(expires_at - now).count();
    }

    bool operator==(const TokenSet&) const = default;
};

// "2026-01-02T03:04:05" with ".ffffff" when the microseconds are not zero; UTC without offset.
std::string format_expiry(std::chrono::system_clock::time_point when);

// The reverse of format_expiry: a date-time without offset ("T" or a blank between date and time,
// seconds and a fraction of up to six digits optional), read as UTC. Absent for anything else,
// and for a date the system clock cannot hold.
std::optional<std::chrono::system_clock::time_point> parse_expiry(std::string_view text);

// A token reply of the service: "access_token", "refresh_token", "expires_in" (seconds from now)
// and optionally "scope" (else default_scope). Absent when a token or expires_in is missing. An
// expires_in no clock can hold from now (1e300, -1e300) counts as "expires now", with a warning.
std::optional<TokenSet> token_set_from_reply(const Json& reply, std::chrono::system_clock::time_point now,
                                             const std::string& default_scope);

// The stored text: {"access_token", "refresh_token", "expires_at", "scope"}.
std::string token_set_to_text(const TokenSet& tokens);
// Absent when the text is not JSON, lacks a token or the expiry, or the expiry does not parse.
std::optional<TokenSet> token_set_from_text(std::string_view text);

}  // namespace quillane
