#pragma once
// The OBS block of the settings page's Video section: the switch that hands video to OBS Studio
// (with a one-time question about the replay buffer), the connection (host, port, and the
// password, which lives only in the credential store), a connection test on "obs-test" whose
// newest result alone is shown, and the live connection state of the capture manager's client.
#include <QObject>
#include <QString>

#include "ui/settings/section_layout.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace quillane {

class Payload;
class SettingBinding;
struct VideoGroups;

inline constexpr const char* OBS_PASSWORD_NOT_STORED_TEXT = "Password could not be stored in the keyring";

class ObsBlock : public QObject {
    Q_OBJECT

public:
    ObsBlock(SettingsContext& context, SectionLayout& section, VideoGroups& groups);

    SettingBinding* switch_binding() const { return enabled_; }
    SettingBinding* replay_binding() const { return replay_; }
    QLineEdit* password_field() const { return password_; }
    QLabel* status_label() const { return status_; }
    QPushButton* test_button() const { return test_; }

    void test_connection();
    void store_password();

private:
    void show_status(const QString& text, const char* colour);

    SettingsContext& context_;
    SettingBinding* enabled_ = nullptr;
    SettingBinding* host_ = nullptr;
    SettingBinding* port_ = nullptr;
    SettingBinding* replay_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* test_ = nullptr;
    QString stored_password_;  // what the field held when it was last stored or loaded
    unsigned test_generation_ = 0;
};

}  // namespace quillane
