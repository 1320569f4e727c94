/*
 * Checks the update dialog, a stack of three pages for the news, the full changelog and the
 * download. An update record with a JSON changelog goes in at construction, and the lists are
 * filled over several turns of the event loop once their page is shown, so tests wait for that
 * before they read entries. Progress, readiness and errors are passed straight to the dialog's
 * handlers, and its buttons answer through signals. The dialog also reads a changelog from the
 * current folder, which is why each test starts with a WorkingFolder.
 */
#include <gtest/gtest.h>
#include <QDesktopServices>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "gui_base/theme.h"
#include "support/label_text.h"
#include "support/temp_dir.h"
#include "support/ui_wait.h"
#include "ui/shell/update_dialog.h"

namespace quillane {

// Receives the addresses that the dialog hands to the desktop.
class UpdateDialogLinkCatcher : public QObject {
    Q_OBJECT

public:
    // Kept in order of arrival and compared as a whole, so an address too many fails the test just
    // as a missing one does.
    std::vector<QUrl> opened;

public slots:
    // QDesktopServices finds its handler by method name at run time, so this has to be a slot
    // known to Qt's meta-object system. That is the reason for Q_OBJECT and for the moc include
    // that ends the file.
    void open(const QUrl& url) { opened.push_back(url); }
};

namespace {

using testing::run_events_until;

// The remote changelog: three versions around 0.5.0, one that does not parse, every change type.
const char* REMOTE_CHANGELOG = R"([
  {"version": "0.5.1", "date": "2026-02-01", "changes": [
     {"type": "feat", "text": "Tray <b>icon</b>"}, {"type": "fix", "text": "Placement"},
     {"type": "improve", "text": "Faster"}, {"type": "remove", "text": "Old page"},
     {"type": "note", "text": "See <a href=\"https://quillane.example/n\">notes</a>"}, {"type": "", "text": "Misc"},
     {"text": "No type <img src=\"file:///etc/hostname\">"}]},
  {"version": "0.5.0", "date": "", "changes": [{"type": "fix", "text": "Remote 0.5.0"}]},
  {"version": "0.4.9", "changes": []},
  {"version": "next", "changes": [{"type": "feat", "text": "Unparsable"}]}
])";

UpdateInfo update_info() {
    return UpdateInfo{.version = "0.5.1",
                      .current_version = "0.5.0",
                      .download_size = 1536,
                      .file_count = 4,
                      .changelog = Json::parse(REMOTE_CHANGELOG)};
}

// findChildren() also reaches nested labels and visits children in the order they were added, so
// the texts can be compared with an ordered list.
std::vector<QString> texts_named(QWidget* list, const char* name) {
    std::vector<QString> texts;
    for (QLabel* label : list->findChildren<QLabel*>(name)) texts.push_back(label->text());
    return texts;
}

std::vector<QString> versions_in(QWidget* list) { return texts_named(list, "entryVersion"); }

// The lists make their entries in short turns once their page shows: shows the dialog and waits
// for the current page's list.
void show_filled(UpdateDialog& dialog) {
    // Can be called again after a change of page, when the dialog is already open and just the new
    // page's list is still to be made.
    if (!dialog.isVisible()) dialog.show();
    // ASSERT leaves this helper alone: on a timeout the failure is recorded, but the calling test
    // carries on with a list that is not complete.
    ASSERT_TRUE(run_events_until([&] { return !dialog.filling(); }));
}

// Runs the test in a working folder of its own, where the program's local changelog lives.
class WorkingFolder {
public:
    // The old folder is read before the switch. The destructor's body returns to it before dir_ is
    // destroyed, so the temporary folder is no longer the current one when it goes; Windows
    // refuses to remove a folder in use.
    WorkingFolder() : previous_(std::filesystem::current_path()) { std::filesystem::current_path(dir_.path()); }
    ~WorkingFolder() { std::filesystem::current_path(previous_); }
    void write_changelog(const std::string& json) {
        std::filesystem::create_directories(dir_.path() / "data");
        testing::write_file(dir_.path() / "data" / "changelog.json", json);
    }

private:
    testing::TempDir dir_;
    std::filesystem::path previous_;
};

TEST(UpdateDialog, TheMainPageListsOnlyNewerRemoteEntriesWithTheirBadges) {
    WorkingFolder folder;
    // Written before the dialog is built, so the file is there whenever the dialog reads it.
    // Version 0.6.0 exists in this file alone, which shows below where local entries turn up.
    folder.write_changelog(R"([{"version": "0.6.0", "changes": [{"type": "feat", "text": "Local only"}]}])");
    UpdateDialog dialog(update_info());
    EXPECT_EQ(dialog.windowTitle(), QString("Update Available \u2014 v0.5.1"));
    EXPECT_EQ(dialog.minimumSize(), QSize(520, 400));
    EXPECT_EQ(dialog.size(), QSize(560, 500));
    EXPECT_EQ(dialog.stack()->count(), 3);
    EXPECT_EQ(dialog.stack()->currentIndex(), UpdateDialog::MAIN_PAGE);
    // The dialog keeps one decimal for kilobytes: 1536 / 1024 is 1.5. The status bar rounds the
    // same size to "2 KB".
    EXPECT_EQ(dialog.subtitle()->text(), QString("Current: v0.5.0 \u2022 1.5 KB \u2022 4 files"));
    show_filled(dialog);

    // The local changelog's newer 0.6.0 is no part of this update's news.
    EXPECT_EQ(versions_in(dialog.whats_new_list()), std::vector<QString>{"v0.5.1"});
    // The badges follow the order of the changes. An empty type and a missing one both become
    // OTHER.
    EXPECT_EQ(texts_named(dialog.whats_new_list(), "changeBadge"),
              (std::vector<QString>{"NEW", "FIX", "IMPROVED", "REMOVED", "NOTE", "OTHER", "OTHER"}));
    const auto texts = texts_named(dialog.whats_new_list(), "changeText");
    ASSERT_EQ(texts.size(), 7u);
    // Rich text begins with a style block, so just the end is compared.
    EXPECT_TRUE(texts[0].endsWith("</style>Tray <b>icon</b>")) << texts[0].toStdString();
    EXPECT_TRUE(texts[4].endsWith(R"(</style>See <a href="https://quillane.example/n">notes</a>)"));
    // A tag that is not on the whitelist is not removed but escaped, so the reader sees it as text
    // and no image is loaded from the address in it.
    EXPECT_TRUE(texts[6].endsWith("</style>No type &lt;img src=&quot;file:///etc/hostname&quot;&gt;"));
    // Plain words stay plain; anything with a tag goes through the whitelist as rich text.
    for (QLabel* label : dialog.whats_new_list()->findChildren<QLabel*>("changeText")) {
        EXPECT_EQ(label->textFormat(),
                  label->text().contains('<') || label->text().contains('&') ? Qt::RichText : Qt::PlainText)
            << label->text().toStdString();
        // The label must not open links by itself, since that would go round the dialog's own
        // check of the address.
        EXPECT_FALSE(label->openExternalLinks());
    }
    EXPECT_EQ(texts[1], "Placement");
    EXPECT_TRUE(dialog.whats_new_list()->findChildren<QLabel*>("emptyText").isEmpty());
    EXPECT_EQ(dialog.back_button() != nullptr, true);
    EXPECT_EQ(dialog.close_button(), nullptr);

    // The full changelog merges the local file in, the remote entry winning, newest first.
    dialog.full_changelog_button()->click();
    EXPECT_EQ(dialog.stack()->currentIndex(), UpdateDialog::CHANGELOG_PAGE);
    // This list is not made until its page is shown, so a second wait is needed after the click.
    show_filled(dialog);
    // An entry whose version does not parse has no place in the order and goes last; it is kept
    // here although the main page leaves it out.
    EXPECT_EQ(versions_in(dialog.changelog_list()),
              (std::vector<QString>{"v0.6.0", "v0.5.1", "v0.5.0", "v0.4.9", "vnext"}));
    dialog.back_button()->click();
    EXPECT_EQ(dialog.stack()->currentIndex(), UpdateDialog::MAIN_PAGE);
}

TEST(UpdateDialog, SubtitleAndEmptyListsFollowTheRecord) {
    WorkingFolder folder;
    struct Case {
        const char* name;
        UpdateInfo info;
        QString subtitle;
        bool whats_new_empty;
    };
    // A size or file count of zero leaves its part out of the subtitle together with the bullet
    // before it. In the last case "dev" cannot be compared, so 0.5.1, 0.5.0 and 0.4.9 all count as
    // new, while "next" stays out.
    const std::vector<Case> cases{
        {"no size, no files", UpdateInfo{.version = "0.5.1", .current_version = "0.5.0"}, "Current: v0.5.0", true},
        {"only older entries",
         UpdateInfo{.version = "0.5.1",
                    .current_version = "0.5.1",
                    .file_count = 2,
                    .changelog = Json::parse(R"([{"version": "0.5.0"}])")},
         QString("Current: v0.5.1 \u2022 2 files"), true},
        {"an unparsable current version makes every parsable entry new",
         UpdateInfo{.version = "0.5.1", .current_version = "dev", .changelog = Json::parse(REMOTE_CHANGELOG)},
         "Current: vdev", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateDialog dialog(c.info);
        EXPECT_EQ(dialog.subtitle()->text(), c.subtitle);
        show_filled(dialog);
        EXPECT_EQ(!dialog.whats_new_list()->findChildren<QLabel*>("emptyText").isEmpty(), c.whats_new_empty);
        if (!c.whats_new_empty) {
            EXPECT_EQ(versions_in(dialog.whats_new_list()), (std::vector<QString>{"v0.5.1", "v0.5.0", "v0.4.9"}));
        }
    }
    // With no record and no changelog file in the fresh folder there is nothing to list, and one
    // line of text takes the place of the entries.
    UpdateDialog none(std::nullopt, true);
    show_filled(none);
    const auto empty = none.changelog_list()->findChildren<QLabel*>("emptyText");
    ASSERT_EQ(empty.size(), 1);
    EXPECT_EQ(empty[0]->text(), "No changelog data available.");
}

// Each list goes into its scroll area when its page is first shown: laid out across the area's
// width, every change at its full height, the page not shown at the opening too once it is.
TEST(UpdateDialog, EachListFillsItsAreaWhenItsPageIsShown) {
    WorkingFolder folder;
    UpdateInfo info = update_info();
    // 60 words of 8 characters each make 480 characters, far more than one line of a dialog 560
    // pixels wide can hold, so the label has to wrap.
    std::string many_words;
    for (int w = 0; w < 60; ++w) many_words += "wrapped ";
    // Adds versions 0.5.20 to 0.5.31, all newer than 0.5.0, so the main page has 13 entries and
    // outgrows its area.
    for (int v = 0; v < 12; ++v)
        info.changelog.push_back(Json{{"version", "0.5." + std::to_string(20 + v)},
                                      {"changes", Json::array({Json{{"type", "fix"}, {"text", many_words}},
                                                               Json{{"type", "feat"}, {"text", "<b>a</b> b"}}})}});
    UpdateDialog dialog(info);
    show_filled(dialog);
    // A scroll area puts its widget inside a viewport, so the area is two parents up. A list that
    // is not in place yet gives null here.
    const auto area_of = [](QWidget* list) {
        return list->parentWidget() ? list->parentWidget()->parentWidget() : nullptr;
    };
    const auto check = [&](QWidget* list) {
        // Lets pending layout work finish, as sizes read before that could be out of date.
        QCoreApplication::processEvents();
        auto* area = qobject_cast<QScrollArea*>(area_of(list));
        ASSERT_NE(area, nullptr);
        EXPECT_TRUE(list->isVisible());
        // Equal widths mean that the text wraps to the area and nothing has to scroll sideways.
        EXPECT_EQ(list->width(), area->viewport()->width());
        EXPECT_GT(list->height(), area->viewport()->height()) << "taller than its area: it scrolls";
        // heightForWidth() is the height the wrapped text needs at this width; a label any lower
        // would cut off its last lines.
        for (QLabel* text : list->findChildren<QLabel*>("changeText"))
            EXPECT_GE(text->height(), text->heightForWidth(text->width())) << text->text().toStdString();
    };
    check(dialog.whats_new_list());
    dialog.full_changelog_button()->click();
    show_filled(dialog);
    check(dialog.changelog_list());
}

// A long changelog is made in turns after the show, entry by entry in its order: every turn shows
// a head of the list, and the full list has every version with all its changes.
TEST(UpdateDialog, ALongChangelogIsMadeInTurnsInItsOrder) {
    WorkingFolder folder;
    UpdateInfo info{.version = "1.0.120", .current_version = "1.0.0"};
    std::vector<QString> expected;
    // Newest first, the order in which the dialog lists entries, so expected can be compared as it
    // stands. Each version from 1.0.1 to 1.0.120 is newer than the current 1.0.0.
    for (int v = 120; v > 0; --v) {
        Json changes = Json::array();
        // Plain and tagged texts alternate, so both kinds of label are made in each entry.
        for (int c = 0; c < 8; ++c)
            changes.push_back(Json{{"type", c % 2 ? "fix" : "feat"},
                                   {"text", c % 2 ? "Plain words " + std::to_string(c) : "<b>Tagged</b> change"}});
        info.changelog.push_back(Json{{"version", "1.0." + std::to_string(v)}, {"changes", changes}});
        expected.push_back(QString("v1.0.%1").arg(v));
    }
    UpdateDialog dialog(info);
    dialog.show();
    // The show itself makes none: the first entries come in the next turn.
    EXPECT_TRUE(dialog.filling());
    EXPECT_TRUE(versions_in(dialog.whats_new_list()).empty());
    bool heads_only = true;
    // The condition doubles as an observer: each time it is asked, it compares the entries made so
    // far with the start of the expected list. The size is tested first because std::equal would
    // otherwise read past the end of expected, and heads_only stays false after a single bad turn.
    ASSERT_TRUE(run_events_until([&] {
        const auto made = versions_in(dialog.whats_new_list());
        heads_only =
            heads_only && made.size() <= expected.size() && std::equal(made.begin(), made.end(), expected.begin());
        return !dialog.filling();
    }));
    EXPECT_TRUE(heads_only);
    // The check of the turns would also hold for a list that stayed empty, so the final content is
    // compared in full.
    EXPECT_EQ(versions_in(dialog.whats_new_list()), expected);
    const auto texts = dialog.whats_new_list()->findChildren<QLabel*>("changeText");
    // 120 versions with 8 changes each make 960 labels.
    ASSERT_EQ(texts.size(), 120 * 8);
    for (QLabel* text : texts) {
        // A child added to a parent that is already on screen stays hidden until it is shown, so
        // an entry made in a later turn could exist without being seen.
        EXPECT_TRUE(text->isVisible());
        EXPECT_GE(text->height(), text->heightForWidth(text->width())) << text->text().toStdString();
    }
}

TEST(UpdateDialog, TheChangelogOnlyModeHasCloseAndNoBack) {
    WorkingFolder folder;
    UpdateDialog dialog(std::nullopt, true);
    EXPECT_EQ(dialog.windowTitle(), "Changelog");
    EXPECT_EQ(dialog.stack()->currentIndex(), UpdateDialog::CHANGELOG_PAGE);
    // This mode opens on the changelog itself, so there is no page to go back to and a close
    // button takes its place.
    EXPECT_EQ(dialog.back_button(), nullptr);
    ASSERT_NE(dialog.close_button(), nullptr);
    // Shown first, because isVisible() would be false below even if the button did nothing.
    dialog.show();
    dialog.close_button()->click();
    EXPECT_FALSE(dialog.isVisible());
}

TEST(UpdateDialog, ProgressCountsTheFileBeingFetched) {
    WorkingFolder folder;
    UpdateDialog dialog(update_info());
    struct Case {
        std::int64_t downloaded;
        std::int64_t total;
        int bar;
        QString detail;
    };
    // The bar shows (downloaded + 1) * 100 / total, cut to a whole number: (0 + 1) * 100 / 4 is
    // 25, and 100 / 3 is 33. A total of 0 gives 0 and must not be divided by.
    const std::vector<Case> cases{
        {0, 4, 25, "File 1 of 4"}, {3, 4, 100, "File 4 of 4"}, {0, 3, 33, "File 1 of 3"}, {0, 0, 0, "File 1 of 0"}};
    for (const Case& c : cases) {
        // One dialog serves all the cases, so the bar also has to go back, from 100 to 33 and then
        // to 0.
        dialog.on_update_progress(UpdateProgressInfo{c.downloaded, c.total, "lib/core.so"});
        EXPECT_EQ(dialog.download_state(), UpdateDialog::DownloadState::Downloading);
        EXPECT_EQ(dialog.stack()->currentIndex(), UpdateDialog::PROGRESS_PAGE);
        EXPECT_EQ(dialog.progress_bar()->value(), c.bar) << c.detail.toStdString();
        EXPECT_EQ(dialog.progress_detail()->text(), c.detail);
        EXPECT_EQ(dialog.progress_title()->text(), "Downloading update...");
        EXPECT_EQ(dialog.progress_file()->text(), "lib/core.so");
    }
}

TEST(UpdateDialog, ReadyMakesOneApplyButtonAndErrorTurnsTheTitleRed) {
    WorkingFolder folder;
    UpdateDialog dialog(update_info());
    QSignalSpy requested(&dialog, &UpdateDialog::update_requested);
    EXPECT_EQ(dialog.apply_button(), nullptr);
    dialog.on_update_ready(UpdateReadyInfo{"0.5.1"});
    // A second ready event must reuse the button made by the first. Its empty version is what
    // turns the title into "v?".
    dialog.on_update_ready(UpdateReadyInfo{""});
    // Counts the buttons on the page itself, because apply_button() returns one pointer and would
    // not reveal a second button.
    EXPECT_EQ(dialog.stack()->widget(UpdateDialog::PROGRESS_PAGE)->findChildren<QPushButton*>().count(), 1);
    ASSERT_NE(dialog.apply_button(), nullptr);
    EXPECT_EQ(dialog.progress_title()->text(), "Update v? ready");
    EXPECT_EQ(dialog.progress_detail()->text(), "Click 'Update Now' to install and restart.");
    EXPECT_EQ(dialog.progress_bar()->value(), 100);

    dialog.apply_button()->click();
    EXPECT_EQ(requested.count(), 1);
    // The title names 0.5.1 although the last ready event carried no version.
    EXPECT_EQ(dialog.progress_title()->text(), "Applying update v0.5.1...");
    EXPECT_EQ(dialog.progress_detail()->text(), "Restarting...");
    // Disabled while the update is applied, so the main page cannot send a second request.
    EXPECT_FALSE(dialog.update_button()->isEnabled());
    EXPECT_EQ(dialog.update_button()->text(), "Updating...");

    // An error may still arrive after the apply step began; it replaces the texts and sets the bar
    // back from 100 to 0.
    dialog.on_update_error(UpdateErrorInfo{"Failed to download lib/core.so: 404", true});
    EXPECT_EQ(dialog.download_state(), UpdateDialog::DownloadState::Error);
    EXPECT_EQ(dialog.progress_title()->text(), "Update failed");
    EXPECT_TRUE(dialog.progress_title()->styleSheet().contains(theme::ERROR));
    EXPECT_EQ(dialog.progress_detail()->text(), "");
    EXPECT_EQ(dialog.progress_file()->text(), "Failed to download lib/core.so: 404");
    EXPECT_EQ(dialog.progress_bar()->value(), 0);
    dialog.on_update_error(UpdateErrorInfo{});
    EXPECT_EQ(dialog.progress_file()->text(), "Unknown error");

    // File names and errors come from the update service: shown as written, never as markup.
    dialog.on_update_error(UpdateErrorInfo{"<b>disk</b> full", true});
    EXPECT_TRUE(testing::shows_literally(dialog.progress_file()));
    // Progress after an error puts a file name in the label that held the error text, so the rule
    // has to hold for both uses.
    dialog.on_update_progress(UpdateProgressInfo{0, 2, "<i>lib</i>/core.so"});
    EXPECT_TRUE(testing::shows_literally(dialog.progress_file()));
}

TEST(UpdateDialog, UpdateNowTellsWhatHappensByState) {
    WorkingFolder folder;
    struct Case {
        const char* name;
        std::function<void(UpdateDialog&)> before;
        QString title;
        QString detail;
    };
    // Idle and failed dialogs start afresh and wait for the server. A download already under way
    // keeps its progress: 1 file done of 4 reads "File 2 of 4". The request signal goes out once
    // in each case, so the receiver must cope with one that comes during a download.
    const std::vector<Case> cases{
        {"idle", [](UpdateDialog&) {}, "Downloading update...", "Connecting to server..."},
        {"downloading",
         [](UpdateDialog& d) {
             d.on_update_progress({1, 4, "a"});
         },
         "Downloading update...", "File 2 of 4"},
        {"error",
         [](UpdateDialog& d) {
             d.on_update_error({"boom", std::nullopt});
         },
         "Downloading update...", "Connecting to server..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new dialog for each case, since the state left by one would decide what the next one
        // shows.
        UpdateDialog dialog(update_info());
        QSignalSpy requested(&dialog, &UpdateDialog::update_requested);
        c.before(dialog);
        dialog.update_button()->click();
        EXPECT_EQ(requested.count(), 1);
        EXPECT_EQ(dialog.stack()->currentIndex(), UpdateDialog::PROGRESS_PAGE);
        EXPECT_EQ(dialog.progress_title()->text(), c.title);
        EXPECT_EQ(dialog.progress_detail()->text(), c.detail);
    }
}

TEST(UpdateDialog, RemindAndDismissSignalThenClose) {
    WorkingFolder folder;
    for (bool dismiss : {false, true}) {
        UpdateDialog dialog(update_info());
        QSignalSpy reminded(&dialog, &UpdateDialog::remind_requested);
        QSignalSpy dismissed(&dialog, &UpdateDialog::dismiss_requested);
        dialog.show();
        (dismiss ? dialog.dismiss_button() : dialog.remind_button())->click();
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(reminded.count(), dismiss ? 0 : 1);
        // ASSERT, because the first recorded signal is read below and must exist.
        ASSERT_EQ(dismissed.count(), dismiss ? 1 : 0);
        if (dismiss) {
            // The signal carries the version, so the receiver knows which update was dismissed.
            EXPECT_EQ(dismissed[0][0].toString(), "0.5.1");
        }
    }
}

TEST(UpdateDialog, LinksOpenOnlyForWebAddresses) {
    WorkingFolder folder;
    UpdateDialogLinkCatcher catcher;
    // The schemes that must be refused are caught too, so a wrong hand-over is recorded instead of
    // going to the desktop unseen.
    for (const char* scheme : {"http", "https", "file", "ftp"})
        QDesktopServices::setUrlHandler(scheme, &catcher, "open");
    UpdateInfo info = update_info();
    info.changelog = Json::parse(R"([{"version": "0.5.1", "changes": [{"type": "feat",
        "text": "<a href=\"https://quillane.example/a\">a</a> <a href=\"file:///etc/passwd\">b</a>"}]}])");
    UpdateDialog dialog(info);
    show_filled(dialog);
    const auto texts = dialog.whats_new_list()->findChildren<QLabel*>("changeText");
    ASSERT_EQ(texts.size(), 1);
    // What a click on each link would hand over.
    emit texts[0]->linkActivated("https://quillane.example/a");
    // The whitelist has already taken this target out of the text, yet the signal is sent all the
    // same: the dialog must check the address again when a link is activated.
    emit texts[0]->linkActivated("file:///etc/passwd");
    // The handlers apply to the whole process and point at the local catcher, so they are taken
    // out before it goes.
    for (const char* scheme : {"http", "https", "file", "ftp"}) QDesktopServices::unsetUrlHandler(scheme);
    EXPECT_EQ(catcher.opened, std::vector<QUrl>{QUrl("https://quillane.example/a")});
    // The address must be gone from the label's text as well, not just refused when clicked.
    EXPECT_FALSE(texts[0]->text().contains("href=\"file"));
}

}  // namespace
}  // namespace quillane

#include "test_update_dialog.moc"
