#pragma once
// The questions the hunt views put to the user, behind functions that tests replace: a number
// (the custom markup), a yes-or-no question (deleting a session), a message (a refused value, a
// failed save) and the run of a modal dialog. The defaults are Qt's modal dialogs.
#include <functional>
#include <optional>

#include <QString>

class QDialog;
class QWidget;

namespace quillane {

struct NumberPrompt {
    QString title;
    QString label;
    double value = 0.0;  // held inside the range before it is shown
    double minimum = 0.0;
    double maximum = 0.0;
    int decimals = 2;
};
// The accepted number, or nothing when the user cancelled.
using NumberPrompter = std::function<std::optional<double>(QWidget* parent, const NumberPrompt& prompt)>;
// True for Yes.
using QuestionPrompter = std::function<bool(QWidget* parent, const QString& title, const QString& text)>;
// A message box the user closes: a refused value (warning) or a failed write (critical).
enum class MessageKind { WARNING, CRITICAL };
using MessagePrompter =
    std::function<void(QWidget* parent, MessageKind kind, const QString& title, const QString& text)>;

// Runs a dialog modally and answers its result (QDialog::Accepted or Rejected).
using DialogRunner = std::function<int(QDialog& dialog)>;

std::optional<double> ask_number(QWidget* parent, const NumberPrompt& prompt);
bool ask_yes_no(QWidget* parent, const QString& title, const QString& text);
void show_message(QWidget* parent, MessageKind kind, const QString& title, const QString& text);
int run_modal(QDialog& dialog);

}  // namespace quillane
