/*
 * Drives the maps search field, its result list and the canvas together with real key and mouse
 * events, and checks that they stay in step. A search fills the list's rows and the canvas's set
 * of hits; keys, clicks and canvas hovers then move the highlight, the hovered location and the
 * remembered arrow-key location. Keys are sent to the field and never to the list, so the fixture
 * first needs an active window with the field focused. Pans are animated, so a test lets the
 * canvas come to rest before it judges a later movement.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "support/maps_window.h"
#include "support/ui_wait.h"
#include "ui/maps/elided_label.h"

namespace quillane {
namespace {

using testing::MapsWindow;

// Ids in row order. Each id is dereferenced unchecked, so every listed location must have one.
std::vector<std::int64_t> listed_ids(const SearchResultsList& list) {
    std::vector<std::int64_t> ids;
    for (const MapLocation* l : list.results()) ids.push_back(*l->id);
    return ids;
}

class LocationSearchWidgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        maps.window.show();
        maps.window.activateWindow();
        // The field can hold the focus only in an active window. A failed assertion here keeps the
        // test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&maps.window));
        maps.field->setFocus();
    }
    void key(Qt::Key k) { QTest::keyClick(maps.field, k); }
    MapsWindow maps;
};

TEST_F(LocationSearchWidgetTest, TwentyHitsListedAndHighlightedTheTwentyFirstNeither) {
    maps.search("crater");
    ASSERT_EQ(maps.list->rows().size(), MAX_SEARCH_RESULTS);
    EXPECT_FALSE(maps.list->isHidden());
    // 224 leads, then 201 to 219 follow by id: 1 + 19 = 20 rows, so 220 is the first hit left out.
    // Row n, from 1 on, therefore holds id 200 + n, which the tests below count on.
    std::vector<std::int64_t> expected{224};
    for (std::int64_t id = 201; id <= 219; ++id) expected.push_back(id);
    EXPECT_EQ(listed_ids(*maps.list), expected);
    EXPECT_EQ(maps.canvas->search_results().size(), MAX_SEARCH_RESULTS);
    EXPECT_FALSE(maps.canvas->search_results().count(220));
    EXPECT_FALSE(maps.canvas->search_results().count(200));  // "Red Crater", 795, is 25th
    EXPECT_EQ(maps.list->current_index(), 0);
    // 20 rows × 28 + 8 is above 400: the list stops at 400.
    EXPECT_EQ(maps.list->height(), SEARCH_LIST_MAX_HEIGHT);
}

TEST_F(LocationSearchWidgetTest, BlankQueryHidesTheListAndTheClearButton) {
    maps.search("crater");
    EXPECT_FALSE(maps.clear->isHidden());
    EXPECT_TRUE(maps.field->styleSheet().contains("border-right: none"));
    // Three spaces are text but no query: the earlier hits must go from both the list and the
    // canvas.
    maps.search("   ");
    EXPECT_TRUE(maps.clear->isHidden());
    EXPECT_TRUE(maps.list->isHidden());
    EXPECT_TRUE(maps.canvas->search_results().empty());
    EXPECT_FALSE(maps.field->styleSheet().contains("border-right: none"));
}

TEST_F(LocationSearchWidgetTest, EditsSearchOnceAfterThePause) {
    // No events run between the two edits and the checks, so a search made at once would already
    // show the list.
    maps.field->setText("cra");
    maps.field->setText("crater");
    EXPECT_TRUE(maps.controller->search_pending());
    EXPECT_TRUE(maps.list->isHidden());
    ASSERT_TRUE(testing::run_events_until([&] { return !maps.list->isHidden(); }));
    EXPECT_EQ(maps.list->rows().size(), MAX_SEARCH_RESULTS);
}

TEST_F(LocationSearchWidgetTest, DownAtTheLastRowStaysAndPansAgain) {
    maps.search("crater");
    // From row 0, 19 presses reach row 19 and the other 6 find no row below: the highlight neither
    // wraps nor gets lost.
    for (int i = 0; i < 25; ++i) key(Qt::Key_Down);
    EXPECT_EQ(maps.list->current_index(), 19);
    EXPECT_EQ(maps.canvas->hovered()->id, 219);
    EXPECT_EQ(maps.controller->arrow_location_id(), 219);
    // Moved away once the pans are done, one more Down pans back to the last row.
    ASSERT_TRUE(testing::run_events_until([&] { return !maps.canvas->animating(); }));
    maps.canvas->center_on(maps.location(100));
    // The index cannot change here, so only the running animation shows that the key was acted on.
    key(Qt::Key_Down);
    EXPECT_EQ(maps.list->current_index(), 19);
    EXPECT_TRUE(maps.canvas->animating());
    // Up from the top stays on the first row.
    for (int i = 0; i < 25; ++i) key(Qt::Key_Up);
    EXPECT_EQ(maps.list->current_index(), 0);
    // The clear button forgets the arrow-key location, empties the field and keeps it focused.
    QTest::mouseClick(maps.clear, Qt::LeftButton);
    // A remembered location is where the map pans when the mouse leaves the list, so it must not
    // outlive its search.
    EXPECT_EQ(maps.controller->arrow_location_id(), std::nullopt);
    EXPECT_TRUE(maps.field->text().isEmpty());
    EXPECT_TRUE(maps.field->hasFocus());
    EXPECT_TRUE(maps.clear->isHidden());
}

TEST_F(LocationSearchWidgetTest, EscapeClearsThenHidesAndLeavesTheField) {
    maps.search("crater");
    ASSERT_TRUE(maps.field->hasFocus());
    key(Qt::Key_Escape);
    EXPECT_TRUE(maps.field->text().isEmpty());
    // The text goes at once, but the list may close only after events have run.
    ASSERT_TRUE(testing::run_events_until([&] { return maps.list->isHidden(); }));
    EXPECT_TRUE(maps.field->hasFocus());
    // With the list open again on an empty field (a search still showing), Escape closes it.
    maps.list->set_results({&maps.location(224)}, maps.locations);
    // With no text left to clear, one press both closes the list and gives up the focus.
    key(Qt::Key_Escape);
    EXPECT_TRUE(maps.list->isHidden());
    EXPECT_FALSE(maps.field->hasFocus());
}

TEST_F(LocationSearchWidgetTest, ReturnChoosesTheHighlightedRowAndDoesNothingAfterAHoverOffTheResults) {
    maps.search("crater");
    key(Qt::Key_Down);  // the second row
    key(Qt::Key_Return);
    ASSERT_EQ(maps.chosen.size(), 1u);
    // Row 0 is highlighted after a search, so one Down leads to row 1, id 201.
    EXPECT_EQ(maps.chosen[0]->id, 201);
    EXPECT_EQ(maps.canvas->selected()->id, 201);
    EXPECT_FALSE(maps.list->isHidden());  // the list stays open
    EXPECT_TRUE(maps.field->hasFocus());

    // The canvas hovers a location that is no hit: no row stays highlighted, Return does nothing.
    emit maps.canvas->location_hovered(&maps.location(100));
    // The signal is emitted by hand, so no real pointer has to be over the map. An index of -1
    // means that no row is highlighted.
    EXPECT_EQ(maps.list->current_index(), -1);
    key(Qt::Key_Return);
    EXPECT_EQ(maps.chosen.size(), 1u);
    // A hovered hit highlights its row without moving the map.
    ASSERT_TRUE(testing::run_events_until([&] { return !maps.canvas->animating(); }));
    emit maps.canvas->location_hovered(&maps.location(205));
    // 224 takes row 0, which puts 205 in row 5.
    EXPECT_EQ(maps.list->current_index(), 5);
    // This can tell something only because the pan started by Return was waited out above.
    EXPECT_FALSE(maps.canvas->animating());
    // Down or Up highlights a row again.
    key(Qt::Key_Down);
    // The keys go on from the hovered row, 5 to 6, and not from row 1, where they last stopped.
    EXPECT_EQ(maps.list->current_index(), 6);
}

TEST_F(LocationSearchWidgetTest, ClickedRowSelectsCentresAndReportsIt) {
    maps.search("kreltin");
    ASSERT_EQ(maps.list->rows().size(), 1u);
    QTest::mouseClick(maps.list->rows()[0], Qt::LeftButton);
    ASSERT_EQ(maps.chosen.size(), 1u);
    EXPECT_EQ(maps.chosen[0]->id, 111);
    EXPECT_EQ(maps.canvas->selected()->id, 111);
    EXPECT_TRUE(maps.canvas->animating());
}

TEST(LocationSearchMemoryTest, LeavingTheListPansBackToTheArrowLocationOrElseTheSelection) {
    struct Case {
        bool remember;
        std::int64_t expected_pan;
    };
    // The option is given when the window is built, so each case makes its own and does without
    // the fixture.
    for (const Case c : {Case{true, 203}, Case{false, 111}}) {
        MapsWindow maps(LocationSearchOptions{SearchKind::AreaTypeElseType, c.remember});
        maps.window.show();
        maps.canvas->set_selected(111);
        maps.search("crater");
        // Three presses from row 0 reach row 3, id 203. With remembering off, the selection, 111,
        // is the place to return to.
        for (int i = 0; i < 3; ++i) QTest::keyClick(maps.field, Qt::Key_Down);
        // The view is moved off both candidates, so the pan has a way to go.
        maps.canvas->center_on(maps.location(100));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(maps.list, &leave);
        EXPECT_EQ(maps.canvas->hovered(), nullptr);
        // Let the pan finish; the view then rests on the location it returned to.
        ASSERT_TRUE(testing::run_events_until([&] { return !maps.canvas->animating(); }));
        // The resting centre is compared with the one center_on gives for the expected location,
        // so whatever limits center_on applies near the map's edge count on both sides.
        const ImagePoint centre = maps.canvas->view_center();
        maps.canvas->center_on(maps.location(c.expected_pan));
        EXPECT_NEAR(centre.x, maps.canvas->view_center().x, 0.5) << c.remember;
        EXPECT_NEAR(centre.y, maps.canvas->view_center().y, 0.5) << c.remember;
    }
}

TEST_F(LocationSearchWidgetTest, RowsShowServiceTextAsWrittenWithTheMobColour) {
    maps.search("outpost");
    ASSERT_FALSE(maps.list->rows().empty());
    SearchResultRow* row = maps.list->rows()[0];
    auto* name = row->findChild<ElidedLabel*>("searchResultName");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->full_text(), "<img src=x> Outpost");
    // Qt would take a name with tags for rich text. The label is therefore set to plain text,
    // while the tooltip, which has no such setting, gets the name escaped inside a span.
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    EXPECT_EQ(row->toolTip(), "<span>&lt;img src=x&gt; Outpost</span>");
    EXPECT_EQ(row->findChild<QLabel*>("searchResultKind")->text(), "Outpost");

    maps.search("kreltin");
    // The second search has its own rows, so the row is fetched anew and not taken from the
    // variable above.
    auto* mob = maps.list->rows()[0]->findChild<ElidedLabel*>("searchResultName");
    EXPECT_EQ(mob->full_text(), "Kreltin");
    EXPECT_TRUE(mob->styleSheet().contains("rgb(255, 50, 30)"));  // band 4
    EXPECT_EQ(maps.list->height(), SEARCH_ROW_HEIGHT + 8);
    // One row fits its list: nothing to scroll.
    ASSERT_TRUE(testing::run_events_until([&] { return maps.list->rows()[0]->isVisible(); }));
    // The scroll range follows from the layout, so pending events are handled before it is read.
    QApplication::processEvents();
    EXPECT_EQ(maps.list->findChild<QScrollArea*>()->verticalScrollBar()->maximum(), 0);
}

}  // namespace
}  // namespace quillane
