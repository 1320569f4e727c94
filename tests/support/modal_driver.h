#pragma once
// Drives a modal dialog that the code under test opens with exec(): the action runs inside the
// dialog's own event loop, on the dialog that is then the active modal window. A dialog of the
// wrong kind fails the test and is rejected, so a broken test never hangs in exec().
#include <functional>

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <gtest/gtest.h>

namespace quillane::testing {

template <class Dialog>
void when_modal(std::function<void(Dialog*)> action) {
    QTimer::singleShot(0, [action = std::move(action)] {
        QWidget* active = QApplication::activeModalWidget();
        auto* dialog = qobject_cast<Dialog*>(active);
        if (!dialog) {
            ADD_FAILURE() << "no modal dialog of the expected kind";
            if (auto* other = qobject_cast<QDialog*>(active)) other->reject();
            return;
        }
        action(dialog);
    });
}

}  // namespace quillane::testing
