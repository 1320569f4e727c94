// The society page against a fake service: its texts, the leader's controls and badge, edit mode
// and the save (a failure boxed, a result dropped by a later load), the pending requests dialog and
// its answers with the reloads behind it, Disband, and navigation.
#include "ui/profiles/society_page.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

#include "profile_test_fixture.h"
#include "support/held_reply.h"
#include "ui/profiles/profile_view_parts.h"

namespace quillane {
namespace {

using testing::run_events_until;

// One path for the GET of a load and the PATCH of a save; ~ stands for the space in "Red Moon".
const char* PAGE_SOCIETY_PATH = "/api/societies/Red~Moon";

// The page's message boxes are caught in boxes as "title: text", so no modal dialog can stop a
// test. open() returns a page whose first load is done, and tests that need a different reply for
// each load script the GET answers and build the page themselves.
class SocietyPageTest : public testing::ProfileViewTest {
protected:
    SocietyPageTest() {
        set_society_message_box([this](QWidget*, const QString& title, const QString& text) {
            boxes.push_back((title + ": " + text).toStdString());
        });
    }
    // The handler holds this, so it has to be cleared before the fixture goes; a later box would
    // otherwise write to a destroyed list.
    ~SocietyPageTest() override { set_society_message_box({}); }
    std::unique_ptr<SocietyPage> open(const Json& reply) {
        service.reply("GET", PAGE_SOCIETY_PATH, 200, reply.dump());
        auto p = std::make_unique<SocietyPage>(config, client.get());
        p->navigate_to("Red Moon");
        // The name is wrapped in a std::string because == on two C strings would compare pointers
        // and not texts.
        EXPECT_TRUE(run_events_until([&] { return std::string(p->view_name()) == "society"; }));
        return p;
    }
    static QStringList link_texts(QWidget* root) {
        QStringList out;
        for (QPushButton* link : root->findChildren<QPushButton*>("userLink")) out << link->text();
        return out;
    }
    // leader_with(2) gives the ids 11 and 12, the names user0 and user1 and the dates 2025-03-01
    // and 2025-03-02, with pendingCount equal to the length of the list. The day is put together
    // as "0" and one digit, so keep to nine requests at most.
    static Json leader_with(int requests) {
        Json reply = testing::profile_data("society_leader.json");
        reply["pending"] = Json::array();
        for (int i = 0; i < requests; ++i)
            reply["pending"].push_back({{"id", 11 + i},
                                        {"username", "user" + std::to_string(i)},
                                        {"created_at", "2025-03-0" + std::to_string(i + 1) + "T10:00:00Z"}});
        reply["pendingCount"] = requests;
        return reply;
    }
    std::vector<std::string> boxes;
};

TEST_F(SocietyPageTest, HeaderTextsMembersAndInvite) {
    auto p = open(testing::profile_data("society_leader.json"));
    EXPECT_EQ(p->title_label()->text(), "Red Moon  [RM]");
    QWidget* content = p->scroll_area()->widget();
    EXPECT_EQ(content->findChild<QLabel*>("memberCount")->text(), "5 members");
    // The leader, members sorted under their page names, "bob#42" among them.
    EXPECT_EQ(link_texts(content), (QStringList{"Zed", "Alpha", "alpha", "bob#42", "bravo"}));
    ASSERT_NE(content->findChild<QLabel*>("leaderCrown"), nullptr);
    EXPECT_EQ(content->findChild<QLabel*>("leaderCrown")->toolTip(), "Society Leader");
    ASSERT_NE(content->findChild<QPushButton*>("discordLink"), nullptr);  // a member
    EXPECT_EQ(content->findChild<QPushButton*>("discordLink")->toolTip(), "https://discord.gg/abc-123");

    // The same society seen by someone outside it: a note takes the place of the invite, and the
    // Edit and Disband buttons are not hidden but absent, so their accessors return null.
    Json outsider = testing::profile_data("society_leader.json");
    outsider["isMember"] = false;
    outsider["isLeader"] = false;
    // A single member, to check the singular in the count.
    outsider["members"] = Json::array({{{"id", 3}, {"eu_name", "Zed"}}});
    auto q = open(outsider);
    QWidget* other = q->scroll_area()->widget();
    EXPECT_EQ(other->findChild<QLabel*>("memberCount")->text(), "1 member");
    EXPECT_EQ(other->findChild<QLabel*>("membersOnly")->text(), "Discord: Members only");
    EXPECT_EQ(q->edit_button(), nullptr);
    EXPECT_EQ(q->disband_button(), nullptr);
    // A bare record counts as 0 members, in the plural, and gets no "Members only" note, as it has
    // no invite to hold back.
    auto none = open(Json{{"society", {{"name", "Red Moon"}}}});
    EXPECT_EQ(none->scroll_area()->widget()->findChild<QLabel*>("memberCount")->text(), "0 members");
    EXPECT_EQ(none->scroll_area()->widget()->findChild<QLabel*>("membersOnly"), nullptr);

    QSignalSpy profiles(p.get(), &SocietyPage::open_profile);
    QTest::mouseClick(content->findChild<QPushButton*>("leaderLink"), Qt::LeftButton);
    ASSERT_EQ(profiles.count(), 1);
    EXPECT_EQ(profiles[0][0].toString(), "Zed");
}

TEST_F(SocietyPageTest, EditCancelAndSave) {
    auto p = open(testing::profile_data("society_leader.json"));
    // The badge shows pendingCount and not the length of the list, which the card's test finds
    // empty for the same data.
    EXPECT_EQ(p->pending_badge()->text(), "2");
    p->enter_edit_mode();
    EXPECT_TRUE(p->description_view()->isHidden());
    // All three inputs are changed before the cancel, so that one it failed to restore would show
    // up.
    p->description_editor()->setPlainText("changed");
    p->invite_field()->setText("zzz");
    p->public_box()->setChecked(true);
    p->cancel_edit();
    EXPECT_EQ(p->description_editor()->toPlainText(), "<p>Hi</p>");
    EXPECT_EQ(p->invite_field()->text(), "abc-123");
    EXPECT_FALSE(p->public_box()->isChecked());

    // A failed save: a box, and edit mode with the edits stays.
    auth.signed_in = false;
    p->enter_edit_mode();
    p->invite_field()->setText("  ");
    p->save();
    ASSERT_TRUE(settled());
    // The whole list is compared, so this also says that the cancelled edit brought up no box.
    EXPECT_EQ(boxes, std::vector<std::string>{"Save Failed: Failed to save society settings"});
    EXPECT_FALSE(p->save_button()->isHidden());
    // The blank invite stays in the field, and the second save, made in the same edit session,
    // turns it into null.
    EXPECT_EQ(p->invite_field()->text(), "  ");

    // Signed in: the body has a null invite, and the page reloads.
    auth.signed_in = true;
    service.reply("PATCH", PAGE_SOCIETY_PATH, 200, "{}");
    p->description_editor()->setPlainText("  New text  ");
    p->save();
    // The first GET came from open(), the second is the reload after the save. The count shows
    // only that the request has arrived; settled() then waits until the page has dealt with the
    // reply.
    ASSERT_TRUE(run_events_until([&] { return service.count("GET", PAGE_SOCIETY_PATH) == 2u; }));
    ASSERT_TRUE(settled());
    const auto requests = service.requests();
    const auto patch =
        std::find_if(requests.begin(), requests.end(), [](const auto& r) { return r.method == "PATCH"; });
    ASSERT_NE(patch, requests.end());
    // find_if takes the first PATCH. It already has the new description, so the signed-out save
    // before it sent nothing.
    EXPECT_EQ(Json::parse(patch->body),
              (Json{{"description", "New text"}, {"discord", nullptr}, {"discordPublic", false}}));
    EXPECT_TRUE(p->save_button()->isHidden());  // rebuilt in view mode
}

TEST_F(SocietyPageTest, ASaveResultIsDroppedByALoadStartedMeanwhile) {
    auto p = open(testing::profile_data("society_leader.json"));
    testing::HeldReply held;
    // The held reply is a failure on purpose: a failure that got through would bring up a box, so
    // an empty list of boxes at the end shows that the result was dropped.
    service.on("PATCH", PAGE_SOCIETY_PATH, held.handler("{}", "{}", 500));
    p->enter_edit_mode();
    p->save();
    ASSERT_TRUE(held.wait_for_arrivals(1));
    p->navigate_to("Red Moon");  // a later load
    ASSERT_TRUE(run_events_until([&] { return std::string(p->view_name()) == "society"; }));
    held.release();
    // Gives the released reply time to be dealt with; without it the check for boxes could come
    // too early and pass for the wrong reason.
    ASSERT_TRUE(settled());
    EXPECT_TRUE(boxes.empty());  // the failed save's result never arrived
}

TEST_F(SocietyPageTest, PendingRequestsAnswerOnceAndEachSuccessReloadsBehindTheDialog) {
    Json two = leader_with(2);
    Json one = leader_with(1);
    // leader_with(1) numbers its only request 11, but 11 is the one answered first, so the one
    // left over has to be 12.
    one["pending"][0]["id"] = 12;
    // Three loads in turn: both requests, then only 12, then none. Each successful answer sets off
    // a reload that takes the next reply, so the badge goes from 2 to 1 and then disappears.
    service.script("GET", PAGE_SOCIETY_PATH, {{200, two.dump()}, {200, one.dump()}, {200, leader_with(0).dump()}});
    testing::HeldReply held;
    service.on("PATCH", "/api/societies/requests/11", held.handler("{}", "{}"));
    service.reply("PATCH", "/api/societies/requests/12", 200, "{}");
    auto p = std::make_unique<SocietyPage>(config, client.get());
    p->navigate_to("Red Moon");
    ASSERT_TRUE(run_events_until([&] { return std::string(p->view_name()) == "society"; }));
    EXPECT_EQ(p->pending_badge()->text(), "2");
    p->open_pending_requests();
    PendingRequestsDialog* dialog = p->requests_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Pending Join Requests");
    EXPECT_EQ(dialog->row_count(), 2);
    auto* approve = dialog->request_row(11)->findChild<QPushButton*>("approveButton");
    QTest::mouseClick(approve, Qt::LeftButton);
    QTest::mouseClick(approve, Qt::LeftButton);  // under way: nothing more
    ASSERT_TRUE(held.wait_for_arrivals(1));
    // The last use of approve: once the reply is let go, its row leaves the dialog.
    EXPECT_FALSE(approve->isEnabled());
    held.release();
    ASSERT_TRUE(run_events_until([&] { return dialog->row_count() == 1; }));
    // The dialog drops the row on the answer, but the badge changes only with the reload, so the
    // two are waited for separately. The test for null is needed because the badge may be absent
    // while the page is loading.
    ASSERT_TRUE(run_events_until([&] { return p->pending_badge() && p->pending_badge()->text() == "1"; }));
    EXPECT_EQ(service.count("PATCH", "/api/societies/requests/11"), 1u);
    QTest::mouseClick(dialog->request_row(12)->findChild<QPushButton*>("rejectButton"), Qt::LeftButton);
    ASSERT_TRUE(run_events_until([&] { return dialog->row_count() == 0; }));
    ASSERT_TRUE(run_events_until([&] { return service.count("GET", PAGE_SOCIETY_PATH) == 3u; }));
    ASSERT_TRUE(settled());
    EXPECT_EQ(p->pending_badge(), nullptr);  // no badge at 0
    dialog->close();

    // A failed answer: a box, and the row can be tried again.
    service.script("GET", PAGE_SOCIETY_PATH, {{200, leader_with(1).dump()}});
    service.reply("PATCH", "/api/societies/requests/11", 500, "{}");
    p->navigate_to("Red Moon");
    ASSERT_TRUE(run_events_until([&] { return std::string(p->view_name()) == "society"; }));
    p->open_pending_requests();
    ASSERT_NE(p->requests_dialog(), nullptr);
    QTest::mouseClick(p->requests_dialog()->request_row(11)->findChild<QPushButton*>("rejectButton"), Qt::LeftButton);
    // No box has come up in this test so far, so the first one to appear belongs to this failure.
    ASSERT_TRUE(run_events_until([&] { return !boxes.empty(); }));
    EXPECT_EQ(boxes.back(), "Action Failed: Failed to reject request");
    EXPECT_TRUE(p->requests_dialog()->request_row(11)->findChild<QPushButton*>("rejectButton")->isEnabled());
    p->requests_dialog()->close();
}

TEST_F(SocietyPageTest, ALeaderWithoutRequestsAndDisband) {
    Json reply = testing::profile_data("society_leader.json");
    reply["pendingCount"] = 0;
    auto p = open(reply);
    EXPECT_EQ(p->pending_badge(), nullptr);
    // The dialog can be opened without a badge; it then shows a text in place of the rows.
    p->open_pending_requests();
    ASSERT_NE(p->requests_dialog(), nullptr);
    QStringList texts;
    for (QLabel* label : p->requests_dialog()->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains("No pending requests"));
    p->requests_dialog()->close();
    ASSERT_NE(p->disband_button(), nullptr);
    EXPECT_FALSE(p->disband_button()->isEnabled());
    EXPECT_EQ(p->disband_button()->toolTip(), "Disbanding is done on the website");
    // The button is there but disabled, so the click must leave the number of requests as it was.
    const auto before = service.requests().size();
    QTest::mouseClick(p->disband_button(), Qt::LeftButton);
    EXPECT_EQ(service.requests().size(), before);
}

TEST_F(SocietyPageTest, NavigationAndSubStates) {
    auto p = std::make_unique<SocietyPage>(config, client.get());
    EXPECT_STREQ(p->view_name(), "empty");
    // Connected before the first navigate_to(), so that the call is counted.
    QSignalSpy changes(p.get(), &SocietyPage::navigation_changed);
    service.reply("GET", PAGE_SOCIETY_PATH, 404, "{}");
    p->navigate_to("Red Moon");
    ASSERT_TRUE(run_events_until([&] { return std::string(p->view_name()) == "error"; }));
    QStringList texts;
    for (QLabel* label : p->scroll_area()->widget()->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains("Society not found or failed to load."));
    // Neither the name already set nor an empty one navigates, even though the last load failed,
    // so the count stays at the 1 from navigate_to().
    p->set_sub_state(Json("Red Moon"));
    p->set_sub_state(Json(""));
    EXPECT_EQ(changes.count(), 1);
    p->navigate_to("Red Moon");  // every navigate_to reports itself
    EXPECT_EQ(changes.count(), 2);
    // The second load is still under way here and is finished before the page goes.
    ASSERT_TRUE(settled());
}

}  // namespace
}  // namespace quillane
