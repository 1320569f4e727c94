#include "ui/streams/chat_render.h"

#include <QUrl>

#include "streaming/emote_manager.h"
#include "ui/streams/stream_badges.h"

namespace quillane {
namespace {

QString escaped(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toHtmlEscaped();
}

QString image_html(const std::string& path) {
    return QStringLiteral("<img src=\"%1\" style=\"vertical-align: middle;\">")
        .arg(QUrl::fromLocalFile(QString::fromStdString(path)).toString(QUrl::FullyEncoded).toHtmlEscaped());
}

// The byte offset of every code point of text, and the text's size at the end.
std::vector<std::size_t> code_point_offsets(std::string_view text) {
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 || i == 0) offsets.push_back(i);
    offsets.push_back(text.size());
    return offsets;
}

void append_plain(QString& html, std::string_view part, const EmoteManager* emotes) {
    std::size_t start = 0;
    bool first = true;
    while (start <= part.size()) {
        std::size_t end = part.find(' ', start);
        if (end == std::string_view::npos) end = part.size();
        const std::string_view word = part.substr(start, end - start);
        if (!first) html += ' ';
        first = false;
        if (word.starts_with("http://") || word.starts_with("https://")) {
            const QString link = escaped(word);
            html += QStringLiteral("<a href=\"%1\" style=\"color: %2;\">%1</a>").arg(link, CHAT_LINK_COLOR);
        } else if (auto path =
                       emotes && !word.empty() ? emotes->resolve_third_party(std::string(word)) : std::nullopt) {
            html += image_html(*path);
        } else {
            html += escaped(word);
        }
        start = end + 1;
    }
}

}  // namespace

std::string checked_chat_color(const std::string& color, const char* fallback) {
    if (color.size() != 7 || color[0] != '#') return fallback;
    for (std::size_t i = 1; i < 7; ++i) {
        const char c = color[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return fallback;
    }
    return color;
}

QString chat_message_html(const StreamChatMessage& message, const EmoteManager* emotes,
                          const std::filesystem::path& badge_folder) {
    QString html = QStringLiteral("<p style=\"margin-top: 2px; margin-bottom: 2px;\">");
    for (const std::string& badge : message.badges) {
        if (auto file = get_badge_file(badge_folder, badge)) html += image_html(*file) + ' ';
    }
    html += QStringLiteral("<b><span style=\"color: %1;\">%2</span></b><span style=\"color: %3;\">: </span>")
                .arg(QString::fromStdString(checked_chat_color(message.color, CHAT_DEFAULT_NAME_COLOR)),
                     escaped(message.display_name), CHAT_SEPARATOR_COLOR);
    const std::string_view text = message.message;
    if (message.emotes.empty()) {
        append_plain(html, text, emotes);
    } else {
        const std::vector<std::size_t> offsets = code_point_offsets(text);
        const std::size_t count = offsets.size() - 1;
        const auto slice = [&](std::size_t from, std::size_t to) {
            from = std::min(from, count);
            to = std::min(to, count);
            return to > from ? text.substr(offsets[from], offsets[to] - offsets[from]) : std::string_view();
        };
        std::size_t cursor = 0;
        for (const EmotePosition& position : message.emotes) {
            if (position.start < 0 || position.end < position.start) continue;
            const auto start = static_cast<std::size_t>(position.start);
            const auto end = static_cast<std::size_t>(position.end) + 1;
            if (start > cursor) append_plain(html, slice(cursor, start), emotes);
            const auto path = emotes ? emotes->get_twitch_emote_path(position.id) : std::nullopt;
            if (path) {
                html += image_html(*path);
            } else {
                append_plain(html, slice(start, end), emotes);
            }
            cursor = end;
        }
        if (cursor < count) append_plain(html, slice(cursor, count), emotes);
    }
    html += QStringLiteral("</p>");
    return html;
}

std::vector<EmotePosition> own_emote_positions(const std::string& text,
                                               const std::unordered_map<std::string, std::string>& known_names) {
    std::vector<EmotePosition> positions;
    if (known_names.empty()) return positions;
    std::size_t start = 0;
    int counter = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        const int length = static_cast<int>(code_point_count(word));
        if (auto it = known_names.find(word); it != known_names.end() && length > 0)
            positions.push_back({it->second, counter, counter + length - 1});
        counter += length + 1;
        start = end + 1;
    }
    return positions;
}

}  // namespace quillane
