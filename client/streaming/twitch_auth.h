#pragma once
// Signing in to Twitch for chat: an OAuth implicit grant in the system browser whose token a
// loopback server on 127.0.0.1 receives, the viewer's entries in the credential store under
// "QuillaneClient" (token, display name, login name, chat colour; never a file, never a log),
// the Helix call that reads name and colour, and the sign-out. Every network function blocks:
// worker threads only.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "streaming/streaming_hosts.h"
#include "streaming/streaming_http.h"

namespace quillane {

class CredentialStore;
class SharedConfig;

// The client id of the program's application registered with Twitch (redirect URI
// "http://localhost:47833"); the configuration's twitch_client_id replaces it when set.
inline constexpr const char* DEFAULT_TWITCH_CLIENT_ID = "quillaneclientid00000000000000";
// The id in effect, read at each use.
std::string twitch_client_id(const SharedConfig& config);

inline constexpr const char* TWITCH_CREDENTIAL_SERVICE = "QuillaneClient";
inline constexpr int TWITCH_LOGIN_PORT = 47833;
inline constexpr const char* TWITCH_SCOPES = "chat:read chat:edit";

struct TwitchLoginOptions {
    int port = TWITCH_LOGIN_PORT;
    std::string identity_host = streaming_hosts().twitch_identity;
    // Requests are served one at a time until a token with the right state arrives or this passes.
    std::chrono::milliseconds wait = std::chrono::seconds(240);
    // Opens the authorize address; the system browser by default.
    std::function<void(const std::string& url)> open_browser;
    std::stop_token stop;
};

// One sign-in: the access token, or none when it failed, was refused or ran out of time.
std::optional<std::string> twitch_login(const std::string& client_id, const TwitchLoginOptions& options = {});

// The authorize address with its parameters in Twitch's order.
std::string twitch_authorize_url(const std::string& identity_host, const std::string& client_id, int port,
                                 const std::string& state);

// Stored values; empty when missing or when the store fails (or there is none).
std::string load_twitch_token(const std::shared_ptr<CredentialStore>& store);
std::string load_twitch_display_name(const std::shared_ptr<CredentialStore>& store);
std::string load_twitch_login(const std::shared_ptr<CredentialStore>& store);
std::string load_twitch_chat_color(const std::shared_ptr<CredentialStore>& store);
// An empty value changes nothing.
void save_twitch_token(const std::shared_ptr<CredentialStore>& store, const std::string& token);
void save_twitch_display_name(const std::shared_ptr<CredentialStore>& store, const std::string& name);
void save_twitch_login(const std::shared_ptr<CredentialStore>& store, const std::string& login);
void save_twitch_chat_color(const std::shared_ptr<CredentialStore>& store, const std::string& color);

struct TwitchUserInfo {
    std::string display_name;
    std::string login;
    std::string color;
};
// The users call, then the colour call for the user's id; each field empty when not given.
TwitchUserInfo fetch_twitch_user_info(const std::string& token, const std::string& client_id,
                                      const std::string& helix_host = streaming_hosts().twitch_helix,
                                      HttpTransport& transport = streaming_transport());

// Revokes the token at Twitch and deletes the four stored entries.
void twitch_logout(const std::shared_ptr<CredentialStore>& store, const std::string& token,
                   const std::string& client_id, const std::string& identity_host = streaming_hosts().twitch_identity,
                   HttpTransport& transport = streaming_transport());

}  // namespace quillane
