// The hotkey field driven by QTest mouse and key events: what a recording stores, shows and emits,
// and what cancels it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "gui_base/theme.h"
#include "support/ui_wait.h"
#include "ui/widgets/hotkey_input.h"

namespace quillane {
namespace {

// Members are built in the order declared: the window, its two children, then the spy, which needs
// the input to exist. Destruction runs backwards, so the spy goes before the window deletes both
// children.
class HotkeyInputTest : public ::testing::Test {
protected:
    HotkeyInputTest() {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(input);
        layout->addWidget(other);
        window.show();
        window.activateWindow();
        // Focus only counts in an active window, so the focus tests depend on this wait. EXPECT is
        // used because ASSERT returns from the function, which a constructor does not allow.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    std::string text() const { return input->text().toStdString(); }
    std::string combo() const { return input->combo().toStdString(); }

    QWidget window;
    HotkeyInput* input = new HotkeyInput(QStringLiteral("f3"), &window);
    QLineEdit* other = new QLineEdit(&window);
    QSignalSpy changed{input, &HotkeyInput::combo_changed};
};

TEST_F(HotkeyInputTest, OneClickRecordsCtrlShiftF3WhileTheKeyboardIsGrabbed) {
    EXPECT_EQ(input->width(), 140);
    EXPECT_EQ(input->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(text(), "F3");
    QTest::mouseClick(input, Qt::LeftButton);
    ASSERT_TRUE(input->is_recording());
    EXPECT_EQ(input->text(), QStringLiteral("Press a key\u2026"));
    EXPECT_TRUE(input->styleSheet().contains(theme::ACCENT));
    // The grab sends every key of the application here during a recording, so it has to be given
    // up on each way out. The tests check that after a finished key, after Escape and after a loss
    // of focus.
    EXPECT_EQ(QWidget::keyboardGrabber(), input);

    QTest::keyPress(input, Qt::Key_Control, Qt::ControlModifier);
    QTest::keyPress(input, Qt::Key_Shift, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(input->is_recording()) << "modifiers alone keep recording";
    QTest::keyPress(input, Qt::Key_F3, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(input->is_recording());
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr) << "the grab ends with the recording";
    // The stored text is lower case and joined by plus signs, and the display capitalises each
    // part of it.
    EXPECT_EQ(combo(), "ctrl+shift+f3");
    EXPECT_EQ(text(), "Ctrl+Shift+F3");
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString(), QStringLiteral("ctrl+shift+f3"));
}

// Runs several recordings in a row on the same widget. Each case starts from the combination the
// one before it stored, so leftovers of an earlier recording would show up here.
TEST_F(HotkeyInputTest, KeySequencesStoreTheFixedModifierOrder) {
    struct Press {
        Qt::Key key;
        Qt::KeyboardModifiers held;
    };
    // Only the last press of a case may end the recording. In the first case Alt goes down before
    // Shift, yet "shift+alt+a" is stored, so the order is fixed and not that of pressing. In
    // "ctrl++" the first plus joins and the second is the key. The bytes c3 a4 and c3 84 are UTF-8
    // for a small and a capital A with two dots.
    const struct {
        const char* name;
        std::vector<Press> presses;
        const char* combo;
        const char* shown;
    } cases[] = {
        {"alt, then shift, then A",
         {{Qt::Key_Alt, Qt::AltModifier},
          {Qt::Key_Shift, Qt::AltModifier | Qt::ShiftModifier},
          {Qt::Key_A, Qt::AltModifier | Qt::ShiftModifier}},
         "shift+alt+a",
         "Shift+Alt+A"},
        {"ctrl with the plus key",
         {{Qt::Key_Control, Qt::ControlModifier}, {Qt::Key_Plus, Qt::ControlModifier}},
         "ctrl++",
         "Ctrl++"},
        {"the Windows key is left out", {{Qt::Key_Meta, Qt::MetaModifier}, {Qt::Key_F5, Qt::MetaModifier}}, "f5", "F5"},
        {"AltGr alone waits", {{Qt::Key_AltGr, Qt::NoModifier}, {Qt::Key_PageUp, Qt::NoModifier}}, "pgup", "Pgup"},
        {"a key without a name waits",
         {{Qt::Key(0), Qt::NoModifier}, {Qt::Key_Space, Qt::NoModifier}},
         "space",
         "Space"},
        {"a letter of a German keyboard",
         {{Qt::Key_Control, Qt::ControlModifier}, {Qt::Key_Adiaeresis, Qt::ControlModifier}},
         "ctrl+\xc3\xa4",
         "Ctrl+\xc3\x84"},
    };
    // The spy is not cleared between cases, so its count must grow by exactly one each time. A
    // second signal for one recording would fail the assertion.
    int emitted = 0;
    for (const auto& c : cases) {
        QTest::mouseClick(input, Qt::LeftButton);
        ASSERT_TRUE(input->is_recording()) << c.name;
        for (const auto& press : c.presses) {
            // Sent as the window system delivers it (QTest has no text for a key without a name).
            QKeyEvent event(QEvent::KeyPress, press.key, press.held);
            // The event carries no text, so the stored name has to come from the key code and the
            // modifiers.
            QApplication::sendEvent(input, &event);
        }
        EXPECT_FALSE(input->is_recording()) << c.name;
        EXPECT_EQ(combo(), c.combo) << c.name;
        EXPECT_EQ(text(), c.shown) << c.name;
        ASSERT_EQ(changed.count(), ++emitted) << c.name;
        EXPECT_EQ(changed.last().at(0).toString().toStdString(), c.combo) << c.name;
    }
}

TEST_F(HotkeyInputTest, EscapeAndFocusLossCancelWithoutASignal) {
    QTest::mouseClick(input, Qt::LeftButton);
    QTest::keyPress(input, Qt::Key_Control, Qt::ControlModifier);
    // The release reports no modifier held any more. Recording must go on, with nothing kept of
    // the Ctrl that was pressed.
    QTest::keyRelease(input, Qt::Key_Control, Qt::NoModifier);
    EXPECT_TRUE(input->is_recording()) << "Ctrl pressed and released stores nothing";
    QTest::keyClick(input, Qt::Key_Escape);
    EXPECT_FALSE(input->is_recording());
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
    EXPECT_EQ(combo(), "f3");
    EXPECT_EQ(text(), "F3") << "the previous display comes back";

    QTest::mouseClick(input, Qt::LeftButton);
    ASSERT_TRUE(input->is_recording());
    // Without the focus there would be none to lose, and the cancelling below would not be tested.
    ASSERT_TRUE(input->hasFocus());
    QTest::mouseClick(other, Qt::LeftButton);  // the user clicks elsewhere
    // Moves the focus away whatever the click itself did with it.
    other->setFocus(Qt::MouseFocusReason);
    // Waits with events running instead of checking at once, so a cancel that arrives a little
    // later still passes.
    ASSERT_TRUE(testing::run_events_until([&] { return !input->is_recording(); }));
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
    EXPECT_EQ(combo(), "f3");
    // Covers both cancels, by Escape and by focus loss.
    EXPECT_EQ(changed.count(), 0);

    // Outside recording keys are the button's own: Space clicks it and starts a recording.
    input->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(testing::run_events_until([&] { return input->hasFocus(); }));
    // A Qt button clicks when Space is released, so the recording starts after the key is up and
    // Space does not become the recorded key.
    QTest::keyClick(input, Qt::Key_Space);
    ASSERT_TRUE(input->is_recording());
    QTest::keyClick(input, Qt::Key_Escape);
    EXPECT_EQ(changed.count(), 0);
}

// Separates the two ways to change the combination: setting it from the program shows the new text
// without a signal, while clearing emits once with an empty text.
TEST_F(HotkeyInputTest, SettingTheTextIsSilentAndClearingEmitsTheEmptyText) {
    input->set_combo(QString());
    EXPECT_EQ(text(), "(not set)");
    EXPECT_TRUE(input->styleSheet().contains(theme::TEXT_MUTED));
    EXPECT_EQ(changed.count(), 0);
    // Goes through the property by name. If "combo" were not a declared property, Qt would just
    // attach a dynamic one and the displayed text would stay as it was.
    input->setProperty("combo", QStringLiteral("ctrl+shift+space"));
    EXPECT_EQ(text(), "Ctrl+Shift+Space");
    EXPECT_FALSE(input->styleSheet().contains(theme::TEXT_MUTED));
    EXPECT_EQ(changed.count(), 0);
    input->clear_combo();
    EXPECT_EQ(text(), "(not set)");
    EXPECT_EQ(combo(), "");
    ASSERT_EQ(changed.count(), 1);
    // QString compares a null and an empty string as equal, so either passes.
    EXPECT_EQ(changed.at(0).at(0).toString(), QString());
}

}  // namespace
}  // namespace quillane
