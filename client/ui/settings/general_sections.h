#pragma once
// The first three sections of the settings page: Startup (start with the system, start
// minimized), Account (the login state, login and logout) and Chat Log (its path, the stored poll
// interval, the re-parse of the chat log and the import of an old chat-log file).
//
// Login runs on "oauth-login" (it waits for the browser), logout on "oauth-logout" (it revokes
// the tokens over the network); the buttons follow the login state that the sign-in announces.
// The import runs on "historical-import"; its progress and its one completion arrive as bridged
// bus events. A re-parse is asked first and ends at the watcher's reparse_complete.
#include <cstdint>
#include <memory>

#include <QObject>
#include <QString>

#include "ui/settings/section_layout.h"

class QGroupBox;
class QLabel;
class QPushButton;

namespace quillane {

class HistoricalImporter;
class LoginAddressBox;
class Payload;
struct AuthState;

// "1,234,567".
QString grouped_number(std::int64_t value);
// The import button's percentage: parsed × 100 ÷ total, the fraction dropped; 0 for a total of 0.
int import_percent(std::int64_t parsed_bytes, std::int64_t total_bytes);

// Said beside the chat log path: the watcher reads it once, at start.
inline constexpr const char* CHAT_LOG_NEXT_START_TEXT =
    "A new path takes effect at the next start of Quillane; until then the chat log at the old path is read.";

QGroupBox* build_startup_section(SettingsContext& context, QWidget* parent);

class AccountSection : public QObject {
    Q_OBJECT

public:
    AccountSection(SettingsContext& context, QWidget* parent);
    QGroupBox* box() const { return box_; }
    QLabel* status_label() const { return status_; }
    QPushButton* login_button() const { return login_; }
    QPushButton* logout_button() const { return logout_; }
    LoginAddressBox* address_box() const { return address_; }
    // Shows the login address that no browser could be opened for.
    void show_login_address(const QString& url);

    void on_login();
    void on_logout();
    void apply_state(const AuthState& state);

private:
    void login_failed(const QString& message);

    SettingsContext& context_;
    QGroupBox* box_ = nullptr;
    QLabel* status_ = nullptr;
    LoginAddressBox* address_ = nullptr;
    QPushButton* login_ = nullptr;
    QPushButton* logout_ = nullptr;
};

class ChatLogSection : public QObject {
    Q_OBJECT

public:
    ChatLogSection(SettingsContext& context, QWidget* parent);
    QGroupBox* box() const { return box_; }
    QPushButton* reparse_button() const { return reparse_; }
    QPushButton* import_button() const { return import_; }
    QLabel* import_status() const { return import_status_; }

    void on_reparse();
    void on_import();
    void on_import_progress(const Payload& payload);
    void on_import_done(const Payload& payload);
    void on_reparse_done(const Payload& payload);

private:
    void set_busy(bool busy);
    void show_status(const QString& text, bool error);

    SettingsContext& context_;
    QGroupBox* box_ = nullptr;
    QPushButton* browse_ = nullptr;
    QPushButton* reparse_ = nullptr;
    QPushButton* import_ = nullptr;
    QLabel* import_status_ = nullptr;
    std::shared_ptr<HistoricalImporter> importer_;
    QMetaObject::Connection reparse_connection_;
    QMetaObject::Connection progress_connection_;
    QMetaObject::Connection done_connection_;
};

}  // namespace quillane
