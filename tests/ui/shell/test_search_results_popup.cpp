/*
 * Feeds hand-made result lists to a search popup and checks what it lists, how it sizes itself and
 * which signals leave it. Most tests follow one path: small helpers build scored records,
 * set_results groups them, and the rows, headers and shown records are read back. Keyboard tests
 * call handle_key directly and share a fixture with twenty filled rows and two signal spies. Later
 * tests cover the other two states, an empty result list and a failed search, where Enter still
 * submits the query.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include "gui_base/search_ranking.h"
#include "support/label_text.h"
#include "ui/shell/search_results_popup.h"

namespace quillane {
namespace {

// A minimal record: Type decides the group, _score the rank, and Name lets a test recognise the
// row. DisplayName is left out, so tests about display text write their own records.
Json result(const std::string& name, const std::string& type, int score) {
    return Json{{"Name", name}, {"Type", type}, {"_score", score}};
}

// n results of a type, scores falling from top.
void add_results(std::vector<Json>& results, const std::string& type, int n, int top) {
    // Appends, so several calls build one mixed list. For example, Weapon with n 7 and top 900
    // gives Weapon 0 at 900 down to Weapon 6 at 894.
    for (int i = 0; i < n; ++i) results.push_back(result(type + " " + std::to_string(i), type, top - i));
}

// Reads names from the popup's records, not from its labels, so a comparison checks grouping and
// order apart from how the rows are drawn.
QStringList names_shown(const SearchResultsPopup& popup) {
    QStringList names;
    for (const Json& record : popup.shown_results()) names.append(QString::fromStdString(record["Name"]));
    return names;
}

// A missing label gives an empty string, so a comparison with real text fails cleanly instead of
// dereferencing null.
QString row_text(QWidget* row, const char* name) {
    auto* label = row->findChild<QLabel*>(name);
    return label ? label->text() : QString();
}

void hover(QWidget* row) {
    // The event is made by hand and delivered synchronously, so the highlight can be checked on
    // the next line and the real cursor plays no part.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(row, &enter);
}

TEST(SearchResultsPopup, GroupsByCategoryWithTheBestCategoryFirstAndFiveEach) {
    std::vector<Json> results;
    // Seven weapons meet the limit of five per category, so Weapon 5 and Weapon 6 are dropped. The
    // three mobs all fit, which makes 5 + 3 = 8 rows.
    add_results(results, "Weapon", 7, 900);
    add_results(results, "Mob", 3, 800);
    SearchResultsPopup popup;
    popup.set_results(results, "ar");
    EXPECT_EQ(popup.headers(), (QStringList{"Weapon", "Mob"}));
    EXPECT_EQ(names_shown(popup),
              (QStringList{"Weapon 0", "Weapon 1", "Weapon 2", "Weapon 3", "Weapon 4", "Mob 0", "Mob 1", "Mob 2"}));
    EXPECT_EQ(popup.result_rows().size(), 8u);

    // Mobs ahead when their best is better, whatever the incoming order.
    results.clear();
    // The weapons come first in the list but peak at 700 against 850 for the mobs, so list order
    // and score order disagree.
    add_results(results, "Weapon", 2, 700);
    add_results(results, "Mob", 2, 850);
    popup.set_results(results, "ar");
    EXPECT_EQ(popup.headers(), (QStringList{"Mob", "Weapon"}));
}

TEST(SearchResultsPopup, TwentyRowsInAllAndNoHeaderBeyond) {
    std::vector<Json> results;
    // Six types of five rows would need 30 places. The first four use up all 20, so Pet and
    // Vehicle must not leave a header without rows.
    const char* types[] = {"Weapon", "Mob", "Material", "Blueprint", "Pet", "Vehicle"};
    int top = 990;
    for (const char* type : types) {
        add_results(results, type, 5, top);
        // A step of 10 is wider than the five points a type spans, so the types' scores never
        // overlap: 990 to 986, then 980 to 976, and so on.
        top -= 10;
    }
    SearchResultsPopup popup;
    popup.set_results(results, "ar");
    EXPECT_EQ(popup.headers(), (QStringList{"Weapon", "Mob", "Material", "Blueprint"}));
    EXPECT_EQ(popup.result_rows().size(), 20u);

    // The last category that fits takes only the room left.
    results.clear();
    add_results(results, "Weapon", 5, 900);
    add_results(results, "Mob", 5, 890);
    add_results(results, "Material", 5, 880);
    // 5 + 5 + 5 + 3 fills 18 places, which leaves two of the 20 for Vehicle. Its last visible row
    // is therefore Vehicle 1, although five were offered.
    add_results(results, "Pet", 3, 870);
    add_results(results, "Vehicle", 5, 860);
    popup.set_results(results, "ar");
    EXPECT_EQ(popup.headers(), (QStringList{"Weapon", "Mob", "Material", "Pet", "Vehicle"}));
    EXPECT_EQ(popup.result_rows().size(), 20u);
    EXPECT_EQ(popup.shown_results().back()["Name"], "Vehicle 1");
}

TEST(SearchResultsPopup, EqualBestScoresKeepTheirFirstOccurrenceAndTypesStaySeparate) {
    // Three types tie at 800, so their order of appearance decides. Oil has only 700 but is listed
    // second, ahead of Ghost Armor at 800, because a category is placed by its best record and
    // keeps its rows together.
    const std::vector<Json> results = {
        result("Shrapnel", "Material", 800),   result("Ghost Armor", "ArmorSet", 800),
        result("Ghost Harness", "Armor", 800), result("Shrapnel Blueprint", "Blueprint", 790),
        result("Oil", "Material", 700),
    };
    SearchResultsPopup popup;
    popup.set_results(results, "gh");
    // ArmorSet and Armor are close in name but get separate headers, and the first is displayed
    // with a space.
    EXPECT_EQ(popup.headers(), (QStringList{"Material", "Armor Set", "Armor", "Blueprint"}));
    EXPECT_EQ(names_shown(popup),
              (QStringList{"Shrapnel", "Oil", "Ghost Armor", "Ghost Harness", "Shrapnel Blueprint"}));
}

TEST(SearchResultsPopup, RowsShowTheDisplayNameAndTheDisplayType) {
    // Each record takes its texts from a different place. Jack's badge comes from LocationType,
    // the camp's from the Type inside Properties, and both stay under the Location header. The
    // camp's empty DisplayName counts as absent, so Name is shown. Consumable is displayed as
    // Stimulant in the header and the badge alike.
    const std::vector<Json> results = {
        Json{{"Name", "Jack"},
             {"DisplayName", "Jack the Trader"},
             {"Type", "Location"},
             {"LocationType", "Npc"},
             {"_score", 900}},
        Json{{"Name", "Camp Icarus"},
             {"DisplayName", ""},
             {"Type", "Location"},
             {"Properties", {{"Type", "RevivalPoint"}}},
             {"_score", 800}},
        Json{{"Name", "Vitapill"}, {"Type", "Consumable"}, {"_score", 700}},
    };
    SearchResultsPopup popup;
    popup.set_results(results, "ja");
    EXPECT_EQ(popup.headers(), (QStringList{"Location", "Stimulant"}));
    // Fatal on purpose: the lines below index three rows and would read out of range if fewer were
    // built.
    ASSERT_EQ(popup.result_rows().size(), 3u);
    EXPECT_EQ(row_text(popup.result_rows()[0], "searchResultName"), "Jack the Trader");
    EXPECT_EQ(row_text(popup.result_rows()[0], "searchResultBadge"), "NPC");
    EXPECT_EQ(row_text(popup.result_rows()[1], "searchResultName"), "Camp Icarus");
    EXPECT_EQ(row_text(popup.result_rows()[1], "searchResultBadge"), "Revival Point");
    EXPECT_EQ(row_text(popup.result_rows()[2], "searchResultBadge"), "Stimulant");
}

// Gives each test a visible popup with rows 0 to 4 Weapon, 5 to 9 Mob, 10 to 14 Material and 15 to
// 19 Blueprint. The row numbers and names expected in the tests follow from this layout.
class PopupKeys : public ::testing::Test {
protected:
    PopupKeys() {
        std::vector<Json> results;
        const char* types[] = {"Weapon", "Mob", "Material", "Blueprint"};
        int top = 990;
        for (const char* type : types) {
            add_results(results, type, 5, top);
            top -= 10;
        }
        popup.set_results(results, "ar");
        // The first argument is the maximum height and the second the width.
        popup.show_popup(400, 300);
    }
    // Must be declared before the spies: members are built in this order, and both spies connect
    // to the popup in their initialisers.
    SearchResultsPopup popup;
    QSignalSpy selected{&popup, &SearchResultsPopup::result_selected};
    QSignalSpy submitted{&popup, &SearchResultsPopup::search_submitted};
};

TEST_F(PopupKeys, ArrowsStopAtBothEndsWithoutWrapping) {
    EXPECT_EQ(popup.highlighted_index(), -1);
    EXPECT_TRUE(popup.handle_key(Qt::Key_Up));  // from none, Up highlights nothing
    EXPECT_EQ(popup.highlighted_index(), -1);
    // The first Down goes from -1 to 0 and the twentieth reaches row 19. The other five have
    // nowhere to go but still count as handled.
    for (int i = 0; i < 25; ++i) EXPECT_TRUE(popup.handle_key(Qt::Key_Down));
    EXPECT_EQ(popup.highlighted_index(), 19);
    for (int expected = 18; expected >= 0; --expected) {
        popup.handle_key(Qt::Key_Up);
        EXPECT_EQ(popup.highlighted_index(), expected);
    }
    popup.handle_key(Qt::Key_Up);
    EXPECT_EQ(popup.highlighted_index(), 0);
    // False tells the caller that the popup has no use for the key, unlike an arrow at the end of
    // the list, which is swallowed.
    EXPECT_FALSE(popup.handle_key(Qt::Key_A));
    // Counts cannot be negative, so a sum of zero shows that neither signal was sent while the
    // highlight moved.
    EXPECT_EQ(selected.count() + submitted.count(), 0);
}

TEST_F(PopupKeys, EnterChoosesTheRowOnlyAfterTheArrowsWereUsed) {
    // Pointing highlights the row but Enter still submits the query.
    hover(popup.result_rows()[3]);
    EXPECT_EQ(popup.highlighted_index(), 3);
    EXPECT_TRUE(popup.handle_key(Qt::Key_Return));
    ASSERT_EQ(submitted.count(), 1);
    EXPECT_EQ(submitted.at(0).at(0).toString(), "ar");
    EXPECT_EQ(selected.count(), 0);

    // Down from the pointed row moves on from it; Enter then chooses.
    popup.handle_key(Qt::Key_Down);
    // Key_Enter is the keypad key and Key_Return the main one. Both must act alike, so the test
    // uses each. Down moved the highlight from row 3 to row 4, hence Weapon 4.
    EXPECT_TRUE(popup.handle_key(Qt::Key_Enter));
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(0).value<Json>()["Name"], "Weapon 4");

    // New results forget the highlight and the arrows.
    popup.set_results(popup.shown_results(), "arm");
    EXPECT_EQ(popup.highlighted_index(), -1);
    EXPECT_TRUE(popup.handle_key(Qt::Key_Return));
    ASSERT_EQ(submitted.count(), 2);
    EXPECT_EQ(submitted.at(1).at(0).toString(), "arm");

    // Down lands on row 0 and not on row 5, which shows that the old position was really dropped
    // along with the arrow state.
    popup.handle_key(Qt::Key_Down);
    popup.handle_key(Qt::Key_Return);
    ASSERT_EQ(selected.count(), 2);
    EXPECT_EQ(selected.at(1).at(0).value<Json>()["Name"], "Weapon 0");
}

TEST_F(PopupKeys, MouseChoosesAndEscapeHidesKeepingTheContent) {
    // Row 6 is the second mob, after five weapons and Mob 0. Its score is 980 - 1 = 979, so the
    // signal carries the record itself and not just a name.
    QTest::mouseClick(popup.result_rows()[6], Qt::LeftButton);
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(0).value<Json>()["Name"], "Mob 1");
    EXPECT_EQ(selected.at(0).at(0).value<Json>()["_score"], 979);

    // Choosing a row does not hide the popup; that is left to whoever receives the signal.
    EXPECT_TRUE(popup.isVisible());
    EXPECT_TRUE(popup.handle_key(Qt::Key_Escape));
    EXPECT_FALSE(popup.isVisible());
    // Shown again without a new set_results, so the twenty rows must have survived the hiding.
    popup.show_popup(400, 300);
    EXPECT_TRUE(popup.isVisible());
    EXPECT_EQ(popup.result_rows().size(), 20u);
}

TEST_F(PopupKeys, TheContentDecidesTheSizeAndEveryRowStaysReachable) {
    // 120 pixels is far too little for twenty rows. The limit is recorded, yet the popup still
    // grows until the bottom edge of its last row lies inside it.
    popup.show_popup(120, 280);
    EXPECT_EQ(popup.max_height(), 120);
    EXPECT_EQ(popup.width(), 280);
    QWidget* last = popup.result_rows().back();
    EXPECT_GE(popup.height(), last->mapTo(&popup, QPoint(0, last->height())).y());
    const int tall = popup.height();
    // One row after twenty: the height must shrink with the content and not stay at its earlier
    // value.
    popup.set_results({result("Weapon 0", "Weapon", 900)}, "we");
    popup.show_popup(400, 280);
    EXPECT_LT(popup.height(), tall);
    EXPECT_GT(popup.height(), 0);
}

TEST(SearchResultsPopup, EmptyResultsOfferTheAddToWikiPicker) {
    SearchResultsPopup popup;
    QSignalSpy create(&popup, &SearchResultsPopup::create_requested);
    QSignalSpy submitted(&popup, &SearchResultsPopup::search_submitted);
    popup.set_results({}, "zzqx");
    popup.show_popup(2000, 300);

    const QList<QLabel*> labels = popup.findChildren<QLabel*>();
    bool asks = false;
    // The label is looked up by its text, with the query repeated inside the quotes.
    for (const QLabel* label : labels) asks = asks || label->text() == "Can't find \"zzqx\"?";
    EXPECT_TRUE(asks);
    EXPECT_EQ(popup.headers(), (QStringList{"Items", "Information"}));
    const QList<QWidget*> rows = popup.findChildren<QWidget*>("createCategoryRow");
    ASSERT_EQ(rows.size(), 19);
    // The category rows are a separate kind of row and do not count as results, which is why the
    // arrows find nothing to highlight here.
    EXPECT_TRUE(popup.result_rows().empty());
    // Every category can be reached with the mouse: none lies below the popup's edge.
    popup.show_popup(200, 300);
    EXPECT_GE(popup.height(), rows.back()->mapTo(&popup, QPoint(0, rows.back()->height())).y());

    QWidget* tool = nullptr;
    for (QWidget* row : rows) {
        if (row->findChild<QLabel*>()->text() == "Tool") tool = row;
    }
    // Stops the test before a null row could be clicked.
    ASSERT_NE(tool, nullptr);
    QTest::mouseClick(tool, Qt::LeftButton);
    ASSERT_EQ(create.count(), 1);
    // The signal carries the path that belongs to the category, not the label the user sees.
    EXPECT_EQ(create.at(0).at(0).toString(), "/items/tools");

    // Arrows change nothing there; Enter submits the query.
    EXPECT_TRUE(popup.handle_key(Qt::Key_Down));
    EXPECT_EQ(popup.highlighted_index(), -1);
    EXPECT_TRUE(popup.handle_key(Qt::Key_Return));
    ASSERT_EQ(submitted.count(), 1);
    EXPECT_EQ(submitted.at(0).at(0).toString(), "zzqx");
}

// Names, types and the query are outside text: whatever looks like markup is shown as typed.
TEST(SearchResultsPopup, OutsideTextIsShownAsWrittenNeverAsMarkup) {
    SearchResultsPopup popup;
    popup.set_results({result("<i>Ghost</i>", "<u>Relic</u>", 900)}, "<b>zz</b> qq");
    popup.show_popup(2000, 300);
    for (const char* needle : {"<i>Ghost</i>", "<u>Relic</u>"}) {
        // Comes before the markup check on purpose: if no label held the text at all, that check
        // would pass without proving anything.
        EXPECT_GT(testing::labels_holding(&popup, needle), 0) << needle;
        EXPECT_TRUE(testing::labels_showing_markup(&popup, needle).isEmpty()) << needle;
    }
    // With no results the query itself becomes part of the message, so it needs the same treatment
    // as names and types.
    popup.set_results({}, "<b>zz</b> qq");
    EXPECT_GT(testing::labels_holding(&popup, "<b>zz</b> qq"), 0);
    EXPECT_TRUE(testing::labels_showing_markup(&popup, "<b>").isEmpty());
}

// A search that failed is no search that found nothing: the popup says it needs the service.
TEST(SearchResultsPopup, AFailedSearchSaysItNeedsTheService) {
    SearchResultsPopup popup;
    QSignalSpy submitted(&popup, &SearchResultsPopup::search_submitted);
    popup.set_search_failed("<b>zz</b>");
    popup.show_popup(2000, 300);
    const auto* failed = popup.findChild<QLabel*>("searchFailed");
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->text(), SEARCH_NEEDS_SERVICE_TEXT);
    EXPECT_TRUE(popup.findChildren<QWidget*>("createCategoryRow").isEmpty()) << "nothing was looked for";
    // The message for an empty search must be absent too, so the two states cannot appear
    // together.
    EXPECT_EQ(popup.findChild<QLabel*>("searchMissing"), nullptr);
    EXPECT_GE(popup.height(), failed->mapTo(&popup, QPoint(0, failed->height())).y());
    // The query was kept despite the failure, so Enter can submit it again, unchanged.
    EXPECT_TRUE(popup.handle_key(Qt::Key_Return));
    ASSERT_EQ(submitted.count(), 1);
    EXPECT_EQ(submitted.at(0).at(0).toString(), "<b>zz</b>");
}

TEST(SearchResultsPopup, NeverTakesTheFocus) {
    // The popup is a window of its own, so showing it could otherwise activate it and pull typing
    // away from the search field. Keys reach it through handle_key, which needs no focus.
    SearchResultsPopup popup;
    EXPECT_EQ(popup.objectName(), "searchPopup");
    EXPECT_EQ(popup.focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(popup.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(popup.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(popup.isWindow());
}

}  // namespace
}  // namespace quillane
