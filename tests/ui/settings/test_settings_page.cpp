/*
 * Checks the settings page as a whole: what building it leaves untouched, how a search filters and
 * highlights, how edits become merged saves, and how the account and chat log sections follow
 * their slower work. Outside effects land in the fixture's records, such as autostart, questions,
 * config_events and auth, where the tests read them. An edit goes from a control through its
 * binding to save_now() or the save timer, then into the configuration record and its file.
 * Results of background work need a running event loop, hence run_events_until(), while events
 * published on the bus change the widgets before publish() returns.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTextDocument>
#include <QTimer>

#include "chat_parser/chat_events.h"
#include "chat_parser/historical_importer.h"
#include "core/store/database.h"
#include "settings_fixture.h"
#include "support/blocked_config_writes.h"
#include "ui/settings/general_sections.h"
#include "ui/settings/setting_binding.h"
#include "ui/settings/settings_search.h"
#include "ui/widgets/login_address_box.h"

namespace quillane::testing {
namespace {

// Comparing the result with a list of one title therefore also proves that no other section is
// left showing.
QStringList shown_sections(const SettingsPage& page) {
    QStringList titles;
    for (QGroupBox* box : page.sections())
        if (!box->isHidden()) titles << box->title();
    return titles;
}

// A failed ASSERT leaves only this helper, not the test that called it.
void search(SettingsPage& page, const QString& text) {
    page.set_search(text);
    ASSERT_TRUE(page.search_timer()->isActive());  // the filter waits for the typing to stop
    page.apply_search_filter();
    // Stopped so that the filter does not run a second time in a later event loop, and so that the
    // check above proves a fresh start on the next call.
    page.search_timer()->stop();
}

// What a label shows, as plain text.
QString shown_text(const QLabel* label) {
    // Only labels marked as rich text are parsed. Any other text goes back untouched, so a literal
    // & or < in it survives.
    if (label->textFormat() != Qt::RichText) return label->text();
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

TEST_F(SettingsTest, BuildingSavesNothingPublishesNothingAndShowsTheDefaultSections) {
    SettingsPage& settings = make_page();
    // Filling widgets with their values can emit the same change signals as a user's edit, and
    // those must not start a save.
    EXPECT_FALSE(settings.save_timer()->isActive());
    EXPECT_EQ(config_events, 0);
    EXPECT_FALSE(config_file_written(config));
    EXPECT_TRUE(autostart.empty());
    EXPECT_EQ(media_calls, 0);  // no FFmpeg, no audio layer while the page is built
    EXPECT_EQ(auth.logins, 0);  // and no network
    EXPECT_FALSE(shown_sections(settings).contains("Advanced"));
    EXPECT_EQ(settings.advanced_toggle()->text(), "Show Advanced Settings");
    for (const SettingBinding* binding : settings.bindings()) EXPECT_FALSE(binding->changed()) << binding->row().key;
}

TEST_F(SettingsTest, TheSearchShowsTheMatchingSectionsAndAdvancedOnlyWhileItMatches) {
    SettingsPage& settings = make_page();
    // Case and the spaces around the query do not count, so this still finds the poll interval
    // row.
    search(settings, "  POLL interval ");
    EXPECT_EQ(shown_sections(settings), QStringList{"Chat Log"});
    EXPECT_FALSE(settings.advanced_toggle()->isVisible());

    // A match inside the advanced section shows it without a click on the toggle. Clearing the
    // query must take it away again and bring the toggle back.
    search(settings, "client id");
    EXPECT_EQ(shown_sections(settings), QStringList{"Advanced"});
    search(settings, "");
    EXPECT_FALSE(shown_sections(settings).contains("Advanced"));
    EXPECT_FALSE(settings.advanced_toggle()->isHidden());
    EXPECT_EQ(settings.advanced_toggle()->text(), "Show Advanced Settings");

    // Opened by hand, then searched and cleared: hidden again.
    settings.advanced_toggle()->click();
    EXPECT_TRUE(shown_sections(settings).contains("Advanced"));
    EXPECT_EQ(settings.advanced_toggle()->text(), "Hide Advanced Settings");
    search(settings, "startup");
    search(settings, "");
    EXPECT_FALSE(shown_sections(settings).contains("Advanced"));
    EXPECT_EQ(settings.advanced_toggle()->text(), "Show Advanced Settings");
    // One click opens and the next one closes, which shows that clearing the search left the
    // toggle in step with the section.
    settings.advanced_toggle()->click();
    settings.advanced_toggle()->click();
    EXPECT_FALSE(shown_sections(settings).contains("Advanced"));
}

TEST_F(SettingsTest, ANewQueryShowsItsMatchesFromTheTop) {
    SettingsPage& settings = make_page();
    // The page needs a small size and a real layout here, since the scroll bar gets its range only
    // when the content is taller than the view.
    settings.resize(700, 400);
    settings.show();
    QScrollBar* bar = settings.findChild<QScrollArea*>()->verticalScrollBar();
    // Without a scroll range the bar would sit at 0 anyway and the last check would prove nothing.
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    search(settings, "video");
    EXPECT_EQ(bar->value(), 0);
}

TEST_F(SettingsTest, QueriesMatchLiterallyAndHighlightedLabelsShowTheirMarkupCharacters) {
    SettingsPage& settings = make_page();
    // The lone bracket would be an invalid regular expression, so finding the row shows that the
    // query is taken as plain text.
    search(settings, "(override");
    ASSERT_EQ(shown_sections(settings), QStringList{"Advanced"});
    QLabel* js = nullptr;
    for (QLabel* label : settings.section("Advanced")->findChildren<QLabel*>())
        if (shown_text(label).startsWith("JS utils")) js = label;
    ASSERT_TRUE(js);
    EXPECT_EQ(js->textFormat(), Qt::RichText);
    EXPECT_EQ(shown_text(js), "JS utils path (override):");
    // The same label object lives on through the searches. Clearing the query must give back both
    // its plain format and its text, or later markup characters would be read as HTML.
    search(settings, "");
    EXPECT_EQ(js->textFormat(), Qt::PlainText);
    EXPECT_EQ(js->text(), "JS utils path (override):");
    search(settings, "& privacy");  // a button's text
    EXPECT_EQ(shown_sections(settings), QStringList{"Legal"});
    search(settings, ".*");  // not a pattern
    EXPECT_TRUE(shown_sections(settings).isEmpty());

    // Matching works on the raw text and the pieces are escaped afterwards. In "Tom & Jerry" the
    // query "m &" is found first and then written as "m &amp;". Escaping first would let the match
    // end in the middle of the entity. The third case shows that each occurrence is marked and
    // keeps its own case.
    const struct {
        const char *text, *query, *html;
    } cases[] = {
        {"a < b", "<", "a <span style=\"background-color: rgba(96, 176, 255, 90); font-weight: bold;\">&lt;</span> b"},
        {"Tom & Jerry", "m &",
         "To<span style=\"background-color: rgba(96, 176, 255, 90); font-weight: bold;\">m &amp;</span> Jerry"},
        {"(x)(X)", "x",
         "(<span style=\"background-color: rgba(96, 176, 255, 90); font-weight: bold;\">x</span>)(<span style=\"background-color: rgba(96, 176, 255, 90); font-weight: bold;\">X</span>)"},
        {"<b>", "b>", "&lt;<span style=\"background-color: rgba(96, 176, 255, 90); font-weight: bold;\">b&gt;</span>"},
    };
    for (const auto& c : cases) EXPECT_EQ(settings_highlight_html(c.text, c.query), c.html) << c.text;
}

TEST_F(SettingsTest, ABurstOfChangesGivesOneWriteAndOneEvent) {
    SettingsPage& settings = make_page();
    int writes = 0;
    QObject::connect(&settings, &SettingsPage::saved, [&writes] { ++writes; });
    auto* poll = qobject_cast<QSpinBox*>(settings.binding("poll_interval_ms")->control());
    // Fourteen changes, 200 to 1500 in steps of 100, without returning to the event loop. The
    // timer cannot fire in between, so nothing is written yet.
    for (int value = 200; value <= 1500; value += 100) poll->setValue(value);
    EXPECT_EQ(writes, 0);
    EXPECT_TRUE(settings.save_timer()->isActive());
    wait_for_save();
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(config_events, 1);
    // The one write carries the last value of the burst, not the first.
    EXPECT_EQ(saved().poll_interval_ms, 1500);
}

TEST_F(SettingsTest, StartWithTheSystemIsRegisteredOnlyWhenItMatters) {
    SettingsPage& settings = make_page();
    auto* boot = qobject_cast<QCheckBox*>(settings.binding("start_on_boot")->control());
    auto* minimized = qobject_cast<QCheckBox*>(settings.binding("start_minimized")->control());
    minimized->setChecked(true);  // not starting with the system: only the configuration
    settings.save_now();
    EXPECT_TRUE(autostart.empty());
    EXPECT_TRUE(saved().start_minimized);
    // Turning this on registers the start with the minimized choice saved earlier, which had not
    // reached the system until now.
    boot->setChecked(true);
    settings.save_now();
    minimized->setChecked(false);
    settings.save_now();
    boot->setChecked(false);
    settings.save_now();
    settings.save_now();  // nothing changed
    // Each pair holds start_on_boot and start_minimized. Three saves register: boot on while
    // minimized, minimized off while boot is on, and boot off. The first save, with boot off, and
    // the last one, without a change, add nothing.
    EXPECT_EQ(autostart, (std::vector<std::pair<bool, bool>>{{true, true}, {true, false}, {false, false}}));
}

TEST_F(SettingsTest, AValueAControlCannotShowStaysUntilTheUserChangesIt) {
    // Below the spin box's minimum of 100, so the control cannot show it as it is.
    config.set(&AppConfig::poll_interval_ms, std::int64_t{50});
    SettingsPage& settings = make_page();
    EXPECT_EQ(settings.binding("poll_interval_ms")->value().toLongLong(), 100);  // shown clamped
    // Saving another row must not carry the clamped 100 into the file, because the poll interval
    // itself was not edited.
    qobject_cast<QCheckBox*>(settings.binding("start_minimized")->control())->setChecked(true);
    settings.save_now();
    EXPECT_EQ(saved().poll_interval_ms, 50);
    EXPECT_TRUE(saved().start_minimized);
}

TEST_F(SettingsTest, AFailedWriteIsShownUntilTheNextGoodSave) {
    // A file where the configuration's folder should be: no one can write there, root included.
    const std::string folder = dir.file("blocked");
    std::ofstream(folder).close();
    SharedConfig blocked{AppConfig{}, folder + "/config.json"};
    // The page listens to this record's writes: it goes first.
    struct DropPage {
        std::unique_ptr<SettingsPage>& page;
        // Locals are destroyed in reverse order, so this runs while blocked still exists, also
        // when a failed ASSERT returns early. The page is a fixture member and would otherwise
        // outlive the record it listens to.
        ~DropPage() { page.reset(); }
    } drop{page};
    SettingsServices moved = services();
    // Points the page at the blocked record while reusing the fixture's platform, prompts and
    // media. Services not named here, such as db, keep their defaults.
    SettingsServices s{.config = blocked, .config_path = blocked.path(), .event_bus = bus, .app_signals = app_signals};
    s.platform = moved.platform;
    s.prompts = moved.prompts;
    s.media = moved.media;
    page = std::make_unique<SettingsPage>(std::move(s));
    qobject_cast<QCheckBox*>(page->binding("start_minimized")->control())->setChecked(true);
    page->save_now();
    EXPECT_EQ(config_events, 1);  // the record in memory changed all the same
    // The failed write is reported later through the event loop, not by save_now() itself.
    ASSERT_TRUE(run_events_until([&] { return !page->save_error_label()->isHidden(); }));
    EXPECT_EQ(page->save_error_label()->text(), "Settings could not be saved");
    EXPECT_TRUE(page->save_error_label()->styleSheet().contains("#ff6b6b"));
    // Swaps the file for a real folder of the same name, so the next write can succeed.
    std::filesystem::remove(folder);
    std::filesystem::create_directory(folder);
    // A new change is needed to give the page something to save. The label goes away only after
    // that write has worked.
    qobject_cast<QCheckBox*>(page->binding("start_minimized")->control())->setChecked(false);
    page->save_now();
    ASSERT_TRUE(run_events_until([&] { return page->save_error_label()->isHidden(); }));
    EXPECT_FALSE(written_config(blocked).start_minimized);
}

// The folder's writes hang (a stalled disk or share): the page's save on the GUI thread still
// returns at once, and the change reaches the file once the disk answers.
TEST_F(SettingsTest, ASaveOnTheGuiThreadNeverWaitsForTheDisk) {
    BlockedConfigWrites stalled(config.path());
    // Where writes cannot be held up, the test has nothing to show and is skipped.
    if (!stalled.ok()) GTEST_SKIP() << stalled.why();
    SettingsPage& settings = make_page();
    qobject_cast<QCheckBox*>(settings.binding("start_minimized")->control())->setChecked(true);
    settings.save_now();
    // A flush that runs out of its 100 ms proves that the first write is still pending while the
    // next two saves are made.
    EXPECT_FALSE(config.flush(std::chrono::milliseconds(100)));  // the write is held in the disk
    qobject_cast<QCheckBox*>(settings.binding("start_minimized")->control())->setChecked(false);
    settings.save_now();
    qobject_cast<QCheckBox*>(settings.binding("start_on_boot")->control())->setChecked(true);
    settings.save_now();
    // Each save changes the record in memory and announces it at once, even though none has
    // reached the disk.
    EXPECT_EQ(config_events, 3);
    // The file must end with the state after all three saves: start_minimized went on and off
    // again, start_on_boot went on.
    stalled.release();
    const AppConfig stored = saved();
    EXPECT_FALSE(stored.start_minimized);
    EXPECT_TRUE(stored.start_on_boot);
}

// ---- Account ---------------------------------------------------------------------------------------

TEST_F(SettingsTest, AFailedLoginShowsItsTextInRedAndASuccessWaitsForTheLoginState) {
    SettingsPage& settings = make_page();
    AccountSection* account = settings.account();
    EXPECT_EQ(account->status_label()->text(), "Not logged in");
    EXPECT_FALSE(account->logout_button()->isEnabled());

    account->login_button()->click();
    EXPECT_EQ(account->login_button()->text(), "Waiting for browser...");
    EXPECT_FALSE(account->login_button()->isEnabled());
    // After a failed login the button is enabled again, which serves here as the sign that the
    // attempt is over.
    ASSERT_TRUE(run_events_until([&] { return account->login_button()->isEnabled(); }));
    EXPECT_EQ(account->status_label()->text(), "Login timed out. Please try again.");
    EXPECT_TRUE(account->status_label()->styleSheet().contains("#ff6b6b"));
    EXPECT_EQ(account->login_button()->text(), "Login with Quillane");

    // An exception from the sign-in must end the attempt like a plain failure, with its message as
    // the status text.
    auth.login_outcome = FakeSignIn::Login::THROWS;
    account->login_button()->click();
    ASSERT_TRUE(run_events_until([&] { return account->login_button()->isEnabled(); }));
    EXPECT_EQ(account->status_label()->text(), "browser could not be opened");

    auth.login_outcome = FakeSignIn::Login::SUCCEEDS;
    account->login_button()->click();
    // Success does not enable the button, so the wait looks at the fake instead: this is the third
    // login, after the timeout and the exception, and no worker may still be running.
    ASSERT_TRUE(run_events_until([&] { return auth.logins == 3 && settings.workers().running() == 0; }));
    // Delivers what the worker may have queued before it ended, so the checks below see the
    // settled state.
    QCoreApplication::processEvents();
    EXPECT_FALSE(account->login_button()->isEnabled());  // until the login state arrives
    EXPECT_EQ(account->login_button()->text(), "Waiting for browser...");
    // Only this event completes the login in the widgets. It also clears the red left over from
    // the failures.
    bus.publish(EVENT_AUTH_STATE_CHANGED, AuthState{.authenticated = true, .username = "bob"});
    EXPECT_EQ(account->status_label()->text(), "Logged in as: bob");
    EXPECT_TRUE(account->status_label()->styleSheet().isEmpty());
    EXPECT_TRUE(account->logout_button()->isEnabled());
}

// Without a browser the login address is shown with a copy button until the sign-in arrives;
// without a keyring the section says that the sign-in lasts this run only.
TEST_F(SettingsTest, AccountShowsTheAddressWithoutABrowserAndSaysASignInLastsOneRun) {
    // Set before the page is built, because the note is expected as soon as the section exists.
    auth.keeps = false;
    auth.no_browser_address = "https://quillane.example/api/oauth/authorize?state=s1";
    auth.login_outcome = FakeSignIn::Login::SUCCEEDS;
    SettingsPage& settings = make_page();
    AccountSection* account = settings.account();
    // Found by its object name, which has to stay the same in the section.
    auto* note = account->box()->findChild<QLabel*>("signInNote");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(), SIGN_IN_THIS_RUN_ONLY_TEXT);
    EXPECT_TRUE(account->address_box()->isHidden());

    account->login_button()->click();
    ASSERT_TRUE(run_events_until([&] { return !account->address_box()->isHidden(); }));
    EXPECT_EQ(account->address_box()->address_field()->text(), QString::fromStdString(auth.no_browser_address));
    // The address disappears with the login state, not with the end of the login call.
    bus.publish(EVENT_AUTH_STATE_CHANGED, AuthState{.authenticated = true, .username = "bob"});
    EXPECT_TRUE(account->address_box()->isHidden());
}

TEST_F(SettingsTest, LogoutRunsOffTheGuiThreadAndBothButtonsWaitForTheState) {
    auth.state = AuthState{.authenticated = true, .username = "bob"};
    // Keeps the fake's logout from finishing until release_logout(). Run on the GUI thread, it
    // would block the click below.
    auth.hold_logout = true;
    SettingsPage& settings = make_page();
    AccountSection* account = settings.account();
    EXPECT_EQ(account->status_label()->text(), "Logged in as: bob");
    account->logout_button()->click();  // returns although the revocation is held
    // Makes sure the worker is inside the logout before the buttons are checked.
    ASSERT_TRUE(auth.wait_logout_started());
    EXPECT_FALSE(account->login_button()->isEnabled());
    EXPECT_FALSE(account->logout_button()->isEnabled());
    auth.release_logout();
    ASSERT_TRUE(run_events_until([&] { return auth.logouts == 1; }));
    // A default AuthState means logged out. The buttons follow this event, not the return of the
    // logout call.
    bus.publish(EVENT_AUTH_STATE_CHANGED, AuthState{});
    EXPECT_EQ(account->status_label()->text(), "Not logged in");
    EXPECT_TRUE(account->login_button()->isEnabled());
    EXPECT_FALSE(account->logout_button()->isEnabled());
}

// ---- Chat Log ----------------------------------------------------------------------------------------

TEST_F(SettingsTest, ImportProgressAndCompletionTexts) {
    // A total of zero gives 0 instead of a division by zero, and the fraction is cut off: 999 of
    // 1000 is 99.9 percent and shows as 99, so 100 is not shown before the end.
    EXPECT_EQ(import_percent(0, 0), 0);
    EXPECT_EQ(import_percent(999, 1000), 99);
    EXPECT_EQ(import_percent(5, 0), 0);
    EXPECT_EQ(grouped_number(0), "0");
    EXPECT_EQ(grouped_number(999), "999");
    EXPECT_EQ(grouped_number(1234), "1,234");
    EXPECT_EQ(grouped_number(1234567), "1,234,567");
    // The sign must not be taken for a digit when the groups are counted.
    EXPECT_EQ(grouped_number(-1000), "-1,000");

    SettingsPage& settings = make_page();
    ChatLogSection* chat = settings.chat_log();
    // The handlers are called directly with made-up payloads, so the texts are checked without an
    // import. The total of zero takes the 0% path although 10 bytes are parsed.
    chat->on_import_progress(Payload::of(ImportProgress{.parsed_bytes = 10, .total_bytes = 0, .lines = 12500}));
    EXPECT_EQ(chat->import_button()->text(), "Importing... 0%");
    EXPECT_EQ(chat->import_status()->text(), "12,500 lines parsed");
    chat->on_import_done(Payload::of(ImportResult{.lines_parsed = 5000, .globals_found = 1200, .trades_found = 0}));
    EXPECT_EQ(chat->import_status()->text(), "Done — 5,000 lines, 1,200 globals, 0 trades imported");
    EXPECT_EQ(chat->import_button()->text(), "Import Historical Log");
}

// Adds a real database to the fixture. The base class is constructed first, so dir is ready when
// db opens its file there.
class SettingsImportTest : public SettingsTest {
protected:
    std::unique_ptr<SettingsPage> page_with_store() {
        SettingsServices s = services();
        // The page gets a plain pointer, and the database stays owned by the fixture.
        s.db = &db;
        return std::make_unique<SettingsPage>(std::move(s));
    }
    Database db{dir.file("store.db")};
};

TEST_F(SettingsImportTest, RealImportsOfAnEmptyAndALongLogEndInTheirTexts) {
    page = page_with_store();
    ChatLogSection* chat = page->chat_log();
    const std::string empty = dir.file("empty.log");
    std::ofstream(empty).close();
    // Stands for the path picked in the file chooser, so it must be set before the click.
    chosen_path = QString::fromStdString(empty);
    chat->import_button()->click();
    // While an import runs, a re-parse cannot be started.
    EXPECT_FALSE(chat->reparse_button()->isEnabled());
    ASSERT_TRUE(run_events_until([&] { return chat->import_button()->isEnabled(); }));
    EXPECT_EQ(chat->import_status()->text(), "Error: File is empty");
    EXPECT_TRUE(chat->import_status()->styleSheet().contains("#ff6b6b"));

    const std::string log = dir.file("old.log");
    {
        // The inner block closes the stream, so the whole log is on disk before the import opens
        // it.
        std::ofstream out(log);
        // Player numbers and values, 50 to 5049, differ from line to line, so no two of the 5,000
        // lines are alike.
        for (int i = 0; i < 5000; ++i)
            out << "2025-03-01 18:" << (10 + i / 600) % 60 << ":" << (i / 10) % 60 + 10 << " [Globals] [] Player" << i
                << " killed a creature (Atrox) with a value of " << 50 + i << " PED!\n";
    }
    chosen_path = QString::fromStdString(log);
    chat->import_button()->click();
    // Allows up to a minute, since this import really parses the log and writes to the database.
    ASSERT_TRUE(run_events_until([&] { return chat->import_button()->isEnabled(); }, 60000));
    // Only the line count is fixed here; the numbers of globals and trades are left open.
    EXPECT_TRUE(chat->import_status()->text().startsWith("Done — 5,000 lines, "))
        << chat->import_status()->text().toStdString();

    // A cancelled chooser changes nothing.
    chosen_path.clear();
    chat->import_button()->click();
    EXPECT_TRUE(chat->import_button()->isEnabled());
}

TEST_F(SettingsTest, AReparseAsksFirstAndEndsOnlyAtItsCompletion) {
    SettingsPage& settings = make_page();
    ChatLogSection* chat = settings.chat_log();
    // With no subscriber for the request the click must not ask or lock the button, only leave a
    // text that explains it.
    chat->reparse_button()->click();  // nobody reads the chat log
    EXPECT_TRUE(questions.empty());
    EXPECT_TRUE(chat->reparse_button()->isEnabled());
    EXPECT_FALSE(chat->import_status()->text().isEmpty());

    int requests = 0;
    // This subscription plays the part of the chat log's reader, and with it the button goes on to
    // ask.
    bus.subscribe(EVENT_REPARSE_REQUESTED, [&requests] { ++requests; });
    answer = false;
    chat->reparse_button()->click();
    EXPECT_EQ(questions, std::vector<QString>{"Re-parse Chat Log"});
    EXPECT_EQ(requests, 0);
    answer = true;
    chat->reparse_button()->click();
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(chat->reparse_button()->text(), "Re-parsing...");
    bus.publish(EVENT_CATCHUP_COMPLETE);  // another catch-up's end does not count
    EXPECT_FALSE(chat->reparse_button()->isEnabled());
    // A result with an error text also ends the re-parse: the button comes back and the reason is
    // shown.
    bus.publish(EVENT_REPARSE_COMPLETE, ReparseResult{"the local database did not take the rows: disk full"});
    EXPECT_TRUE(chat->reparse_button()->isEnabled());
    EXPECT_EQ(chat->reparse_button()->text(), "Re-parse Chat Log");
    EXPECT_EQ(chat->import_status()->text(), "Re-parse failed: the local database did not take the rows: disk full");
    // The section listens only from its request to the matching completion. A second completion,
    // this time without an error, must not replace the failure text.
    bus.publish(EVENT_REPARSE_COMPLETE, ReparseResult{});  // no longer listened to
    EXPECT_TRUE(chat->import_status()->text().startsWith("Re-parse failed"));
}

}  // namespace
}  // namespace quillane::testing
