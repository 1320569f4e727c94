#pragma once
// A confirmation over the game, centred on the screen: a title, a message, the confirm button and
// "Cancel". Either button hides it.
#include <QString>

#include <map>
#include <string>
#include <utility>

#include "overlay/overlay_widget.h"

class QLabel;

namespace quillane {

class ConfirmOverlay : public OverlayWidget {
    Q_OBJECT

public:
    ConfirmOverlay(SharedConfig& config, const std::string& config_path, OverlayManager* manager, const QString& title,
                   const QString& confirm_text);

    // Fills the message with the skills whose points went down: skill name -> (old, new).
    void set_shrinkage_warning(const std::map<std::string, std::pair<double, double>>& shrunk);
    QString message() const;

    void confirm();
    void cancel();

signals:
    void confirmed();
    void cancelled();

private:
    QLabel* message_ = nullptr;
};

// The message of set_shrinkage_warning.
QString shrinkage_warning_text(const std::map<std::string, std::pair<double, double>>& shrunk);

}  // namespace quillane
