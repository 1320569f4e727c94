/*
 * Runs one obs-websocket session over a QWebSocket that belongs to an EventLoopThread, while
 * callers on other threads block on futures. open() leaves a promise in State, posts the creation
 * of the socket and waits until on_message sees Identified or the socket fails; request() does the
 * same with one promise per request id, fulfilled by the response carrying that id. Whatever still
 * waits when the session ends is failed by State::closed. Posted jobs and signal handlers share
 * ownership of State, so it lasts as long as they need it.
 */
#include "capture/obs_connection.h"

#include <future>
#include <map>
#include <mutex>
#include <optional>

#include <QCryptographicHash>
#include <QMetaObject>
#include <QObject>
#include <QUrl>
#include <QWebSocket>

#include "core/json_parse.h"
#include "event_loop/event_loop_thread.h"

namespace quillane {
namespace {

enum ObsOp { OP_HELLO = 0, OP_IDENTIFY = 1, OP_IDENTIFIED = 2, OP_EVENT = 5, OP_REQUEST = 6, OP_RESPONSE = 7 };

// Gives the base64 text, 44 characters for the 32-byte digest, because obs_auth_response appends
// the challenge to that text and not to the raw bytes.
QByteArray obs_sha256_base64(const QByteArray& text) {
    return QCryptographicHash::hash(text, QCryptographicHash::Sha256).toBase64();
}

}  // namespace

// One answer to a request, or the connection error that ended the wait.
struct ObsReply {
    bool connection_error = false;
    bool ok = false;
    int code = 0;
    std::string message;
    Json data = Json::object();
};

std::string obs_auth_response(const std::string& password, const std::string& salt, const std::string& challenge) {
    const QByteArray secret = obs_sha256_base64(QByteArray::fromStdString(password + salt));
    return obs_sha256_base64(secret + QByteArray::fromStdString(challenge)).toStdString();
}

struct ObsConnection::State {
    std::mutex mutex;  // guards everything below but the thread-only members
    bool open = false;
    // Never reset, so a late answer to a request that timed out cannot match a newer one; the
    // first id is "1".
    std::uint64_t next_id = 0;
    std::map<std::string, std::promise<ObsReply>> pending;
    std::optional<std::promise<std::string>> opening;  // "" once identified, else the error text
    EventHandler handler;

    // Touched on the connection's thread only.
    QWebSocket* socket = nullptr;
    std::string password;  // until Identify is sent; never logged
    int subscriptions = 0;

    void finish_opening(const std::string& error) {
        std::lock_guard lock(mutex);
        // A repeated Identified, or one that arrives after close(), finds nobody waiting and must
        // not mark the connection open.
        if (!opening) return;
        opening->set_value(error);
        opening.reset();
        // The opener may be awake already, but its first request() needs this mutex and so finds
        // open set.
        if (error.empty()) open = true;
    }

    // The socket is gone: waiting callers fail with a connection error.
    void closed(const std::string& reason) {
        std::map<std::string, std::promise<ObsReply>> failed;
        {
            std::lock_guard lock(mutex);
            open = false;
            if (opening) {
                // open() reads empty text as success, so a missing reason needs a substitute.
                opening->set_value(reason.empty() ? "connection closed" : reason);
                opening.reset();
            }
            // An error may be followed by disconnected; the second call then finds an empty map
            // and sets no promise again.
            failed.swap(pending);
        }
        for (auto& [id, promise] : failed) promise.set_value(ObsReply{.connection_error = true, .message = reason});
    }

    // For the connection's thread only. The socket is null once close() has run, and close() has
    // by then failed the waiting request, so the message can be dropped.
    void send(const Json& message) {
        if (socket) socket->sendTextMessage(QString::fromStdString(message.dump()));
    }

    void on_message(const QString& text) {
        Json message;
        try {
            message = parse_json_or_throw(text.toStdString());
        } catch (const Json::exception&) {
            return;
        }
        if (!message.is_object() || !message.contains("op") || !message["op"].is_number_integer()) return;
        const Json data = message.value("d", Json::object());
        switch (message["op"].get<int>()) {
            case OP_HELLO: {
                Json identify = {{"rpcVersion", 1}, {"eventSubscriptions", subscriptions}};
                if (data.contains("authentication") && data["authentication"].is_object()) {
                    const Json& auth = data["authentication"];
                    identify["authentication"] = obs_auth_response(password, auth.value("salt", std::string()),
                                                                   auth.value("challenge", std::string()));
                }
                password.clear();
                send({{"op", OP_IDENTIFY}, {"d", identify}});
                break;
            }
            case OP_IDENTIFIED: finish_opening(""); break;
            case OP_RESPONSE: {
                const std::string id = data.value("requestId", std::string());
                std::optional<std::promise<ObsReply>> promise;
                {
                    std::lock_guard lock(mutex);
                    auto it = pending.find(id);
                    if (it == pending.end()) return;
                    promise = std::move(it->second);
                    pending.erase(it);
                }
                ObsReply reply;
                // A missing status counts as a failure: result reads false and code 0, and the
                // text becomes "request failed with code 0".
                const Json status = data.value("requestStatus", Json::object());
                reply.ok = status.value("result", false);
                reply.code = status.value("code", 0);
                reply.message = status.value("comment", std::string());
                if (reply.message.empty() && !reply.ok)
                    reply.message = "request failed with code " + std::to_string(reply.code);
                const auto response = data.find("responseData");
                if (response != data.end() && response->is_object()) reply.data = *response;
                promise->set_value(std::move(reply));
                break;
            }
            case OP_EVENT: {
                EventHandler fn;
                {
                    std::lock_guard lock(mutex);
                    // Copied so that it runs without the mutex: a handler may call close(), which
                    // locks it.
                    fn = handler;
                }
                if (fn) fn(data.value("eventType", std::string()), data.value("eventData", Json::object()));
                break;
            }
            default: break;
        }
    }
};

ObsConnection::ObsConnection(const std::string& thread_name)
    : state_(std::make_shared<State>()), loop_(std::make_unique<EventLoopThread>(thread_name)) {}

ObsConnection::~ObsConnection() {
    close();
    // The socket goes on the loop's thread before the loop ends. Dropped from its own event handler
    // (only when OBS goes away), the loop ends once that handler returns, and the reaper joins it.
    loop_.reset();
}

void ObsConnection::run_on_thread(std::function<void()> fn, bool wait) {
    // A call from the loop's own thread, such as close() in an event handler, runs at once, so its
    // effect is there on return.
    if (loop_->on_thread()) {
        fn();
        return;
    }
    if (wait) loop_->call(fn);
    else loop_->post(std::move(fn));
}

void ObsConnection::open(const std::string& host, int port, const std::string& password, int event_subscriptions,
                         EventHandler handler, std::chrono::milliseconds timeout) {
    std::future<std::string> result;
    {
        std::lock_guard lock(state_->mutex);
        // opening stays set until the answer, so a second open() meanwhile is refused instead of
        // replacing the promise the first one waits on.
        if (state_->open || state_->opening) throw ObsConnectionError("already open");
        state_->opening.emplace();
        result = state_->opening->get_future();
        state_->handler = std::move(handler);
    }
    std::shared_ptr<State> state = state_;
    const QUrl url(QString("ws://%1:%2").arg(QString::fromStdString(host)).arg(port));
    run_on_thread(
        [state, url, password, event_subscriptions] {
            state->password = password;
            state->subscriptions = event_subscriptions;
            // A QObject belongs to the thread that creates it, so the socket has to be made inside
            // this job for its handlers to run on the loop.
            auto* socket = new QWebSocket();
            state->socket = socket;
            QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                             [state](const QString& text) { state->on_message(text); });
            QObject::connect(socket, &QWebSocket::disconnected, socket, [state, socket] {
                const std::string reason = socket->closeReason().isEmpty() ? socket->errorString().toStdString()
                                                                           : socket->closeReason().toStdString();
                state->closed(reason);
            });
            // qOverload picks the signal, since error() is also the name of a getter. A refused
            // connection ends open()'s wait through here.
            QObject::connect(
                socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), socket,
                [state, socket](QAbstractSocket::SocketError) { state->closed(socket->errorString().toStdString()); });
            socket->open(url);
        },
        false);
    if (result.wait_for(timeout) != std::future_status::ready) {
        close();
        throw ObsConnectionError("timed out after " + std::to_string(timeout.count()) + " ms");
    }
    const std::string error = result.get();
    if (!error.empty()) {
        close();
        throw ObsConnectionError(error);
    }
}

Json ObsConnection::request(const std::string& type, const Json& data, std::chrono::milliseconds timeout) {
    std::string id;
    std::future<ObsReply> reply;
    {
        std::lock_guard lock(state_->mutex);
        // Checked and registered under one lock, before sending: the answer cannot arrive
        // unregistered, and closed() either runs first, making open false, or finds this entry and
        // fails it.
        if (!state_->open) throw ObsConnectionError("not connected");
        id = std::to_string(++state_->next_id);
        reply = state_->pending[id].get_future();
    }
    Json message = {{"op", OP_REQUEST}, {"d", {{"requestType", type}, {"requestId", id}}}};
    if (!data.is_null() && !data.empty()) message["d"]["requestData"] = data;
    std::shared_ptr<State> state = state_;
    run_on_thread([state, message] { state->send(message); }, false);
    if (reply.wait_for(timeout) != std::future_status::ready) {
        std::lock_guard lock(state_->mutex);
        state_->pending.erase(id);
        throw ObsConnectionError(type + " timed out after " + std::to_string(timeout.count()) + " ms");
    }
    ObsReply answer = reply.get();
    if (answer.connection_error)
        throw ObsConnectionError(answer.message.empty() ? std::string("connection closed") : answer.message);
    if (!answer.ok) throw ObsRequestError(answer.message, answer.code);
    return std::move(answer.data);
}

void ObsConnection::close() {
    std::shared_ptr<State> state = state_;
    state->closed("connection closed");
    run_on_thread(
        [state] {
            if (!state->socket) return;
            QWebSocket* socket = state->socket;
            state->socket = nullptr;
            // QObject's disconnect, which cuts the signal handlers so that abort() no longer
            // reaches closed().
            socket->disconnect();
            socket->abort();
            // close() may be running inside one of this socket's signals, so deletion waits for
            // the event loop.
            socket->deleteLater();
        },
        false);
}

}  // namespace quillane
