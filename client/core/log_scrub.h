#pragma once
// Masks credentials in text that is about to be logged: reply bodies, form bodies, addresses.
#include <cstddef>
#include <string>
#include <string_view>

namespace quillane {

// The text with the value of every credential-bearing field replaced by "***": JSON members and
// form or query fields named access_token, refresh_token, id_token, token, code, code_verifier,
// client_secret, password or secret, and the credential after "Bearer "; also the value of an
// "Authorization" header, a "state=" field, any signed web token ("eyJ...") and any e-mail address.
// Every log line and every crash report passes through it. Linear in the text's length.
std::string scrub_secrets(std::string_view text);

// The longest text a log line or a crash report's message keeps; a reply quoted whole says no
// more past this, and the scrubber's work per line stays bounded.
inline constexpr std::size_t MAX_LOGGED_TEXT_BYTES = 16 * 1024;
// Written where such a text was cut.
inline constexpr std::string_view LOGGED_TEXT_CUT_MARK = " [\xE2\x80\xA6]";

// The text cut to MAX_LOGGED_TEXT_BYTES at a character boundary (the whole text when it fits).
std::string_view cut_log_text(std::string_view text);

// The text cut as above, then scrubbed, with the cut mark after a cut. A credential or an address
// that the cut splits is masked to the end as well.
std::string scrub_log_text(std::string_view text);

}  // namespace quillane
