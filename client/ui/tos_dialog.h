#pragma once
// The terms of use and privacy notice. Start-up shows it modally until the user has accepted
// the current TOS_VERSION; the settings page may show it read-only.
#include <QDialog>

class QPushButton;

namespace quillane {

inline constexpr const char* TOS_VERSION = "1.1";

class TosDialog : public QDialog {
    Q_OBJECT

public:
    // read_only: the text with a single Close button, nothing to accept.
    explicit TosDialog(bool read_only = false, QWidget* parent = nullptr);

    QPushButton* accept_button() const { return accept_button_; }    // null when read-only
    QPushButton* decline_button() const { return decline_button_; }  // null when read-only

private:
    QPushButton* accept_button_ = nullptr;
    QPushButton* decline_button_ = nullptr;
};

}  // namespace quillane
