#pragma once
// The editor of one item's own markup: absolute (PED above TT) or a percentage of TT, after the
// item's kind. Save stores the typed markup (the neutral value, 0 or 100%, means none), Clear
// stores none; text that is no number keeps the editor open, and a markup that cannot be meant
// (below 0, or a percentage of 0 or less) is refused with a message.
#include <QDialog>

#include <optional>
#include <string>
#include <string_view>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quillane {

struct MarkupInput {
    enum Kind { Unreadable, Refused, Accepted };
    Kind kind = Unreadable;
    std::optional<double> markup;  // Accepted: the markup, none for no custom markup
    std::string message;           // Refused: why
};

// The editor's text as a markup of the item's kind.
MarkupInput parse_markup_input(std::string_view text, bool absolute);

class MarkupEditorDialog : public QDialog {
    Q_OBJECT

public:
    MarkupEditorDialog(const std::string& item_name, bool absolute, std::optional<double> current,
                       QWidget* parent = nullptr);

    // After the editor was accepted: the markup to store, none for no custom markup.
    std::optional<double> chosen() const { return chosen_; }

    QLineEdit* field() const { return field_; }
    QLabel* message() const { return message_; }
    QPushButton* save_button() const { return save_; }
    QPushButton* clear_button() const { return clear_; }

private:
    void save();

    bool absolute_;
    std::optional<double> chosen_;
    QLineEdit* field_ = nullptr;
    QLabel* message_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* clear_ = nullptr;
};

}  // namespace quillane
