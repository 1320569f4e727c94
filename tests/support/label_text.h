#pragma once
// Whether a label shows its text as written. A label in Qt's automatic format takes a text that
// looks like markup for rich text ("<b>zz</b> qq" shows bold "zz qq"), so outside text is shown
// literally only by a label in plain-text format, or by one whose text Qt would not take for
// markup. Header-only.
#include <QLabel>
#include <QList>
#include <QString>
#include <QTextDocument>
#include <QWidget>

namespace quillane::testing {

inline bool shows_literally(const QLabel* label) {
    switch (label->textFormat()) {
        case Qt::PlainText: return true;
        case Qt::AutoText: return !Qt::mightBeRichText(label->text());
        default: return false;
    }
}

// The labels under root whose text contains needle and that show it as markup.
inline QStringList labels_showing_markup(const QWidget* root, const QString& needle) {
    QStringList shown;
    for (const QLabel* label : root->findChildren<QLabel*>())
        if (label->text().contains(needle) && !shows_literally(label)) shown << label->text();
    return shown;
}

// How many labels under root hold needle in their text.
inline int labels_holding(const QWidget* root, const QString& needle) {
    int count = 0;
    for (const QLabel* label : root->findChildren<QLabel*>()) count += label->text().contains(needle) ? 1 : 0;
    return count;
}

// The text a tool tip shows to the user: Qt renders one that looks like markup as rich text.
inline QString tool_tip_as_shown(const QString& tip) {
    if (!Qt::mightBeRichText(tip)) return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

}  // namespace quillane::testing
