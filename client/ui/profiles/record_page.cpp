/*
 * Switches the views of a record page along one path: show_message_view, or content handed in
 * directly, ends in set_view, which drops the pointers into the old view before replacing its
 * widget. The edit buttons belong to a view, so make_edit_buttons has to run after set_view for
 * edit_, save_ and cancel_ to stay set. Clicks on them go to the derived page's overrides, and the
 * free functions build the styled widgets that views are made of.
 */
#include "ui/profiles/record_page.h"

#include <utility>

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "gui_base/theme.h"

namespace quillane {

RecordPage::RecordPage(const char* object_name, SharedConfig& config, QuillaneClient* client, QWidget* parent)
    : QWidget(parent), config_(config), client_(client) {
    const QString name = QString::fromUtf8(object_name);
    setObjectName(name);
    // The object name serves as the selector, so the background stays on the page and off the
    // widgets in it. A QWidget subclass paints such a background only with WA_StyledBackground
    // set.
    setStyleSheet(QStringLiteral("#%1 { background: %2; }").arg(name, theme::PRIMARY));
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll_ = plain_scroll(this);
    layout->addWidget(scroll_);
}

void RecordPage::set_sub_state(const Json& state) {
    if (!state.is_string()) return;
    const std::string identifier = state.get<std::string>();
    // The identifier already shown is ignored: with "a" on the page, "a" does nothing and "b" goes
    // to navigate_to. identifier_ isn't changed here.
    if (identifier.empty() || (identifier_ && *identifier_ == identifier)) return;
    navigate_to(identifier);
}

std::optional<int> RecordPage::get_scroll_position() const { return scroll_->verticalScrollBar()->value(); }

// The scroll bar clamps the offset to its range at that moment, so it takes effect in full only
// once the content is tall enough.
void RecordPage::set_scroll_position(int offset) { scroll_->verticalScrollBar()->setValue(offset); }

void RecordPage::set_view(QWidget* content, const char* name) {
    edit_ = save_ = cancel_ = nullptr;
    forget_view();
    // takeWidget hands the old view over, since setWidget would delete it on the spot. When the
    // call comes from a button inside that view, such as Retry, the button has to live until its
    // handler returns.
    if (QWidget* old = scroll_->takeWidget()) old->deleteLater();
    scroll_->setWidget(content);
    // Only the pointer is kept, so name has to be a string literal or outlive the page.
    view_ = name;
}

QPushButton* RecordPage::show_message_view(const PageMessage& message, const char* name, std::function<void()> retry) {
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 48, 24, 24);
    QLabel* label = page_label(message.text, message.colour, message.font_px, content, false, message.italic);
    label->setAlignment(message.alignment);
    column->addWidget(label);
    QPushButton* button = nullptr;
    if (retry) {
        button = new QPushButton(QStringLiteral("Retry"), content);
        button->setStyleSheet(plain_button_style());
        connect(button, &QPushButton::clicked, this, std::move(retry));
        column->addWidget(button, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
    set_view(content, name);
    return button;
}

void RecordPage::make_edit_buttons(const QString& edit_text, QWidget* parent) {
    edit_ = new QPushButton(edit_text, parent);
    edit_->setStyleSheet(plain_button_style());
    save_ = new QPushButton(QStringLiteral("Save"), parent);
    save_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; font-weight: bold; border: none;"
                                        " border-radius: 4px; padding: 4px 14px; }"
                                        " QPushButton:disabled { background: %3; color: %4; }")
                             .arg(theme::ACCENT, theme::MAIN_DARK, theme::DISABLED, theme::TEXT_MUTED));
    cancel_ = new QPushButton(QStringLiteral("Cancel"), parent);
    cancel_->setStyleSheet(plain_button_style());
    // Hidden explicitly, so that showing the parent later doesn't bring them up with it.
    save_->hide();
    cancel_->hide();
    connect(edit_, &QPushButton::clicked, this, [this] { enter_edit_mode(); });
    connect(save_, &QPushButton::clicked, this, [this] { save(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { cancel_edit(); });
}

// Like set_saving, it uses the pointers unchecked, so it may be called only between
// make_edit_buttons and the next set_view.
void RecordPage::show_edit_buttons(bool editing) {
    edit_->setVisible(!editing);
    save_->setVisible(editing);
    cancel_->setVisible(editing);
}

void RecordPage::set_saving(bool saving) {
    save_->setEnabled(!saving);
    save_->setText(saving ? QStringLiteral("Saving...") : QStringLiteral("Save"));
}

// ---- page parts ----

QString page_text(const std::string& text) { return QString::fromStdString(text); }

QLabel* page_label(const QString& text, const char* colour, int font_px, QWidget* parent, bool bold, bool italic) {
    auto* label = new QLabel(text, parent);
    // Without this, QLabel guesses the format and could render tags in a record's text.
    label->setTextFormat(Qt::PlainText);
    // Each arg fills the lowest marker left, so an unwanted part is filled with an empty string.
    // With "#fff", 14 and bold alone, the sheet ends in "background: transparent; font-weight:
    // bold;".
    label->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; background: transparent;%3%4")
                             .arg(colour)
                             .arg(font_px)
                             .arg(bold ? QStringLiteral(" font-weight: bold;") : QString())
                             .arg(italic ? QStringLiteral(" font-style: italic;") : QString()));
    return label;
}

QFrame* page_card(const char* object_name, QWidget* parent) {
    auto* card = new QFrame(parent);
    const QString name = QString::fromUtf8(object_name);
    card->setObjectName(name);
    // The border is tied to the object name because a QLabel is itself a QFrame and would take one
    // given to the type.
    card->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 6px; }")
                            .arg(name, theme::SECONDARY, theme::BORDER));
    return card;
}

QScrollArea* plain_scroll(QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    // The content follows the viewport's width, which matters because there is no horizontal bar
    // to reach anything beyond it.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return scroll;
}

QString plain_button_style() {
    return QStringLiteral(
               "QPushButton { color: %1; background: %2; border: 1px solid %3; border-radius: 4px;"
               " padding: 4px 12px; } QPushButton:hover { background: %4; }")
        .arg(theme::TEXT, theme::SECONDARY, theme::BORDER, theme::HOVER);
}

QPushButton* page_link_button(const QString& text, const char* object_name, QWidget* parent, int font_px) {
    auto* link = new QPushButton(text, parent);
    link->setObjectName(QString::fromUtf8(object_name));
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; font-size: %2px; background: transparent; border: none;"
                       " padding: 0; text-align: left; } QPushButton:hover { text-decoration: underline; }")
            .arg(theme::ACCENT)
            .arg(font_px));
    return link;
}

}  // namespace quillane
