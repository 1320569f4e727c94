/*
 * Drives the window's title bar as a user would, with synthetic keys, clicks and mouse moves.
 * TitleBarTest sets a bar with a real DataClient against a local search service, whose answers a
 * test can set, hold back or make fail; typed text passes through a quiet time, a worker's request
 * and a scored reply before the popup shows it. TitleBarDrag has no client and checks moving,
 * snapping and maximising against the screen's available area. Replies and window changes arrive
 * through the event loop, so tests wait on a counter or on geometry before they check.
 */
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QApplication>
#include <QCursor>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "api/data_client.h"
#include "core/config.h"
#include "support/search_service.h"
#include "support/temp_dir.h"
#include "support/ui_wait.h"
#include "ui/shell/custom_title_bar.h"
#include "ui/shell/search_results_popup.h"

namespace quillane {
namespace {

using testing::SearchService;

Json item(const std::string& name, const std::string& type) { return Json{{"Name", name}, {"Type", type}}; }

// Names in the order in which the popup lists them. A bar that has not made its popup yet gives an
// empty list, so callers need no null check of their own.
QStringList shown_names(const CustomTitleBar& bar) {
    QStringList names;
    if (bar.popup() == nullptr) return names;
    for (const Json& record : bar.popup()->shown_results()) names.append(QString::fromStdString(record["Name"]));
    return names;
}

bool popup_visible(const CustomTitleBar& bar) { return bar.popup() != nullptr && bar.popup()->isVisible(); }

// Puts the bar at the top of a frameless window 600 pixels wide, with its client pointed at the
// test's own service and a temporary cache folder. The window owns the bar as its Qt child; the
// bar pointer here is only for access.
class TitleBarTest : public ::testing::Test {
protected:
    TitleBarTest() {
        config.set(&AppConfig::api_base_url, search.service.base_url());
        DataClient::Options options;
        options.cache_dir = cache_dir.path();
        client = std::make_unique<DataClient>(config, options);
        window = std::make_unique<QWidget>();
        window->setWindowFlags(Qt::FramelessWindowHint);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        bar = new CustomTitleBar(window.get(), client.get());
        layout->addWidget(bar);
        layout->addStretch();
        window->setGeometry(100, 100, 600, 400);
        window->show();
        // The layout sets the bar's width only once events run. Tests count on the 600, for
        // example for the field's width and the close button's right edge.
        testing::run_events_until([this] { return bar->width() == 600; });
    }
    ~TitleBarTest() override {
        // Held searches end first, so the bar's workers can be joined.
        search.release_all();
        // Deletes the bar with the window, while the client that its searches use is still alive.
        window.reset();
    }

    // Types at the end of the text; the field selects all of it when it gets the focus.
    void type(const char* text) {
        bar->search_field()->end(false);
        QTest::keyClicks(bar->search_field(), text);
    }
    // Counts replies since the bar was built, not since the call: after one search has been
    // answered, the next one needs a count of 2. Replies that the bar discards count as well.
    bool wait_for_replies(std::uint64_t count) {
        return testing::run_events_until([&] { return bar->replies_received() >= count; });
    }
    // Waits until the service has the request, which is the way to know that a held search is
    // really under way before the next key is typed.
    bool wait_for_arrivals(std::size_t count) {
        return testing::run_events_until([&] { return search.arrived().size() >= count; });
    }

    // The order of these members matters, since they are destroyed from the last to the first: the
    // window with its bar goes before the client, and the client before the configuration, the
    // cache folder and the service it works with.
    SearchService search;
    testing::TempDir cache_dir;
    SharedConfig config;
    std::unique_ptr<DataClient> client;
    std::unique_ptr<QWidget> window;
    CustomTitleBar* bar = nullptr;
};

TEST_F(TitleBarTest, ChildrenInOrderAndTheirInitialState) {
    EXPECT_EQ(bar->height(), 32);
    EXPECT_EQ(bar->title_label()->text(), "Quillane");
    EXPECT_EQ(bar->search_field()->placeholderText(), "Search Quillane...");
    EXPECT_EQ(bar->search_field()->height(), 22);
    EXPECT_EQ(bar->search_field()->width(), 300);  // 30 % of 600 is under the minimum
    EXPECT_FALSE(bar->update_button()->isVisible());
    EXPECT_FALSE(bar->back_button()->isEnabled());
    EXPECT_FALSE(bar->forward_button()->isEnabled());
    EXPECT_EQ(bar->back_button()->toolTip(), "Back");
    EXPECT_EQ(bar->forward_button()->toolTip(), "Forward");
    EXPECT_EQ(bar->minimize_button()->text(), QString::fromUtf8("\u2014"));
    EXPECT_EQ(bar->maximize_button()->text(), QString::fromUtf8("\u25A1"));
    EXPECT_EQ(bar->close_button()->text(), QString::fromUtf8("\u2715"));
    // Left to right: logo, title, update, back, forward, field, minimise, maximise, close.
    const std::vector<QWidget*> order = {bar->logo_label(),      bar->title_label(),  bar->back_button(),
                                         bar->forward_button(),  bar->search_field(), bar->minimize_button(),
                                         bar->maximize_button(), bar->close_button()};
    for (std::size_t i = 1; i < order.size(); ++i) EXPECT_LT(order[i - 1]->x(), order[i]->x()) << i;
    EXPECT_EQ(bar->logo_label()->x(), 10);
    // QRect::right() is the last column inside the rectangle, so a button flush with the edge of a
    // 600 pixel window gives 599.
    EXPECT_EQ(bar->close_button()->geometry().right(), 599);

    window->resize(1920, 400);
    // At this width the share rules instead of the minimum: 30 % of 1920 is 576.
    EXPECT_TRUE(testing::run_events_until([this] { return bar->search_field()->width() == 576; }));
}

TEST_F(TitleBarTest, NavigationUpdateAndWindowButtons) {
    QSignalSpy back(bar, &CustomTitleBar::back_clicked);
    QSignalSpy forward(bar, &CustomTitleBar::forward_clicked);
    QSignalSpy update(bar, &CustomTitleBar::update_clicked);
    bar->set_nav_enabled(true, false);
    QTest::mouseClick(bar->back_button(), Qt::LeftButton);
    // A disabled button swallows the click, so both buttons are clicked in both states and only
    // the enabled one may add to its count.
    QTest::mouseClick(bar->forward_button(), Qt::LeftButton);
    EXPECT_EQ(back.count(), 1);
    EXPECT_EQ(forward.count(), 0);
    bar->set_nav_enabled(false, true);
    QTest::mouseClick(bar->back_button(), Qt::LeftButton);
    QTest::mouseClick(bar->forward_button(), Qt::LeftButton);
    EXPECT_EQ(back.count(), 1);
    EXPECT_EQ(forward.count(), 1);

    bar->show_update_available("1.2.3");
    EXPECT_TRUE(bar->update_button()->isVisible());
    EXPECT_EQ(bar->update_button()->toolTip(), "Update available: v1.2.3");
    QTest::mouseClick(bar->update_button(), Qt::LeftButton);
    EXPECT_EQ(update.count(), 1);
    bar->hide_update_indicator();
    EXPECT_FALSE(bar->update_button()->isVisible());

    QTest::mouseClick(bar->maximize_button(), Qt::LeftButton);
    EXPECT_TRUE(window->isMaximized());
    // The glyph is checked after an explicit call, so the test does not depend on when the bar is
    // told of a change in the window's state.
    bar->update_maximize_icon();
    EXPECT_EQ(bar->maximize_button()->text(), QString::fromUtf8("\u2750"));
    QTest::mouseClick(bar->maximize_button(), Qt::LeftButton);
    EXPECT_FALSE(window->isMaximized());
    bar->update_maximize_icon();
    EXPECT_EQ(bar->maximize_button()->text(), QString::fromUtf8("\u25A1"));
    QTest::mouseClick(bar->minimize_button(), Qt::LeftButton);
    EXPECT_TRUE(window->isMinimized());
    window->showNormal();
    QTest::mouseClick(bar->close_button(), Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(TitleBarTest, SearchStartsAfterTheQuietTimeWithTwoCharacters) {
    search.answer("arm", Json::array({item("ArMatrix LR-30 (L)", "Weapon"), item("Armor Plate", "Material")}));
    type("a");
    EXPECT_FALSE(bar->debounce_active());
    type("r");
    EXPECT_TRUE(bar->debounce_active());
    // The version rises when a search starts, not when a key is typed, so it is still 0 during the
    // quiet time.
    EXPECT_EQ(bar->search_version(), 0u);
    type("m");  // within the quiet time: one search, for the whole text
    EXPECT_TRUE(bar->debounce_active());
    ASSERT_TRUE(wait_for_replies(1));
    EXPECT_EQ(search.arrived(), std::vector<std::string>{"arm"});
    EXPECT_EQ(bar->search_version(), 1u);
    ASSERT_TRUE(popup_visible(*bar));
    // A name that begins with the query scores 900 less its length here: 11 characters give 889
    // and 18 give 882. The popup therefore turns the service's order round.
    EXPECT_EQ(shown_names(*bar), (QStringList{"Armor Plate", "ArMatrix LR-30 (L)"}));  // 889, 882

    // Deleting down to one character hides at once and cancels the pending search.
    type("o");
    // The three keys turn "armo" into "arm", "ar" and "a". The first two texts are still long
    // enough for a search, so it is the last key that has to cancel the pending one; the version
    // staying at 1 shows that none was started on the way.
    QTest::keyClick(bar->search_field(), Qt::Key_Backspace);
    QTest::keyClick(bar->search_field(), Qt::Key_Backspace);
    QTest::keyClick(bar->search_field(), Qt::Key_Backspace);
    EXPECT_FALSE(popup_visible(*bar));
    EXPECT_FALSE(bar->debounce_active());
    EXPECT_EQ(bar->search_version(), 1u);
    // Blanks around a single letter do not make a query.
    bar->search_field()->setText("  a  ");
    EXPECT_FALSE(bar->debounce_active());
}

TEST_F(TitleBarTest, RepliesArrivingInReverseOrderNeverReplaceTheNewerResults) {
    search.answer("ar", Json::array({item("Arsonistic Chip I", "Material")}));
    search.answer("arm", Json::array({item("ArMatrix LR-30 (L)", "Weapon")}));
    search.hold("ar");
    search.hold("arm");
    type("ar");
    // Without this wait the "m" would fall within the quiet time and the two texts would become
    // one search.
    ASSERT_TRUE(wait_for_arrivals(1));
    type("m");
    ASSERT_TRUE(wait_for_arrivals(2));
    EXPECT_EQ(bar->search_version(), 2u);
    EXPECT_EQ(bar->workers_alive(), 2u);  // both searches run at once; the GUI waits for neither

    search.release("arm");
    ASSERT_TRUE(wait_for_replies(1));
    EXPECT_EQ(shown_names(*bar), QStringList{"ArMatrix LR-30 (L)"});
    search.release("ar");
    // The late reply is counted although its results are dropped, so reaching 2 shows that the bar
    // has dealt with it. The checks below would otherwise pass merely because it had not come yet.
    ASSERT_TRUE(wait_for_replies(2));
    EXPECT_EQ(shown_names(*bar), QStringList{"ArMatrix LR-30 (L)"});
    EXPECT_EQ(bar->last_results().size(), 1u);
    EXPECT_EQ(bar->popup()->query(), "arm");
}

TEST_F(TitleBarTest, AReplyForATextShortenedMeanwhileIsNotShown) {
    search.answer("ar", Json::array({item("Arsonistic Chip I", "Material")}));
    search.hold("ar");
    type("ar");
    ASSERT_TRUE(wait_for_arrivals(1));
    // The single letter left starts no newer search, unlike in the test above. The reply is thus
    // still the latest one, and the bar has to refuse it because of the shortened text.
    QTest::keyClick(bar->search_field(), Qt::Key_Backspace);
    search.release("ar");
    ASSERT_TRUE(wait_for_replies(1));
    EXPECT_FALSE(popup_visible(*bar));
}

TEST_F(TitleBarTest, ResultsAreScoredFilteredAndOrderedShorterFirst) {
    search.answer("ar", Json::array({
                            item("Zyx", "Material"),                        // the service's fuzz: scores 0 here
                            item("Arsonistic Chip I", "Material"),          // prefix 883
                            item("Ares", "Mob"),                            // prefix 896
                            item("Arba", "Mob"),                            // prefix 896, after Ares
                            item("Ar", "Weapon"),                           // exact
                            item("Atrox ArRgh Young", "MobMaturity"),       // word prefix: 800 - 5 - 17
                            Json{{"Type", "Material"}},                     // no name: scores 0
                            item("Calypso Arena Area Arena Hall", "Area"),  // word prefix
                        }));
    type("ar");
    ASSERT_TRUE(wait_for_replies(1));
    // Ares stays ahead of Arba at the same score of 896, as in the service's answer; sorting ties
    // by name would swap them.
    EXPECT_EQ(shown_names(*bar), (QStringList{"Ar", "Ares", "Arba", "Arsonistic Chip I", "Atrox ArRgh Young",
                                              "Calypso Arena Area Arena Hall"}));
    // Two of the eight records score 0 and are dropped, one for its name and one for having none.
    // The other six are kept in their sorted order, each with its score added as a field.
    ASSERT_EQ(bar->last_results().size(), 6u);
    EXPECT_EQ(bar->last_results()[0]["_score"], 1000);
    EXPECT_EQ(bar->last_results()[1]["_score"], 896);
    EXPECT_EQ(bar->last_results()[3]["_score"], 883);
    // The groups follow their best result: Weapon leads with 1000, Mob comes next with 896 and
    // Material with 883. The header for MobMaturity is a readable form of the type, not the type
    // itself.
    EXPECT_EQ(bar->popup()->headers(), (QStringList{"Weapon", "Mob", "Material", "Mob Maturity", "Area"}));
}

// Covers a search that is answered but finds nothing; a search that fails gets a notice of its own
// in the next test.
TEST_F(TitleBarTest, EmptyOrFailedSearchShowsTheAddToWikiPicker) {
    type("qz");
    ASSERT_TRUE(wait_for_replies(1));
    ASSERT_TRUE(popup_visible(*bar));
    EXPECT_EQ(bar->popup()->findChildren<QWidget*>("createCategoryRow").size(), 19);

    QSignalSpy create(bar, &CustomTitleBar::create_requested);
    QWidget* first = bar->popup()->findChildren<QWidget*>("createCategoryRow").front();
    // Choosing a row sends out the wiki path for that category and closes the popup, so the
    // receiver needs to know nothing about the popup's rows.
    QTest::mouseClick(first, Qt::LeftButton);
    ASSERT_EQ(create.count(), 1);
    EXPECT_EQ(create.at(0).at(0).toString(), "/items/weapons");
    EXPECT_FALSE(popup_visible(*bar));
}

TEST_F(TitleBarTest, AFailedSearchSaysItNeedsTheServiceInsteadOfOfferingTheWiki) {
    search.fail("qz");
    type("qz");
    ASSERT_TRUE(wait_for_replies(1));
    ASSERT_TRUE(popup_visible(*bar));
    const auto* failed = bar->popup()->findChild<QLabel*>("searchFailed");
    ASSERT_NE(failed, nullptr);
    EXPECT_TRUE(failed->isVisible());
    EXPECT_TRUE(bar->popup()->findChildren<QWidget*>("createCategoryRow").isEmpty());
    EXPECT_TRUE(bar->last_results().empty());

    // Enter hands the wiki null results, so its page says the service was not reached rather than
    // that nothing matched.
    QSignalSpy submitted(bar, &CustomTitleBar::search_submitted);
    // With the popup out of the way, Enter takes the bar's own path and submits the text with what
    // the last search left behind.
    bar->popup()->hide();
    QTest::keyClick(bar->search_field(), Qt::Key_Return);
    ASSERT_EQ(submitted.count(), 1);
    EXPECT_TRUE(submitted.at(0).at(1).value<Json>().is_null());
}

TEST_F(TitleBarTest, KeysChooseAResultOrSubmitTheQuery) {
    search.answer("ar", Json::array({item("Ares", "Mob"), item("Arsonistic Chip I", "Material")}));
    search.answer("ars", Json::array({item("Arsonistic Chip I", "Material")}));
    QSignalSpy selected(bar, &CustomTitleBar::result_selected);
    QSignalSpy submitted(bar, &CustomTitleBar::search_submitted);
    type("ar");
    ASSERT_TRUE(wait_for_replies(1));
    ASSERT_TRUE(popup_visible(*bar));

    // Nothing is highlighted at first, so the first Down marks Ares and the second Arsonistic Chip
    // I. The two are in different groups, so the header between them is passed over.
    QTest::keyClick(bar->search_field(), Qt::Key_Down);
    QTest::keyClick(bar->search_field(), Qt::Key_Down);
    EXPECT_EQ(bar->search_field()->text(), "ar");  // the field never saw the arrows
    QTest::keyClick(bar->search_field(), Qt::Key_Return);
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(0).value<Json>()["Name"], "Arsonistic Chip I");
    EXPECT_FALSE(popup_visible(*bar));

    // With the popup hidden, Enter submits the text with the last results.
    QTest::keyClick(bar->search_field(), Qt::Key_Return);
    ASSERT_EQ(submitted.count(), 1);
    EXPECT_EQ(submitted.at(0).at(0).toString(), "ar");
    EXPECT_EQ(submitted.at(0).at(1).value<Json>().size(), 2u);

    // Shown again by a focus-in (the choice's suppression is used up first), with its rows and
    // its highlight: Enter chooses the same row again.
    QFocusEvent focus_in(QEvent::FocusIn);
    // Choosing a result makes the bar ignore one focus-in, or the popup would open again when the
    // focus returns to the field. The first event uses that up and the second shows the popup.
    QApplication::sendEvent(bar->search_field(), &focus_in);
    EXPECT_FALSE(popup_visible(*bar));
    QApplication::sendEvent(bar->search_field(), &focus_in);
    ASSERT_TRUE(popup_visible(*bar));
    QTest::keyClick(bar->search_field(), Qt::Key_Enter);
    ASSERT_EQ(selected.count(), 2);
    EXPECT_EQ(selected.at(1).at(0).value<Json>()["Name"], "Arsonistic Chip I");
    EXPECT_EQ(submitted.count(), 1);

    // Fresh results: Enter without the arrows submits the query shown.
    type("s");
    // The count is 2 because the reply for "ar" is included. New rows come without a highlight,
    // which is why the next Enter submits the query instead of choosing a row.
    ASSERT_TRUE(wait_for_replies(2));
    ASSERT_TRUE(popup_visible(*bar));
    QTest::keyClick(bar->search_field(), Qt::Key_Return);
    ASSERT_EQ(submitted.count(), 2);
    EXPECT_EQ(submitted.at(1).at(0).toString(), "ars");
    EXPECT_EQ(selected.count(), 2);

    // Escape goes to the popup; other keys reach the field.
    QApplication::sendEvent(bar->search_field(), &focus_in);
    QApplication::sendEvent(bar->search_field(), &focus_in);
    ASSERT_TRUE(popup_visible(*bar));
    QTest::keyClick(bar->search_field(), Qt::Key_Escape);
    EXPECT_FALSE(popup_visible(*bar));
    EXPECT_EQ(bar->search_field()->text(), "ars");
}

TEST_F(TitleBarTest, EnterWithoutPopupNeedsTwoCharactersAfterTrimming) {
    QSignalSpy submitted(bar, &CustomTitleBar::search_submitted);
    QSignalSpy returned(bar->search_field(), &QLineEdit::returnPressed);
    bar->search_field()->setText(" a ");
    QTest::keyClick(bar->search_field(), Qt::Key_Return);
    EXPECT_EQ(submitted.count(), 0);
    EXPECT_EQ(returned.count(), 1);  // let through to the field
    bar->search_field()->setText(" ab ");
    QTest::keyClick(bar->search_field(), Qt::Key_Return);
    // No reply for "ab" exists yet when Enter is pressed, so the submission may come only after
    // the event loop has run.
    ASSERT_TRUE(testing::run_events_until([&] { return submitted.count() == 1; }));
    EXPECT_EQ(submitted.at(0).at(0).toString(), "ab");
    EXPECT_TRUE(submitted.at(0).at(1).value<Json>().empty());
    // Still 1: this time the bar kept the key for itself, so the field did not signal a return as
    // well.
    EXPECT_EQ(returned.count(), 1);
}

// Enter right after typing goes before the quiet time ends: the results page gets the reply of a
// search for that very text, never the results or the failure of the text before it.
TEST_F(TitleBarTest, EnterRightAfterTypingHandsOnTheReplyForTheTextTyped) {
    search.fail("qz");
    search.answer("qzx", Json::array({item("Qzx Rifle", "Weapon")}));
    search.answer("ar", Json::array({item("Ares", "Mob")}));
    search.fail("arx");
    QSignalSpy submitted(bar, &CustomTitleBar::search_submitted);
    struct Case {
        const char* first;
        const char* more;
        std::size_t results;  // of the submitted list; failed searches hand on null
        bool failed;
    };
    // The two rounds are mirror images. In the first, "qz" fails and "qzx" finds one item, so a
    // null would be the old failure; in the second, "ar" finds one item and "arx" fails, so a list
    // would be the old results.
    for (const Case& c : {Case{"qz", "x", 1, false}, Case{"ar", "x", 0, true}}) {
        SCOPED_TRACE(c.first);
        bar->search_field()->clear();
        // Both rounds share one bar, so the counter goes on from the round before and has to be
        // read as a starting point.
        const std::uint64_t replies = bar->replies_received();
        type(c.first);
        ASSERT_TRUE(wait_for_replies(replies + 1));
        // A visible popup would take the Enter key for itself, so it is hidden before the rest of
        // the text is typed.
        bar->popup()->hide();
        type(c.more);
        const qsizetype before = submitted.count();
        QTest::keyClick(bar->search_field(), Qt::Key_Return);
        ASSERT_TRUE(testing::run_events_until([&] { return submitted.count() > before; }));
        const QList<QVariant> args = submitted.takeLast();
        EXPECT_EQ(args.at(0).toString(), QString(c.first) + c.more);
        const Json results = args.at(1).value<Json>();
        EXPECT_EQ(results.is_null(), c.failed);
        EXPECT_EQ(results.size(), c.results);
        EXPECT_FALSE(popup_visible(*bar));
        // Enter has to end the quiet time too; a timer left running would start another search and
        // open the popup over the results page.
        EXPECT_FALSE(bar->debounce_active());
    }
}

TEST_F(TitleBarTest, WindowChangesHideThePopupAndDeactivationDropsTheFocus) {
    search.answer("ar", Json::array({item("Ares", "Mob")}));
    type("ar");
    ASSERT_TRUE(wait_for_replies(1));
    const QEvent::Type events[] = {QEvent::Move, QEvent::Resize, QEvent::WindowStateChange, QEvent::WindowDeactivate};
    for (const QEvent::Type type : events) {
        // The popup was hidden by the event of the round before, so each round brings it back with
        // a focus-in. The window itself is not moved or resized; it only receives the event.
        QFocusEvent focus_in(QEvent::FocusIn);
        QApplication::sendEvent(bar->search_field(), &focus_in);
        ASSERT_TRUE(popup_visible(*bar)) << type;
        QEvent event(type);
        QApplication::sendEvent(window.get(), &event);
        EXPECT_FALSE(popup_visible(*bar)) << type;
    }
}

TEST_F(TitleBarTest, LosingTheFocusHidesThePopupAMomentLater) {
    search.answer("ar", Json::array({item("Ares", "Mob")}));
    bar->search_field()->setFocus();
    type("ar");
    ASSERT_TRUE(wait_for_replies(1));
    ASSERT_TRUE(popup_visible(*bar));
    // Puts the pointer well clear of the popup, so that it cannot count as being over a row.
    QCursor::setPos(bar->popup()->geometry().bottomRight() + QPoint(50, 50));
    QFocusEvent focus_out(QEvent::FocusOut);
    // The event is sent by hand because clearFocus() raises one only if the field really has the
    // focus, which depends on the window being active.
    QApplication::sendEvent(bar->search_field(), &focus_out);
    bar->search_field()->clearFocus();
    EXPECT_TRUE(popup_visible(*bar));  // not at once: a click on a row must still land
    EXPECT_TRUE(testing::run_events_until([&] { return !popup_visible(*bar); }));
}

// The bar accepts a null client: the quiet time passes without raising the version, and the popup
// is not even created. Enter then submits at once, with an empty list, since there is no reply to
// wait for.
TEST(TitleBarWithoutClient, TypingNeverSearchesAndEnterStillSubmits) {
    QWidget window;
    auto* bar = new CustomTitleBar(&window, nullptr);
    window.show();
    QSignalSpy submitted(bar, &CustomTitleBar::search_submitted);
    QTest::keyClicks(bar->search_field(), "ar");
    ASSERT_TRUE(testing::run_events_until([bar] { return !bar->debounce_active(); }));
    EXPECT_EQ(bar->search_version(), 0u);
    EXPECT_EQ(bar->popup(), nullptr);
    QTest::keyClick(bar->search_field(), Qt::Key_Return);
    ASSERT_EQ(submitted.count(), 1);
    EXPECT_TRUE(submitted.at(0).at(1).value<Json>().empty());
}

// --- Dragging ---------------------------------------------------------------------------------

class TitleBarDrag : public ::testing::Test {
protected:
    // The screen here may be small: the bar stands alone in the window, at the width its
    // children need and some empty room, so the window itself can take any half of it.
    static constexpr int WIDTH = 380;
    static constexpr int HEIGHT = 300;

    TitleBarDrag() {
        window.setWindowFlags(Qt::FramelessWindowHint);
        bar = new CustomTitleBar(&window, nullptr);
        bar->setGeometry(0, 0, bar->minimumSizeHint().width() + 200, bar->height());
        window.setGeometry(100, 100, WIDTH, HEIGHT);
        window.show();
        testing::run_events_until([this] { return window.geometry() == QRect(100, 100, WIDTH, HEIGHT); });
        // The area without panels and docks; the distances to the edges in the tests below are
        // measured from it, not from the full screen.
        available = QGuiApplication::primaryScreen()->availableGeometry();
    }

    // Builds the mouse event from a global point and works out the local one afresh each time,
    // because the window moves under the cursor during a drag. A move has no button of its own,
    // only the set of buttons held down, and after a release that set is empty.
    void send(QWidget* target, QEvent::Type type, QPoint global, Qt::MouseButtons buttons) {
        const QPoint local = target->mapFromGlobal(global);
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(local), QPointF(global), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }
    // A press on the bar's empty area (right of the title), a move to each point, a release.
    void drag(QPoint from, const std::vector<QPoint>& path) {
        send(bar, QEvent::MouseButtonPress, from, Qt::LeftButton);
        for (const QPoint& to : path) send(bar, QEvent::MouseMove, to, Qt::LeftButton);
        send(bar, QEvent::MouseButtonRelease, path.empty() ? from : path.back(), Qt::NoButton);
    }
    // A point 5 pixels right of the title and 10 below the bar's top, in global coordinates. It
    // depends on where the window is now, so it has to be asked for again after each move or snap.
    QPoint empty_spot() const { return bar->mapToGlobal(QPoint(bar->title_label()->geometry().right() + 5, 10)); }
    bool settles(const QRect& geometry) {
        return testing::run_events_until([&] { return window.geometry() == geometry; });
    }

    QWidget window;
    CustomTitleBar* bar = nullptr;
    QRect available;
};

TEST_F(TitleBarDrag, DraggingMovesTheWindowWithTheCursorAndTheBottomNeverSnaps) {
    const QPoint start = empty_spot();
    // The distance from the window's corner to the cursor must stay the same throughout the drag,
    // so the corner is expected at the drop point less this offset.
    const QPoint offset = start - window.frameGeometry().topLeft();
    const QPoint middle = available.center();
    drag(start, {middle - QPoint(50, 0), middle});
    EXPECT_TRUE(settles(QRect(middle - offset, QSize(WIDTH, HEIGHT))));
    EXPECT_FALSE(window.isMaximized());
    // Drops the window right on the last row of the available area, where an edge that snapped
    // would change its size or maximise it.
    drag(empty_spot(), {QPoint(middle.x(), available.bottom())});
    EXPECT_FALSE(window.isMaximized());
    EXPECT_EQ(window.size(), QSize(WIDTH, HEIGHT));
}

TEST_F(TitleBarDrag, EdgesSnapAtEightPixelsAndNotAtNine) {
    const QPoint start = empty_spot();
    drag(start, {QPoint(available.center().x(), available.top() + 9)});
    EXPECT_FALSE(window.isMaximized());
    drag(empty_spot(), {QPoint(available.center().x(), available.top() + 8)});
    EXPECT_TRUE(window.isMaximized());
    window.showNormal();
    // Leaving the maximised state may take a turn of the event loop, and the next drag starts from
    // the window's new position.
    ASSERT_TRUE(testing::run_events_until([this] { return !window.isMaximized(); }));

    drag(empty_spot(), {QPoint(available.left() + 8, available.center().y())});
    const int half = available.width() / 2;
    EXPECT_TRUE(settles(QRect(available.left(), available.top(), half, available.height())));
    drag(empty_spot(), {QPoint(available.right() - 8, available.center().y())});
    // Both halves have the rounded-down width: an area 801 pixels wide gives two of 400, the
    // second starting at 400, and leaves the last column free.
    EXPECT_TRUE(settles(QRect(available.left() + half, available.top(), half, available.height())));
    // A half keeps its size when dragged again.
    drag(empty_spot(), {available.center()});
    EXPECT_EQ(window.size(), QSize(half, available.height()));
    EXPECT_FALSE(window.isMaximized());
}

TEST_F(TitleBarDrag, AClickNearTheTopMaximisesAndPressesOnChildrenStartNothing) {
    // Logo and title: no drag, no maximise on a double-click.
    const QPoint on_title = bar->title_label()->mapToGlobal(QPoint(5, 5));
    // The events go to the bar itself with a position over the title, so the bar has to judge by
    // the position that no drag may start there.
    drag(on_title, {on_title + QPoint(100, 100)});
    EXPECT_EQ(window.pos(), QPoint(100, 100));
    // Here the labels are the targets. Qt passes a mouse event that a label ignores on to its
    // parent, so the bar must not take it for a double-click on its empty area.
    QTest::mouseDClick(bar->title_label(), Qt::LeftButton);
    QTest::mouseDClick(bar->logo_label(), Qt::LeftButton);
    EXPECT_FALSE(window.isMaximized());

    // The double-click on the empty area toggles.
    QTest::mouseDClick(bar, Qt::LeftButton, {}, bar->mapFromGlobal(empty_spot()));
    EXPECT_TRUE(window.isMaximized());
    QTest::mouseDClick(bar, Qt::LeftButton, {}, bar->mapFromGlobal(empty_spot()));
    EXPECT_FALSE(window.isMaximized());

    // A press and release without a move, within 8 px of the top.
    window.move(available.left() + 50, available.top());
    ASSERT_TRUE(testing::run_events_until([this] { return window.y() == available.top(); }));
    // Only the x of the empty spot is used: its y lies 10 pixels down, outside the band of 8
    // pixels that maximises, while 4 is inside it.
    const QPoint top = QPoint(empty_spot().x(), available.top() + 4);
    send(bar, QEvent::MouseButtonPress, top, Qt::LeftButton);
    send(bar, QEvent::MouseButtonRelease, top, Qt::NoButton);
    EXPECT_TRUE(window.isMaximized());
}

TEST_F(TitleBarDrag, DraggingAMaximisedWindowRestoresThePreSnapSizeUnderTheCursor) {
    drag(empty_spot(), {QPoint(available.center().x(), available.top() + 2)});
    ASSERT_TRUE(window.isMaximized());
    // Waits for the maximised geometry, since the grab point below is mapped through the window's
    // position.
    ASSERT_TRUE(settles(available));

    // Grab the bar's empty area and pull down.
    const QPoint grab = empty_spot();
    send(bar, QEvent::MouseButtonPress, grab, Qt::LeftButton);
    // Read before the move, because restoring the window shifts the bar and the same global point
    // would then map to another place on it.
    const int on_bar = bar->mapFromGlobal(grab).x();
    const int bar_width = bar->width();
    const QPoint pulled = grab + QPoint(0, 200);
    send(bar, QEvent::MouseMove, pulled, Qt::LeftButton);
    EXPECT_FALSE(window.isMaximized());
    // The cursor keeps its relative place along the width. Grabbed at 100 on a bar 400 wide, for
    // instance, it is a quarter of the way along, so the restored window starts 95 pixels to its
    // left, a quarter of 380. The cast drops any fraction.
    const int left = pulled.x() - static_cast<int>(WIDTH * (static_cast<double>(on_bar) / bar_width));
    // The restored window hangs with its top 10 pixels above the cursor, which keeps the cursor on
    // the bar for the rest of the drag.
    EXPECT_TRUE(settles(QRect(left, pulled.y() - 10, WIDTH, HEIGHT)))
        << window.geometry().x() << "," << window.geometry().y() << " " << left;
    send(bar, QEvent::MouseButtonRelease, pulled, Qt::NoButton);
    EXPECT_FALSE(window.isMaximized());

    // A snap to the left half, then a maximise by double-click: the drag restores the size from
    // before the snap, not the half.
    drag(empty_spot(), {QPoint(available.left() + 2, available.center().y())});
    const QRect half(available.left(), available.top(), available.width() / 2, available.height());
    ASSERT_TRUE(settles(half));
    QTest::mouseDClick(bar, Qt::LeftButton, {}, bar->mapFromGlobal(empty_spot()));
    ASSERT_TRUE(window.isMaximized());
    ASSERT_TRUE(settles(available));
    // Both points are worked out before the press, while the window is still maximised, so the
    // pull is exactly 100 pixels. That ends well below the top band, and the release does not
    // maximise the window again.
    drag(empty_spot(), {empty_spot() + QPoint(0, 100)});
    EXPECT_FALSE(window.isMaximized());
    EXPECT_TRUE(testing::run_events_until([this] { return window.size() == QSize(WIDTH, HEIGHT); }));
}

}  // namespace
}  // namespace quillane
