#pragma once
// The one-shot HTTP server on 127.0.0.1 that receives the browser's redirect after sign-in. It
// serves one request after another until a code or an error arrives or the deadline passes, and
// writes nothing to the log (the redirect carries the authorization code).
#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace quillane {

struct LoginCallback {
    std::optional<std::string> code;
    std::optional<std::string> state;
    std::optional<std::string> error;
};

class LoginCallbackServer {
public:
    LoginCallbackServer();
    ~LoginCallbackServer();
    LoginCallbackServer(const LoginCallbackServer&) = delete;
    LoginCallbackServer& operator=(const LoginCallbackServer&) = delete;

    // Binds 127.0.0.1:port; false when the port is taken. The reason is in *error.
    bool bind(int port, std::string* error);

    // Serves requests until "/callback" brings a code or an error, until the deadline or until
    // stop is requested; then closes the server. Empty when nothing arrived in time.
    LoginCallback wait(std::chrono::steady_clock::time_point deadline, std::stop_token stop = {});

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The page that answers a callback carrying an error; the error text is HTML-escaped.
std::string login_failed_page(const std::string& error);

}  // namespace quillane
