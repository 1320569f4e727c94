#pragma once
// The Screenshots section of the settings page: the screenshot switches, the conditions of the
// automatic capture, the size, the delay after a global, the folder, the character name that
// tells the player's own globals, and the blur regions.
#include <QObject>

#include "ui/settings/section_layout.h"

class QGroupBox;
class QPushButton;

namespace quillane {

class ScreenshotsSection : public QObject {
    Q_OBJECT

public:
    ScreenshotsSection(SettingsContext& context, QWidget* parent);
    QGroupBox* box() const { return box_; }
    QPushButton* conditions_button() const { return conditions_; }
    QPushButton* blur_button() const { return blur_; }

private:
    SettingsContext& context_;
    QGroupBox* box_ = nullptr;
    QPushButton* conditions_ = nullptr;
    QPushButton* blur_ = nullptr;
};

}  // namespace quillane
