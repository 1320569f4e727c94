#include "auth/login_callback_server.h"

#include <httplib.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "auth/loopback_socket.h"
#include "core/text_format.h"
#include "core/threads.h"

namespace quillane {

namespace {

constexpr const char* SUCCESS_PAGE =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Quillane</title></head><body>"
    "<h2>Login successful!</h2><p>You can close this tab and return to the app.</p></body></html>";

// The first value of a query parameter; an empty value counts as missing.
std::optional<std::string> param(const httplib::Request& request, const char* name) {
    if (!request.has_param(name)) return std::nullopt;
    std::string value = request.get_param_value(name);
    if (value.empty()) return std::nullopt;
    return value;
}

}  // namespace

std::string login_failed_page(const std::string& error) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Quillane</title></head><body>"
           "<h2>Login failed: " +
           escape_html(error) + "</h2><p>You can close this tab.</p></body></html>";
}

struct LoginCallbackServer::State {
    httplib::Server server;
    std::mutex mutex;  // guards result and done
    std::condition_variable_any arrived;
    LoginCallback result;
    bool done = false;
    bool bound = false;
};

LoginCallbackServer::LoginCallbackServer() : state_(std::make_unique<State>()) {
    State& s = *state_;
    // One request at a time, one request per connection: a browser that keeps a connection open
    // must not hold up the next request.
    s.server.new_task_queue = [] { return new httplib::ThreadPool(1); };
    s.server.set_keep_alive_max_count(1);
    // The redirect carries the authorization code: no second listener may share the port.
    s.server.set_socket_options([](socket_t sock) { apply_loopback_socket_options(sock); });
    s.server.Get(R"(.*)", [&s](const httplib::Request& request, httplib::Response& response) {
        if (request.path != "/callback") {
            response.status = 204;
            return;
        }
        LoginCallback callback;
        callback.error = param(request, "error");
        if (!callback.error) callback.code = param(request, "code");
        if (!callback.error && !callback.code) {
            response.status = 400;
            return;
        }
        {
            std::lock_guard lock(s.mutex);
            if (s.done) {
                // A second redirect after the first ended the wait changes nothing.
                response.status = 204;
                return;
            }
            if (callback.code) callback.state = param(request, "state");
            s.result = callback;
            s.done = true;
        }
        response.status = 200;
        if (callback.error) {
            response.set_content(login_failed_page(*callback.error), "text/html");
        } else {
            response.set_content(SUCCESS_PAGE, "text/html");
        }
        s.arrived.notify_all();
    });
}

LoginCallbackServer::~LoginCallbackServer() {
    if (state_->bound) state_->server.stop();
}

bool LoginCallbackServer::bind(int port, std::string* error) {
    if (port <= 0 || port > 65535 || !state_->server.bind_to_port("127.0.0.1", port)) {
        if (error) *error = port <= 0 || port > 65535 ? "invalid port" : std::strerror(errno);
        return false;
    }
    state_->bound = true;
    return true;
}

LoginCallback LoginCallbackServer::wait(std::chrono::steady_clock::time_point deadline, std::stop_token stop) {
    State& s = *state_;
    if (!s.bound) return {};
    const auto left = std::max(deadline - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration(0));
    const auto left_s = std::chrono::duration_cast<std::chrono::seconds>(left).count();
    const auto left_us = std::chrono::duration_cast<std::chrono::microseconds>(left).count() % 1000000;
    // A connection that does not deliver its request within the time left is dropped.
    s.server.set_read_timeout(left_s, left_us);
    std::atomic<bool> finished{false};
    std::thread serving = start_thread("oauth-callback", [&s, &finished] {
        s.server.listen_after_bind();
        finished = true;
    });
    // stop() only reaches a server that is already running.
    while (!s.server.is_running() && !finished) std::this_thread::yield();
    LoginCallback result;
    {
        std::unique_lock lock(s.mutex);
        s.arrived.wait_until(lock, stop, deadline, [&s] { return s.done; });
        result = s.result;
    }
    s.server.stop();
    serving.join();
    s.bound = false;
    return result;
}

}  // namespace quillane
