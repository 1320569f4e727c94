/*
 * Lets a second start hand over to the running client through a local socket. A starting client
 * first calls notify_running_instance; on false it calls listen and then accept_show_requests,
 * after which each accepted connection ends in show_requested.
 */
#include "single_instance.h"

#include <QLocalServer>
#include <QLocalSocket>

#include "core/logging.h"

namespace quillane {

namespace {

const Logger& log() { return get_logger("App"); }

constexpr int CONNECT_TIMEOUT_MS = 500;
constexpr int WRITE_TIMEOUT_MS = 1000;
constexpr int READ_TIMEOUT_MS = 1000;

}  // namespace

SingleInstance::SingleInstance(QString name, QObject* parent)
    : QObject(parent), name_(std::move(name)), server_(new QLocalServer(this)) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::notify_running_instance() {
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(CONNECT_TIMEOUT_MS)) {
        socket.abort();
        return false;
    }
    socket.write("show", 4);
    socket.waitForBytesWritten(WRITE_TIMEOUT_MS);
    socket.disconnectFromServer();
    // A short message may already be through and the socket closed; waiting for a disconnect is
    // not valid in that state.
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(WRITE_TIMEOUT_MS);
    return true;
}

bool SingleInstance::listen() {
    // On Unix a leftover socket file makes listen fail. Call this only after
    // notify_running_instance returned false, or the name is taken from a live instance.
    QLocalServer::removeServer(name_);
    // The socket lives in the shared temporary folder: only this user's processes may connect.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (server_->listen(name_)) return true;
    log().warning("Single-instance server could not listen: {}", server_->errorString().toStdString());
    return false;
}

void SingleInstance::accept_show_requests() {
    // UniqueConnection keeps a repeated call from emitting show_requested twice for one
    // connection.
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::on_new_connection, Qt::UniqueConnection);
}

void SingleInstance::close() { server_->close(); }

void SingleInstance::on_new_connection() {
    QLocalSocket* socket = server_->nextPendingConnection();
    if (!socket) return;
    // Waits only when nothing has arrived and the peer is still connected; the bytes are not read.
    if (socket->bytesAvailable() == 0 && socket->state() == QLocalSocket::ConnectedState) {
        socket->waitForReadyRead(READ_TIMEOUT_MS);
    }
    socket->close();
    socket->deleteLater();
    emit show_requested();
}

}  // namespace quillane
