#pragma once
// The main window's tray icon behind an interface of ours, so that the window's tray behaviour
// runs in tests without a desktop tray: the real one sits on QSystemTrayIcon.
#include <functional>
#include <memory>

#include <QObject>
#include <QString>

class QIcon;
class QMenu;
class QSystemTrayIcon;

namespace quillane {

class TrayNotifier : public QObject {
    Q_OBJECT

public:
    enum class MessageIcon { Information, Warning };
    // Trigger is a plain click; the others (double and middle click, the context request) are
    // told apart only for completeness.
    enum class Activation { Trigger, DoubleClick, MiddleClick, Context, Unknown };

    using QObject::QObject;

    // Shows the icon with its tool tip and context menu (kept by the caller).
    virtual void show_icon(const QIcon& icon, const QString& tool_tip, QMenu* menu) = 0;
    virtual void show_message(const QString& title, const QString& text, MessageIcon icon, int duration_ms) = 0;

signals:
    void activated(quillane::TrayNotifier::Activation reason);
    void message_clicked();
};

// Makes the tray of a window at its first show.
using TrayFactory = std::function<std::unique_ptr<TrayNotifier>()>;

class SystemTrayNotifier : public TrayNotifier {
    Q_OBJECT

public:
    explicit SystemTrayNotifier(QObject* parent = nullptr);
    ~SystemTrayNotifier() override;

    void show_icon(const QIcon& icon, const QString& tool_tip, QMenu* menu) override;
    void show_message(const QString& title, const QString& text, MessageIcon icon, int duration_ms) override;

private:
    QSystemTrayIcon* icon_;
};

}  // namespace quillane
