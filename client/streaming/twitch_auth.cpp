/*
 * Signs a viewer in to Twitch, keeps the resulting credentials and signs the viewer out again.
 * twitch_login() binds a loopback server, opens the authorize address and blocks until the
 * callback page has posted a token with the matching state, or until the wait ends. It stores
 * nothing itself: the caller passes the token on to fetch_twitch_user_info() and the save
 * functions. Failures of the network or the credential store are absorbed here and show up as
 * empty values, no token or a log line. The HTTP transport shared by the streaming code is also
 * defined here.
 */
#include "streaming/twitch_auth.h"

#include <httplib.h>
#include <openssl/crypto.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "api/url_encoding.h"
#include "auth/credential_store.h"
#include "auth/loopback_socket.h"
#include "auth/pkce.h"
#include "auth/system_browser.h"
#include "core/config.h"
#include "core/json.h"
#include "core/json_parse.h"
#include "core/logging.h"
#include "core/threads.h"
#include "streaming/streaming_http.h"

namespace quillane {
namespace {

const Logger& auth_log() {
    static const Logger& logger = get_logger("TwitchAuth");
    return logger;
}

constexpr const char* KEY_TOKEN = "twitch_oauth_token";
constexpr const char* KEY_NAME = "twitch_display_name";
constexpr const char* KEY_LOGIN = "twitch_login";
constexpr const char* KEY_COLOR = "twitch_chat_color";

// The page Twitch redirects to, with the token in the address's fragment, which the browser never
// sends. Its script hands token and state to /token in a POST body and takes them out of the
// address bar. The empty icon keeps the browser from asking for one.
constexpr const char* CALLBACK_PAGE = R"html(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Twitch Login</title><link rel="icon" href="data:,">
<style>
body { background: #18181b; color: #efeff1; font-family: sans-serif; text-align: center; padding-top: 80px; }
#status { color: #adadb8; }
</style></head>
<body><h2>Twitch Connected!</h2><p id="status">Authenticating...</p>
<script>
var params = new URLSearchParams(window.location.hash.substring(1));
var token = params.get("access_token");
var state = params.get("state") || "";
history.replaceState(null, "", window.location.pathname);
var status = document.getElementById("status");
if (token) {
  fetch("/token", {method: "POST", headers: {"Content-Type": "application/x-www-form-urlencoded"},
                   body: new URLSearchParams({access_token: token, state: state}).toString()})
    .then(function () { status.textContent = "You can close this tab and return to the app."; });
} else {
  status.textContent = "Authentication failed \u2014 no token received.";
}
</script></body></html>)html";

constexpr const char* DONE_PAGE =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Done</title><link rel=\"icon\" href=\"data:,\">"
    "</head><body><script>window.close();</script></body></html>";

// Compares in a time that does not depend on where the bytes differ. The sizes must be compared
// first, because CRYPTO_memcmp reads a.size() bytes from both buffers.
bool same_secret(const std::string& a, const std::string& b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string load_entry(const std::shared_ptr<CredentialStore>& store, const char* key) {
    if (!store) return {};
    try {
        return store->get(TWITCH_CREDENTIAL_SERVICE, key).value_or("");
    } catch (const CredentialStoreError&) {
        return {};
    }
}

// Lets a CredentialStoreError from the store pass through, so each caller decides whether to log
// or swallow it. An empty value is never written, so it cannot replace a stored one.
bool save_entry(const std::shared_ptr<CredentialStore>& store, const char* key, const std::string& value) {
    if (!store || value.empty()) return false;
    store->set(TWITCH_CREDENTIAL_SERVICE, key, value);
    return true;
}

HttpResponse helix_get(HttpTransport& transport, const std::string& url, const std::string& token,
                       const std::string& client_id) {
    HttpRequest request;
    request.url = url;
    request.timeout = std::chrono::seconds(10);
    // Helix expects both headers, and the client id has to be the one the token was issued for.
    request.headers = {{"Authorization", "Bearer " + token}, {"Client-Id", client_id}};
    return transport.send(request);
}

// Reads data[0][field] as text: for {"data":[{"login":"ann"}]} and "login" it gives "ann". Each
// level is tested before it is read, so an empty array, a missing field or a null value gives an
// empty string.
std::string first_text(const Json& reply, const char* field) {
    if (!reply.is_object() || !reply.contains("data") || !reply["data"].is_array() || reply["data"].empty()) return {};
    const Json& first = reply["data"].front();
    if (!first.is_object() || !first.contains(field) || !first[field].is_string()) return {};
    return first[field].get<std::string>();
}

}  // namespace

HttpTransport& streaming_transport() {
    // Constructed on the first call; the language guarantees that this happens once, even when
    // several workers arrive together.
    static HttpTransport transport(TransportOptions{.user_agent = "Quillane"});
    return transport;
}

std::string twitch_client_id(const SharedConfig& config) {
    std::string id = config.get(&AppConfig::twitch_client_id);
    return id.empty() ? DEFAULT_TWITCH_CLIENT_ID : id;
}

std::string twitch_authorize_url(const std::string& identity_host, const std::string& client_id, int port,
                                 const std::string& state) {
    // Spaces in a query are written as "+", so the scopes go out as "chat:read+chat:edit". The
    // redirect address has to match the one registered with Twitch, so a port other than the
    // registered one needs a client id registered for it.
    std::string scope = TWITCH_SCOPES;
    for (char& c : scope)
        if (c == ' ') c = '+';
    return identity_host + "/oauth2/authorize?client_id=" + percent_encode(client_id) +
           "&redirect_uri=http://localhost:" + std::to_string(port) + "&response_type=token&scope=" + scope +
           "&state=" + percent_encode(state);
}

std::optional<std::string> twitch_login(const std::string& client_id, const TwitchLoginOptions& options) {
    std::string state;
    try {
        // The state ties the callback to this attempt: it goes out in the authorize address,
        // Twitch hands it back in the fragment, and the /token handler compares the two.
        state = random_token();
    } catch (const std::exception& error) {
        auth_log().warning("Twitch login failed: {}", error.what());
        return std::nullopt;
    }
    struct Shared {
        std::mutex mutex;  // guards token
        // The _any variant is needed because only it has waits that take a stop_token.
        std::condition_variable_any arrived;
        std::optional<std::string> token;
    } shared;
    // Declared after state and shared because its handlers hold references to both; they stay
    // valid until the server has been stopped and its thread joined below.
    httplib::Server server;
    // One request at a time, one request per connection; nothing of a request is logged.
    server.new_task_queue = [] { return new httplib::ThreadPool(1); };
    // With a single worker, a connection the browser keeps open would hold up the /token request
    // behind it. The read timeout likewise frees the worker from a connection that sends nothing
    // for ten seconds.
    server.set_keep_alive_max_count(1);
    server.set_read_timeout(10, 0);
    // The port is ours alone: no second listener may share it.
    server.set_socket_options([](socket_t sock) { apply_loopback_socket_options(sock); });
    // Any path gets the callback page, since the server cannot see the fragment and so cannot tell
    // success from refusal. When the fragment holds no access_token the page posts nothing, and
    // the login then ends by timeout or stop request.
    server.Get(".*", [](const httplib::Request& request, httplib::Response& response) {
        if (request.path == "/favicon.ico") {
            response.status = 404;
            return;
        }
        response.set_content(CALLBACK_PAGE, "text/html");
    });
    server.Post("/token", [&shared, &state](const httplib::Request& request, httplib::Response& response) {
        const std::string token = request.has_param("access_token") ? request.get_param_value("access_token") : "";
        const std::string given = request.has_param("state") ? request.get_param_value("state") : "";
        // A post with no token or the wrong state gets the same page as a good one but wakes
        // nobody, so the login goes on waiting for the right one.
        if (!token.empty() && same_secret(given, state)) {
            std::lock_guard lock(shared.mutex);
            // The first accepted token wins; a repeated post does not replace it.
            if (!shared.token) shared.token = token;
            shared.arrived.notify_all();
        }
        response.set_content(DONE_PAGE, "text/html");
    });
    // Binding comes before the browser is opened, so that the redirect finds a listener and a port
    // already in use ends the login without showing the viewer a page.
    if (!server.bind_to_port("127.0.0.1", options.port)) {
        auth_log().warning("Twitch login failed: port {} on 127.0.0.1 cannot be opened", options.port);
        return std::nullopt;
    }
    // Set when listening returns. Without it, a server that fails or ends before is_running() is
    // seen as true would leave the loop below spinning forever.
    std::atomic<bool> finished{false};
    std::thread serving = start_thread("twitch-callback", [&server, &finished] {
        server.listen_after_bind();
        finished = true;
    });
    // stop() only reaches a server that is already running.
    while (!server.is_running() && !finished) std::this_thread::yield();
    const std::string url = twitch_authorize_url(options.identity_host, client_id, options.port, state);
    if (options.open_browser) {
        options.open_browser(url);
    } else {
        open_in_system_browser(url);
    }
    auth_log().info("Opened Twitch login in browser");
    std::optional<std::string> token;
    {
        std::unique_lock lock(shared.mutex);
        // Returns on a token, a stop request or the end of the wait, whichever is first. The
        // predicate covers a token that arrived before the wait began as well as spurious
        // wake-ups.
        shared.arrived.wait_for(lock, options.stop, options.wait, [&shared] { return shared.token.has_value(); });
        token = shared.token;
    }
    // stop() makes listen_after_bind() return, so it has to precede the join. The join in turn has
    // to precede the return, because the serving thread uses this function's locals.
    server.stop();
    serving.join();
    if (token) {
        auth_log().info("Twitch login successful");
    } else {
        auth_log().info("Twitch login: no token received");
    }
    return token;
}

std::string load_twitch_token(const std::shared_ptr<CredentialStore>& store) { return load_entry(store, KEY_TOKEN); }
std::string load_twitch_display_name(const std::shared_ptr<CredentialStore>& store) {
    return load_entry(store, KEY_NAME);
}
std::string load_twitch_login(const std::shared_ptr<CredentialStore>& store) { return load_entry(store, KEY_LOGIN); }
std::string load_twitch_chat_color(const std::shared_ptr<CredentialStore>& store) {
    return load_entry(store, KEY_COLOR);
}

void save_twitch_token(const std::shared_ptr<CredentialStore>& store, const std::string& token) {
    try {
        // A missing store is turned into the same exception as a failing one, so both are logged
        // as a warning. save_entry() alone would just return false.
        if (!store) throw CredentialStoreError("no credential store");
        save_entry(store, KEY_TOKEN, token);
    } catch (const CredentialStoreError& error) {
        auth_log().warning("Failed to save Twitch token to keyring: {}", error.what());
    }
}

namespace {
// Used for the name, login and colour, whose failed saves are not logged, unlike the token's. Only
// CredentialStoreError is swallowed here.
void save_quietly(const std::shared_ptr<CredentialStore>& store, const char* key, const std::string& value) {
    try {
        save_entry(store, key, value);
    } catch (const CredentialStoreError&) {
    }
}
}  // namespace

void save_twitch_display_name(const std::shared_ptr<CredentialStore>& store, const std::string& name) {
    save_quietly(store, KEY_NAME, name);
}
void save_twitch_login(const std::shared_ptr<CredentialStore>& store, const std::string& login) {
    save_quietly(store, KEY_LOGIN, login);
}
void save_twitch_chat_color(const std::shared_ptr<CredentialStore>& store, const std::string& color) {
    save_quietly(store, KEY_COLOR, color);
}

// Fills the result step by step, so an early return or an exception keeps what was already read:
// if the colour call fails, the name and login are still returned. The host is checked before
// anything is sent because both requests carry the token.
TwitchUserInfo fetch_twitch_user_info(const std::string& token, const std::string& client_id,
                                      const std::string& helix_host, HttpTransport& transport) {
    TwitchUserInfo info;
    if (!is_safe_for_credentials(helix_host)) return info;
    try {
        const HttpResponse users = helix_get(transport, helix_host + "/helix/users", token, client_id);
        if (users.status >= 400) return info;
        const Json reply = parse_json_or_throw(users.body);
        info.display_name = first_text(reply, "display_name");
        info.login = first_text(reply, "login");
        const std::string id = first_text(reply, "id");
        // The colour is looked up by user id, so without one there is nothing to ask for.
        if (id.empty()) return info;
        const HttpResponse color =
            helix_get(transport, helix_host + "/helix/chat/color?user_id=" + percent_encode(id), token, client_id);
        if (color.status >= 400) return info;
        info.color = first_text(parse_json_or_throw(color.body), "color");
    } catch (const std::exception& error) {
        auth_log().debug("Failed to fetch Twitch user info: {}", error.what());
    }
    return info;
}

// Revoking is a best effort: an empty token or an unsuitable host skips it, and an error reply or
// exception is only logged at debug level. The stored entries are deleted in every one of these
// cases.
void twitch_logout(const std::shared_ptr<CredentialStore>& store, const std::string& token,
                   const std::string& client_id, const std::string& identity_host, HttpTransport& transport) {
    if (!token.empty() && is_safe_for_credentials(identity_host)) {
        try {
            HttpRequest request;
            request.method = "POST";
            request.url = identity_host + "/oauth2/revoke";
            request.timeout = std::chrono::seconds(10);
            request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
            request.body = form_encode({{"client_id", client_id}, {"token", token}});
            const HttpResponse reply = transport.send(request);
            if (reply.status >= 400) auth_log().debug("Twitch token revoke returned {}", reply.status);
        } catch (const std::exception& error) {
            auth_log().debug("Twitch token revoke failed: {}", error.what());
        }
    }
    if (!store) return;
    for (const char* key : {KEY_TOKEN, KEY_NAME, KEY_LOGIN, KEY_COLOR}) {
        // Each key has its own try block, so that one failed deletion does not keep the remaining
        // entries in the store.
        try {
            store->remove(TWITCH_CREDENTIAL_SERVICE, key);
        } catch (const CredentialStoreError& error) {
            auth_log().warning("Failed to delete {} from keyring: {}", key, error.what());
        }
    }
}

}  // namespace quillane
