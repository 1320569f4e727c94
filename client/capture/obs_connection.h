#pragma once
// One connection to OBS Studio's WebSocket server speaking obs-websocket version 5: Hello,
// Identify (with the challenge authentication when OBS asks for it), Identified; requests by id
// with a time-out; events handed to a handler. The socket lives on the connection's own thread
// with its event loop; open, request and close may be called from any thread and wait there.
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/json.h"

namespace quillane {

class EventLoopThread;

// OBS answered that the request failed (its request status, with the code).
class ObsRequestError : public std::runtime_error {
public:
    ObsRequestError(const std::string& message, int code) : std::runtime_error(message), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

// Anything else: not open, refused, closed while waiting, no answer within the time-out.
class ObsConnectionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Event subscriptions of Identify: none, and every category (outputs among them).
inline constexpr int OBS_EVENTS_NONE = 0;
inline constexpr int OBS_EVENTS_OUTPUTS = 1 << 6;
inline constexpr int OBS_EVENTS_ALL = 0x7FF;

// The Identify authentication: base64(sha256(base64(sha256(password + salt)) + challenge)).
std::string obs_auth_response(const std::string& password, const std::string& salt, const std::string& challenge);

class ObsConnection {
public:
    // Called on the connection's thread with the event type and its data.
    using EventHandler = std::function<void(const std::string& type, const Json& data)>;

    explicit ObsConnection(const std::string& thread_name);
    ~ObsConnection();
    ObsConnection(const ObsConnection&) = delete;
    ObsConnection& operator=(const ObsConnection&) = delete;

    // Connects to ws://host:port and identifies; throws ObsConnectionError (with OBS's close
    // reason when it refuses, as for a wrong password).
    void open(const std::string& host, int port, const std::string& password, int event_subscriptions,
              EventHandler handler, std::chrono::milliseconds timeout);
    // The response data; throws ObsRequestError or ObsConnectionError.
    Json request(const std::string& type, const Json& data, std::chrono::milliseconds timeout);
    // Closes the socket; waiting requests fail with a connection error. Safe twice and from the
    // connection's own thread (an event handler).
    void close();

    struct State;

private:
    void run_on_thread(std::function<void()> fn, bool wait);

    std::shared_ptr<State> state_;
    std::unique_ptr<EventLoopThread> loop_;  // the socket lives on its thread
};

}  // namespace quillane
