#pragma once
// The login state the rest of the program reads; the payload of EVENT_AUTH_STATE_CHANGED. A state
// is never changed after it is made: a new one replaces it as a whole.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace quillane {

struct AuthState {
    bool authenticated = false;
    std::optional<std::string> username;
    std::optional<std::string> avatar_url;
    std::optional<std::int64_t> user_id;
    std::optional<std::string> eu_name;  // the player's in-game name
    std::vector<std::string> scopes;

    bool operator==(const AuthState&) const = default;
};

QUILLANE_JSON_FIELDS(AuthState, authenticated, username, avatar_url, user_id, eu_name, scopes)

}  // namespace quillane
