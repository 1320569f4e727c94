#include "ui/hunt/hunt_prompts.h"

#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>

namespace quillane {

std::optional<double> ask_number(QWidget* parent, const NumberPrompt& prompt) {
    QInputDialog dialog(parent);
    dialog.setInputMode(QInputDialog::DoubleInput);
    dialog.setWindowTitle(prompt.title);
    dialog.setLabelText(prompt.label);
    dialog.setDoubleRange(prompt.minimum, prompt.maximum);
    dialog.setDoubleDecimals(prompt.decimals);
    dialog.setDoubleValue(prompt.value);
    // The label names an item from the chat log: shown as written, never as markup.
    for (QLabel* label : dialog.findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.doubleValue();
}

bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) {
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

void show_message(QWidget* parent, MessageKind kind, const QString& title, const QString& text) {
    QMessageBox box(kind == MessageKind::CRITICAL ? QMessageBox::Critical : QMessageBox::Warning, title, text,
                    QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);  // error texts and item names are shown as written
    box.exec();
}

int run_modal(QDialog& dialog) { return dialog.exec(); }

}  // namespace quillane
