#pragma once
// Encoding of names and parameters that go into request addresses and form bodies.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillane {

// Every byte of the UTF-8 text except ASCII letters, digits and "_.-~" becomes %XX (upper case):
// a blank becomes %20, a slash %2F.
std::string percent_encode(std::string_view text);

// A profile, society or player name as the service writes it in a path: blanks become "~", then
// the rest is percent-encoded.
std::string encode_path_name(std::string_view name);

// Query or form parameters; an absent value leaves its parameter out, a name may repeat.
using QueryParams = std::vector<std::pair<std::string, std::optional<std::string>>>;

// "a=1&b=x+y": each name and value percent-encoded with a blank as "+".
std::string form_encode(const QueryParams& params);

}  // namespace quillane

namespace quillane {

// Whether credentials may travel to this address: https, or plain http to this machine's loopback
// interface (127.0.0.1, localhost, [::1]).
bool is_safe_for_credentials(std::string_view url);

}  // namespace quillane
