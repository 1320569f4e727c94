#pragma once
// An obs-websocket version 5 server on 127.0.0.1 for the OBS client's tests, on a thread of its
// own (the client under test blocks the test's thread while it waits for answers). It says Hello
// with or without the challenge authentication, checks Identify, answers requests with scripted
// results (success by default), can close a connection in the middle of a request, sends events to
// the connections that subscribed to outputs, and can stop listening for a while.
#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <QCryptographicHash>
#include <QHostAddress>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QWebSocket>
#include <QWebSocketServer>

#include "core/json.h"

namespace quillane::testing {

class FakeObsServer {
public:
    struct Result {
        bool ok = true;
        int code = 100;
        std::string comment;
        Json data = Json::object();
    };
    struct Request {
        std::string type;
        Json data;
    };

    // password empty: Hello without authentication.
    explicit FakeObsServer(std::string password = {}) : password_(std::move(password)) {
        thread_.setObjectName("fake-obs");
        context_.moveToThread(&thread_);
        thread_.start();
        on_thread([this] {
            server_ = new QWebSocketServer("fake-obs", QWebSocketServer::NonSecureMode);
            QObject::connect(server_, &QWebSocketServer::newConnection, server_, [this] { accept(); });
            server_->listen(QHostAddress::LocalHost, 0);
            port_ = server_->serverPort();
        });
    }
    ~FakeObsServer() {
        on_thread([this] {
            for (QWebSocket* socket : sockets_) socket->abort();
            qDeleteAll(sockets_);
            sockets_.clear();
            delete server_;
        });
        thread_.quit();
        thread_.wait();
    }

    int port() const { return port_; }

    // The answer to every later request of this type.
    void script(const std::string& type, Result result) {
        std::lock_guard lock(mutex_);
        results_[type] = std::move(result);
    }
    // "Simple", "Advanced", or "" for a profile without the parameter.
    void set_output_mode(std::string mode) { script("GetProfileParameter", {.data = {{"parameterValue", mode}}}); }
    // The next request of this type closes its connection instead of being answered.
    void close_on(const std::string& type) {
        std::lock_guard lock(mutex_);
        close_on_ = type;
    }

    // The next request of this type is answered only when release_held is called.
    void hold_next(const std::string& type) {
        std::lock_guard lock(mutex_);
        hold_next_ = type;
    }
    // Sends the held answer, if one waits.
    void release_held() {
        on_thread([this] {
            if (held_socket_ && std::find(sockets_.begin(), sockets_.end(), held_socket_) != sockets_.end())
                held_socket_->sendTextMessage(held_answer_);
            held_socket_ = nullptr;
        });
    }

    // Sends an event to every identified connection that subscribed to outputs.
    void send_event(const std::string& type, const Json& data = Json::object()) {
        on_thread([this, type, data] {
            const Json message = {{"op", 5}, {"d", {{"eventType", type}, {"eventIntent", 64}, {"eventData", data}}}};
            for (QWebSocket* socket : sockets_)
                if (socket->property("outputs").toBool())
                    socket->sendTextMessage(QString::fromStdString(message.dump()));
        });
    }

    // Refuses new connections until listen_again (on the same port).
    void stop_listening() {
        on_thread([this] { server_->close(); });
    }
    void listen_again() {
        on_thread([this] { server_->listen(QHostAddress::LocalHost, static_cast<quint16>(port_)); });
    }
    // Closes every open connection, as OBS does when it quits.
    void drop_connections() {
        on_thread([this] {
            for (QWebSocket* socket : sockets_) socket->close();
        });
    }

    std::vector<Request> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::vector<std::string> request_types() const {
        std::vector<std::string> types;
        for (const auto& r : requests()) types.push_back(r.type);
        return types;
    }
    int count(const std::string& type) const {
        int n = 0;
        for (const auto& r : requests()) n += r.type == type;
        return n;
    }
    void clear_requests() {
        std::lock_guard lock(mutex_);
        requests_.clear();
    }
    // Connections that completed Identify, and Identify messages refused for their password.
    int identified() const {
        std::lock_guard lock(mutex_);
        return identified_;
    }
    int refused() const {
        std::lock_guard lock(mutex_);
        return refused_;
    }
    // The authentication strings received, to check that none reaches a log or event.
    std::vector<std::string> authentications() const {
        std::lock_guard lock(mutex_);
        return authentications_;
    }

    // Waits (condition, not time) until n requests of the type arrived; false after 10 s.
    bool wait_for(const std::string& type, int n = 1) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] {
            int seen = 0;
            for (const auto& r : requests_) seen += r.type == type;
            return seen >= n;
        });
    }

private:
    static std::string digest(const std::string& text) {
        return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256)
            .toBase64()
            .toStdString();
    }

    template <class F>
    void on_thread(F fn) {
        QMetaObject::invokeMethod(&context_, fn, Qt::BlockingQueuedConnection);
    }

    void accept() {
        while (QWebSocket* socket = server_->nextPendingConnection()) {
            sockets_.push_back(socket);
            QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                             [this, socket](const QString& text) { receive(socket, text.toStdString()); });
            QObject::connect(socket, &QWebSocket::disconnected, socket, [this, socket] {
                std::erase(sockets_, socket);
                socket->deleteLater();
            });
            Json hello = {{"obsWebSocketVersion", "5.4.2"}, {"rpcVersion", 1}};
            if (!password_.empty()) hello["authentication"] = {{"challenge", "chall3nge"}, {"salt", "s4lt"}};
            socket->sendTextMessage(QString::fromStdString(Json{{"op", 0}, {"d", hello}}.dump()));
        }
    }

    void receive(QWebSocket* socket, const std::string& text) {
        const Json message = Json::parse(text);
        const Json& d = message["d"];
        if (message["op"] == 1) {
            if (!password_.empty()) {
                const std::string expected = digest(digest(password_ + "s4lt") + "chall3nge");
                const std::string given = d.value("authentication", std::string());
                {
                    std::lock_guard lock(mutex_);
                    authentications_.push_back(given);
                }
                if (given != expected) {
                    {
                        std::lock_guard lock(mutex_);
                        ++refused_;
                    }
                    socket->close(static_cast<QWebSocketProtocol::CloseCode>(4009), "Authentication failed.");
                    return;
                }
            }
            socket->setProperty("outputs", (d.value("eventSubscriptions", 0) & (1 << 6)) != 0);
            {
                std::lock_guard lock(mutex_);
                ++identified_;
            }
            socket->sendTextMessage(
                QString::fromStdString(Json{{"op", 2}, {"d", {{"negotiatedRpcVersion", 1}}}}.dump()));
            return;
        }
        if (message["op"] != 6) return;
        const std::string type = d.value("requestType", std::string());
        Result result;
        bool close = false;
        bool hold = false;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back({type, d.value("requestData", Json::object())});
            if (auto it = results_.find(type); it != results_.end()) result = it->second;
            if (close_on_ == type) {
                close = true;
                close_on_.clear();
            }
            if (hold_next_ == type) {
                hold = true;
                hold_next_.clear();
            }
        }
        changed_.notify_all();
        if (close) {
            socket->close();
            return;
        }
        Json status = {{"result", result.ok}, {"code", result.code}};
        if (!result.comment.empty()) status["comment"] = result.comment;
        Json answer = {{"requestType", type}, {"requestId", d["requestId"]}, {"requestStatus", status}};
        if (!result.data.empty()) answer["responseData"] = result.data;
        const QString reply = QString::fromStdString(Json{{"op", 7}, {"d", answer}}.dump());
        if (hold) {
            held_socket_ = socket;
            held_answer_ = reply;
            return;
        }
        socket->sendTextMessage(reply);
    }

    const std::string password_;
    QThread thread_;
    QObject context_;
    // Touched on the server's thread only.
    QWebSocketServer* server_ = nullptr;
    std::vector<QWebSocket*> sockets_;
    QWebSocket* held_socket_ = nullptr;  // where the held answer goes
    QString held_answer_;
    int port_ = 0;  // written once before the constructor returns

    mutable std::mutex mutex_;  // guards the scripts and records below
    std::condition_variable changed_;
    std::map<std::string, Result> results_;
    std::string close_on_;
    std::string hold_next_;
    std::vector<Request> requests_;
    std::vector<std::string> authentications_;
    int identified_ = 0;
    int refused_ = 0;
};

}  // namespace quillane::testing
