#pragma once
// The last three sections of the settings page: About (the version, the changelog, the donation
// page, the update check), Legal (the terms of use, read-only) and Advanced (the JS utils path,
// the two client identifiers and the database path, shown read-only), which stays hidden until
// its toggle or a search shows it.
#include <QObject>

#include "ui/settings/section_layout.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quillane {

// Whether the donation page may be opened: an https address with a host.
bool is_donation_address(const QString& address);

class AboutSections : public QObject {
    Q_OBJECT

public:
    AboutSections(SettingsContext& context, QWidget* parent);

    QGroupBox* about_box() const { return about_; }
    QGroupBox* legal_box() const { return legal_; }
    QGroupBox* advanced_box() const { return advanced_; }
    QLabel* version_label() const { return version_; }
    QPushButton* changelog_button() const { return changelog_; }  // null without a changelog
    QPushButton* donation_button() const { return donation_; }
    QPushButton* terms_button() const { return terms_; }
    QLineEdit* database_field() const { return database_; }

private:
    SettingsContext& context_;
    QGroupBox* about_ = nullptr;
    QGroupBox* legal_ = nullptr;
    QGroupBox* advanced_ = nullptr;
    QLabel* version_ = nullptr;
    QPushButton* changelog_ = nullptr;
    QPushButton* donation_ = nullptr;
    QPushButton* terms_ = nullptr;
    QLineEdit* database_ = nullptr;
};

}  // namespace quillane
