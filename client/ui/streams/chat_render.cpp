/*
 * Turns a chat message into a flat list of pieces and writes such a list into a text document as
 * one paragraph. chat_message_pieces puts badges, name and separator first, then walks the
 * message's emote ranges and sends the text between them through add_plain, which finds links and
 * third-party emotes word by word. Emote ranges count code points with an inclusive end, while the
 * strings are UTF-8 bytes, so code_point_offsets translates between the two. own_emote_positions
 * produces ranges of the same kind from bare text.
 */
#include "ui/streams/chat_render.h"

#include <QColor>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QUrl>

#include "streaming/emote_manager.h"
#include "ui/streams/stream_badges.h"

namespace quillane {
namespace {

// The byte offset of every code point of text, and the text's size at the end.
std::vector<std::size_t> code_point_offsets(std::string_view text) {
    std::vector<std::size_t> offsets;
    // Bytes of the form 10xxxxxx continue a code point and are skipped; the first byte counts
    // whatever it is, so offset 0 is present for any text. "é!" is the bytes C3 A9 21 and gives 0,
    // 2, 3; an empty text gives just 0.
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 || i == 0) offsets.push_back(i);
    offsets.push_back(text.size());
    return offsets;
}

// Joins text to a text piece before it, so a run of ordinary words ends up as one piece rather
// than one for each word and blank.
void add_text(std::vector<ChatPiece>& pieces, std::string_view text) {
    if (text.empty()) return;
    if (!pieces.empty() && pieces.back().kind == ChatPiece::Kind::Text) {
        pieces.back().text += text;
    } else {
        pieces.push_back({ChatPiece::Kind::Text, std::string(text), {}});
    }
}

// A plain part, split at each single blank (a run of blanks keeps its empty words), word by word.
void add_plain(std::vector<ChatPiece>& pieces, std::string_view part, const EmoteManager* emotes) {
    std::size_t start = 0;
    bool first = true;
    // The test is <= so that a trailing blank survives: "a " yields the words "a" and "", and the
    // blank is added before the second. An empty part yields one empty word and adds nothing.
    while (start <= part.size()) {
        std::size_t end = part.find(' ', start);
        if (end == std::string_view::npos) end = part.size();
        const std::string_view word = part.substr(start, end - start);
        if (!first) add_text(pieces, " ");
        first = false;
        // Links are tested before emotes. A link runs to the next blank, so punctuation attached
        // to its end belongs to it.
        if (word.starts_with("http://") || word.starts_with("https://")) {
            pieces.push_back({ChatPiece::Kind::Link, std::string(word), {}});
        } else if (auto path =
                       emotes && !word.empty() ? emotes->resolve_third_party(std::string(word)) : std::nullopt) {
            pieces.push_back({ChatPiece::Kind::Picture, *path, {}});
        } else {
            add_text(pieces, word);
        }
        start = end + 1;
    }
}

}  // namespace

// Accepts exactly a # and six hex digits: "#1E90ff" passes, while "red", "#abc" and an empty
// colour give the fallback.
std::string checked_chat_color(const std::string& color, const char* fallback) {
    if (color.size() != 7 || color[0] != '#') return fallback;
    for (std::size_t i = 1; i < 7; ++i) {
        const char c = color[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return fallback;
    }
    return color;
}

std::vector<ChatPiece> chat_message_pieces(const StreamChatMessage& message, const EmoteManager* emotes,
                                           const std::filesystem::path& badge_folder) {
    std::vector<ChatPiece> pieces;
    for (const std::string& badge : message.badges) {
        // A badge without a file is left out together with its blank.
        if (auto file = get_badge_file(badge_folder, badge)) {
            pieces.push_back({ChatPiece::Kind::Picture, *file, {}});
            add_text(pieces, " ");
        }
    }
    pieces.push_back(
        {ChatPiece::Kind::Name, message.display_name, checked_chat_color(message.color, CHAT_DEFAULT_NAME_COLOR)});
    pieces.push_back({ChatPiece::Kind::Separator, ": ", {}});
    const std::string_view text = message.message;
    if (message.emotes.empty()) {
        add_plain(pieces, text, emotes);
        return pieces;
    }
    const std::vector<std::size_t> offsets = code_point_offsets(text);
    // The last offset is the end of the text, not a code point, hence one less.
    const std::size_t count = offsets.size() - 1;
    // Takes a half-open range in code points and clamps it to the text, so a range reaching past
    // the end cannot index outside offsets. In "é!" the range 1 to 9 becomes 1 to 2, bytes 2 to 3,
    // which is "!".
    const auto slice = [&](std::size_t from, std::size_t to) {
        from = std::min(from, count);
        to = std::min(to, count);
        return to > from ? text.substr(offsets[from], offsets[to] - offsets[from]) : std::string_view();
    };
    std::size_t cursor = 0;
    for (const EmotePosition& position : message.emotes) {
        // Must come before the casts, where a negative start would turn into a huge unsigned
        // number.
        if (position.start < 0 || position.end < position.start) continue;
        const auto start = static_cast<std::size_t>(position.start);
        // The inclusive end becomes exclusive: 6 to 10 covers five code points and gives 6 and 11.
        const auto end = static_cast<std::size_t>(position.end) + 1;
        // A range that overlaps one already drawn, or comes out of order, would draw its text a
        // second time: it is left out.
        if (start < cursor) continue;
        if (start > cursor) add_plain(pieces, slice(cursor, start), emotes);
        if (auto path = emotes ? emotes->get_twitch_emote_path(position.id) : std::nullopt) {
            pieces.push_back({ChatPiece::Kind::Picture, *path, {}});
        } else {
            // Without a picture the emote's own text is shown, and it may still match a
            // third-party emote.
            add_plain(pieces, slice(start, end), emotes);
        }
        cursor = end;
    }
    // The cursor can lie beyond count after a range that ran past the end; then nothing is left to
    // add.
    if (cursor < count) add_plain(pieces, slice(cursor, count), emotes);
    return pieces;
}

void insert_chat_paragraph(QTextCursor& cursor, const std::vector<ChatPiece>& pieces) {
    QTextBlockFormat block;
    block.setTopMargin(2);
    block.setBottomMargin(2);
    // An empty document already has one block. Formatting that block, rather than inserting
    // another, avoids a blank paragraph at the top.
    if (cursor.document()->isEmpty()) {
        cursor.setBlockFormat(block);
    } else {
        cursor.insertBlock(block, QTextCharFormat());
    }
    // Passed explicitly because insertText without a format continues the cursor's current one,
    // which would spread a link's colour and anchor to the words after it.
    const QTextCharFormat plain;
    for (const ChatPiece& piece : pieces) {
        const QString text = QString::fromStdString(piece.text);
        switch (piece.kind) {
            case ChatPiece::Kind::Name: {
                QTextCharFormat name;
                name.setFontWeight(QFont::Bold);
                name.setForeground(QColor(QString::fromStdString(piece.color)));
                cursor.insertText(text, name);
                break;
            }
            case ChatPiece::Kind::Separator: {
                QTextCharFormat separator;
                separator.setForeground(QColor(CHAT_SEPARATOR_COLOR));
                cursor.insertText(text, separator);
                break;
            }
            case ChatPiece::Kind::Text: cursor.insertText(text, plain); break;
            case ChatPiece::Kind::Picture: {
                QTextImageFormat picture;
                // For a picture the piece's text is a local file path, which becomes a file URL as
                // the image's name.
                picture.setName(QUrl::fromLocalFile(text).toString());
                picture.setVerticalAlignment(QTextCharFormat::AlignMiddle);
                cursor.insertImage(picture);
                break;
            }
            case ChatPiece::Kind::Link: {
                QTextCharFormat link;
                link.setAnchor(true);
                link.setAnchorHref(text);
                link.setForeground(QColor(CHAT_LINK_COLOR));
                cursor.insertText(text, link);
                break;
            }
        }
    }
}

// Finds whole words that exactly match a known name. In "hi Kappa" with Kappa known, "hi" moves
// counter to 3 and the range is 3 to 7. Ranges come out ascending and without overlap, as
// chat_message_pieces needs.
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
        // Counts the word and the blank after it. An empty word in a run of blanks still adds one,
        // so counter keeps step with start, which counts bytes instead.
        counter += length + 1;
        start = end + 1;
    }
    return positions;
}

}  // namespace quillane
