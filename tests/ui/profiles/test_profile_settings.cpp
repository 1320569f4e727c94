// The owner's Settings tab of the profile card against a fake service: the save payload, the
// default tab's choice, the picture checks before an upload, the multipart upload, removal, and an
// upload and a removal under way at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "profile_test_fixture.h"
#include "profiles/profile_record.h"
#include "support/held_reply.h"
#include "ui/profiles/profile_image_chooser.h"
#include "ui/profiles/profile_overlay_widget.h"
#include "ui/profiles/profile_settings_page.h"

namespace quillane {
namespace {

using testing::run_events_until;

// The picture's load, upload and removal all use this one path, with GET, POST and DELETE.
const char* IMAGE_PATH = "/api/image/user/42";

// The constructor serves what the card loads, open_owner() builds the card and waits for its
// Settings page, and choose() stands in for the file dialog. A test adds its own PATCH, POST or
// DELETE answers before the action that sends them.
class ProfileSettingsTest : public testing::ProfileViewTest {
protected:
    ProfileSettingsTest() {
        Json owner = testing::profile_data("profile_owner.json");
        // Set by hand because the removal test needs a custom picture to be there from the start.
        owner["profile"]["hasCustomImage"] = true;
        serve_profile("Jo", owner);
        service.script("GET", IMAGE_PATH, {{200, testing::png_bytes(90, 90), "image/png"}});
    }
    // The chooser is set through a free function, not on the page, so it would outlast the test;
    // an empty one is put back so that no later test gets this one's path.
    ~ProfileSettingsTest() override { set_profile_image_chooser({}); }
    std::unique_ptr<ProfileOverlayWidget> open_owner() {
        auto card = std::make_unique<ProfileOverlayWidget>("Jo", config, config.path(), client.get(), nullptr);
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        // If the page never comes, the card is still returned and its settings_page() is null.
        EXPECT_TRUE(run_events_until([&] { return card->settings_page() != nullptr; }));
        return card;
    }
    void choose(const std::filesystem::path& path) {
        // The path is captured by value, as the chooser runs later, on the click.
        set_profile_image_chooser([path](QWidget*) { return QString::fromStdString(path.string()); });
    }
    // A key that names some other kind of widget gives null, and the callers use the result
    // unchecked, so pass only keys of single-line fields.
    static QLineEdit* field(ProfileSettingsPage* page, const char* key) {
        return qobject_cast<QLineEdit*>(page->widget_by_key(key));
    }
};

TEST_F(ProfileSettingsTest, SaveSendsTheFieldsInOrderWithNullsForEmptyOnes) {
    service.reply("PATCH", "/api/users/profiles/Jo", 200, "{}");
    auto card = open_owner();
    ProfileSettingsPage* page = card->settings_page();
    EXPECT_EQ(page->default_tab()->currentText(), "General");  // "Globals" is no choice of the editor
    // Spaces at both ends, markup characters and an inner line break: in the body the ends are
    // trimmed, the less-than sign and the ampersand are escaped, and the line break stays inside
    // the single paragraph.
    page->biography()->setPlainText("  I <3 loot & more\nline two  ");
    field(page, "socialTwitch")->setText("  jotv ");
    page->save();
    auto* save = qobject_cast<QPushButton*>(page->widget_by_key("save_btn"));
    // No events run between save() and these two checks, so the busy state has to be set within
    // the call itself.
    EXPECT_FALSE(save->isEnabled());
    EXPECT_EQ(save->text(), "Saving...");
    ASSERT_TRUE(settled());
    EXPECT_TRUE(save->isEnabled());
    EXPECT_EQ(page->save_status()->text(), "Saved");
    // Kept in a local because the iterator found below points into this list.
    const auto requests = service.requests();
    const auto patch =
        std::find_if(requests.begin(), requests.end(), [](const auto& r) { return r.method == "PATCH"; });
    ASSERT_NE(patch, requests.end());
    // Compared as text and not as parsed Json, so that the order of the keys is checked too. In
    // the raw strings \n is the two characters of a JSON escape, not a line break.
    EXPECT_EQ(patch->body,
              R"({"biographyHtml":"<p>I &lt;3 loot &amp; more\nline two</p>","defaultTab":"General",)"
              R"("showcaseLoadoutCode":null,"socialDiscord":null,"socialYoutube":null,"socialTwitch":"jotv"})");

    // The PATCH answer is still 200, so this failure can only come from being signed out.
    auth.signed_in = false;
    page->save();
    ASSERT_TRUE(settled());
    EXPECT_EQ(page->save_status()->text(), "Save failed");
    EXPECT_EQ(field(page, "socialTwitch")->text(), "  jotv ");  // the edits stay
}

TEST_F(ProfileSettingsTest, PicturesAreCheckedBeforeAnythingIsSent) {
    service.reply("POST", IMAGE_PATH, 200, "{}");
    auto card = open_owner();
    ProfileSettingsPage* page = card->settings_page();
    const std::string png_head("\x89PNG\r\n\x1a\n", 8);
    auto sized = [&](const char* name, std::uintmax_t size) {
        const auto path = dir.path() / name;
        {
            // The inner block closes the stream, so the eight bytes are on disk before the file is
            // resized.
            std::ofstream out(path, std::ios::binary);
            out << png_head;
        }
        // Grows the file to the exact size with zero bytes. The accepted case is therefore no
        // complete picture: its name, its first bytes and its size are enough to pass.
        std::filesystem::resize_file(path, size);
        return path;
    };
    // posts is the running total since the test began, not a count per case: a refused file must
    // leave it as it was, hence 1, 1, 2, 2. A null type marks a file that must be refused, for
    // which there is no part to look at.
    struct Case {
        std::filesystem::path path;
        const char* status;
        std::size_t posts;
        const char* type;
    };
    // The extension is in capitals; the file must still pass and go out as image/jpeg.
    testing::write_file(dir.path() / "photo.JPG", "\xFF\xD8\xFF\xE0 jpeg bytes");
    testing::write_file(dir.path() / "notes.txt", "plain text");
    // The limit itself is allowed: MAX_IMAGE_SIZE bytes are sent, one byte more is refused.
    const Case cases[] = {
        {sized("limit.png", MAX_IMAGE_SIZE), "Image uploaded", 1, "image/png"},
        {sized("over.png", MAX_IMAGE_SIZE + 1), "Image too large (max 3 MB)", 1, nullptr},
        {dir.path() / "photo.JPG", "Image uploaded", 2, "image/jpeg"},
        {dir.path() / "notes.txt", "Not a supported image (PNG, JPEG, GIF, WebP)", 2, nullptr},
    };
    for (const Case& c : cases) {
        choose(c.path);
        QTest::mouseClick(page->upload_button(), Qt::LeftButton);
        ASSERT_TRUE(settled());
        EXPECT_EQ(page->upload_status()->text(), c.status) << c.path;
        EXPECT_EQ(service.count("POST", IMAGE_PATH), c.posts) << c.path;
        if (!c.type) continue;
        const auto requests = service.requests();
        // Searched from the back, since requests pile up over the cases and the newest POST is the
        // current one's.
        const auto post =
            std::find_if(requests.rbegin(), requests.rend(), [](const auto& r) { return r.method == "POST"; });
        ASSERT_EQ(post->files.count("image"), 1u);
        const auto& part = post->files.find("image")->second;
        // A fixed name is sent, so the user's own file name, such as photo.JPG, does not leave the
        // machine.
        EXPECT_EQ(part.filename, "profile");
        EXPECT_EQ(part.content_type, c.type);
    }
    EXPECT_EQ(service.requests().back().body.size(), 0u);
    // A cancelled dialog does nothing.
    set_profile_image_chooser([](QWidget*) { return QString(); });
    QTest::mouseClick(page->upload_button(), Qt::LeftButton);
    EXPECT_EQ(profile_workers_running(), 0);
}

TEST_F(ProfileSettingsTest, RemovalClearsAtOnceAndAnUploadUnderWayReportsItsOwnResult) {
    auto card = open_owner();
    ProfileSettingsPage* page = card->settings_page();
    // Without this wait the later check for an empty preview would prove nothing, as the preview
    // might never have been filled.
    ASSERT_TRUE(run_events_until([&] { return !page->preview()->pixmap().isNull(); }));
    QWidget* remove = page->widget_by_key("remove_btn");
    // isVisible() also needs every ancestor to be shown, while isHidden() does not become true
    // just because the card was never shown.
    EXPECT_TRUE(remove->isVisible() || !remove->isHidden());

    // An upload held while a removal fails: both results show, each its own.
    testing::HeldReply held;
    service.on("POST", IMAGE_PATH, held.handler("{}", "{}"));
    service.reply("DELETE", IMAGE_PATH, 500, "{}");
    testing::write_file(dir.path() / "a.png", std::string("\x89PNG\r\n\x1a\n", 8) + "data");
    choose(dir.path() / "a.png");
    QTest::mouseClick(page->upload_button(), Qt::LeftButton);
    // The upload must have reached the service before the removal starts; that makes the overlap
    // certain and not a matter of timing.
    ASSERT_TRUE(held.wait_for_arrivals(1));
    EXPECT_EQ(page->upload_status()->text(), "Uploading...");
    page->remove_image();
    // Checked before any events run, so remove_image() has to clear both pictures and hide the
    // button without waiting for the reply.
    EXPECT_TRUE(page->preview()->pixmap().isNull());
    EXPECT_TRUE(card->header_avatar()->pixmap().isNull());
    EXPECT_TRUE(remove->isHidden());
    ASSERT_TRUE(run_events_until([&] { return page->upload_status()->text() == "Failed to remove image"; }));
    // Let go only after the removal's failure has been seen, since both results are written to the
    // same status label.
    held.release();
    ASSERT_TRUE(run_events_until([&] { return page->upload_status()->text() == "Image uploaded"; }));
    EXPECT_FALSE(remove->isHidden());
    EXPECT_TRUE(card->record()->has_custom_image());
    ASSERT_TRUE(settled());

    // Signed out: the avatar goes at once, the failure follows.
    auth.signed_in = false;
    page->remove_image();
    EXPECT_TRUE(remove->isHidden());
    ASSERT_TRUE(settled());
    EXPECT_EQ(page->upload_status()->text(), "Failed to remove image");
}

TEST(ProfileSettingsSociety, MembershipRows) {
    // The rows follow the record; checked through the record's rule, which the page switches on.
    EXPECT_EQ(ProfileRecord(Json{{"profile", {{"societyId", -1}}}}).membership(), Membership::Pending);
    // The id of 0 decides: a society object with a name beside it does not make the user a member.
    EXPECT_EQ(ProfileRecord(Json{{"profile", {{"societyId", 0}, {"society", {{"name", "X"}}}}}}).membership(),
              Membership::None);
}

}  // namespace
}  // namespace quillane
