#include "ui/shell/update_texts.h"

#include <charconv>

#include <QUrl>

#include "core/iso_time.h"
#include "core/json_field.h"
#include "gui_base/theme.h"

namespace quillane {

namespace {

const std::vector<long long> UNPARSED_VERSION{0};

// One tag of the whitelist in the service's text: its name, whether it closes, and the href of
// an opening "a" (empty for the others).
struct ChangeTag {
    QString name;
    bool closing = false;
    QString href;
};

bool tag_blank(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r'; }

bool ascii_letter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// One tag's text ("<" to ">", neither inside), read left to right once: "<", an optional "/", a
// name of the whitelist and an optional "/" before the ">", blanks between them allowed; or
// "<a href=" with a quoted address. Names and "href" compare without regard to case.
std::optional<ChangeTag> read_change_tag(QStringView tag_text) {
    const qsizetype n = tag_text.size();
    qsizetype i = 1;
    const auto skip_blanks = [&] {
        while (i < n && tag_blank(tag_text[i])) ++i;
    };
    skip_blanks();
    const bool closing = i < n && tag_text[i] == u'/';
    if (closing) {
        ++i;
        skip_blanks();
    }
    const qsizetype name_start = i;
    while (i < n && ascii_letter(tag_text[i])) ++i;
    const QString name = tag_text.mid(name_start, i - name_start).toString().toLower();
    if (name != u"b" && name != u"i" && name != u"code" && name != u"br" && name != u"a") return std::nullopt;
    const qsizetype after_name = i;
    skip_blanks();
    if (i < n && tag_text[i] == u'/') {
        ++i;
        skip_blanks();
    }
    if (i == n - 1 && tag_text[i] == u'>') {
        // An opening "a" without its address would be a link to nothing: it is text.
        if (name == u"a" && !closing) return std::nullopt;
        return ChangeTag{name, closing, {}};
    }
    // An opening "a" with its address.
    if (closing || name != u"a" || after_name >= n || !tag_blank(tag_text[after_name])) return std::nullopt;
    i = after_name;
    skip_blanks();
    if (n - i < 4 || tag_text.mid(i, 4).compare(u"href", Qt::CaseInsensitive) != 0) return std::nullopt;
    i += 4;
    skip_blanks();
    if (i >= n || tag_text[i] != u'=') return std::nullopt;
    ++i;
    skip_blanks();
    if (i >= n || (tag_text[i] != u'"' && tag_text[i] != u'\'')) return std::nullopt;
    const QChar quote = tag_text[i];
    const qsizetype value_start = ++i;
    while (i < n && tag_text[i] != quote) ++i;
    if (i >= n) return std::nullopt;
    const QString href = tag_text.mid(value_start, i - value_start).toString();
    ++i;
    skip_blanks();
    if (i != n - 1 || tag_text[i] != u'>') return std::nullopt;
    if (!is_openable_link(QUrl(href.trimmed(), QUrl::StrictMode))) return std::nullopt;
    return ChangeTag{"a", false, href.trimmed()};
}

// Plain text as rich text: escaped, line breaks kept.
QString escape_change_text(const QString& text) { return text.toHtmlEscaped().replace('\n', "<br>"); }

}  // namespace

std::vector<long long> update_version_parts(const std::string& version) {
    std::vector<long long> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = version.find('.', start);
        const std::string_view piece =
            std::string_view(version).substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        long long value = 0;
        const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        if (piece.empty() || error != std::errc() || end != piece.data() + piece.size()) return UNPARSED_VERSION;
        parts.push_back(value);
        if (dot == std::string::npos) return parts;
        start = dot + 1;
    }
}

bool is_newer_version(const std::string& version, const std::string& current) {
    return update_version_parts(version) > update_version_parts(current);
}

Json newer_changelog_entries(const Json& changelog, const std::string& current) {
    Json newer = Json::array();
    if (!changelog.is_array()) return newer;
    for (const Json& entry : changelog) {
        if (!entry.is_object()) continue;
        const std::string version = json_field<std::string>(entry, "version").value_or("");
        if (is_newer_version(version, current)) newer.push_back(entry);
    }
    return newer;
}

std::string format_remind_at(std::chrono::system_clock::time_point when) { return format_utc_stamp(when); }

std::optional<std::chrono::system_clock::time_point> parse_remind_at(const std::string& text) {
    // The offset is required here; the shared reader would take a text without one as local time.
    // The form (YYYY-MM-DD, "T" or a space, HH:MM, optional :SS and up to nine fraction digits, then
    // "Z" or +HH:MM / +HHMM) is checked left to right once; no form is longer than 35 characters.
    if (text.size() > 35) return std::nullopt;
    std::size_t at = 0;
    const auto digits = [&](std::size_t count) {
        if (text.size() - at < count) return false;
        for (std::size_t i = 0; i < count; ++i)
            if (text[at + i] < '0' || text[at + i] > '9') return false;
        at += count;
        return true;
    };
    const auto literal = [&](char wanted) {
        if (at >= text.size() || text[at] != wanted) return false;
        ++at;
        return true;
    };
    if (!digits(4) || !literal('-') || !digits(2) || !literal('-') || !digits(2)) return std::nullopt;
    if (!literal('T') && !literal(' ')) return std::nullopt;
    if (!digits(2) || !literal(':') || !digits(2)) return std::nullopt;
    std::string fraction;
    if (literal(':')) {
        if (!digits(2)) return std::nullopt;
        if (literal('.')) {
            while (at < text.size() && text[at] >= '0' && text[at] <= '9' && fraction.size() < 9)
                fraction += text[at++];
            if (fraction.empty()) return std::nullopt;
        }
    }
    if (!literal('Z')) {
        if (!literal('+') && !literal('-')) return std::nullopt;
        if (!digits(2)) return std::nullopt;
        literal(':');
        if (!digits(2)) return std::nullopt;
    }
    if (at != text.size()) return std::nullopt;
    const auto seconds = parse_iso_unix_seconds(text);
    if (!seconds) return std::nullopt;
    std::chrono::system_clock::time_point when{std::chrono::seconds(*seconds)};
    if (!fraction.empty()) {
        fraction.resize(9, '0');
        when += std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::nanoseconds(std::stoll(fraction)));
    }
    return when;
}

ChangeBadge change_badge(const std::string& type) {
    if (type == "feat") return {"NEW", theme::ACCENT};
    if (type == "fix") return {"FIX", "#e8a838"};
    if (type == "improve") return {"IMPROVED", theme::SUCCESS};
    if (type == "remove") return {"REMOVED", theme::ERROR};
    if (type.empty()) return {"OTHER", theme::TEXT_MUTED};
    return {QString::fromStdString(type).toUpper(), theme::TEXT_MUTED};
}

QString safe_change_html(const std::string& text) {
    const QString source = QString::fromStdString(text);
    QString html;
    QStringList open;  // tags opened and not yet closed, innermost last
    qsizetype done = 0;
    // A tag runs from a "<" to the next ">" with no other "<" between; a "<" that meets another
    // first opens none, and reading goes on from that one, so each character is read once.
    qsizetype at = source.indexOf(u'<');
    while (at >= 0) {
        qsizetype end = at + 1;
        while (end < source.size() && source[end] != u'<' && source[end] != u'>') ++end;
        if (end >= source.size()) break;
        if (source[end] == u'<') {
            at = end;
            continue;
        }
        html += escape_change_text(source.mid(done, at - done));
        done = end + 1;
        const QStringView tag_text = QStringView(source).mid(at, end + 1 - at);
        at = source.indexOf(u'<', end + 1);
        const auto tag = read_change_tag(tag_text);
        if (!tag) {
            html += tag_text.toString().toHtmlEscaped();
            continue;
        }
        if (tag->name == "br") {
            html += "<br>";
        } else if (!tag->closing) {
            html += tag->name == "a" ? QString("<a href=\"%1\">").arg(tag->href.toHtmlEscaped())
                                     : QString("<%1>").arg(tag->name);
            open.append(tag->name);
        } else if (const qsizetype last = open.lastIndexOf(tag->name); last >= 0) {
            // Closes what was opened inside it too, so the tags always nest.
            while (open.size() > last) html += QString("</%1>").arg(open.takeLast());
        }
    }
    html += escape_change_text(source.mid(done));
    while (!open.isEmpty()) html += QString("</%1>").arg(open.takeLast());
    return html;
}

bool is_openable_link(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == "http" || scheme == "https");
}

QString tray_text(const QString& text, int limit) {
    // Counted in characters: a character outside the basic plane (an emoji) is two UTF-16 units,
    // and a cut between them would leave half a character.
    qsizetype units = 0;
    for (int taken = 0; taken < limit && units < text.size(); ++taken) {
        const bool pair = text[units].isHighSurrogate() && units + 1 < text.size() && text[units + 1].isLowSurrogate();
        units += pair ? 2 : 1;
    }
    return text.left(units);
}

}  // namespace quillane
