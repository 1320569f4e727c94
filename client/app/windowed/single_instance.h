#pragma once
// One running client per user: a local socket server under SINGLE_INSTANCE_NAME. A second start
// connects to it, sends "show" and ends; the running client then brings its window to the front.
//
// The socket lives in a folder only this user can use (private_socket_folder), so another local
// user can neither take the name first nor reach the server; a socket there that belongs to
// another user, or a server run by another user, is not ours: it is neither told to show nor
// kept from being replaced. On Windows the server is a named pipe that only this user may open
// (QLocalServer::UserAccessOption), and the name is used as it is.
#ifndef _WIN32
#include <sys/types.h>
#endif

#include <QObject>
#include <QString>

#include <string>

class QLocalServer;

namespace quillane {

inline constexpr const char* SINGLE_INSTANCE_NAME = "Quillane-SingleInstance";

#ifndef _WIN32
// True when path is a folder (not a link) owned by uid that no one else may enter.
bool is_private_folder(const std::string& path, uid_t uid);

// This user's folder for local sockets: XDG_RUNTIME_DIR when it is a private folder, else
// "quillane-<uid>" in the temporary folder, created with mode 0700 and used only when it is
// private. Empty (logged) when neither can be had.
std::string private_socket_folder();

// True when path is a socket owned by uid (false when it is missing or anything else).
bool socket_is_ours(const std::string& path, uid_t uid);
#endif

class SingleInstance : public QObject {
    Q_OBJECT

public:
    // A name without "/" is placed in private_socket_folder(); a path is used as it is.
    explicit SingleInstance(QString name = SINGLE_INSTANCE_NAME, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when another instance listens: it has been sent "show" and this one should end.
    bool notify_running_instance();

    // Removes a server left by a crashed run, then listens. False (logged) when it cannot; the
    // client then runs without the single-instance rule.
    bool listen();
    // Connects incoming connections to show_requested.
    void accept_show_requests();
    void close();

signals:
    // Any connection counts as a request to show, whatever it sent.
    void show_requested();

private:
    void on_new_connection();

    QString name_;  // the socket's full path; empty without a private folder
    QLocalServer* server_ = nullptr;
};

}  // namespace quillane
