#pragma once
// The profile card's Settings tab for the profile's owner: the picture (upload and removal), the
// biography, the default tab, the showcase loadout and the three social names, the society
// membership, and "Save Settings". Saving runs on "profile-save", an upload on
// "profile-upload-img" and a removal on "profile-delete-img"; each result carries its action, so
// an upload and a removal under way together each report their own outcome. A picture is checked
// before anything is sent: its size on disk first (a larger file is never read), then its type by
// signature.
#include <map>
#include <string>

#include <QWidget>

#include "profiles/profile_record.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace quillane {

class ProfileOverlayWidget;
class QuillaneClient;
class StatusLine;

class ProfileSettingsPage : public QWidget {
    Q_OBJECT

public:
    static constexpr int PREVIEW_SIZE = 80;
    static constexpr int SOCIAL_MAX_LENGTH = 200;

    ProfileSettingsPage(ProfileOverlayWidget& card, QuillaneClient* client, QWidget* parent);

    QLabel* preview() const { return preview_; }
    StatusLine* upload_status() const { return upload_status_; }
    StatusLine* save_status() const { return save_status_; }
    QPlainTextEdit* biography() const { return biography_; }
    QComboBox* default_tab() const { return default_tab_; }
    QLineEdit* showcase() const { return showcase_; }
    QPushButton* upload_button() const { return upload_; }
    // "remove_btn", "save_btn", "socialDiscord", "socialYoutube", "socialTwitch".
    QWidget* widget_by_key(const std::string& key) const;

    // The preview's picture; a null image clears it.
    void show_preview(const QImage& image);
    void save();
    void upload();
    void remove_image();

private:
    enum class ImageAction { Upload, Removal };
    void on_save_result(bool ok, const std::string& error);
    void on_image_result(ImageAction action, bool ok, const std::string& error);
    QWidget* build_society_row();

    ProfileOverlayWidget& card_;
    QuillaneClient* client_;
    QLabel* preview_ = nullptr;
    StatusLine* upload_status_ = nullptr;
    StatusLine* save_status_ = nullptr;
    QPlainTextEdit* biography_ = nullptr;
    QComboBox* default_tab_ = nullptr;
    QLineEdit* showcase_ = nullptr;
    QPushButton* upload_ = nullptr;
    std::map<std::string, QWidget*> by_key_;
};

}  // namespace quillane
