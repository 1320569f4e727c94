#pragma once
// Masks credentials in text that is about to be logged: reply bodies, form bodies, addresses.
#include <string>
#include <string_view>

namespace quillane {

// The text with the value of every credential-bearing field replaced by "***": JSON members and
// form or query fields named access_token, refresh_token, id_token, token, code, code_verifier,
// client_secret, password or secret, and the credential after "Bearer "; also the value of an
// "Authorization" header, a "state=" field, any signed web token ("eyJ...") and any e-mail address.
// Every log line and every crash report passes through it.
std::string scrub_secrets(std::string_view text);

}  // namespace quillane
