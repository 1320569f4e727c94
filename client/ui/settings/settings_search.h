#pragma once
// The settings page's search: which sections a query shows, and how a label shows its matches.
// A query is matched literally (never as a pattern) and without regard to case.
#include <QString>
#include <QStringList>

namespace quillane {

// The text as the filter compares it: outer blanks removed, lower case.
QString settings_query(const QString& typed);
// Whether the query (as settings_query gives it) occurs in any of the texts.
bool settings_texts_match(const QStringList& texts, const QString& query);
// The label's text as rich text with every occurrence of the query marked: each piece, inside and
// outside the matches, escaped on its own, so markup characters show as text.
QString settings_highlight_html(const QString& text, const QString& query);

}  // namespace quillane
