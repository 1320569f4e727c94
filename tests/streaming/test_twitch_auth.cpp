// The Twitch sign-in with the test playing the browser, the stored entries, the user-info calls
// against a fake Helix on 127.0.0.1, and one round trip through a real keyring.
#include <gtest/gtest.h>

#include <future>

#include "auth/memory_credential_store.h"
#include "core/config.h"
#include "streaming/twitch_auth.h"
#include "support/fake_service.h"
#include "support/free_port.h"
#include "support/log_capture.h"

namespace quillane {
namespace {

using testing::FakeService;

// A sign-in runs on its own thread while the test acts as the browser: it takes the authorize
// address from the open_browser callback, reads the state out of it with query_value, and posts a
// token back to the local port. query_value gives the text up to the next '&' or the end, and an
// empty string for an absent key. The credential tests save, load and sign out through an
// in-memory store, and the user-info test checks the two calls that fill in a viewer's names and
// colour. The keyring test repeats the storing against the system's store.
std::string query_value(const std::string& url, const std::string& key) {
    const auto at = url.find(key + "=");
    if (at == std::string::npos) return {};
    const auto start = at + key.size() + 1;
    return url.substr(start, url.find('&', start) - start);
}

// Starts a sign-in on a free port; the browser is the test, told the authorize address.
struct SignIn {
    // Returns only once the sign-in has handed over its address, so a test can use authorize and
    // client at once.
    SignIn() : port(testing::free_loopback_port()) {
        TwitchLoginOptions options;
        options.port = port;
        options.identity_host = "https://id.example";
        options.wait = std::chrono::seconds(60);
        // The promise takes one value, so a second call would throw. The captured this also means
        // that a SignIn has to stay where it was built.
        options.open_browser = [this](const std::string& url) { opened.set_value(url); };
        auto told = opened.get_future();
        // std::launch::async matters: a deferred task would not start before result.get(), and
        // told.get() below would wait for ever. The lambda copies options because the local one
        // ends with the constructor.
        result = std::async(std::launch::async, [options] { return twitch_login("clientid123", options); });
        authorize = told.get();
        client = std::make_unique<httplib::Client>("127.0.0.1", port);
    }
    // With response_type=token the token comes back in the address's fragment, which browsers do
    // not send to a server. It therefore has to arrive in a form post like this one.
    httplib::Result post_token(const std::string& token, const std::string& state) {
        return client->Post("/token", httplib::Params{{"access_token", token}, {"state", state}});
    }
    int port;
    std::promise<std::string> opened;
    std::string authorize;
    // A future from std::async waits in its destructor for the task to end. Being declared after
    // opened, it is destroyed first, so the promise outlives the login that may still call the
    // callback.
    std::future<std::optional<std::string>> result;
    std::unique_ptr<httplib::Client> client;
};

TEST(TwitchLogin, TheBrowserPostsTheTokenWithItsState) {
    SignIn sign_in;
    const std::string state = query_value(sign_in.authorize, "state");
    EXPECT_EQ(state.size(), 43u);
    EXPECT_EQ(sign_in.authorize,
              "https://id.example/oauth2/authorize?client_id=clientid123&redirect_uri=http://"
              "localhost:" +
                  std::to_string(sign_in.port) + "&response_type=token&scope=chat:read+chat:edit&state=" + state);
    auto page = sign_in.client->Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("<title>Twitch Login</title>"), std::string::npos);
    EXPECT_NE(page->body.find("<link rel=\"icon\" href=\"data:,\">"), std::string::npos);
    EXPECT_NE(page->body.find("history.replaceState"), std::string::npos);
    // While it waits, no other program can listen on its port and take the browser's POST.
    EXPECT_FALSE(testing::another_listener_binds(sign_in.port));
    auto icon = sign_in.client->Get("/favicon.ico");
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->status, 404);
    // A token in an address, or with another state, is never taken.
    ASSERT_TRUE(sign_in.client->Get("/token?access_token=leaked&state=" + state));
    // The reply says "Done" even for a wrong state, so the page tells nothing about the token. The
    // future, still pending below, shows that it was not taken.
    auto wrong = sign_in.post_token("wrong", "not-the-state");
    ASSERT_TRUE(wrong);
    EXPECT_NE(wrong->body.find("<title>Done</title>"), std::string::npos);
    // A wait of zero only polls the state.
    EXPECT_EQ(sign_in.result.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    ASSERT_TRUE(sign_in.post_token("the-token", state));
    EXPECT_EQ(sign_in.result.get(), std::optional<std::string>("the-token"));
}

TEST(TwitchLogin, APortInUseEndsAtOnce) {
    httplib::Server holder;
    // The holder keeps the port for the whole test, so twitch_login cannot get it.
    const int port = holder.bind_to_any_port("127.0.0.1");
    testing::LogCapture log;
    TwitchLoginOptions options;
    options.port = port;
    // Fails the test if called: the login must have its port before it sends anyone to the
    // browser.
    options.open_browser = [](const std::string&) { ADD_FAILURE() << "no browser without a server"; };
    EXPECT_EQ(twitch_login("id", options), std::nullopt);
    EXPECT_TRUE(log.contains("Twitch login failed"));
}

TEST(TwitchCredentials, StoredEntries) {
    auto store = std::make_shared<MemoryCredentialStore>();
    save_twitch_token(store, "tok");
    save_twitch_display_name(store, "Viewer");
    save_twitch_login(store, "viewer");
    save_twitch_chat_color(store, "#123456");
    save_twitch_chat_color(store, "");  // an empty colour keeps the stored one
    EXPECT_EQ(load_twitch_token(store), "tok");
    EXPECT_EQ(load_twitch_display_name(store), "Viewer");
    EXPECT_EQ(load_twitch_login(store), "viewer");
    EXPECT_EQ(load_twitch_chat_color(store), "#123456");
    // Reads the entry by its literal service and key names. Changing either would leave tokens
    // already stored under the old name unfound.
    EXPECT_EQ(store->get("QuillaneClient", "twitch_oauth_token"), "tok");

    // From here on the store fails. Reading gives an empty string and saving does not throw.
    store->set_failing(true);
    testing::LogCapture log;
    EXPECT_EQ(load_twitch_token(store), "");
    save_twitch_token(store, "other");
    save_twitch_display_name(store, "quiet");
    EXPECT_TRUE(log.contains("Failed to save Twitch token to keyring"));
    // Three calls have failed, but only saving the token mentions the keyring in the log. Loading
    // it and saving the display name leave no such line.
    EXPECT_EQ(log.count("keyring"), 1u);
    EXPECT_EQ(load_twitch_token(nullptr), "");
}

TEST(TwitchCredentials, SignOutRevokesAndForgets) {
    FakeService identity;
    identity.reply("POST", "/oauth2/revoke", 200);
    auto store = std::make_shared<MemoryCredentialStore>();
    save_twitch_token(store, "tok");
    save_twitch_display_name(store, "Viewer");
    save_twitch_login(store, "viewer");
    save_twitch_chat_color(store, "#123456");
    {
        HttpTransport transport;
        twitch_logout(store, "tok", "cid", identity.base_url(), transport);
    }
    // An assertion rather than an expectation, because front() below needs at least one request.
    ASSERT_EQ(identity.count("POST", "/oauth2/revoke"), 1u);
    const auto revoke = identity.requests().front();
    EXPECT_EQ(revoke.param("token"), "tok");
    EXPECT_EQ(revoke.param("client_id"), "cid");
    for (const char* key : {"twitch_oauth_token", "twitch_display_name", "twitch_login", "twitch_chat_color"})
        EXPECT_EQ(store->get("QuillaneClient", key), std::nullopt) << key;
}

TEST(TwitchCredentials, ClientIdInEffect) {
    SharedConfig config;
    EXPECT_EQ(twitch_client_id(config), DEFAULT_TWITCH_CLIENT_ID);
    // Catches a built-in id that was cut short or has gained a character.
    EXPECT_EQ(std::string(DEFAULT_TWITCH_CLIENT_ID).size(), 30u);
    config.set(&AppConfig::twitch_client_id, std::string("mine"));
    EXPECT_EQ(twitch_client_id(config), "mine");
}

TEST(TwitchUserInfo, UsersThenColour) {
    struct Case {
        const char* name;
        std::string users;
        std::string color;
        TwitchUserInfo expected;
        // 0 where the users reply gives no id: the colour is asked for by user id, so there is
        // nothing to ask with. The "no data" case offers a colour all the same, to show that it is
        // not fetched.
        std::size_t color_calls;
    };
    const std::vector<Case> cases{
        {"both",
         R"({"data":[{"id":"42","login":"viewer","display_name":"Viewer"}]})",
         R"({"data":[{"user_id":"42","color":"#8A2BE2"}]})",
         {"Viewer", "viewer", "#8A2BE2"},
         1},
        {"no data", R"({"data":[]})", R"({"data":[{"color":"#000000"}]})", {"", "", ""}, 0},
        {"empty colour",
         R"({"data":[{"id":"42","login":"viewer","display_name":"Viewer"}]})",
         R"({"data":[{"user_id":"42","color":""}]})",
         {"Viewer", "viewer", ""},
         1},
        {"not JSON", "<html>", "{}", {"", "", ""}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new service for each case, so the request counts start at zero.
        FakeService helix;
        helix.reply("GET", "/helix/users", 200, c.users);
        helix.reply("GET", "/helix/chat/color", 200, c.color);
        HttpTransport transport;
        const TwitchUserInfo info = fetch_twitch_user_info("tok", "cid", helix.base_url(), transport);
        EXPECT_EQ(info.display_name, c.expected.display_name);
        EXPECT_EQ(info.login, c.expected.login);
        EXPECT_EQ(info.color, c.expected.color);
        EXPECT_EQ(helix.count("GET", "/helix/chat/color"), c.color_calls);
        for (const auto& request : helix.requests()) {
            EXPECT_EQ(request.header("Authorization"), "Bearer tok");
            EXPECT_EQ(request.header("Client-Id"), "cid");
        }
        // Without a colour call there is no user_id to look at, and front() would have an empty
        // list.
        if (c.color_calls) {
            EXPECT_EQ(helix.params_sent("GET", "/helix/chat/color", "user_id").front(), "42");
        }
    }
}

// Runs only inside the private keyring of the CTest entry "streaming_secret_service".
TEST(TwitchKeyring, RoundTrip) {
    // The skip returns from the test before any store is opened, so an ordinary run leaves the
    // user's own keyring alone. Any value of the variable counts, even an empty one.
    if (!std::getenv("QUILLANE_SECRET_SERVICE_TEST")) GTEST_SKIP() << "no private keyring for this run";
    auto store = open_system_credential_store();
    ASSERT_TRUE(store);
    save_twitch_token(store, "keyring-token");
    save_twitch_login(store, "viewer");
    EXPECT_EQ(load_twitch_token(store), "keyring-token");
    // Even with an empty token the sign-out removes the stored entries, which also leaves nothing
    // of this test in the keyring.
    twitch_logout(store, "", "cid");
    EXPECT_EQ(load_twitch_token(store), "");
    EXPECT_EQ(load_twitch_login(store), "");
}

}  // namespace
}  // namespace quillane
