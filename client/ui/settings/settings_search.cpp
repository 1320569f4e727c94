/*
 * Normalizes the query, tests a section's texts against it and builds the marked label text, all
 * by plain substring search without regard to case.
 */
#include "ui/settings/settings_search.h"

namespace quillane {

namespace {
// A translucent accent behind the match, in bold.
constexpr const char* SETTINGS_MATCH_OPEN =
    "<span style=\"background-color: rgba(96, 176, 255, 90); font-weight: bold;\">";
constexpr const char* SETTINGS_MATCH_CLOSE = "</span>";

// A line break stays one in rich text.
QString settings_escaped(const QString& piece) { return piece.toHtmlEscaped().replace('\n', "<br>"); }
}  // namespace

QString settings_query(const QString& typed) { return typed.trimmed().toLower(); }

bool settings_texts_match(const QStringList& texts, const QString& query) {
    if (query.isEmpty()) return false;
    for (const QString& text : texts)
        if (text.contains(query, Qt::CaseInsensitive)) return true;
    return false;
}

QString settings_highlight_html(const QString& text, const QString& query) {
    // Needed for the loop below: an empty query is found at every position without moving from
    // forward, so it would never end.
    if (query.isEmpty()) return settings_escaped(text);
    QString html;
    qsizetype from = 0;
    while (true) {
        const qsizetype at = text.indexOf(query, from, Qt::CaseInsensitive);
        if (at < 0) break;
        html += settings_escaped(text.mid(from, at - from));
        // Cut from the text, not the query, so the label keeps its own case: "obs" in "Use OBS"
        // marks "OBS".
        html += SETTINGS_MATCH_OPEN + settings_escaped(text.mid(at, query.size())) + SETTINGS_MATCH_CLOSE;
        from = at + query.size();
    }
    html += settings_escaped(text.mid(from));
    return html;
}

}  // namespace quillane
