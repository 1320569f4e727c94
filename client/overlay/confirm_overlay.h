#pragma once
// A confirmation over the game, centred on the screen: a title, a message, the confirm button and
// "Cancel". Either button hides it.
#include <QString>

#include <string>
#include <vector>

#include "overlay/overlay_widget.h"
#include "skills/skill_scan_data.h"

class QLabel;

namespace quillane {

class ConfirmOverlay : public OverlayWidget {
    Q_OBJECT

public:
    ConfirmOverlay(SharedConfig& config, const std::string& config_path, OverlayManager* manager, const QString& title,
                   const QString& confirm_text);

    // Fills the message with the skills whose points went down, in the order given.
    void set_shrinkage_warning(const std::vector<ShrunkSkill>& shrunk);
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
QString shrinkage_warning_text(const std::vector<ShrunkSkill>& shrunk);

}  // namespace quillane
