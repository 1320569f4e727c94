#pragma once
// The rules the update dialog and the main window's update flow share, apart from any widget:
// version order, the reminder time, the change badges, the safe form of the service's changelog
// text and the cut of tray message texts.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "core/json.h"

class QUrl;

namespace quillane {

// The pieces of a version text, each a whole number; a text with a piece that is not one (also
// an empty text) counts as {0}. Lists compare element by element, a prefix being the smaller, so
// "0.5" is older than "0.5.0".
std::vector<long long> update_version_parts(const std::string& version);
bool is_newer_version(const std::string& version, const std::string& current);

// The changelog records newer than current, in the given order; records that are not objects are
// left out, a record without a text "version" counts as version "".
Json newer_changelog_entries(const Json& changelog, const std::string& current);

// The reminder key's time: "YYYY-MM-DDTHH:MM:SS[.ffffff]+00:00" in UTC.
std::string format_remind_at(std::chrono::system_clock::time_point when);
// Any ISO-8601 date and time with an offset ("Z" or +HH:MM); absent without an offset or when
// the text does not parse.
std::optional<std::chrono::system_clock::time_point> parse_remind_at(const std::string& text);

struct ChangeBadge {
    QString text;
    const char* color;
};
// feat "NEW", fix "FIX", improve "IMPROVED", remove "REMOVED", any other type upper-cased, an
// empty one "OTHER".
ChangeBadge change_badge(const std::string& type);

// The changelog text of the service as label rich text that can show nothing but text: every
// character escaped except the tags b, i, code, br and a with an http or https href (no other
// attribute kept). No image, table or style of the text reaches the label.
QString safe_change_html(const std::string& text);
// Only http and https addresses leave the program from a changelog link.
bool is_openable_link(const QUrl& url);

// The first limit characters (code points, never half of one) of a tray message text, no ellipsis.
QString tray_text(const QString& text, int limit = 200);

}  // namespace quillane
