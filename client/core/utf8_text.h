#pragma once
// UTF-8 texts: bytes from outside checked and repaired, and characters counted, cut and changed in
// case by code point, never inside one. Valid means RFC 3629's form: no overlong form, no
// surrogate, nothing past U+10FFFF. This is the program's one reading of UTF-8; the chat reader,
// the JSON reader, the log files, window titles and child programs' output all use it.
#include <cstddef>
#include <string>
#include <string_view>

namespace quillane {

// The character that starts at bytes[pos] (pos < bytes.size()). When the bytes there start no
// valid sequence, valid is false and size is the length of the maximal subpart of a sequence there
// (at least 1): the bytes that a repair replaces with one U+FFFD.
struct Utf8Sequence {
    char32_t code = 0;
    std::size_t size = 1;
    bool valid = false;
};
Utf8Sequence utf8_sequence_at(std::string_view bytes, std::size_t pos);

// Length of the longest beginning of bytes that is valid UTF-8 of whole sequences: bytes.size()
// when all of it is. A sequence cut off by the end of bytes ends the valid part. Nearly every text
// is valid and most are ASCII, which is checked eight bytes at a time.
std::size_t valid_utf8_prefix(std::string_view bytes);
inline bool is_valid_utf8(std::string_view bytes) { return valid_utf8_prefix(bytes) == bytes.size(); }

// The bytes as text: valid UTF-8 as it is, and U+FFFD for each maximal invalid subpart (Unicode's
// recommended practice, which Python's "replace" decoding follows too). The first replaces out.
void decode_utf8_lossy(std::string_view bytes, std::string& out);
std::string decode_utf8_lossy(std::string_view bytes);

// bytes as text: bytes itself when it is valid UTF-8 (no copy), otherwise its repair, kept in
// repaired.
std::string_view utf8_text_of(std::string_view bytes, std::string& repaired);

// Counting, cutting and case changes below keep bytes that start no valid sequence as they are,
// each one counted as one character.

// The number of characters (code points).
std::size_t utf8_length(std::string_view text);

// The first count characters of the text (all of it when it has no more).
std::string_view utf8_prefix(std::string_view text, std::size_t count);

// The text with the capital letters of the Latin, Greek, Cyrillic and Armenian alphabets (the
// letters keyboards carry) in lower or upper case, whatever the process locale; other
// characters stay as they are.
std::string utf8_lower(std::string_view text);
std::string utf8_upper(std::string_view text);

// The UTF-8 form of one code point (below 0x110000).
std::string utf8_encode(char32_t code);
void append_utf8(std::string& out, char32_t code);

}  // namespace quillane
