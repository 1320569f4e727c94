/*
 * Builds three groups of the settings page: About, Legal and Advanced. The work is done in the
 * constructor, which lays out each group through a SectionLayout and connects its buttons. The
 * clicks go through context_.services, so the dialogs, prompts and links opened here are supplied
 * from outside.
 */
#include "ui/settings/about_sections.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>

#include "core/config.h"
#include "ui/settings/setting_binding.h"
#include "ui/settings/settings_services.h"

namespace quillane {

// Accepts an address only if it parses strictly, uses https and names a host. QUrl lower-cases the
// scheme, so "HTTPS" passes as well; plain http does not. The constructor uses the result to
// decide whether the donation button works.
bool is_donation_address(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    return url.isValid() && url.scheme() == "https" && !url.host().isEmpty();
}

// Keeps a reference to the context and uses it on later clicks, so the context must outlive this
// object. The blocks give each SectionLayout its own scope, which ends before the next group
// starts.
AboutSections::AboutSections(SettingsContext& context, QWidget* parent) : QObject(parent), context_(context) {
    SettingsServices& services = context_.services;
    {
        SectionLayout section(context, "About", parent);
        about_ = section.box();
        // Read once: a version file an update replaces shows after the next start.
        version_ = new QLabel("Version: " + QString::fromStdString(services.platform.local_version()), about_);
        version_->setTextFormat(Qt::PlainText);
        section.add_wide(version_);
        QHBoxLayout* buttons = section.add_line();
        // Without a changelog handler the button is left out and changelog_ stays null.
        if (services.dialogs.changelog) {
            changelog_ = new QPushButton("View Changelog", about_);
            buttons->addWidget(changelog_);
            connect(changelog_, &QPushButton::clicked, this, [this] { context_.services.dialogs.changelog(); });
        }
        const QString donation = QString::fromStdString(services.donation_url);
        donation_ = new QPushButton("Support on Ko-fi", about_);
        donation_->setCursor(Qt::PointingHandCursor);
        // An unusable address leaves the button visible but disabled and unconnected, with a
        // tooltip giving the reason.
        if (is_donation_address(donation)) {
            donation_->setToolTip(donation);
            connect(donation_, &QPushButton::clicked, this,
                    [this, donation] { context_.services.prompts.open_url(donation); });
        } else {
            donation_->setEnabled(false);
            donation_->setToolTip("This build names no donation page");
        }
        buttons->addWidget(donation_);
        buttons->addStretch(1);
        section.add(check_row(QUILLANE_SETTING(check_for_updates), "Check for updates automatically"));
    }
    {
        SectionLayout section(context, "Legal", parent);
        legal_ = section.box();
        terms_ = new QPushButton("View Terms of Use && Privacy Policy", legal_);  // "&&": a plain "&"
        terms_->setCursor(Qt::PointingHandCursor);
        QHBoxLayout* line = section.add_line();
        line->addWidget(terms_);
        line->addStretch(1);
        connect(terms_, &QPushButton::clicked, this, [this] { context_.services.dialogs.terms(context_.page); });
    }
    {
        SectionLayout section(context, "Advanced", parent);
        advanced_ = section.box();
        QPushButton* browse = nullptr;
        SettingBinding* js =
            section.add(path_row(QUILLANE_SETTING(js_utils_path), "JS utils path (override):"), &browse);
        // section.add has filled browse by now, so the connection must follow it. The directory
        // prompt starts from the current value, and an empty answer leaves the setting as it was.
        connect(browse, &QPushButton::clicked, this, [this, js] {
            const QString chosen = context_.services.prompts.open_directory(context_.page, "Select JS utils directory",
                                                                            js->value().toString());
            if (!chosen.isEmpty()) js->set_value(chosen);
        });
        SettingRow oauth = text_row(QUILLANE_SETTING(oauth_client_id), "OAuth Client ID:");
        // The width is set on the row before it is moved into the section; afterwards the row must
        // not be used.
        oauth.width = SettingBinding::PATH_WIDTH;
        section.add(std::move(oauth));
        SettingRow twitch = text_row(QUILLANE_SETTING(twitch_client_id), "Twitch Client ID:", "(built-in default)");
        twitch.width = SettingBinding::PATH_WIDTH;
        section.add(std::move(twitch));
        // Shown, never saved: the store is chosen at start.
        database_ = new QLineEdit(QString::fromStdString(services.config.get(&AppConfig::database_path)), advanced_);
        // Read-only rather than disabled, so the path can still be selected and copied.
        database_->setReadOnly(true);
        database_->setMinimumWidth(SettingBinding::PATH_WIDTH);
        database_->setMaximumWidth(SettingBinding::PATH_WIDTH);
        section.add_row("Database path:", database_);
    }
}

}  // namespace quillane
