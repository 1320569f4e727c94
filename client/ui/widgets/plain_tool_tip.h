#pragma once
// Outside text (a user name, a rule's filters, a keyword pattern) in a tool tip. Qt takes a tip
// that looks like markup for rich text, and labels can be told to show plain text but tips
// cannot: so a text that Qt would take for markup goes in escaped, inside a paragraph that keeps
// its blanks and line ends. Any other text stays as it is.
#include <QString>
#include <QTextDocument>

namespace quillane {

inline QString plain_tool_tip(const QString& text) {
    if (!Qt::mightBeRichText(text)) return text;
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

}  // namespace quillane
