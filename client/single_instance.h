#pragma once
// One running client per user: a local socket server under SINGLE_INSTANCE_NAME. A second start
// connects to it, sends "show" and ends; the running client then brings its window to the front.
#include <QObject>
#include <QString>

class QLocalServer;

namespace quillane {

inline constexpr const char* SINGLE_INSTANCE_NAME = "Quillane-SingleInstance";

class SingleInstance : public QObject {
    Q_OBJECT

  public:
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

    QString name_;
    QLocalServer* server_ = nullptr;
};

}  // namespace quillane
