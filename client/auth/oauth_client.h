#pragma once
// Sign-in to the Quillane web service with OAuth 2.0 authorization code and PKCE (S256), through
// the system browser and a one-shot server on 127.0.0.1 that receives the redirect. Holds the
// token pair, refreshes the access token shortly before it expires, revokes on logout, and
// announces every change of the login state with EVENT_AUTH_STATE_CHANGED.
//
// The token lock guards the held token set; get_access_token holds it across check and refresh,
// so concurrent callers wait for one refresh. Nothing is published while it is held. The current
// AuthState is swapped atomically as a whole and read without a lock.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "api/http_transport.h"
#include "api/token_provider.h"
#include "auth/auth_state.h"
#include "auth/token_set.h"

namespace quillane {

class EventBus;
class SharedConfig;
class TokenStore;

// The outcome of login(): success, or the text shown to the user.
struct LoginResult {
    bool success = false;
    std::string error;
    explicit operator bool() const { return success; }
};

class OAuthClient : public TokenProvider {
public:
    static constexpr const char* SCOPES =
        "profile:read skills:read skills:write loadouts:read loadouts:write inventory:read inventory:write "
        "notifications:read notifications:write exchange:read exchange:write";
    static constexpr int TOKEN_REFRESH_MARGIN_SECONDS = 300;
    static constexpr int CALLBACK_TIMEOUT_SECONDS = 300;
    static constexpr const char* DEFAULT_CLIENT_ID = "7f2a9e10-3b6d-4c85-a1e7-9d04f62b3a58";

    using Clock = std::function<std::chrono::system_clock::time_point()>;

    struct Options {
        Clock clock;  // UTC wall clock; the system clock by default
        // Opens the authorize address; the system browser by default.
        std::function<bool(const std::string& url)> open_browser;
        // Shows the authorize address when no browser could be opened: standard output by
        // default, never the log (its state value is a one-time secret the log would hide).
        std::function<void(const std::string& text)> show_on_console;
        std::chrono::milliseconds callback_timeout{std::chrono::seconds(CALLBACK_TIMEOUT_SECONDS)};
        TransportOptions transport;  // the login calls are never retried and carry no User-Agent
    };

    OAuthClient(const SharedConfig& config, EventBus* bus, TokenStore& store);
    OAuthClient(const SharedConfig& config, EventBus* bus, TokenStore& store, Options options);
    ~OAuthClient() override;
    OAuthClient(const OAuthClient&) = delete;
    OAuthClient& operator=(const OAuthClient&) = delete;

    // oauth_client_id when set, else DEFAULT_CLIENT_ID.
    std::string client_id() const;
    std::shared_ptr<const AuthState> auth_state() const;

    bool is_authenticated() const override;
    std::optional<std::string> get_access_token() override;

    // Starts the thread "auth-refresh" that runs startup_refresh(); returns at once. Once per
    // client; later calls do nothing.
    void refresh_in_background();
    // The start-up refresh: renews an expired access token, then reads the user's profile.
    void startup_refresh();

    // The whole interactive sign-in. Blocks until the redirect arrives, the callback time-out
    // passes or stop is requested: never call it on the GUI thread.
    LoginResult login(std::stop_token stop = {});
    // Runs login() on a thread of that name ("oauth-login", "oauth-relogin") and hands the result
    // to done on that thread. The client owns the thread: its destruction stops the wait for the
    // redirect, aborts calls in flight and joins the thread (done still runs).
    void login_in_background(std::function<void(const LoginResult&)> done, std::string thread_name = "oauth-login");
    // The same after logout() on that thread: signs the user out and in again (to grant the
    // permissions of a newer version), with neither the revocation nor the login on the caller's.
    void relogin_in_background(std::function<void(const LoginResult&)> done, std::string thread_name = "oauth-login");

    // Revokes the tokens at the service, forgets them and publishes the signed-out state.
    void logout();

    // Whether a sign-in outlasts this run: false without a credential store, where the tokens are
    // kept in memory only.
    bool keeps_sign_in() const;
    // Receives the login address when no browser could be opened for it, on the login's thread,
    // so that a window can show it; none by default. The address carries a one-time state value:
    // it is shown to the user, never logged.
    using AddressListener = std::function<void(const std::string& url)>;
    void set_login_address_listener(AddressListener listener);

    // Closes the HTTP connections; calls in flight fail.
    void close();

private:
    enum class RefreshOutcome { Refreshed, Rejected, Failed };

    void start_login(std::function<void(const LoginResult&)> done, std::string thread_name, bool sign_out_first);
    RefreshOutcome refresh_locked();  // with token_mutex_ held
    void end_session_locked();        // with token_mutex_ held
    LoginResult exchange_code(const std::string& code, const std::string& verifier, const std::string& redirect_uri);
    bool fetch_user_info();
    void publish(AuthState state);
    HttpResponse post_form(const std::string& path, const std::string& form);
    std::string base_url() const;

    const SharedConfig& config_;
    EventBus* bus_;
    TokenStore& store_;
    Options options_;
    HttpTransport transport_;

    std::mutex token_mutex_;  // guards tokens_
    std::optional<TokenSet> tokens_;
    std::atomic<std::shared_ptr<const AuthState>> state_;

    mutable std::mutex listener_mutex_;  // guards address_listener_
    AddressListener address_listener_;

    // Last, so they are stopped and joined while everything they use is still there.
    std::mutex threads_mutex_;  // guards refresh_thread_ and logins_
    std::jthread refresh_thread_;
    std::vector<std::jthread> logins_;  // every background login of this client, ended or not
};

}  // namespace quillane
