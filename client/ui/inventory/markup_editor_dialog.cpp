/*
 * Reads a typed markup and wraps that in a small dialog. Text passes through three stages:
 * parse_markup_input strips the decoration, markup_decimal accepts or rejects the bare number, and
 * the range check depends on the item's kind. Save closes the dialog only for an accepted result,
 * while Clear closes it without looking at the field. chosen() is empty after a cancel as well as
 * after Clear, so a caller has to check the dialog's result before using it.
 */
#include "ui/inventory/markup_editor_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <charconv>
#include <cmath>

#include "core/text_trim.h"
#include "gui_base/theme.h"

namespace quillane {

namespace {

// A decimal number: optional sign, digits, optional fraction and exponent; nothing else.
std::optional<double> markup_decimal(std::string_view text) {
    // The form is checked by hand first because from_chars would also take words such as "inf" and
    // "nan".
    if (text.empty()) return std::nullopt;
    std::size_t at = 0;
    if (text[at] == '+' || text[at] == '-') ++at;
    // Digits on both sides of the point share one count, so "5." and ".5" pass while "." alone
    // fails.
    std::size_t digits = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at, ++digits;
    if (at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        const std::size_t first = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        // An exponent mark needs at least one digit after it: "1e" and "1e+" are rejected.
        if (at == first) return std::nullopt;
    }
    if (at != text.size()) return std::nullopt;
    // from_chars takes a leading minus but not a plus, so the plus is stepped over.
    const std::size_t skip = text.front() == '+' ? 1 : 0;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data() + skip, text.data() + text.size(), value);
    // A number too large for a double, such as "1e999", ends here as unreadable rather than as
    // infinity.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// A markup as the field starts with it: the plain decimal, without exponent.
QString markup_field_text(double value) {
    // Without a precision, to_chars writes the shortest digits that read back to the same value:
    // 150 gives "150" and 1e-7 gives "0.0000001". Even the extremes of double need fewer than 350
    // characters this way, so the buffer is large enough and the error code is not looked at.
    char buffer[400];
    const auto done = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return QString::fromLatin1(buffer, static_cast<qsizetype>(done.ptr - buffer));
}

}  // namespace

// The signs are decoration and do not choose the kind, which comes from absolute alone: "+12.50"
// and "12.50%" both read as 12.5. The result starts as Unreadable, so an early return reports just
// that.
MarkupInput parse_markup_input(std::string_view text, bool absolute) {
    std::string_view rest = trim_blanks(text);
    while (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
    while (!rest.empty() && rest.back() == '%') rest.remove_suffix(1);
    MarkupInput input;
    const std::optional<double> number = markup_decimal(rest);
    if (!number) return input;
    const double neutral = absolute ? 0.0 : 100.0;
    // Accepted with markup left empty means "no custom markup". "100%" for a percentage item ends
    // here, but 100 for an absolute item is stored as 100; "-0" equals 0 and counts as neutral.
    if (*number == neutral) {
        input.kind = MarkupInput::Accepted;
        return input;
    }
    if (absolute && *number < 0) {
        input.kind = MarkupInput::Refused;
        input.message = "An absolute markup cannot be below +0.00.";
        return input;
    }
    // A percentage below 100 is allowed, so 80 is stored; 0 and below are refused.
    if (!absolute && *number <= 0) {
        input.kind = MarkupInput::Refused;
        input.message = "A percentage markup must be above 0%.";
        return input;
    }
    input.kind = MarkupInput::Accepted;
    input.markup = *number;
    return input;
}

MarkupEditorDialog::MarkupEditorDialog(const std::string& item_name, bool absolute, std::optional<double> current,
                                       QWidget* parent)
    : QDialog(parent), absolute_(absolute) {
    setWindowTitle("Edit Markup");
    setMinimumWidth(280);
    setObjectName("markupEditorDialog");
    setStyleSheet(QString("QDialog#markupEditorDialog { background: %1; }").arg(theme::SECONDARY));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    auto* name = new QLabel(QString::fromStdString(item_name));
    name->setTextFormat(Qt::PlainText);
    name->setStyleSheet(QString("color: %1; font-weight: bold;").arg(theme::TEXT));
    layout->addWidget(name);
    auto* kind = new QLabel(absolute ? "Markup type: Absolute (+PED)" : "Markup type: Percentage (%)");
    kind->setStyleSheet(QString("color: %1; font-size: 12px;").arg(theme::TEXT_MUTED));
    layout->addWidget(kind);
    field_ = new QLineEdit;
    field_->setPlaceholderText(absolute ? "+0.00" : "100.00%");
    // With no current markup the field stays empty and the placeholder shows the neutral value
    // instead.
    if (current) field_->setText(markup_field_text(*current));
    layout->addWidget(field_);
    message_ = new QLabel;
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->setStyleSheet(QString("color: %1; font-size: 12px;").arg(theme::ERROR));
    message_->hide();
    layout->addWidget(message_);

    auto* buttons = new QHBoxLayout;
    clear_ = new QPushButton("Clear");
    auto* cancel = new QPushButton("Cancel");
    save_ = new QPushButton("Save");
    save_->setObjectName("accentButton");
    save_->setDefault(true);
    buttons->addWidget(clear_);
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(save_);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(clear_, &QPushButton::clicked, this, [this] {
        chosen_.reset();
        accept();
    });
    connect(save_, &QPushButton::clicked, this, [this] { save(); });
    connect(field_, &QLineEdit::returnPressed, this, [this] { save(); });
}

void MarkupEditorDialog::save() {
    const MarkupInput input = parse_markup_input(field_->text().toStdString(), absolute_);
    // An empty field is unreadable too, so removing a markup takes Clear or the neutral value.
    if (input.kind == MarkupInput::Unreadable) return;
    if (input.kind == MarkupInput::Refused) {
        message_->setText(QString::fromStdString(input.message));
        message_->show();
        return;
    }
    // chosen_ has to be set before accept(), whose signals may lead a receiver to read chosen() at
    // once.
    chosen_ = input.markup;
    accept();
}

}  // namespace quillane
