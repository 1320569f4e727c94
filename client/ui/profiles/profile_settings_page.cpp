/*
 * Builds the settings form of a profile overlay card and sends its changes to the web client. The
 * constructor fills the widgets once from the card's record and registers the ones needed later
 * under string keys in by_key_. Saving, uploading and removing each hand copies of their inputs to
 * a named worker and finish in on_save_result or on_image_result. The card stays the source of the
 * record and the user name, and the page passes image changes back to it.
 */
#include "ui/profiles/profile_settings_page.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "api/quillane_client.h"
#include "core/config.h"
#include "gui_base/icons.h"
#include "overlay/overlay_colours.h"
#include "profiles/html_sanitizer.h"
#include "profiles/profile_image_file.h"
#include "profiles/site_links.h"
#include "ui/profiles/profile_icons.h"
#include "ui/profiles/profile_image_chooser.h"
#include "ui/profiles/profile_overlay_widget.h"
#include "ui/profiles/profile_view_parts.h"

namespace quillane {

namespace colours = overlay_colours;

namespace {

QString settings_text(const std::string& text) { return QString::fromStdString(text); }

const char* FIELD_STYLE =
    "QLineEdit, QPlainTextEdit, QComboBox { background: rgba(40, 40, 60, 200); color: #e0e0e0; font-size: 11px;"
    " border: 1px solid rgba(100, 100, 120, 120); border-radius: 3px; padding: 2px 4px; }";
const char* BUTTON_STYLE =
    "QPushButton { color: #e0e0e0; font-size: 11px; background: rgba(60, 60, 90, 180); border: none;"
    " border-radius: 3px; padding: 3px 10px; } QPushButton:hover { background: rgba(80, 80, 120, 200); }"
    " QPushButton:disabled { color: #999999; }";

}  // namespace

// Dereferences the card's record unchecked, so build the page only while the card has one. The
// card is held by reference and must outlive the page's use of it.
ProfileSettingsPage::ProfileSettingsPage(ProfileOverlayWidget& card, QuillaneClient* client, QWidget* parent)
    : QWidget(parent), card_(card), client_(client) {
    const ProfileRecord& record = *card_.record();
    setStyleSheet(QString::fromUtf8(FIELD_STYLE));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    column->addWidget(overlay_section_title(QStringLiteral("Profile Image"), this));
    auto* image_row = new QHBoxLayout();
    image_row->setSpacing(10);
    preview_ = new QLabel(this);
    preview_->setObjectName(QStringLiteral("settingsPreview"));
    preview_->setFixedSize(PREVIEW_SIZE, PREVIEW_SIZE);
    // Half the size as radius turns the square into a circle, say 30px for a size of 60, matching
    // the round picture show_preview puts in.
    preview_->setStyleSheet(QStringLiteral("#settingsPreview { background: %1; border-radius: %2px; }")
                                .arg(colours::PLACEHOLDER)
                                .arg(PREVIEW_SIZE / 2));
    image_row->addWidget(preview_);
    auto* image_buttons = new QVBoxLayout();
    upload_ = new QPushButton(QStringLiteral("Upload Image"), this);
    auto* remove = new QPushButton(QStringLiteral("Remove"), this);
    for (QPushButton* button : {upload_, remove}) {
        button->setStyleSheet(QString::fromUtf8(BUTTON_STYLE));
        button->setCursor(Qt::PointingHandCursor);
        image_buttons->addWidget(button);
    }
    // Shown only when there is an image to remove; remove_image hides it and a successful upload
    // shows it again.
    remove->setVisible(record.has_custom_image());
    by_key_["remove_btn"] = remove;
    connect(upload_, &QPushButton::clicked, this, &ProfileSettingsPage::upload);
    connect(remove, &QPushButton::clicked, this, &ProfileSettingsPage::remove_image);
    image_buttons->addStretch(1);
    image_row->addLayout(image_buttons);
    image_row->addStretch(1);
    column->addLayout(image_row);
    upload_status_ = new StatusLine(colours::SUCCESS, colours::ERROR, colours::DIM, 10, this);
    column->addWidget(upload_status_);

    column->addWidget(overlay_separator(this));
    column->addWidget(overlay_section_title(QStringLiteral("Biography"), this));
    biography_ = new QPlainTextEdit(this);
    biography_->setMaximumHeight(80);
    biography_->setPlainText(settings_text(biography_editor_text(record.biography_html())));
    column->addWidget(biography_);

    column->addWidget(overlay_separator(this));
    column->addWidget(overlay_section_title(QStringLiteral("Default Tab"), this));
    default_tab_ = new QComboBox(this);
    for (std::string_view option : DEFAULT_TAB_OPTIONS) default_tab_->addItem(settings_text(std::string(option)));
    // The items were added in the order of DEFAULT_TAB_OPTIONS, so the option's position serves as
    // the combo box index.
    default_tab_->setCurrentIndex(static_cast<int>(default_tab_option(record)));
    wheel_only_when_focused(default_tab_);
    column->addWidget(default_tab_);

    column->addWidget(overlay_separator(this));
    column->addWidget(overlay_section_title(QStringLiteral("Showcase Loadout"), this));
    showcase_ = new QLineEdit(settings_text(record.showcase_code()), this);
    showcase_->setPlaceholderText(QStringLiteral("Share code (optional)"));
    column->addWidget(showcase_);

    column->addWidget(overlay_separator(this));
    column->addWidget(overlay_section_title(QStringLiteral("Social Links"), this));
    // One row of the social links. The key is what save later looks the field up by, so a change
    // here must be made there too.
    struct Social {
        const char* key;
        std::string_view icon;
        const char* colour;
        const char* placeholder;
        std::string value;
    };
    const Social socials[] = {
        {"socialDiscord", profile_icons::DISCORD, "#5865F2", "username", record.social_discord()},
        {"socialYoutube", profile_icons::YOUTUBE, "#FF0000", "channel name or URL", record.social_youtube()},
        {"socialTwitch", profile_icons::TWITCH, "#9146FF", "username or URL", record.social_twitch()},
    };
    for (const Social& social : socials) {
        auto* row = new QHBoxLayout();
        auto* icon = new QLabel(this);
        icon->setFixedSize(18, 18);
        icon->setPixmap(svg_pixmap(social.icon, social.colour, 16));
        row->addWidget(icon);
        auto* field = new QLineEdit(settings_text(social.value), this);
        field->setMaxLength(SOCIAL_MAX_LENGTH);
        field->setPlaceholderText(QString::fromUtf8(social.placeholder));
        row->addWidget(field, 1);
        column->addLayout(row);
        by_key_[social.key] = field;
    }

    column->addWidget(overlay_separator(this));
    column->addWidget(overlay_section_title(QStringLiteral("Society"), this));
    column->addWidget(build_society_row());

    column->addSpacing(8);
    auto* save_button = new QPushButton(QStringLiteral("Save Settings"), this);
    save_button->setCursor(Qt::PointingHandCursor);
    save_button->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-size: 12px; font-weight: bold;"
                                              " background: rgba(6, 182, 212, 180); border: none; border-radius: 3px;"
                                              " padding: 4px 12px; } QPushButton:disabled { color: %2; }")
                                   .arg(colours::BRIGHT, colours::DIM));
    by_key_["save_btn"] = save_button;
    connect(save_button, &QPushButton::clicked, this, &ProfileSettingsPage::save);
    column->addWidget(save_button, 0, Qt::AlignRight);
    save_status_ = new StatusLine(colours::SUCCESS, colours::ERROR, colours::DIM, 10, this);
    save_status_->setAlignment(Qt::AlignRight);
    column->addWidget(save_status_);
}

// Returns null for an unknown key. save and the result handlers use the result unchecked, so every
// key they ask for must be registered in the constructor.
QWidget* ProfileSettingsPage::widget_by_key(const std::string& key) const {
    const auto it = by_key_.find(key);
    return it == by_key_.end() ? nullptr : it->second;
}

// Turns the membership into one of three rows. The addresses are worked out now and held by the
// click handlers, so the row shows and opens what the record said when the page was built.
QWidget* ProfileSettingsPage::build_society_row() {
    const ProfileRecord& record = *card_.record();
    const std::string base = card_.config_base_url();
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    const auto society = record.society();
    switch (record.membership()) {
        case Membership::Member: {
            // A member is taken to have a society, which is dereferenced unchecked; the pending
            // case below copes without one and says Unknown.
            layout->addWidget(overlay_label(settings_text(society_text_brackets(*society)), colours::ACCENT, 12, row),
                              1);
            auto* view = new QPushButton(QStringLiteral("View Society"), row);
            view->setStyleSheet(QString::fromUtf8(BUTTON_STYLE));
            // The row is the connection's context, so the link ends with the row, and the handler
            // needs nothing of the page.
            connect(view, &QPushButton::clicked, row,
                    [address = society_page_address(base, society->name)] { open_web_address(address); });
            layout->addWidget(view);
            break;
        }
        case Membership::Pending: {
            QLabel* pending = overlay_label(
                QStringLiteral("Pending: ") + settings_text(society ? society->name : std::string("Unknown")),
                colours::DIM, 12, row);
            // Adds to the sheet the label already has, as setStyleSheet replaces the whole sheet
            // and the earlier rules would be lost.
            pending->setStyleSheet(pending->styleSheet() + QStringLiteral(" font-style: italic;"));
            layout->addWidget(pending, 1);
            break;
        }
        case Membership::None: {
            layout->addWidget(overlay_label(QStringLiteral("No society"), colours::DIM, 12, row), 1);
            auto* join = new QPushButton(QStringLiteral("Join / Create"), row);
            join->setStyleSheet(QString::fromUtf8(BUTTON_STYLE));
            const std::string name = overlay_display_name(record, card_.user_name());
            connect(join, &QPushButton::clicked, row,
                    [address = user_page_address(base, name)] { open_web_address(address); });
            layout->addWidget(join);
            break;
        }
    }
    return row;
}

// A null image clears the label, which leaves the round placeholder from its style sheet visible.
void ProfileSettingsPage::show_preview(const QImage& image) {
    if (image.isNull()) {
        preview_->clear();
    } else {
        preview_->setPixmap(round_pixmap(image, PREVIEW_SIZE));
    }
}

// Widgets may only be read on the GUI thread, so the whole payload is built here and the worker
// gets a finished copy. Nothing is sent if the card no longer has a record.
void ProfileSettingsPage::save() {
    if (!card_.record()) return;
    auto field = [this](const char* key) { return qobject_cast<QLineEdit*>(widget_by_key(key))->text().toStdString(); };
    // The values go in by position, and all six are strings, so swapping two would still compile:
    // biography, default tab, showcase, then Discord, YouTube and Twitch.
    const Json payload = profile_save_payload(
        {biography_->toPlainText().toStdString(), default_tab_->currentText().toStdString(),
         showcase_->text().toStdString(), field("socialDiscord"), field("socialYoutube"), field("socialTwitch")});
    auto* button = qobject_cast<QPushButton*>(widget_by_key("save_btn"));
    // Blocks a second save while one is running; on_save_result enables the button again on either
    // outcome.
    button->setEnabled(false);
    button->setText(QStringLiteral("Saving..."));
    QuillaneClient* client = client_;
    run_profile_job<std::pair<bool, std::string>>(
        WorkKind::Service, "profile-save", this,
        [client, name = card_.user_name(), payload]() -> std::pair<bool, std::string> {
            const bool ok = client != nullptr && client->update_profile(name, payload).has_value();
            return {ok, ok ? std::string() : std::string("Save failed")};
        },
        [this](std::pair<bool, std::string> result) { on_save_result(result.first, result.second); });
}

// Restores the button before looking at the outcome, so a failed save can be tried again at once;
// the form keeps what the user typed.
void ProfileSettingsPage::on_save_result(bool ok, const std::string& error) {
    auto* button = qobject_cast<QPushButton*>(widget_by_key("save_btn"));
    button->setEnabled(true);
    button->setText(QStringLiteral("Save Settings"));
    if (ok) {
        save_status_->show_success(QStringLiteral("Saved"));
    } else {
        save_status_->show_error(error.empty() ? QStringLiteral("Save failed") : settings_text(error));
    }
}

// Goes from the file chooser to the upload, leaving at the first step that fails. A cancelled
// choice and an unreadable file end quietly, while other rejected files show their own message.
void ProfileSettingsPage::upload() {
    const QString path = choose_profile_image(this);
    if (path.isEmpty()) return;
    ProfileImageFile file = read_profile_image(path.toStdString());
    if (file.outcome == ProfileImageFile::Outcome::Unreadable) return;
    if (file.outcome != ProfileImageFile::Outcome::Ready) {
        upload_status_->show_error(settings_text(file.message()));
        return;
    }
    // The upload goes by the record's id, not by the user name as in save; without an id nothing
    // is sent.
    const auto id = card_.record()->id();
    if (!id) return;
    upload_status_->show_pending(QStringLiteral("Uploading..."));
    QuillaneClient* client = client_;
    // The bytes are moved into the job, not copied, so file.bytes must not be used after this
    // call.
    run_profile_job<std::pair<bool, std::string>>(
        WorkKind::Service, "profile-upload-img", this,
        [client, id = *id, bytes = std::move(file.bytes), type = file.content_type]() -> std::pair<bool, std::string> {
            const bool ok = client != nullptr && client->upload_profile_image(id, bytes, type).has_value();
            return {ok, ok ? std::string() : std::string("Upload failed")};
        },
        [this](std::pair<bool, std::string> result) {
            on_image_result(ImageAction::Upload, result.first, result.second);
        });
}

void ProfileSettingsPage::remove_image() {
    const auto id = card_.record()->id();
    if (!id) return;
    QuillaneClient* client = client_;
    run_profile_job<bool>(
        WorkKind::Service, "profile-delete-img", this,
        [client, id = *id] { return client != nullptr && client->delete_profile_image(id); },
        [this](bool ok) { on_image_result(ImageAction::Removal, ok, ok ? std::string() : "Failed to remove image"); });
    // Runs as soon as the job is started, not when it ends. The card gets a null image at once,
    // and hiding the button also prevents a second removal request from it.
    card_.show_avatar(QImage());
    widget_by_key("remove_btn")->hide();
}

// Receives the outcome of both image jobs. A successful removal needs nothing more, since
// remove_image has already changed the view; a failed one shows an error.
void ProfileSettingsPage::on_image_result(ImageAction action, bool ok, const std::string& error) {
    if (action == ImageAction::Removal) {
        if (!ok) upload_status_->show_error(QStringLiteral("Failed to remove image"));
        return;
    }
    if (!ok) {
        upload_status_->show_error(error.empty() ? QStringLiteral("Upload failed") : settings_text(error));
        return;
    }
    upload_status_->show_success(QStringLiteral("Image uploaded"));
    widget_by_key("remove_btn")->show();
    // The uploaded bytes went to the worker and are not kept here, so the card is asked to fetch
    // the avatar again.
    card_.mark_custom_image();
    card_.fetch_avatar();
}

}  // namespace quillane
