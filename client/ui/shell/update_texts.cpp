#include "ui/shell/update_texts.h"

#include <charconv>

#include <QRegularExpression>
#include <QUrl>

#include "core/iso_time.h"
#include "core/json_field.h"
#include "ui/widgets/theme.h"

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

std::optional<ChangeTag> read_change_tag(const QString& tag_text) {
    static const QRegularExpression plain(R"(^<\s*(/?)\s*(b|i|code|br|a)\s*/?\s*>$)",
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression anchor(R"re(^<\s*a\s+href\s*=\s*(?:"([^"<>]*)"|'([^'<>]*)')\s*>$)re",
                                           QRegularExpression::CaseInsensitiveOption);
    if (const auto match = plain.match(tag_text); match.hasMatch()) {
        return ChangeTag{match.captured(2).toLower(), !match.captured(1).isEmpty(), {}};
    }
    if (const auto match = anchor.match(tag_text); match.hasMatch()) {
        const QString href = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
        if (!is_openable_link(QUrl(href.trimmed(), QUrl::StrictMode))) return std::nullopt;
        return ChangeTag{"a", false, href.trimmed()};
    }
    return std::nullopt;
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
    static const QRegularExpression tags("<[^<>]*>");
    QString html;
    QStringList open;  // tags opened and not yet closed, innermost last
    qsizetype done = 0;
    auto it = tags.globalMatch(source);
    while (it.hasNext()) {
        const auto match = it.next();
        html += escape_change_text(source.mid(done, match.capturedStart() - done));
        done = match.capturedEnd();
        const auto tag = read_change_tag(match.captured());
        if (!tag) {
            html += match.captured().toHtmlEscaped();
            continue;
        }
        if (tag->name == "br") {
            html += "<br>";
        } else if (!tag->closing) {
            html += tag->name == "a" ? QString("<a href=\"%1\">").arg(tag->href.toHtmlEscaped())
                                     : QString("<%1>").arg(tag->name);
            open.append(tag->name);
        } else if (const qsizetype at = open.lastIndexOf(tag->name); at >= 0) {
            // Closes what was opened inside it too, so the tags always nest.
            while (open.size() > at) html += QString("</%1>").arg(open.takeLast());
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
