#pragma once
// The terms of use, disclaimer and privacy statement. Start-up shows it modally until the user
// has accepted the current TOS_VERSION; the settings page shows it read-only. The dialog keeps no
// state: its result is the dialog's own (accepted or rejected).
#include <string>
#include <string_view>

#include <QDialog>

class QLabel;
class QPushButton;
class QTextBrowser;

namespace quillane {

// Raise it with every change of the terms text: every user is then asked again.
inline constexpr const char* TOS_VERSION = "1.1";

// The community server's invite address on the chat service.
inline constexpr const char* COMMUNITY_INVITE_URL = "https://discord.gg/quillane";
// The full legal pages, under the web site's address.
inline constexpr const char* LEGAL_TERMS_PATH = "/legal/terms";
inline constexpr const char* LEGAL_PRIVACY_PATH = "/legal/privacy";

// True while the stored acceptance is not of the current terms (also when nothing was accepted).
bool needs_terms_acceptance(std::string_view accepted_version);

// The terms document (HTML) with its legal links under site_base (no trailing slash needed).
std::string terms_document(std::string_view site_base);

class TosDialog : public QDialog {
    Q_OBJECT

public:
    // read_only: no hint and no Decline; a single Close that accepts.
    explicit TosDialog(bool read_only = false, QWidget* parent = nullptr);

    // "I Accept", or "Close" when read-only.
    QPushButton* accept_button() const { return accept_button_; }
    QPushButton* decline_button() const { return decline_button_; }  // null when read-only
    QLabel* hint_label() const { return hint_label_; }               // null when read-only
    QTextBrowser* browser() const { return browser_; }

private:
    QPushButton* accept_button_ = nullptr;
    QPushButton* decline_button_ = nullptr;
    QLabel* hint_label_ = nullptr;
    QTextBrowser* browser_ = nullptr;
};

}  // namespace quillane
