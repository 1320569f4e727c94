/*
 * Signs the player in through the browser with OAuth and PKCE, keeps the tokens fresh and tells
 * the program who is signed in. A login waits for the redirect on a loopback server, exchanges the
 * code for tokens, stores them and reads the profile. Two things are shared between threads:
 * tokens_, guarded by token_mutex_, and state_, a snapshot replaced as a whole. Methods ending in
 * _locked expect the caller to hold token_mutex_. State changes are published after that mutex is
 * released, so an event handler that asks for a token does not wait on its publisher.
 */
#include "auth/oauth_client.h"

#include <cstdio>
#include <sstream>

#include "api/url_encoding.h"
#include "auth/auth_events.h"
#include "auth/login_callback_server.h"
#include "auth/pkce.h"
#include "auth/system_browser.h"
#include "auth/token_store.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "core/json_field.h"
#include "core/json_parse.h"
#include "core/log_scrub.h"
#include "core/logging.h"
#include "core/threads.h"

namespace quillane {

namespace {

const Logger& oauth_client_log() { return get_logger("OAuth"); }

// Given to each call to the service. A refresh holds token_mutex_ during its call, so this also
// limits how long other threads wait for a token.
constexpr std::chrono::seconds CALL_TIMEOUT{10};

// Splits at any run of whitespace: "a  b " gives {"a", "b"}, and an empty text gives an empty
// list.
std::vector<std::string> split_scopes(const std::string& scope) {
    std::vector<std::string> out;
    std::istringstream in(scope);
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

// Signed in, profile not read.
AuthState bare_signed_in(std::vector<std::string> scopes = {}) {
    AuthState state;
    state.authenticated = true;
    state.scopes = std::move(scopes);
    return state;
}

}  // namespace

OAuthClient::OAuthClient(const SharedConfig& config, EventBus* bus, TokenStore& store)
    : OAuthClient(config, bus, store, Options{}) {}

OAuthClient::OAuthClient(const SharedConfig& config, EventBus* bus, TokenStore& store, Options options)
    : config_(config), bus_(bus), store_(store), options_(std::move(options)), transport_([&] {
          // Reads the member options_, since the parameter has been moved from; options_ must
          // therefore be declared before transport_ in the class.
          TransportOptions transport = options_.transport;
          transport.user_agent.clear();  // the login calls carry no User-Agent of their own
          // Together with retry = false on the requests, this keeps a call from being repeated: an
          // authorization code is valid once, and a refresh token may be replaced by its first
          // use.
          transport.max_retries = 0;
          return transport;
      }()) {
    // Hooks left empty get their defaults here, before the stored tokens are judged below, which
    // already needs the clock.
    if (!options_.clock) options_.clock = [] { return std::chrono::system_clock::now(); };
    if (!options_.open_browser) options_.open_browser = &open_in_system_browser;
    if (!options_.show_on_console) {
        options_.show_on_console = [](const std::string& text) {
            std::fwrite(text.data(), 1, text.size(), stdout);
            std::fflush(stdout);
        };
    }
    AuthState initial;
    tokens_ = store_.load();
    // An expired access token still counts as signed in when a refresh token can renew it. Only an
    // expired one without a refresh token is dropped. No request is made here, so the profile
    // fields stay empty until startup_refresh or a login fills them.
    if (tokens_ && (!tokens_->is_expired(options_.clock()) || !tokens_->refresh_token.empty())) {
        initial.authenticated = true;
    } else {
        tokens_.reset();
    }
    // Stored directly and not through publish(): construction raises no event, so early readers
    // must ask auth_state().
    state_.store(std::make_shared<const AuthState>(std::move(initial)));
}

OAuthClient::~OAuthClient() {
    // Calls in flight fail at once; the members' destruction then stops and joins the threads.
    close();
    std::lock_guard lock(threads_mutex_);
    // Asks all logins to stop before the first join. Each one waiting for its callback wakes now,
    // instead of only when its own turn to be destroyed comes.
    for (auto& login : logins_) login.request_stop();
}

void OAuthClient::close() { transport_.close(); }

// Read from the configuration at each use, so a changed setting applies from the next request on.
// An empty setting means the built-in id.
std::string OAuthClient::client_id() const {
    std::string configured = config_.get(&AppConfig::oauth_client_id);
    return configured.empty() ? std::string(DEFAULT_CLIENT_ID) : configured;
}

std::string OAuthClient::base_url() const { return config_.get(&AppConfig::quillane_base_url); }

std::shared_ptr<const AuthState> OAuthClient::auth_state() const { return state_.load(); }

bool OAuthClient::is_authenticated() const { return state_.load()->authenticated; }

// Replaces the snapshot before the event goes out, so a handler that calls auth_state() does not
// find the state from before the event. Call it without token_mutex_. Without a bus only the
// snapshot changes.
void OAuthClient::publish(AuthState state) {
    state_.store(std::make_shared<const AuthState>(state));
    if (bus_) bus_->publish(EVENT_AUTH_STATE_CHANGED, std::move(state));
}

// Sends one form to the service. It throws TransportError both when the call fails and when the
// address is refused, so callers handle the two alike; an HTTP error status comes back as a normal
// reply for the caller to check.
HttpResponse OAuthClient::post_form(const std::string& path, const std::string& form) {
    const std::string base = base_url();
    // Codes, verifiers and tokens never travel in the clear.
    if (!is_safe_for_credentials(base)) {
        throw TransportError(TransportError::Kind::Connection, "the service address " + base + " is not https");
    }
    HttpRequest request;
    request.method = "POST";
    request.url = base + path;
    request.body = form;
    request.timeout = CALL_TIMEOUT;
    request.retry = false;
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Origin", base}};
    return transport_.send(request);
}

// Forgets the tokens in memory first, so a store that fails to clear still leaves this run signed
// out. The caller holds token_mutex_ and must publish the signed-out state itself after releasing
// it.
void OAuthClient::end_session_locked() {
    tokens_.reset();
    try {
        store_.clear();
    } catch (const std::exception& e) {
        oauth_client_log().error("Could not clear the stored sign-in: {}", e.what());
    }
}

// Trades the refresh token for a new pair while the caller holds token_mutex_, so two threads
// cannot spend the same refresh token at once. Rejected means the session is gone and the caller
// must publish that; Failed ends no session, and a later call may try again.
OAuthClient::RefreshOutcome OAuthClient::refresh_locked() {
    if (!tokens_ || tokens_->refresh_token.empty()) return RefreshOutcome::Failed;
    const std::string form = form_encode(
        {{"grant_type", "refresh_token"}, {"refresh_token", tokens_->refresh_token}, {"client_id", client_id()}});
    HttpResponse reply;
    try {
        reply = post_form("/api/oauth/token", form);
    } catch (const TransportError& e) {
        oauth_client_log().warning("Token refresh failed (network): {}", scrub_secrets(e.what()));
        return RefreshOutcome::Failed;
    }
    // Only these answers mean that the service refuses the token itself. A 401 ends the session,
    // while a 503 falls through to the next check and keeps the tokens for another try.
    if (reply.status == 400 || reply.status == 401 || reply.status == 403) {
        oauth_client_log().error("Refresh token rejected (HTTP {}), clearing session", reply.status);
        end_session_locked();
        return RefreshOutcome::Rejected;
    }
    if (!reply.ok()) {
        oauth_client_log().warning("Token refresh failed (HTTP {}), will retry", reply.status);
        return RefreshOutcome::Failed;
    }
    // The held scope is passed along because an OAuth refresh reply may leave the scope out when
    // it has not changed.
    std::optional<TokenSet> renewed = token_set_from_reply(parse_json(reply.body), options_.clock(), tokens_->scope);
    if (!renewed) {
        oauth_client_log().warning("Token refresh failed (network): {}", "the reply lacks the new tokens");
        return RefreshOutcome::Failed;
    }
    // The service may have rotated the refresh token: the new pair is kept even if it cannot be
    // stored, or the session would be lost.
    tokens_ = *renewed;
    try {
        store_.save(*renewed);
    } catch (const std::exception& e) {
        oauth_client_log().warning("Token refresh failed (network): could not store the tokens: {}", e.what());
        return RefreshOutcome::Failed;
    }
    return RefreshOutcome::Refreshed;
}

// Returns a token with at least the refresh margin left, renewing it first when there is less;
// exactly the margin is still enough. Threads that arrive during a refresh wait on the mutex and
// then find the renewed token. It may block on the network, and gives nullopt when signed out or
// when the refresh did not succeed.
std::optional<std::string> OAuthClient::get_access_token() {
    std::unique_lock lock(token_mutex_);
    if (!tokens_) return std::nullopt;
    if (tokens_->seconds_until_expiry(options_.clock()) < TOKEN_REFRESH_MARGIN_SECONDS) {
        const RefreshOutcome outcome = refresh_locked();
        if (outcome != RefreshOutcome::Refreshed) {
            // Released before publishing, because handlers of the event may ask for a token
            // themselves.
            lock.unlock();
            if (outcome == RefreshOutcome::Rejected) publish(AuthState{});
            return std::nullopt;
        }
    }
    return tokens_->access_token;
}

void OAuthClient::refresh_in_background() {
    std::lock_guard lock(threads_mutex_);
    // The thread stays joinable after it has finished, so the start-up refresh runs at most once
    // per client; later calls do nothing.
    if (refresh_thread_.joinable()) return;
    refresh_thread_ = start_jthread("auth-refresh", [this](std::stop_token) { startup_refresh(); });
}

// Brings the stored session up to date: renews an expired token if it can, then reads the profile.
// Every outcome but a rejected refresh leaves the player signed in as far as the tokens allow.
void OAuthClient::startup_refresh() {
    bool expired = false;
    bool has_refresh = false;
    {
        std::lock_guard lock(token_mutex_);
        if (!tokens_) return;
        expired = tokens_->is_expired(options_.clock());
        has_refresh = !tokens_->refresh_token.empty();
    }
    if (expired && has_refresh) {
        oauth_client_log().info("Access token expired, refreshing via refresh token...");
        RefreshOutcome outcome;
        bool still_held = false;
        {
            std::lock_guard lock(token_mutex_);
            outcome = refresh_locked();
            // A logout may slip in between the two locked blocks. refresh_locked() then also
            // answers Failed, and this flag keeps the signed-in state from being published over
            // the logout.
            still_held = tokens_.has_value();
        }
        if (outcome == RefreshOutcome::Rejected) {
            publish(AuthState{});
            return;
        }
        if (outcome == RefreshOutcome::Failed) {
            if (still_held) publish(bare_signed_in());
            return;
        }
    }
    {
        std::lock_guard lock(token_mutex_);
        // Ends here when a logout has taken the tokens, or when the token has expired and there
        // was no refresh token to renew it with.
        if (!tokens_ || tokens_->is_expired(options_.clock())) return;
    }
    fetch_user_info();
}

// Reads the profile and publishes it as the new state. True means that the full state went out; on
// false no profile was published, and the caller decides what the state should be.
bool OAuthClient::fetch_user_info() {
    const std::optional<std::string> token = get_access_token();
    if (!token) return false;
    const std::string base = base_url();
    // This request does not go through post_form(), so the address check is made here before the
    // bearer token is sent.
    if (!is_safe_for_credentials(base)) {
        oauth_client_log().warning("Failed to fetch user info: {}", "the service address is not https");
        return false;
    }
    HttpRequest request;
    request.url = base + "/api/oauth/userinfo";
    request.timeout = CALL_TIMEOUT;
    request.retry = false;
    request.headers = {{"Authorization", "Bearer " + *token}};
    try {
        const HttpResponse reply = transport_.send(request);
        if (!reply.ok()) {
            oauth_client_log().warning("Failed to fetch user info: {}",
                                       fmt::format("{} {}", reply.status, reply.reason));
            return false;
        }
        const Json info = parse_json(reply.body);
        if (!info.is_object()) {
            oauth_client_log().warning("Failed to fetch user info: {}", "the reply is not a JSON object");
            return false;
        }
        AuthState state;
        state.authenticated = true;
        state.username = json_field<std::string>(info, "username");
        state.avatar_url = json_field<std::string>(info, "avatar");
        // An id of 42 is taken over. One sent as the text "42" is skipped silently, and
        // 9223372036854775808, one above the largest 64-bit signed value, is logged and left
        // unset. The rest of the profile is used in each case.
        if (auto id = info.find("id"); id != info.end() && id->is_number_integer()) {
            if (auto whole = json_whole<std::int64_t>(*id)) state.user_id = *whole;
            else oauth_client_log().warning("User info id {} is out of range; the user id is left unknown", id->dump());
        }
        state.eu_name = json_field<std::string>(info, "eu_name");
        {
            // The lock was free during the request, so the tokens are looked at again: a profile
            // that arrives after a logout must not sign the player back in. The scopes come from
            // the tokens, not from the profile.
            std::lock_guard lock(token_mutex_);
            if (!tokens_) return false;  // signed out meanwhile
            state.scopes = split_scopes(tokens_->scope);
        }
        publish(std::move(state));
        return true;
    } catch (const TransportError& e) {
        oauth_client_log().warning("Failed to fetch user info: {}", scrub_secrets(e.what()));
        return false;
    }
}

// Runs a whole sign-in on the calling thread and blocks until the callback arrives, the timeout
// passes or stop is requested. Expected failures come back as a result with a text for the user.
LoginResult OAuthClient::login(std::stop_token stop) {
    const std::string base = base_url();
    const std::int64_t port = config_.get(&AppConfig::oauth_redirect_port);
    if (!is_safe_for_credentials(base)) {
        oauth_client_log().error("Refusing to sign in: the service address {} is not https", base);
        return {false, "Login failed: the service address is not secure"};
    }
    std::string verifier;
    std::string state;
    try {
        // The verifier stays in this function until the code exchange; the browser only sees the
        // challenge derived from it. The state goes out with the address and must come back
        // unchanged.
        verifier = random_token();
        state = random_token();
    } catch (const std::exception& e) {
        oauth_client_log().error("Token exchange failed: {}", e.what());
        return {false, "Token exchange failed. Please try again."};
    }
    const std::string challenge = code_challenge(verifier);
    const std::string redirect_uri = fmt::format("http://127.0.0.1:{}/callback", port);

    LoginCallbackServer server;
    std::string bind_error;
    // Bound before the browser opens, so that a quick redirect already finds the port taken by
    // this server. A busy port ends the login before the user sees a sign-in page.
    if (!server.bind(static_cast<int>(port), &bind_error)) {
        oauth_client_log().error("Cannot start login server on port {}: {}", port, bind_error);
        return {false, fmt::format("Cannot start login server on port {}", port)};
    }
    const std::string url = base + "/api/oauth/authorize?" +
                            form_encode({{"response_type", "code"},
                                         {"client_id", client_id()},
                                         {"redirect_uri", redirect_uri},
                                         {"scope", SCOPES},
                                         {"state", state},
                                         {"code_challenge", challenge},
                                         {"code_challenge_method", "S256"}});
    if (options_.open_browser(url)) {
        oauth_client_log().info("Opened browser for login");
    } else {
        // The log hides state values, which would make the address useless; it is a one-time
        // value, so the whole address goes to the console and nowhere else.
        options_.show_on_console(
            fmt::format("Could not open a browser. To sign in, open this address yourself (shown only here, not in "
                        "the log, because it carries a one-time login state):\n  {}\n",
                        url));
        AddressListener listener;
        {
            // Copied out so that the listener runs without the lock and may itself call
            // set_login_address_listener().
            std::lock_guard lock(listener_mutex_);
            listener = address_listener_;
        }
        if (listener) {
            listener(url);
            oauth_client_log().warning("Could not open browser: the login address is shown in the window");
        } else {
            oauth_client_log().warning("Could not open browser: the login address was printed on the console only");
        }
    }
    oauth_client_log().info("Waiting for login callback on port {}...", port);
    const LoginCallback callback = server.wait(std::chrono::steady_clock::now() + options_.callback_timeout, stop);
    // A stop counts as a cancel only when nothing arrived. If a code or an error came in just
    // before it, the login carries on with that.
    if (stop.stop_requested() && !callback.code && !callback.error) {
        oauth_client_log().info("Login cancelled");
        return {false, "Login cancelled"};
    }

    if (callback.error) {
        oauth_client_log().warning("Login failed: {}", scrub_secrets(*callback.error));
        return {false, "Login failed: " + *callback.error};
    }
    // Neither a code nor an error: the deadline passed.
    if (!callback.code) {
        oauth_client_log().warning("Login timed out or no code received");
        return {false, "Login timed out. Please try again."};
    }
    // A callback without any state compares unequal too and is refused. The check comes before the
    // exchange, so a code from a different login is never sent on.
    if (callback.state != state) {
        oauth_client_log().warning("State mismatch — possible CSRF attack");
        return {false, "Login failed: security token mismatch"};
    }
    return exchange_code(*callback.code, verifier, redirect_uri);
}

// Redeems the code for tokens, stores them and announces the sign-in. The redirect address must be
// the very one sent with the authorize request, as OAuth has the service compare the two.
LoginResult OAuthClient::exchange_code(const std::string& code, const std::string& verifier,
                                       const std::string& redirect_uri) {
    const LoginResult failed{false, "Token exchange failed. Please try again."};
    const std::string form = form_encode({{"grant_type", "authorization_code"},
                                          {"code", code},
                                          {"client_id", client_id()},
                                          {"redirect_uri", redirect_uri},
                                          {"code_verifier", verifier}});
    HttpResponse reply;
    try {
        reply = post_form("/api/oauth/token", form);
    } catch (const TransportError& e) {
        oauth_client_log().error("Token exchange failed: {}", scrub_secrets(e.what()));
        return failed;
    }
    if (!reply.ok()) {
        oauth_client_log().error("Token exchange failed: {} — {}", fmt::format("{} {}", reply.status, reply.reason),
                                 scrub_secrets(reply.body.substr(0, 500)));
        return failed;
    }
    const std::optional<TokenSet> tokens = token_set_from_reply(parse_json(reply.body), options_.clock(), SCOPES);
    if (!tokens) {
        oauth_client_log().error("Token exchange failed: {}", "the reply lacks the tokens");
        return failed;
    }
    {
        std::lock_guard lock(token_mutex_);
        // Kept for the rollback below: if the new tokens cannot be stored, the login fails and the
        // session held before it goes on in memory.
        std::optional<TokenSet> previous = std::move(tokens_);
        tokens_ = *tokens;
        try {
            store_.save(*tokens);
        } catch (const std::exception& e) {
            tokens_ = std::move(previous);
            oauth_client_log().error("Token exchange failed: {}", e.what());
            return failed;
        }
    }
    // Signed in even when the profile cannot be read now: the state must not stay signed out
    // while tokens are held.
    if (!fetch_user_info()) publish(bare_signed_in(split_scopes(tokens->scope)));
    oauth_client_log().info("Login successful");
    return {true, {}};
}

void OAuthClient::login_in_background(std::function<void(const LoginResult&)> done, std::string thread_name) {
    start_login(std::move(done), std::move(thread_name), false);
}

void OAuthClient::relogin_in_background(std::function<void(const LoginResult&)> done, std::string thread_name) {
    start_login(std::move(done), std::move(thread_name), true);
}

// The thread uses this object, which is why it is kept in logins_ and joined when the client is
// destroyed. With sign_out_first the old session ends before the new login starts, and it stays
// ended if that login fails.
void OAuthClient::start_login(std::function<void(const LoginResult&)> done, std::string thread_name,
                              bool sign_out_first) {
    std::lock_guard lock(threads_mutex_);
    logins_.push_back(
        start_jthread(std::move(thread_name), [this, done = std::move(done), sign_out_first](std::stop_token stop) {
            LoginResult result;
            if (sign_out_first) {
                // A sign-out that fails is logged, and the login goes on all the same.
                try {
                    logout();
                } catch (const std::exception& error) {
                    oauth_client_log().error("Sign-out failed: {}", scrub_secrets(error.what()));
                }
            }
            // No exception may leave the thread function, as that would terminate the program. An
            // exception with an empty text gets the general message.
            try {
                result = login(stop);
            } catch (const std::exception& error) {
                result = {false, *error.what() ? error.what() : "Login failed"};
            } catch (...) {
                result = {false, "Login failed"};
            }
            // Runs on the login thread, after failures and cancelled logins as well, so a callback
            // that touches the user interface must switch threads itself.
            if (done) done(result);
        }));
}

bool OAuthClient::keeps_sign_in() const { return store_.credentials() != nullptr; }

// The listener is called on the login thread, and only when no browser could be opened. An empty
// one removes the current listener, leaving the address to the console.
void OAuthClient::set_login_address_listener(AddressListener listener) {
    std::lock_guard lock(listener_mutex_);
    address_listener_ = std::move(listener);
}

// Asks the service to revoke the tokens, then ends the local session whatever came of that, so
// signing out also works offline.
void OAuthClient::logout() {
    std::optional<TokenSet> held;
    {
        std::lock_guard lock(token_mutex_);
        // Works on a copy, so that token_mutex_ is not held during up to two network calls.
        held = tokens_;
    }
    if (held) {
        // Both tokens are revoked: a refresh token left alive would outlast the logout.
        for (const std::string* token : {&held->access_token, &held->refresh_token}) {
            if (token->empty()) continue;
            try {
                post_form("/api/oauth/revoke", form_encode({{"token", *token}, {"client_id", client_id()}}));
            } catch (const TransportError& e) {
                oauth_client_log().warning("Token revocation failed: {}", scrub_secrets(e.what()));
            }
        }
    }
    {
        std::lock_guard lock(token_mutex_);
        end_session_locked();
    }
    publish(AuthState{});
    oauth_client_log().info("Logged out");
}

}  // namespace quillane
