#pragma once
// Shows notification toasts over the game. Toasts follow the game's focus: set_visible(false)
// hides every active toast and set_visible(true) shows them again. A toast's action button asks
// the application for ("url", address) or ("overlay", overlay name).
#include <QObject>
#include <QString>

namespace quillane {

class SharedConfig;

class ToastManager : public QObject {
    Q_OBJECT

public:
    explicit ToastManager(SharedConfig& config, QObject* parent = nullptr);

    void set_visible(bool visible);
    bool visible() const { return visible_; }

signals:
    void toast_action_triggered(const QString& type, const QString& data);

private:
    SharedConfig& config_;
    bool visible_ = true;
};

}  // namespace quillane
