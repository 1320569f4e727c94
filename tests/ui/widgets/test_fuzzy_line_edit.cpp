/*
 * Exercises a line edit that offers fuzzy matches in a pop-up list, by sending it real key, mouse,
 * focus and window events and reading back its text, its list and its signals. Each test gets a
 * fresh window holding one edit with five candidate items, types a few letters to open the list,
 * then picks, cancels or disturbs it. Two small readers turn the list into plain values and cope
 * with the pop-up not existing yet, since the edit has none until something is typed. Two signals
 * are watched side by side to tell a pick from an ordinary Enter.
 */
#include <algorithm>
#include <string>

#include <gtest/gtest.h>
#include <QApplication>
#include <QCursor>
#include <QFocusEvent>
#include <QListWidget>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "support/ui_wait.h"
#include "ui/widgets/fuzzy_line_edit.h"

namespace quillane {
namespace {

// Gives the entries top to bottom, so a comparison checks the order too. A pop-up that was never
// created gives an empty list, but a hidden one still gives whatever it last held.
QStringList popup_entries(const FuzzyLineEdit& edit) {
    QStringList entries;
    if (edit.popup() == nullptr) return entries;
    for (int i = 0; i < edit.popup()->count(); ++i) entries.append(edit.popup()->item(i)->text());
    return entries;
}

// A pop-up that does not exist yet counts as hidden, so tests can ask before anything was typed.
bool popup_visible(const FuzzyLineEdit& edit) { return edit.popup() != nullptr && edit.popup()->isVisible(); }

class FuzzyLineEditTest : public ::testing::Test {
protected:
    FuzzyLineEditTest() {
        auto* layout = new QVBoxLayout(&window);
        // The window is the parent and deletes the edit, so the fixture keeps only a plain
        // pointer.
        edit = new FuzzyLineEdit("Select weapon...", &window);
        layout->addWidget(edit);
        window.resize(400, 100);
        window.show();
        // "ar" fits two of these. "ArMatrix LR-30 (L)" has 18 characters and "Arsonistic Chip I"
        // 17, so the expected result lists them the other way round from here.
        edit->set_items({"Opalo", "ArMatrix LR-30 (L)", "Arsonistic Chip I", "Lysterium Ingot", "Sollomate Opalo"});
    }
    QWidget window;
    FuzzyLineEdit* edit = nullptr;
};

TEST_F(FuzzyLineEditTest, TypingOffersTheBestEntriesAndHidesWithoutMatches) {
    EXPECT_EQ(edit->placeholderText(), "Select weapon...");
    QTest::keyClicks(edit, "ar");
    ASSERT_TRUE(popup_visible(*edit));
    EXPECT_EQ(popup_entries(*edit), (QStringList{"Arsonistic Chip I", "ArMatrix LR-30 (L)"}));
    // No row is highlighted on opening, which is what lets Enter stay an ordinary key until Down
    // is pressed.
    EXPECT_EQ(edit->popup()->currentRow(), -1);
    EXPECT_TRUE(edit->popup()->windowFlags() & Qt::ToolTip);
    // The list must not take the focus, or further typing would stop reaching the edit.
    EXPECT_EQ(edit->popup()->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(edit->popup()->width(), std::max(edit->width(), 300));
    // Two entries at 28 pixels each plus 6 make 62.
    EXPECT_EQ(edit->popup()->height(), 2 * 28 + 6);

    QTest::keyClicks(edit, "qqq");  // "arqqq" matches nothing
    EXPECT_FALSE(popup_visible(*edit));
    edit->clear();
    QTest::keyClicks(edit, "opalo");
    EXPECT_EQ(popup_entries(*edit), (QStringList{"Opalo", "Sollomate Opalo"}));
    // Select all and delete is a user's edit down to the empty text, which must hide the list
    // rather than offer every item.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_FALSE(popup_visible(*edit));
}

TEST_F(FuzzyLineEditTest, AtMostFifteenSortedByScoreThenLengthThenOrder) {
    QStringList items;
    // Numbers are padded to two digits, "Item 00" to "Item 19", so all names have the same length
    // and only their order in the list can separate them.
    for (int i = 0; i < 20; ++i) items.append(QString("Item %1").arg(i, 2, 10, QChar('0')));
    // Multi-word matches of names over 60 characters score the same whatever their length.
    const QString pad_long = QString(" x").repeated(30);   // 70 characters in all
    const QString pad_short = QString(" y").repeated(26);  // 62
    const QString pad_other = QString(" z").repeated(26);  // 62
    // The longest goes in first: if length were ignored, it would also come out first. The two of
    // 62 characters tie on length and must keep this order.
    items.append("Alpha Beta" + pad_long);
    items.append("Alpha Beta" + pad_short);
    items.append("Alpha Beta" + pad_other);
    edit->set_items(items);

    QTest::keyClicks(edit, "item");
    QStringList first_fifteen;
    for (int i = 0; i < FuzzyLineEdit::MAX_SUGGESTIONS; ++i) first_fifteen.append(items[i]);
    EXPECT_EQ(popup_entries(*edit), first_fifteen);
    EXPECT_EQ(edit->popup()->height(), 400);  // 15 * 28 + 6 is over the cap

    edit->clear();
    // The words are typed in reverse, so the text is not a plain substring of any item and each
    // word has to match by itself.
    QTest::keyClicks(edit, "beta alpha");
    EXPECT_EQ(popup_entries(*edit),
              (QStringList{"Alpha Beta" + pad_short, "Alpha Beta" + pad_other, "Alpha Beta" + pad_long}));
}

TEST_F(FuzzyLineEditTest, KeysHighlightAndPick) {
    // A pick emits the first signal and an unhandled Enter the second, so the two counts show who
    // took the key.
    QSignalSpy picked(edit, &FuzzyLineEdit::item_selected);
    QSignalSpy returned(edit, &QLineEdit::returnPressed);
    QTest::keyClicks(edit, "ar");
    QTest::keyClick(edit, Qt::Key_Up);  // nothing highlighted: Up does nothing
    EXPECT_EQ(edit->popup()->currentRow(), -1);
    // Enter without a highlight is an ordinary key of the edit.
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(picked.count(), 0);
    EXPECT_EQ(returned.count(), 1);
    EXPECT_TRUE(popup_visible(*edit));

    // From no highlight (-1) the rows go 0, 1 and then stay at 1, as there are two entries.
    QTest::keyClick(edit, Qt::Key_Down);
    QTest::keyClick(edit, Qt::Key_Down);
    QTest::keyClick(edit, Qt::Key_Down);  // stops at the last
    EXPECT_EQ(edit->popup()->currentRow(), 1);
    QTest::keyClick(edit, Qt::Key_Up);
    EXPECT_EQ(edit->popup()->currentRow(), 0);
    // The keypad's Enter is used here and Return above, so both keys are covered.
    QTest::keyClick(edit, Qt::Key_Enter);
    ASSERT_EQ(picked.count(), 1);
    EXPECT_EQ(picked.at(0).at(0).toString(), "Arsonistic Chip I");
    EXPECT_EQ(edit->text(), "Arsonistic Chip I");
    EXPECT_FALSE(popup_visible(*edit));
    // Still 1 from the earlier Return: the key that picks is not passed on as returnPressed.
    EXPECT_EQ(returned.count(), 1);

    // Escape hides without picking.
    edit->clear();
    QTest::keyClicks(edit, "lyst");
    ASSERT_TRUE(popup_visible(*edit));
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_FALSE(popup_visible(*edit));
    EXPECT_EQ(picked.count(), 1);
}

TEST_F(FuzzyLineEditTest, ClickingAnEntryPicksIt) {
    QSignalSpy picked(edit, &FuzzyLineEdit::item_selected);
    QTest::keyClicks(edit, "ar");
    QListWidget* popup = edit->popup();
    // The rectangle is in the viewport's coordinates, so the click below has to go to the viewport
    // and not to the list itself.
    const QRect second = popup->visualItemRect(popup->item(1));
    QTest::mouseClick(popup->viewport(), Qt::LeftButton, {}, second.center());
    ASSERT_EQ(picked.count(), 1);
    EXPECT_EQ(picked.at(0).at(0).toString(), "ArMatrix LR-30 (L)");
    EXPECT_EQ(edit->text(), "ArMatrix LR-30 (L)");
    EXPECT_FALSE(popup_visible(*edit));
}

TEST_F(FuzzyLineEditTest, EnterWithThePopupHiddenNeedsAnExactCandidate) {
    QSignalSpy picked(edit, &FuzzyLineEdit::item_selected);
    QSignalSpy returned(edit, &QLineEdit::returnPressed);
    const struct {
        const char* text;
        bool picks;
    } cases[] = {
        {"  Opalo  ", true},  // trimmed
        {"opalo", false},     // another case
        {"Opal", false},
        {"", false},
    };
    for (const auto& c : cases) {
        picked.clear();
        // "Opal" would bring up matches if typed. Set by the program it leaves the pop-up hidden,
        // so Enter falls to the exact comparison.
        edit->set_value(c.text);
        EXPECT_FALSE(popup_visible(*edit)) << c.text;
        QTest::keyClick(edit, Qt::Key_Return);
        ASSERT_EQ(picked.count(), c.picks ? 1 : 0) << c.text;
        if (c.picks) {
            // The signal carries the candidate, without the blanks that surrounded the text.
            EXPECT_EQ(picked.at(0).at(0).toString(), "Opalo");
        }
    }
    EXPECT_EQ(returned.count(), 0);  // consumed in every case
    EXPECT_EQ(edit->current_value(), "");
}

TEST_F(FuzzyLineEditTest, ProgramSetTextNeverOpensThePopup) {
    edit->set_value("Opalo");
    // Not merely hidden: setting the text does not even create the list.
    EXPECT_EQ(edit->popup(), nullptr);
    edit->set_value(QString());
    EXPECT_EQ(edit->text(), "");
    QTest::keyClicks(edit, "ar");
    ASSERT_TRUE(popup_visible(*edit));
    edit->clear_selection();
    EXPECT_EQ(edit->text(), "");
    EXPECT_FALSE(popup_visible(*edit));
    // set_items does not refresh an open pop-up.
    QTest::keyClicks(edit, "ar");
    // The new items would match "ar" as well, yet the open list keeps the entries of the old ones.
    edit->set_items({"Arkadia"});
    EXPECT_EQ(popup_entries(*edit), (QStringList{"Arsonistic Chip I", "ArMatrix LR-30 (L)"}));
}

TEST_F(FuzzyLineEditTest, LosingTheFocusHidesThePopupAMomentLater) {
    QTest::keyClicks(edit, "ar");
    ASSERT_TRUE(popup_visible(*edit));
    // The pointer is put 50 pixels beyond the pop-up's corner, so the focus is lost with the mouse
    // away from the entries.
    QCursor::setPos(edit->popup()->geometry().bottomRight() + QPoint(50, 50));
    QFocusEvent focus_out(QEvent::FocusOut);
    // sendEvent returns once the edit has handled the event and runs no event loop, so the next
    // check sees the state before any delayed hiding.
    QApplication::sendEvent(edit, &focus_out);
    EXPECT_TRUE(popup_visible(*edit));  // not at once: a click on an entry must still land
    EXPECT_TRUE(testing::run_events_until([&] { return !popup_visible(*edit); }));
}

TEST_F(FuzzyLineEditTest, MovingResizingOrHidingHidesThePopup) {
    const QEvent::Type events[] = {QEvent::Move, QEvent::Resize, QEvent::WindowStateChange};
    for (const QEvent::Type type : events) {
        edit->clear();
        QTest::keyClicks(edit, "ar");
        ASSERT_TRUE(popup_visible(*edit));
        // A plain QEvent carrying only the type, not a QMoveEvent or QResizeEvent: a handler that
        // reads a position or size from it would read past the object.
        QEvent event(type);
        // Sent to the window and not to the edit, so the edit has to follow what happens to the
        // window around it.
        QApplication::sendEvent(&window, &event);
        EXPECT_FALSE(popup_visible(*edit)) << type;
    }
    edit->clear();
    QTest::keyClicks(edit, "ar");
    // The pop-up is a window of its own, so it has to be hidden explicitly when the edit goes.
    edit->hide();
    EXPECT_FALSE(popup_visible(*edit));
}

}  // namespace
}  // namespace quillane
