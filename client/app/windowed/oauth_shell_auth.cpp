/*
 * Forwards the window's sign-in actions to the OAuth client and derives what the window shows from
 * the client's current state. Name, scopes and user id are read afresh on each call and given only
 * while that state is authenticated.
 */
#include "app/windowed/oauth_shell_auth.h"

#include "auth/oauth_client.h"

namespace quillane {

void OAuthShellAuth::logout() { oauth_.logout(); }

// The result is not needed here: success and failure both reach the window as login states.
void OAuthShellAuth::relogin() { oauth_.relogin_in_background({}); }

std::string OAuthShellAuth::profile_name() const {
    const auto state = oauth_.auth_state();
    // A state can exist and still be signed out, so both are tested before a name is used.
    if (!state || !state->authenticated) return {};
    if (state->eu_name && !state->eu_name->empty()) return *state->eu_name;
    return state->username.value_or("");
}

bool OAuthShellAuth::signed_in() const { return oauth_.is_authenticated(); }

// An empty optional means success; a failure carries a text that is never empty, falling back to
// "Login failed".
std::optional<std::string> OAuthShellAuth::login(std::stop_token stop) {
    const LoginResult result = oauth_.login(std::move(stop));
    if (result) return std::nullopt;
    return result.error.empty() ? std::string("Login failed") : result.error;
}

bool OAuthShellAuth::keeps_sign_in() const { return oauth_.keeps_sign_in(); }

void OAuthShellAuth::set_login_address_listener(std::function<void(const std::string& url)> listener) {
    oauth_.set_login_address_listener(std::move(listener));
}

// Without a state the caller gets a default-built one.
AuthState OAuthShellAuth::auth_state() const {
    const auto state = oauth_.auth_state();
    return state ? *state : AuthState{};
}

std::vector<std::string> OAuthShellAuth::scopes() const {
    const auto state = oauth_.auth_state();
    return state && state->authenticated ? state->scopes : std::vector<std::string>();
}

std::optional<std::int64_t> OAuthShellAuth::user_id() const {
    const auto state = oauth_.auth_state();
    return state && state->authenticated ? state->user_id : std::nullopt;
}

}  // namespace quillane
