// The society card against a fake service: tabs by leadership and requests, the member order with
// the crown, the sanitised description and the checked invite, the title-bar fold, the leader's
// save, answers to join requests (one per row), and replies that come after the card closed.
#include "ui/profiles/society_overlay_widget.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include "profile_test_fixture.h"
#include "support/app_theme.h"
#include "support/held_reply.h"
#include "support/title_bar_geometry.h"
#include "ui/profiles/profile_view_parts.h"

namespace quillane {
namespace {

using testing::run_events_until;

// The space in "Red Moon" is written as ~ here. The tests open the card by its plain name, so the
// card has to form this path itself to find the answer.
const char* SOCIETY_PATH = "/api/societies/Red~Moon";

// open_loaded() sets the GET answer, builds the card and returns it once its details are in. The
// two static helpers read texts out of the widget tree, so a test can compare what a page shows
// without knowing its layout.
class SocietyOverlayTest : public testing::ProfileViewTest {
protected:
    std::unique_ptr<SocietyOverlayWidget> open_loaded(const Json& reply) {
        service.reply("GET", SOCIETY_PATH, 200, reply.dump());
        auto card = std::make_unique<SocietyOverlayWidget>("Red Moon", config, config.path(), client.get(), nullptr);
        EXPECT_TRUE(run_events_until([&] { return card->details().has_value(); }));
        return card;
    }
    static QStringList link_texts(QWidget* root) {
        QStringList out;
        // The names come out in the order in which findChildren meets the links, and the tests
        // take that as the order of the members.
        for (QPushButton* link : root->findChildren<QPushButton*>("userLink")) out << link->text();
        return out;
    }
    static QStringList label_texts(QWidget* root) {
        QStringList out;
        for (QLabel* label : root->findChildren<QLabel*>()) out << label->text();
        return out;
    }
};

TEST_F(SocietyOverlayTest, TabsMembersAndTheGeneralPage) {
    auto card = open_loaded(testing::profile_data("society_leader.json"));
    EXPECT_EQ(card->tab_ids(), (std::vector<std::string>{"general", "members", "requests", "settings"}));
    EXPECT_EQ(card->title_label()->full_text(), "Red Moon");
    QWidget* members = card->pages()->widget(1);
    // The leader Zed comes first although the name would sort last. The others are sorted without
    // regard to case, with Alpha ahead of alpha where only the case differs.
    EXPECT_EQ(link_texts(members), (QStringList{"Zed", "Alpha", "alpha", "bob", "bravo"}));
    ASSERT_EQ(members->findChildren<QLabel*>("leaderCrown").size(), 1);
    EXPECT_EQ(members->findChildren<QLabel*>("leaderCrown")[0]->toolTip(), "Leader");
    QWidget* general = card->pages()->widget(0);
    EXPECT_EQ(general->findChild<QLabel*>("societyTitle")->text(), "Red Moon [RM]");
    EXPECT_TRUE(link_texts(general).contains("Zed"));
    ASSERT_NE(general->findChild<QPushButton*>("inviteLink"), nullptr);  // a member sees the invite
    QTest::mouseClick(general->findChild<QPushButton*>("inviteLink"), Qt::LeftButton);
    EXPECT_EQ(opened, std::vector<std::string>{"https://discord.gg/abc-123"});
    // Requests: a count above 0 with an empty list.
    QWidget* requests = card->pages()->widget(2);
    // The tab depends on pendingCount while the heading counts the entries of the list, so the tab
    // can be there and still say 0.
    EXPECT_TRUE(label_texts(requests).contains("PENDING REQUESTS (0)"));
    EXPECT_TRUE(label_texts(requests).contains("No pending requests"));
    // A name opens the user.
    QSignalSpy users(card.get(), &SocietyOverlayWidget::open_entity);
    QTest::mouseClick(members->findChildren<QPushButton*>("userLink")[0], Qt::LeftButton);
    ASSERT_EQ(users.count(), 1);
    EXPECT_EQ(users[0][0].value<Json>(), (Json{{"Name", "Zed"}, {"Type", "User"}}));
    // The footer opens the society's page as one path segment.
    QTest::mouseClick(card->footer_button(), Qt::LeftButton);
    EXPECT_EQ(opened.back(), service.base_url() + "/societies/Red~Moon");

    // The same leader with only the count set to 0: the requests tab goes and the settings tab
    // stays.
    Json lead_only = testing::profile_data("society_leader.json");
    lead_only["pendingCount"] = 0;
    auto leader = open_loaded(lead_only);
    EXPECT_EQ(leader->tab_ids(), (std::vector<std::string>{"general", "members", "settings"}));
}

TEST_F(SocietyOverlayTest, ARecordWithoutSocietyOrLeaderAndAnInviteThatIsNoCode) {
    auto card = open_loaded(testing::profile_data("society_plain.json"));
    EXPECT_EQ(card->title_label()->full_text(), "Red Moon");  // the name as opened
    QWidget* general = card->pages()->widget(0);
    // The title label is built even without a society, with an empty text; the leader line and the
    // invite are left out altogether.
    EXPECT_EQ(general->findChild<QLabel*>("societyTitle")->text(), "");
    EXPECT_FALSE(label_texts(general).contains("Leader:"));
    EXPECT_EQ(general->findChild<QPushButton*>("inviteLink"), nullptr);  // "abc/../x" is no code
    EXPECT_TRUE(card->pages()->widget(1)->findChildren<QLabel*>("leaderCrown").isEmpty());
    EXPECT_EQ(link_texts(card->pages()->widget(1)), (QStringList{"a", "b"}));
}

TEST_F(SocietyOverlayTest, TheDescriptionIsSanitisedAndLoadsNothing) {
    Json reply = testing::profile_data("society_leader.json");
    // One sample of each kind of unwanted markup: an event handler, a style, a script, links with
    // javascript and file schemes, and a local image. The text onion=1 looks like a handler
    // attribute, as it starts with "on" and has an equals sign, but it is plain text and must
    // survive.
    reply["society"]["description"] =
        "<p onclick=\"x()\" style=\"color:red\">onion=1</p><script>steal()</script>"
        "<a href=\"javascript:alert(1)\">js</a><a href=\"file:///etc/passwd\">file</a><img src=\"file:///x.png\">"
        "<style>p{}</style>";
    auto card = open_loaded(reply);
    auto* view = card->findChild<SafeHtmlView*>("descriptionView");
    ASSERT_NE(view, nullptr);
    // The links lose their targets but keep their texts, which run together as jsfile because
    // nothing stands between them. simplified() turns the paragraph break into the one space.
    EXPECT_EQ(view->toPlainText().simplified(), "onion=1 jsfile");
    // Zero means that the image was gone before the view could ask for it, not that loading it
    // failed.
    EXPECT_EQ(view->resource_requests(), 0);
    // The plain text would not show a link's target, so the markup is searched as well.
    EXPECT_FALSE(view->toHtml().contains("javascript"));
    EXPECT_FALSE(view->toHtml().contains("file:"));
}

TEST_F(SocietyOverlayTest, ATitleClickFoldsAndADragOrABodyClickDoesNot) {
    auto card = open_loaded(testing::profile_data("society_plain.json"));
    // The events are sent to the card itself, so it has to tell the title from the body by
    // position: y = 10 is in the title, y = 200 in the body.
    const QPoint title(200, 10);
    QTest::mousePress(card.get(), Qt::LeftButton, {}, title);
    // A release 4 pixels from the press is still a click, while the 5 pixels further down already
    // make a drag.
    QTest::mouseRelease(card.get(), Qt::LeftButton, {}, title + QPoint(4, 0));
    EXPECT_TRUE(card->body_collapsed());
    QTest::mousePress(card.get(), Qt::LeftButton, {}, title);
    QTest::mouseRelease(card.get(), Qt::LeftButton, {}, title + QPoint(0, 5));
    EXPECT_TRUE(card->body_collapsed());
    QTest::mousePress(card.get(), Qt::LeftButton, {}, title);
    QTest::mouseRelease(card.get(), Qt::LeftButton, {}, title);
    // This click has to unfold the card again; a card that could only fold would have passed up to
    // here.
    EXPECT_FALSE(card->body_collapsed());
    // Done while the card is unfolded, so a body click wrongly taken for a title click would show
    // as a fold.
    QTest::mousePress(card.get(), Qt::LeftButton, {}, QPoint(200, 200));
    QTest::mouseRelease(card.get(), Qt::LeftButton, {}, QPoint(200, 200));
    EXPECT_FALSE(card->body_collapsed());
}

TEST_F(SocietyOverlayTest, TheLeaderSavesTrimmedTextAndTheGeneralPageKeepsTheOldValues) {
    service.reply("PATCH", SOCIETY_PATH, 200, "{}");
    auto card = open_loaded(testing::profile_data("society_leader.json"));
    card->description_editor()->setPlainText("  <p>New</p>  ");
    // A blank invite is sent as an empty string by this card, whereas the society page sends null
    // for the same field.
    card->invite_field()->setText("   ");
    card->public_box()->setChecked(true);
    card->save_settings();
    EXPECT_EQ(card->save_button()->text(), "Saving...");
    ASSERT_TRUE(settled());
    EXPECT_EQ(card->save_status()->text(), "Saved");
    const auto requests = service.requests();
    const auto patch =
        std::find_if(requests.begin(), requests.end(), [](const auto& r) { return r.method == "PATCH"; });
    ASSERT_NE(patch, requests.end());
    EXPECT_EQ(Json::parse(patch->body),
              (Json{{"description", "<p>New</p>"}, {"discord", ""}, {"discordPublic", true}}));
    EXPECT_EQ(card->findChild<SafeHtmlView*>("descriptionView")->toPlainText(), "Hi");
    // The PATCH answer stays 200, so the failure comes from being signed out.
    auth.signed_in = false;
    card->save_settings();
    ASSERT_TRUE(settled());
    EXPECT_EQ(card->save_status()->text(), "Save failed");
    // The text is still untrimmed: trimming applies to what is sent and is not written back into
    // the editor.
    EXPECT_EQ(card->description_editor()->toPlainText(), "  <p>New</p>  ");
}

TEST_F(SocietyOverlayTest, EachRowAnswersOnceShowsDoneAndFlashesOnFailure) {
    Json reply = testing::profile_data("society_leader.json");
    // The two entries carry their names in different fields, and the second has no date; both must
    // still get a row.
    reply["pending"] = Json::array({{{"id", 11}, {"eu_name", "Newbie"}, {"created_at", "2025-03-01T10:00:00Z"}},
                                    {{"id", 12}, {"global_name", "Rookie"}}});
    testing::HeldReply held;
    // Request 11 is held so that the second click falls while the first answer is under way;
    // request 12 fails at once.
    service.on("PATCH", "/api/societies/requests/11", held.handler("{}", "{}"));
    service.reply("PATCH", "/api/societies/requests/12", 500, "{}");
    auto card = open_loaded(reply);
    QWidget* row = card->request_row(11);
    ASSERT_NE(row, nullptr);
    // contains() on a string list matches a whole text, so a label must hold the date alone,
    // without the T10:00:00Z part.
    EXPECT_TRUE(label_texts(row).contains("2025-03-01"));
    auto* approve = row->findChild<QPushButton*>("approveButton");
    QTest::mouseClick(approve, Qt::LeftButton);
    QTest::mouseClick(approve, Qt::LeftButton);  // disabled: nothing more is sent
    ASSERT_TRUE(held.wait_for_arrivals(1));
    EXPECT_FALSE(approve->isEnabled());
    held.release();
    ASSERT_TRUE(run_events_until([&] { return row->findChild<QLabel*>("doneLabel") != nullptr; }));
    // Counted once the answer is through: two clicks, one PATCH.
    EXPECT_EQ(service.count("PATCH", "/api/societies/requests/11"), 1u);
    EXPECT_EQ(Json::parse(service.requests().back().body), (Json{{"action", "approve"}}));
    // The row is hidden and not deleted at this point, as the test still reads it through the
    // pointer taken before the answer.
    ASSERT_TRUE(run_events_until([&] { return row->isHidden(); }));  // 2 s later

    QWidget* failing = card->request_row(12);
    QTest::mouseClick(failing->findChild<QPushButton*>("rejectButton"), Qt::LeftButton);
    // The flash is recognised by this colour in the row's own style sheet, which is empty again
    // when the flash is over. Unlike an answered row, the failed one must not be hidden
    // afterwards.
    ASSERT_TRUE(run_events_until([&] { return failing->styleSheet().contains("239,68,68"); }));
    EXPECT_TRUE(failing->findChild<QPushButton*>("rejectButton")->isEnabled());  // it may be tried again
    ASSERT_TRUE(run_events_until([&] { return failing->styleSheet().isEmpty(); }));
    EXPECT_TRUE(failing->isVisible() || !failing->isHidden());
}

TEST_F(SocietyOverlayTest, ClosingWhileARequestIsHeldTouchesNothingLater) {
    testing::HeldReply held;
    service.on("PATCH", "/api/societies/requests/11", held.handler("{}", "{}"));
    Json reply = testing::profile_data("society_leader.json");
    reply["pending"] = Json::array({{{"id", 11}, {"eu_name", "Newbie"}}});
    service.reply("GET", SOCIETY_PATH, 200, reply.dump());
    // A plain pointer and not a unique_ptr, because the card deletes itself on close() and a
    // second owner would delete it again.
    auto* card = new SocietyOverlayWidget("Red Moon", config, config.path(), client.get(), nullptr);
    ASSERT_TRUE(run_events_until([&] { return card->details().has_value(); }));
    card->answer_request(11, "reject");
    // Closing only after the request has arrived makes sure that the reply comes when the card is
    // already gone.
    ASSERT_TRUE(held.wait_for_arrivals(1));
    card->close();  // deletes itself
    // Carries out the posted deletion now. Without it the card could still be alive when the reply
    // is let go, and the test would show nothing.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    held.release();
    // Runs whatever the late reply still sets off. A callback that reached for the card would
    // touch freed memory here, and the test itself must not use the pointer any more either.
    EXPECT_TRUE(settled());
}

TEST_F(SocietyOverlayTest, TheTitleButtonsSitCentredInTheBar) {
    // Declared before the card, so the card is built under the theme and, as locals are destroyed
    // in reverse order, is gone before it.
    testing::AppTheme theme;
    auto card = open_loaded(testing::profile_data("society_plain.json"));
    testing::expect_title_buttons_centred(*card, *card->title_bar(), QStringLiteral("society"));
}

}  // namespace
}  // namespace quillane
