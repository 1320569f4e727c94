/*
 * Drives an OAuthClient through logins, token refreshes and sign-outs against an HTTP service
 * running in the test process, and checks the results, the stored tokens, the published states,
 * the requests and the log. A harness holds the service, the settings, the store and a fixed
 * clock, and builds clients on them. In a scripted login the client hands its authorize address to
 * a browser thread, which follows the service's redirect to the client's loopback port; the client
 * then exchanges the code for tokens and reads the profile. Tests set the service's answers and
 * the stored tokens before the client acts. Two further tests cover the socket options and the
 * port of the callback server.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <latch>
#include <thread>

#include "auth/auth_events.h"
#include "auth/login_callback_server.h"
#include "auth/loopback_socket.h"
#include "auth/memory_credential_store.h"
#include "auth/oauth_client.h"
#include "auth/pkce.h"
#include "auth/token_store.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "support/fake_service.h"
#include "support/free_port.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

using testing::FakeService;
using namespace std::chrono_literals;

int free_port() { return testing::free_loopback_port(); }

// The service's OAuth endpoints: an authorize page that redirects at once, a token endpoint that
// checks the PKCE verifier and rotates tokens on refresh, user info and revocation.
struct OAuthService {
    FakeService service;
    std::mutex mutex;  // guards the fields below
    // Kept from the latest authorize request, so that the token endpoint can check the verifier of
    // the exchange that follows.
    std::string challenge;
    std::optional<std::string> state_override;  // sent back instead of the real state
    bool send_state = true;
    std::optional<std::string> redirect_error;
    // A value other than 200 answers refreshes with that status and no body; the code exchange
    // ignores it.
    int refresh_status = 200;
    // Counts refused refreshes too, since it goes up before the status is looked at.
    int refreshes = 0;
    std::latch* hold_refresh = nullptr;

    // The handlers capture this, so the object must stay where it was built; its mutex member
    // already rules out copying and moving.
    OAuthService() {
        service.on("GET", "/api/oauth/authorize", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            challenge = req.get_param_value("code_challenge");
            std::string target = req.get_param_value("redirect_uri");
            if (redirect_error) {
                // The error redirect carries neither code nor state, so a client that checked the
                // state first would report a mismatch instead of this error.
                target += "?error=" + *redirect_error;
            } else {
                target += "?code=code-xyz";
                if (send_state) target += "&state=" + state_override.value_or(req.get_param_value("state"));
            }
            res.set_redirect(target);
        });
        service.on("POST", "/api/oauth/token", [this](const httplib::Request& req, httplib::Response& res) {
            std::unique_lock lock(mutex);
            if (req.get_param_value("grant_type") == "authorization_code") {
                // The verifier is hashed again and must give the challenge seen at the authorize
                // step, so a verifier from another login gets 400.
                const bool good = req.get_param_value("code") == "code-xyz" &&
                                  code_challenge(req.get_param_value("code_verifier")) == challenge;
                res.status = good ? 200 : 400;
                res.set_content(good ? R"({"access_token": "acc-1", "refresh_token": "ref-1", "expires_in": 3600,
                                           "scope": "profile:read skills:read"})"
                                     : R"({"error": "invalid_grant"})",
                                "application/json");
                return;
            }
            ++refreshes;
            if (refresh_status != 200) {
                res.status = refresh_status;
                return;
            }
            // Numbers go on from the exchange's acc-1: the first refresh gives acc-2 and ref-2,
            // the second acc-3 and ref-3. The reply has no scope, so the client must carry over
            // the one it has.
            const int n = refreshes + 1;
            res.set_content(
                fmt::format(R"({{"access_token": "acc-{}", "refresh_token": "ref-{}", "expires_in": 3600}})", n, n),
                "application/json");
        });
        service.on("GET", "/api/oauth/userinfo", [](const httplib::Request& req, httplib::Response& res) {
            // The prefix admits acc-0 from the harness as well as the numbered tokens issued here.
            if (!req.get_header_value("Authorization").starts_with("Bearer acc-")) {
                res.status = 401;
                return;
            }
            res.set_content(R"({"id": 7, "username": "jo", "avatar": "https://img/jo.png", "eu_name": "Jo Doe"})",
                            "application/json");
        });
        service.reply("POST", "/api/oauth/revoke", 200);
    }
};

// Follows the authorize address the way a browser would, on its own thread.
class FakeBrowser {
public:
    // Returns the function a client calls to open its browser. That call comes from the login
    // itself, so the requests run on a new thread and the call returns at once, leaving the login
    // free to wait for the callback. The function keeps a pointer to this object, which must
    // outlive the client. The first_paths are sent to the login port before the authorize address
    // is followed.
    std::function<bool(const std::string&)> opener(std::vector<std::string> first_paths = {}) {
        return [this, first_paths](const std::string& url) {
            opened = url;
            threads_.emplace_back([url, first_paths, this] {
                const auto origin_end = url.find('/', std::string("http://").size());
                httplib::Client client(url.substr(0, origin_end));
                // The authorize page answers with a redirect to the loopback callback; without
                // following it, the code would never reach the login.
                client.set_follow_location(true);
                for (const auto& path : first_paths) {
                    // Requests the login server must answer without ending the wait.
                    httplib::Client callback("127.0.0.1", port);
                    // A request that fails adds no entry, so a comparison with the expected list
                    // then fails on its length. All entries are in place before the request below
                    // lets the login finish.
                    if (auto res = callback.Get(path.c_str())) side_statuses.push_back(res->status);
                }
                client.Get(url.substr(origin_end).c_str());
            });
            return true;
        };
    }
    // The threads use this object's members, and destroying a std::thread that is still joinable
    // would end the process.
    ~FakeBrowser() {
        for (auto& t : threads_) t.join();
    }
    // The login's callback port, needed only for the extra first_paths requests; the redirect
    // brings its own address.
    int port = 0;
    std::string opened;
    std::vector<int> side_statuses;

private:
    std::vector<std::thread> threads_;
};

// Everything one client needs. Clients use its bus, clock and browser by pointer, so a client must
// be destroyed before its harness.
struct LoginHarness {
    OAuthService oauth;
    SharedConfig config;
    EventBus bus;
    std::shared_ptr<MemoryCredentialStore> credentials = std::make_shared<MemoryCredentialStore>();
    testing::TempDir dir;
    TokenStore store{credentials, dir.path() / "tokens.json"};
    // Declared after oauth and so destroyed before it: the browser threads are joined while the
    // service they call still exists.
    FakeBrowser browser;
    std::vector<AuthState> published;
    std::mutex published_mutex;  // guards published
    // Moves only when a test changes it, so expiry times can be compared exactly, without
    // tolerances.
    std::chrono::system_clock::time_point now = std::chrono::sys_days(std::chrono::year(2026) / 6 / 1);
    int port = free_port();

    LoginHarness() {
        config.set(&AppConfig::quillane_base_url, oauth.service.base_url());
        config.set(&AppConfig::oauth_redirect_port, static_cast<std::int64_t>(port));
        browser.port = port;
        bus.subscribe(EVENT_AUTH_STATE_CHANGED, [this](const AuthState& s) {
            std::lock_guard lock(published_mutex);
            published.push_back(s);
        });
    }

    // An empty opener stands for the fake browser that completes the login. The default timeout
    // only bounds a login that goes wrong; tests that want a timeout or an endless wait choose
    // their own.
    std::unique_ptr<OAuthClient> make(std::function<bool(const std::string&)> opener = {},
                                      std::chrono::milliseconds callback_timeout = 20s) {
        OAuthClient::Options options;
        options.clock = [this] { return now; };
        options.open_browser = opener ? std::move(opener) : browser.opener();
        options.callback_timeout = callback_timeout;
        return std::make_unique<OAuthClient>(config, &bus, store, options);
    }

    // Puts a token set in the store, to be called before make() when the client should start with
    // it. A negative seconds_left gives an expired set, and an empty refresh one that cannot be
    // renewed. The 0 in the token names sets them apart from those the service issues, which start
    // at 1.
    void store_tokens(double seconds_left, std::string refresh = "ref-0") {
        store.save(TokenSet{"acc-0", std::move(refresh),
                            now + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                      std::chrono::duration<double>(seconds_left)),
                            "profile:read"});
    }
};

TEST(OAuthLogin, ScriptedPkceLoginStoresTheTokensAndPublishesTheProfile) {
    LoginHarness h;
    testing::LogCapture logs;
    auto client = h.make();
    const LoginResult result = client->login();
    ASSERT_TRUE(result) << result.error;

    const auto stored = h.store.load();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->access_token, "acc-1");
    EXPECT_EQ(stored->refresh_token, "ref-1");
    // Exact because the harness clock stood still during the login; 3600 is the expires_in of the
    // exchange reply.
    EXPECT_EQ(stored->expires_at, h.now + 3600s);
    EXPECT_EQ(stored->scope, "profile:read skills:read");

    ASSERT_EQ(h.published.size(), 1u);
    const AuthState& state = h.published[0];
    EXPECT_TRUE(state.authenticated);
    EXPECT_EQ(state.username, "jo");
    EXPECT_EQ(state.user_id, 7);
    EXPECT_EQ(state.eu_name, "Jo Doe");
    EXPECT_EQ(state.avatar_url, "https://img/jo.png");
    // The blank-separated scope text of the token reply arrives as a list.
    EXPECT_EQ(state.scopes, (std::vector<std::string>{"profile:read", "skills:read"}));
    EXPECT_EQ(*client->auth_state(), state);
    EXPECT_TRUE(client->is_authenticated());

    const auto requests = h.oauth.service.requests();
    // The service records requests in order: the authorize page first, then the exchange. The
    // callback does not appear, as it goes to the client's own server.
    const auto& authorize = requests.at(0);
    EXPECT_EQ(authorize.param("response_type"), "code");
    EXPECT_EQ(authorize.param("client_id"), OAuthClient::DEFAULT_CLIENT_ID);
    EXPECT_EQ(authorize.param("redirect_uri"), fmt::format("http://127.0.0.1:{}/callback", h.port));
    std::string scope = authorize.param("scope");  // sent form-encoded, a blank as "+"
    std::replace(scope.begin(), scope.end(), '+', ' ');
    EXPECT_EQ(scope, OAuthClient::SCOPES);
    // 43 characters is the length of 32 bytes in base64url without padding: 256 bits at 6 bits
    // each, rounded up. The challenge below has that length because it is a SHA-256 digest.
    EXPECT_EQ(authorize.param("state").size(), 43u);
    EXPECT_EQ(authorize.param("code_challenge").size(), 43u);
    EXPECT_EQ(authorize.param("code_challenge_method"), "S256");
    // Checked on the raw address given to the browser, where the colon must be percent-encoded and
    // the blank sent as a plus.
    EXPECT_NE(h.browser.opened.find("scope=profile%3Aread+skills%3Aread"), std::string::npos);
    const auto& exchange = requests.at(1);
    EXPECT_EQ(exchange.path, "/api/oauth/token");
    EXPECT_EQ(exchange.header("Origin"), h.oauth.service.base_url());
    EXPECT_FALSE(exchange.has_header("User-Agent"));
    // OAuth requires the exchange to repeat the redirect address of the authorize request
    // unchanged.
    EXPECT_EQ(exchange.param("redirect_uri"), authorize.param("redirect_uri"));

    // Neither the tokens, the code nor the verifier reached a log line.
    for (const auto& line : logs.messages()) {
        // The client makes up its verifier for the login, so its value is taken from the recorded
        // exchange.
        for (const std::string& secret :
             std::vector<std::string>{"acc-1", "ref-1", "code-xyz", exchange.param("code_verifier")}) {
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
        }
    }
    // Also shows that the capture was receiving lines, without which the checks above would pass
    // on an empty log.
    EXPECT_TRUE(logs.contains("Login successful"));
}

// Each case spoils the redirect in one way. The login must fail with its own text and before the
// exchange, leaving nothing stored.
TEST(OAuthLogin, CallbackOutcomesTable) {
    struct Case {
        std::string name;
        std::function<void(OAuthService&)> setup;
        std::string expected_error;
    };
    const std::vector<Case> cases = {
        {"wrong state", [](OAuthService& s) { s.state_override = "forged"; }, "Login failed: security token mismatch"},
        {"no state", [](OAuthService& s) { s.send_state = false; }, "Login failed: security token mismatch"},
        {"error from the service", [](OAuthService& s) { s.redirect_error = "access_denied"; },
         "Login failed: access_denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoginHarness h;
        // The service's fields are set without its lock, which works because no request is under
        // way before login().
        c.setup(h.oauth);
        auto client = h.make();
        const LoginResult result = client->login();
        EXPECT_FALSE(result);
        EXPECT_EQ(result.error, c.expected_error);
        // No exchange was tried: the callback is refused before its code is used.
        EXPECT_EQ(h.oauth.service.count("POST", "/api/oauth/token"), 0u);
        EXPECT_FALSE(h.store.load());
        EXPECT_FALSE(client->is_authenticated());
    }
}

TEST(OAuthLogin, OtherPathsAndABareCallbackKeepTheLoginWaiting) {
    LoginHarness h;
    // The three requests arrive before the real callback. A path other than the callback gets 204;
    // a callback without parameters gets 400, and so does one whose parameters are there but
    // empty. The login must outlast all three and still succeed.
    auto client = h.make(h.browser.opener({"/favicon.ico", "/callback", "/callback?code=&state="}));
    EXPECT_TRUE(client->login());
    EXPECT_EQ(h.browser.side_statuses, (std::vector<int>{204, 400, 400}));
}

TEST(OAuthLogin, BusyPortFailsWithoutOpeningTheBrowser) {
    LoginHarness h;
    // Another program listening on the port.
    const int squatter = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(h.port));
    ASSERT_EQ(::bind(squatter, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(squatter, 1), 0);
    bool opened = false;
    // The assignment is also the return value, so the opener records the call and reports success.
    auto client = h.make([&](const std::string&) { return opened = true; });
    const LoginResult result = client->login();
    EXPECT_EQ(result.error, fmt::format("Cannot start login server on port {}", h.port));
    EXPECT_FALSE(opened);
    ::close(squatter);
}

TEST(LoopbackSocket, OptionsPerPlatform) {
    using Option = LoopbackSocketOption;
    const struct {
        SocketPlatform platform;
        std::vector<Option> options;
    } cases[] = {
        // Windows: exclusive use alone; SO_REUSEADDR there would let another program take the port.
        {SocketPlatform::Windows, {Option::Exclusive}},
        // POSIX: SO_REUSEADDR alone, which never lets a second listener in; no SO_REUSEPORT.
        {SocketPlatform::Posix, {Option::ReuseAfterClose}},
    };
    for (const auto& c : cases) EXPECT_EQ(loopback_socket_options(c.platform), c.options);
    // Ties the test to POSIX builds, like the socket headers this code includes.
    EXPECT_EQ(this_socket_platform(), SocketPlatform::Posix);
}

TEST(LoopbackSocket, WhileTheCallbackServerListensNoOtherProgramBindsItsPort) {
    const int port = testing::free_loopback_port();
    LoginCallbackServer server;
    std::string error;
    ASSERT_TRUE(server.bind(port, &error)) << error;
    // Checked before wait() is called: the port has to be held from bind() on, not just while
    // waiting.
    EXPECT_FALSE(testing::another_listener_binds(port));
    // A wait that has run out closes the server, and the port is free again.
    EXPECT_FALSE(server.wait(std::chrono::steady_clock::now()).code);
    EXPECT_TRUE(testing::another_listener_binds(port));
}

// Without a browser the whole address, state included, goes to the console and only there: the
// log hides state values, and an address without its state cannot complete a login.
TEST(OAuthLogin, WithoutABrowserTheFullAddressIsOnTheConsoleOnly) {
    LoginHarness h;
    testing::LogCapture logs;
    std::string console;
    // Filled in by hand because make() sets no console output. With the opener returning false
    // nobody visits the address, so the login can only run into its short timeout.
    OAuthClient::Options options;
    options.open_browser = [](const std::string&) { return false; };
    options.show_on_console = [&console](const std::string& text) { console += text; };
    options.callback_timeout = 200ms;
    OAuthClient client(h.config, &h.bus, h.store, options);
    EXPECT_EQ(client.login().error, "Login timed out. Please try again.");

    const auto state_at = console.find("state=");
    ASSERT_NE(state_at, std::string::npos) << console;
    // Cuts the value out from behind the 6 characters of "state=" up to the next & or line end.
    // With "state=" at 10 and the & at 19, it starts at 16 and has 19 - 10 - 6 = 3 characters. If
    // neither follows, substr runs to the end of the text.
    const std::string state = console.substr(state_at + 6, console.find_first_of("&\n", state_at) - state_at - 6);
    // A value this long also gives the log check below its meaning, since a very short or empty
    // one could match by accident.
    EXPECT_GE(state.size(), 16u) << console;
    // An asterisk would mean that the console got the masked form of the state.
    EXPECT_EQ(state.find('*'), std::string::npos) << console;
    EXPECT_NE(console.find(h.oauth.service.base_url() + "/api/oauth/authorize?"), std::string::npos) << console;
    EXPECT_NE(console.find("not in the log"), std::string::npos) << console;  // says why
    EXPECT_TRUE(logs.contains("Could not open browser: the login address was printed on the console only"));
    EXPECT_FALSE(logs.contains(state));
    EXPECT_FALSE(logs.contains("/api/oauth/authorize"));
}

// A window that asked for it gets the whole address to show with a copy button; the log still
// holds neither the address nor its state.
TEST(OAuthLogin, WithoutABrowserAListeningWindowGetsTheWholeAddress) {
    LoginHarness h;
    testing::LogCapture logs;
    OAuthClient::Options options;
    options.open_browser = [](const std::string&) { return false; };
    options.show_on_console = [](const std::string&) {};
    options.callback_timeout = 200ms;
    OAuthClient client(h.config, &h.bus, h.store, options);
    EXPECT_TRUE(client.keeps_sign_in());
    std::string shown;
    // With a listener set, the log must name the window and no longer the console as the place
    // where the address is shown.
    client.set_login_address_listener([&shown](const std::string& url) { shown = url; });
    EXPECT_EQ(client.login().error, "Login timed out. Please try again.");
    // rfind with position 0 can match only at the very start, so this is a test for the prefix.
    EXPECT_EQ(shown.rfind(h.oauth.service.base_url() + "/api/oauth/authorize?", 0), 0u) << shown;
    EXPECT_NE(shown.find("state="), std::string::npos) << shown;
    EXPECT_TRUE(logs.contains("Could not open browser: the login address is shown in the window"));
    EXPECT_FALSE(logs.contains("/api/oauth/authorize"));

    // Without a credential store the sign-in is for this run only.
    TokenStore memory_only{nullptr, h.dir.path() / "none.json"};
    EXPECT_FALSE(OAuthClient(h.config, &h.bus, memory_only, options).keeps_sign_in());
}

// A login left waiting for the browser when its client goes: the client's destruction ends the
// wait, the result still reaches the caller, and the thread is joined (it touches nothing after).
TEST(OAuthLogin, ABackgroundLoginEndsWithItsClient) {
    LoginHarness h;
    // The mutex and results stand outside the block because the result callback may run as late as
    // the client's destruction.
    std::mutex mutex;  // guards results
    std::vector<std::string> results;
    {
        // Declared before the client so that it outlives the login thread, which counts it down.
        std::latch browser_asked(1);
        auto client = h.make(
            [&](const std::string&) {
                browser_asked.count_down();
                return true;  // a browser that never comes back
            },
            std::chrono::hours(1));
        client->login_in_background([&](const LoginResult& result) {
            std::lock_guard lock(mutex);
            results.push_back(result.error);
        });
        // Makes sure the login has got as far as asking for the browser before the client goes.
        // With a timeout of an hour, only the destruction can end the wait in time.
        browser_asked.wait();
    }
    std::lock_guard lock(mutex);
    EXPECT_EQ(results, std::vector<std::string>{"Login cancelled"});
}

// The permission re-login: the sign-out (both tokens revoked) and the login run on the client's
// own thread, and a quit while the login waits for the browser ends it and joins the thread.
TEST(OAuthLogin, ABackgroundReloginSignsOutFirstAndEndsWithItsClient) {
    LoginHarness h;
    h.store_tokens(3600);
    std::mutex mutex;  // guards results
    std::vector<std::string> results;
    {
        std::latch browser_asked(1);
        auto client = h.make(
            [&](const std::string&) {
                browser_asked.count_down();
                return true;  // a browser that never comes back
            },
            std::chrono::hours(1));
        ASSERT_TRUE(client->is_authenticated());
        client->relogin_in_background([&](const LoginResult& result) {
            std::lock_guard lock(mutex);
            results.push_back(result.error);
        });
        // The browser is asked for only after the sign-out, so once the latch opens the checks
        // below need no further waiting.
        browser_asked.wait();
        EXPECT_EQ(h.oauth.service.count("POST", "/api/oauth/revoke"), 2u);
        EXPECT_FALSE(client->is_authenticated());
        EXPECT_FALSE(h.store.load()) << "signed out before the login began";
    }
    std::lock_guard lock(mutex);
    EXPECT_EQ(results, std::vector<std::string>{"Login cancelled"});
}

TEST(OAuthLogin, ExchangeFailuresGiveTheExchangeText) {
    {
        LoginHarness h;
        testing::LogCapture logs;
        // The error body contains a token, to prove that the log gets the status but not the body.
        h.oauth.service.reply("POST", "/api/oauth/token", 500, R"({"detail": "boom", "access_token": "leaked-1"})");
        EXPECT_EQ(h.make()->login().error, "Token exchange failed. Please try again.");
        EXPECT_TRUE(logs.contains("Token exchange failed: 500"));
        EXPECT_FALSE(logs.contains("leaked-1"));
    }
    {
        // Here the service grants the exchange, but the credential store refuses to save. The
        // login must report failure and must not leave the client signed in with tokens that were
        // never stored.
        LoginHarness h;
        auto client = h.make();
        h.credentials->set_failing(true);
        EXPECT_EQ(client->login().error, "Token exchange failed. Please try again.");
        EXPECT_FALSE(client->is_authenticated());
        EXPECT_EQ(client->get_access_token(), std::nullopt);
    }
}

TEST(OAuthLogin, RefusesAPlainHttpServiceAddress) {
    LoginHarness h;
    // Plain http is refused for this host, while the harness's own http address on the loopback is
    // accepted. The .invalid ending is reserved and never resolves, so the test cannot reach a
    // real server.
    h.config.set(&AppConfig::quillane_base_url, "http://quillane.invalid");
    bool opened = false;
    auto client = h.make([&](const std::string&) { return opened = true; });
    EXPECT_FALSE(client->login());
    EXPECT_FALSE(opened);
}

TEST(OAuthTokens, StoredSetDecidesTheStartingState) {
    struct Case {
        double seconds_left;
        std::string refresh;
        bool signed_in;
    };
    // A token still valid counts as signed in even without a refresh token, and an expired one
    // does if it can be renewed; only expired and not renewable means signed out. Building the
    // client publishes nothing in any of these cases.
    for (const Case& c : std::vector<Case>{{60, "", true}, {-60, "ref-0", true}, {-60, "", false}}) {
        LoginHarness h;
        h.store_tokens(c.seconds_left, c.refresh);
        auto client = h.make();
        EXPECT_EQ(client->is_authenticated(), c.signed_in) << c.seconds_left << " " << c.refresh;
        EXPECT_TRUE(h.published.empty());
    }
}

TEST(OAuthTokens, RefreshesOnlyWithinTheMargin) {
    LoginHarness h;
    // Pins the edge of the margin: with exactly 300 s left the stored token is still handed out,
    // and with 299.9 s left it is renewed first.
    h.store_tokens(300.0);
    auto client = h.make();
    EXPECT_EQ(client->get_access_token(), "acc-0");
    EXPECT_EQ(h.oauth.refreshes, 0);
    h.now += 100ms;  // 299.9 s left
    EXPECT_EQ(client->get_access_token(), "acc-2");
    EXPECT_EQ(h.oauth.refreshes, 1);
    // The first request of all, because the earlier call returned the stored token without
    // contacting the service.
    const auto refresh = h.oauth.service.requests().at(0);
    EXPECT_EQ(refresh.param("grant_type"), "refresh_token");
    EXPECT_EQ(refresh.param("refresh_token"), "ref-0");
    EXPECT_EQ(refresh.param("client_id"), OAuthClient::DEFAULT_CLIENT_ID);
    // The rotated pair is stored, keeping the earlier scope.
    EXPECT_EQ(h.store.load()->refresh_token, "ref-2");
    EXPECT_EQ(h.store.load()->scope, "profile:read");
}

TEST(OAuthTokens, ConcurrentCallersNearExpiryShareOneRefresh) {
    LoginHarness h;
    // Ten seconds lie well inside the refresh margin, so each caller on its own would have reason
    // to refresh.
    h.store_tokens(10);
    auto client = h.make();
    constexpr int CALLERS = 8;
    std::latch start(CALLERS);
    // Sized beforehand so that each thread writes only its own element and no lock is needed.
    std::vector<std::optional<std::string>> tokens(CALLERS);
    std::vector<std::thread> threads;
    for (int i = 0; i < CALLERS; ++i) {
        threads.emplace_back([&, i] {
            // Holds every thread until all have started, so that the calls overlap.
            start.arrive_and_wait();
            tokens[i] = client->get_access_token();
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(h.oauth.service.count("POST", "/api/oauth/token"), 1u);
    for (const auto& token : tokens) EXPECT_EQ(token, "acc-2");
}

TEST(OAuthTokens, RefreshFailuresTable) {
    struct Case {
        int status;
        bool session_kept;
    };
    // Server errors count as passing and keep the session; 400, 401 and 403 mean that the refresh
    // token was refused, which signs the client out and clears the store.
    for (const Case& c : std::vector<Case>{{500, true}, {503, true}, {400, false}, {401, false}, {403, false}}) {
        SCOPED_TRACE(c.status);
        LoginHarness h;
        h.store_tokens(10);
        h.oauth.refresh_status = c.status;
        auto client = h.make();
        // Even with 10 s left on the old token, a failed refresh yields no token at all.
        EXPECT_EQ(client->get_access_token(), std::nullopt);
        EXPECT_EQ(client->is_authenticated(), c.session_kept);
        EXPECT_EQ(h.store.load().has_value(), c.session_kept);
        if (c.session_kept) {
            EXPECT_TRUE(h.published.empty());
            EXPECT_EQ(client->get_access_token(), std::nullopt);  // tries again
            EXPECT_EQ(h.oauth.refreshes, 2);
        } else {
            ASSERT_EQ(h.published.size(), 1u);
            // A default AuthState is the signed-out state, published once when the session is
            // dropped.
            EXPECT_EQ(h.published[0], AuthState{});
            EXPECT_EQ(client->get_access_token(), std::nullopt);
            // Still one: after the refusal no refresh token is left, so the second call sends
            // nothing.
            EXPECT_EQ(h.oauth.refreshes, 1);
        }
    }
}

// Three outcomes for an expired set, each published exactly once: renewed with the profile, kept
// without a profile when the service is failing, and signed out when the refresh is refused.
TEST(OAuthTokens, StartupRefreshRenewsThenReadsTheProfile) {
    {
        LoginHarness h;
        h.store_tokens(-5);
        auto client = h.make();
        client->startup_refresh();
        EXPECT_EQ(h.oauth.refreshes, 1);
        ASSERT_EQ(h.published.size(), 1u);
        EXPECT_EQ(h.published[0].username, "jo");
        // The refresh reply named no scope, so this comes from the stored set.
        EXPECT_EQ(h.published[0].scopes, std::vector<std::string>{"profile:read"});
    }
    {
        LoginHarness h;
        h.store_tokens(-5);
        h.oauth.refresh_status = 502;
        auto client = h.make();
        client->startup_refresh();
        ASSERT_EQ(h.published.size(), 1u);
        EXPECT_TRUE(h.published[0].authenticated);
        // The session survives the 502, but the user's name stays unknown, so subscribers must
        // cope with an authenticated state that has none.
        EXPECT_EQ(h.published[0].username, std::nullopt);
    }
    {
        LoginHarness h;
        h.store_tokens(-5);
        h.oauth.refresh_status = 401;
        auto client = h.make();
        client->startup_refresh();
        ASSERT_EQ(h.published.size(), 1u);
        EXPECT_EQ(h.published[0], AuthState{});
    }
}

TEST(OAuthTokens, LogoutRevokesBothTokensAndSignsOut) {
    LoginHarness h;
    h.store_tokens(3000);
    auto client = h.make();
    testing::LogCapture logs;
    client->logout();
    std::vector<std::string> revoked;
    for (const auto& r : h.oauth.service.requests()) {
        if (r.path != "/api/oauth/revoke") continue;
        revoked.push_back(r.param("token"));
        EXPECT_EQ(r.param("client_id"), OAuthClient::DEFAULT_CLIENT_ID);
        EXPECT_EQ(r.header("Origin"), h.oauth.service.base_url());
    }
    // The order matters here as well: the access token is revoked first, then the refresh token.
    EXPECT_EQ(revoked, (std::vector<std::string>{"acc-0", "ref-0"}));
    EXPECT_FALSE(h.store.load());
    EXPECT_FALSE(client->is_authenticated());
    ASSERT_EQ(h.published.size(), 1u);
    EXPECT_EQ(h.published[0], AuthState{});
    EXPECT_TRUE(logs.contains("Logged out"));

    // A revocation that cannot reach the service still signs out locally.
    LoginHarness offline;
    offline.store_tokens(3000);
    auto second = offline.make();
    // Nothing is expected to listen on port 1 of the loopback, so the revocations fail to connect.
    offline.config.set(&AppConfig::quillane_base_url, std::string("http://127.0.0.1:1"));
    second->logout();
    EXPECT_FALSE(second->is_authenticated());
    EXPECT_FALSE(offline.store.load());
}

TEST(OAuthTokens, ConfiguredClientIdWins) {
    LoginHarness h;
    auto client = h.make();
    EXPECT_EQ(client->client_id(), OAuthClient::DEFAULT_CLIENT_ID);
    // Changed after the client was built, so client_id() has to read the setting on each call and
    // not keep a copy.
    h.config.set(&AppConfig::oauth_client_id, std::string("custom-id"));
    EXPECT_EQ(client->client_id(), "custom-id");
}

}  // namespace
}  // namespace quillane
