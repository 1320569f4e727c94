/*
 * Records one key combination through two states, idle and recording, held in recording_.
 * start_recording takes the keyboard, and a finished key press, Escape or a loss of focus gives it
 * back through stop_recording. combo_ is written only when a usable key arrives or a caller sets
 * or clears it, so a cancelled recording has nothing to undo. refresh derives the text and the
 * style from recording_ and combo_ and follows each change of either.
 */
#include "ui/widgets/hotkey_input.h"

#include <QKeyEvent>
#include <QKeySequence>

#include <fmt/format.h>

#include "gui_base/theme.h"
#include "platform/key_combination.h"

namespace quillane {
namespace {

// Keys that only modify the key that ends a recording.
bool is_modifier_key(int key) {
    return key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt || key == Qt::Key_Meta ||
           key == Qt::Key_AltGr;
}

}  // namespace

HotkeyInput::HotkeyInput(const QString& combo, QWidget* parent) : QPushButton(parent), combo_(combo) {
    setFixedWidth(WIDTH);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QPushButton::clicked, this, &HotkeyInput::start_recording);
    refresh();
}

HotkeyInput::~HotkeyInput() {
    if (recording_) releaseKeyboard();
}

void HotkeyInput::set_combo(const QString& combo) {
    combo_ = combo;
    refresh();
}

void HotkeyInput::clear_combo() {
    combo_.clear();
    refresh();
    emit combo_changed(combo_);
}

void HotkeyInput::start_recording() {
    // The mouse is not grabbed, so a second click can arrive while recording; it leaves the
    // running recording alone.
    if (recording_) return;
    recording_ = true;
    grabKeyboard();
    refresh();
}

void HotkeyInput::stop_recording() {
    recording_ = false;
    releaseKeyboard();
    refresh();
}

void HotkeyInput::keyPressEvent(QKeyEvent* event) {
    if (!recording_) {
        QPushButton::keyPressEvent(event);
        return;
    }
    // The base class never sees keys during a recording, so Space is recorded instead of clicking
    // the button again.
    event->accept();
    int key = event->key();
    if (key == Qt::Key_Escape) {
        stop_recording();
        return;
    }
    if (is_modifier_key(key)) return;  // wait for the key the modifiers go with
    // Only the bare key is named here; the modifiers come from the event. F3 with Ctrl and Shift
    // held gives "F3" and {true, true, false}, stored as "ctrl+shift+f3".
    QString name = QKeySequence(key).toString(QKeySequence::PortableText);
    if (name.isEmpty()) return;  // a key Qt cannot name cannot be bound
    Qt::KeyboardModifiers held = event->modifiers();
    // The Meta (Windows) key is never part of a combination.
    HeldModifiers modifiers{held.testFlag(Qt::ControlModifier), held.testFlag(Qt::ShiftModifier),
                            held.testFlag(Qt::AltModifier)};
    combo_ = QString::fromStdString(format_key_combination(modifiers, name.toStdString()));
    // Recording ends before the signal goes out, so a slot finds is_recording() false and the new
    // text already shown.
    stop_recording();
    emit combo_changed(combo_);
}

void HotkeyInput::focusOutEvent(QFocusEvent* event) {
    if (recording_) stop_recording();
    QPushButton::focusOutEvent(event);
}

void HotkeyInput::refresh() {
    if (recording_) {
        setText(QStringLiteral("Press a key\u2026"));
        setStyleSheet(
            QString::fromStdString(fmt::format("border: 1px solid {0}; color: {0}; padding: 4px 8px;", theme::ACCENT)));
    } else if (combo_.isEmpty()) {
        setText(QStringLiteral("(not set)"));
        setStyleSheet(QString::fromStdString(
            fmt::format("border: 1px solid {}; color: {}; padding: 4px 8px;", theme::BORDER, theme::TEXT_MUTED)));
    } else {
        setText(QString::fromStdString(key_combination_display(combo_.toStdString())));
        setStyleSheet(QString::fromStdString(fmt::format("border: 1px solid {}; padding: 4px 8px;", theme::BORDER)));
    }
}

}  // namespace quillane
