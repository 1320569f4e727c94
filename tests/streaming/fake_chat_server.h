#pragma once
// Twitch chat as a WebSocket server on ws://127.0.0.1, run by the test's own event loop: it
// records every line of every connection and sends or closes on the test's word.
#include <QHostAddress>
#include <QObject>
#include <QWebSocket>
#include <QWebSocketServer>

#include <memory>
#include <string>
#include <vector>

namespace quillane::testing {

class FakeChatServer : public QObject {
public:
    FakeChatServer() : server_("chat", QWebSocketServer::NonSecureMode) {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QWebSocketServer::newConnection, this, [this] {
            while (QWebSocket* socket = server_.nextPendingConnection()) {
                socket->setParent(this);
                const std::size_t index = lines_.size();
                lines_.emplace_back();
                sockets_.push_back(socket);
                connect(socket, &QWebSocket::textMessageReceived, this,
                        [this, index](const QString& text) { lines_[index].push_back(text.toStdString()); });
            }
        });
    }

    std::string url() const { return "ws://127.0.0.1:" + std::to_string(server_.serverPort()); }
    std::size_t connections() const { return sockets_.size(); }
    // Lines received on connection index.
    const std::vector<std::string>& lines(std::size_t index) const { return lines_.at(index); }
    bool received(std::size_t index, const std::string& line) const {
        if (index >= lines_.size()) return false;
        for (const auto& l : lines_[index])
            if (l == line) return true;
        return false;
    }
    void send(const std::string& text) { sockets_.back()->sendTextMessage(QString::fromStdString(text)); }
    void close_latest() { sockets_.back()->close(); }

private:
    QWebSocketServer server_;
    std::vector<QWebSocket*> sockets_;
    std::vector<std::vector<std::string>> lines_;
};

}  // namespace quillane::testing
