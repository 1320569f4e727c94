/*
 * Lets a second start find the running client over a local socket and ask it to show itself. The
 * order of calls matters: notify_running_instance first, listen if that returned false, then
 * accept_show_requests to turn connections into show_requested. The socket path is settled once in
 * the constructor, and an empty one makes both notifying and listening return false. Outside
 * Windows, ownership is checked on the folder, the socket file and, where the system tells, the
 * process behind it.
 */
#include "app/windowed/single_instance.h"

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "core/logging.h"

namespace quillane {

namespace {

const Logger& single_instance_log() { return get_logger("App"); }

// The waits block the calling thread. A second start facing a silent server can spend about 2.5 s:
// 500 to connect, 1000 to write and 1000 to disconnect.
constexpr int CONNECT_TIMEOUT_MS = 500;
constexpr int WRITE_TIMEOUT_MS = 1000;
constexpr int READ_TIMEOUT_MS = 1000;

#ifdef _WIN32
QString socket_path(const QString& name) { return name; }
#else
// The user id of the process at the other end of a connected local socket, when the system says.
std::optional<uid_t> peer_uid(const QLocalSocket& socket) {
#ifdef SO_PEERCRED
    ucred credentials{};
    socklen_t size = sizeof credentials;
    const auto fd = static_cast<int>(socket.socketDescriptor());
    if (fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0) return credentials.uid;
#else
    (void)socket;
#endif
    return std::nullopt;
}

// With the folder /run/user/1000, the name "abc" becomes /run/user/1000/abc. An empty result means
// there is no usable folder, which the callers must test for.
QString socket_path(const QString& name) {
    if (name.contains('/')) return name;
    const std::string folder = private_socket_folder();
    if (folder.empty()) return {};
    return QString::fromStdString(folder) + '/' + name;
}
#endif

}  // namespace

#ifndef _WIN32

bool is_private_folder(const std::string& path, uid_t uid) {
    // lstat looks at the link itself, so a link to a private folder fails the folder test below.
    struct stat info {};
    if (path.empty() || ::lstat(path.c_str(), &info) != 0) return false;
    // The mask 077 covers the group and other bits: 0700 leaves 0 and passes, while 0750 leaves
    // 050 and is refused.
    return S_ISDIR(info.st_mode) && info.st_uid == uid && (info.st_mode & 077) == 0;
}

std::string private_socket_folder() {
    const uid_t uid = ::geteuid();
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && is_private_folder(runtime, uid))
        return runtime;
    const std::string folder = QDir::tempPath().toStdString() + "/quillane-" + std::to_string(uid);
    // A folder left by an earlier run gives EEXIST, which is no failure here; the ownership and
    // mode checks below decide whether it can be used.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        single_instance_log().warning("Cannot create the folder {} for the single-instance socket: {}", folder,
                                      std::strerror(errno));
        return {};
    }
    struct stat info {};
    // Ours but opened up (a umask or a hand change): close it again. Anyone else's is never used.
    if (::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == uid && (info.st_mode & 077) != 0)
        ::chmod(folder.c_str(), 0700);
    // Checked afresh because neither mkdir nor chmod proves the result: the folder may have
    // existed already, and chmod's return value is not looked at.
    if (is_private_folder(folder, uid)) return folder;
    single_instance_log().warning(
        "The folder {} is not this user's private folder: running without the single-instance check", folder);
    return {};
}

bool socket_is_ours(const std::string& path, uid_t uid) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return false;
    return S_ISSOCK(info.st_mode) && info.st_uid == uid;
}
#endif

// Resolving the name may already create the folder in the temporary directory. The server is a
// child of this object and goes with it.
SingleInstance::SingleInstance(QString name, QObject* parent)
    : QObject(parent), name_(socket_path(name)), server_(new QLocalServer(this)) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::notify_running_instance() {
    if (name_.isEmpty()) return false;
#ifndef _WIN32
    // Another user's socket (or anything that is not a socket) is not a running client of ours.
    if (!socket_is_ours(name_.toStdString(), ::geteuid())) return false;
#endif
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(CONNECT_TIMEOUT_MS)) {
        socket.abort();
        return false;
    }
#ifndef _WIN32
    // An unknown peer does not stop the request, since the socket file's owner has already been
    // checked; a known one must match this user.
    if (const auto uid = peer_uid(socket); uid && *uid != ::geteuid()) {
        single_instance_log().warning("The single-instance server belongs to another user: not ours");
        socket.abort();
        return false;
    }
#endif
    socket.write("show", 4);
    socket.waitForBytesWritten(WRITE_TIMEOUT_MS);
    socket.disconnectFromServer();
    // The disconnect may already have completed, and waiting is meant for a socket still closing.
    // Without the wait, this process could end with the message unsent.
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(WRITE_TIMEOUT_MS);
    return true;
}

bool SingleInstance::listen() {
    if (name_.isEmpty()) {
        single_instance_log().warning("Single-instance server could not listen: {}",
                                      "no private folder for its socket");
        return false;
    }
    // A socket left by a crashed run, or one that is not ours, in our own folder.
    QLocalServer::removeServer(name_);
    // Must be set before listen, which applies the access rights when it creates the socket.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (server_->listen(name_)) return true;
    single_instance_log().warning("Single-instance server could not listen: {}", server_->errorString().toStdString());
    return false;
}

void SingleInstance::accept_show_requests() {
    // The unique connection keeps a repeated call from emitting show_requested twice for one
    // connection.
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::on_new_connection, Qt::UniqueConnection);
}

void SingleInstance::close() { server_->close(); }

void SingleInstance::on_new_connection() {
    QLocalSocket* socket = server_->nextPendingConnection();
    if (!socket) return;
    // Waits when nothing has arrived yet and the sender is still there, so the sender can finish
    // its write before the close. The outcome is ignored: a timeout still leads to show_requested.
    if (socket->bytesAvailable() == 0 && socket->state() == QLocalSocket::ConnectedState) {
        socket->waitForReadyRead(READ_TIMEOUT_MS);
    }
    socket->close();
    // The server owns the pending socket and would otherwise keep it until its own destruction.
    socket->deleteLater();
    emit show_requested();
}

}  // namespace quillane
