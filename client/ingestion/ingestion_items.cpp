/*
 * Converts globals, trade lines and market price scans to and from the JSON items of the uploader,
 * tests trade text, and fingerprints globals. Live records and stored rows go through overloads
 * that give the same keys, so later steps need not know where an item came from. The functions
 * keep no state between calls. The drain relies on two of them: is_trade_message decides which
 * stored trades are sent or deleted, and global_content_hash is the key for assigning occurrences.
 */
#include "ingestion/ingestion_items.h"

#include <openssl/evp.h>

#include <array>
#include <cctype>

#include <fmt/format.h>

#include "chat_parser/chat_time.h"
#include "core/json_field.h"
#include "core/utf8_text.h"

namespace quillane {
namespace {

// Writes an absent location as an explicit null, so the key is present in every global item.
Json location_value(const std::optional<std::string>& location) { return location ? Json(*location) : Json(nullptr); }

std::string text_member(const Json& item, const char* key) { return json_field<std::string>(item, key).value_or(""); }

// Bytes from 0x80 up belong to UTF-8 multi-byte characters and count as part of a word, so "pc"
// directly followed by an accented letter is not taken for the keyword "pc".
bool is_word_byte(unsigned char c) { return std::isalnum(c) != 0 || c == '_' || c >= 0x80; }

// The trade keywords of one word, lower case.
constexpr std::array<std::string_view, 14> TRADE_WORDS{"wts",   "wtb",     "wtt",   "sell", "selling", "buy", "buying",
                                                       "trade", "trading", "price", "pc",   "offer",   "obo", "lf"};

// Tries each "[" up to the next bracket of either kind. In "[[ab]" the first "[" meets another "["
// and is passed over, the second encloses "ab" and matches; "[a]" is too short. Length is counted
// with utf8_length, not in bytes.
bool has_item_link(std::string_view text) {
    for (std::size_t open = text.find('['); open != std::string_view::npos; open = text.find('[', open + 1)) {
        const std::size_t close = text.find_first_of("[]", open + 1);
        // With no bracket after this one there can be no later "[" either, so the search ends.
        if (close == std::string_view::npos) return false;
        if (text[close] == ']' && utf8_length(text.substr(open + 1, close - open - 1)) >= 2) return true;
    }
    return false;
}

// Splits the lowered text into runs of word bytes and compares whole runs: "WTS!" matches "wts",
// while "pc_2" is a single word and does not match "pc".
bool has_trade_keyword(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string_view all(lower);
    bool after_looking = false;  // the last word was "looking" and only blanks followed it so far
    std::size_t i = 0;
    while (i < all.size()) {
        if (!is_word_byte(static_cast<unsigned char>(all[i]))) {
            if (std::isspace(static_cast<unsigned char>(all[i])) == 0) after_looking = false;
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < all.size() && is_word_byte(static_cast<unsigned char>(all[end]))) ++end;
        const std::string_view word = all.substr(i, end - i);
        for (std::string_view keyword : TRADE_WORDS)
            if (word == keyword) return true;
        // "looking for": only blanks may lie between the two words.
        if (word == "for" && after_looking) return true;
        // Any other word resets the flag, and so does punctuation above: "looking  for" matches,
        // "looking, for" and "looking hard for" do not.
        after_looking = word == "looking";
        i = end;
    }
    return false;
}

// Formats with the shortest digits that read back as the same double, so equal numbers give equal
// hash text.
std::string value_text(double value) { return fmt::format("{}", value); }

}  // namespace

Json global_item(const GlobalEvent& global) {
    return Json{{"timestamp", format_chat_time(global.timestamp)},
                {"type", std::string(to_text(global.global_type))},
                {"player", global.player_name},
                {"target", global.target_name},
                {"value", global.value},
                {"unit", global.value_unit},
                {"location", location_value(global.location)},
                {"hof", global.is_hof},
                {"ath", global.is_ath}};
}

Json global_item(const GlobalRecord& row) {
    return Json{{"timestamp", row.timestamp},
                {"type", row.type},
                {"player", row.player},
                {"target", row.target},
                {"value", row.value},
                {"unit", row.unit},
                {"location", location_value(row.location)},
                {"hof", row.hof},
                {"ath", row.ath}};
}

// Missing texts become empty, a missing value 0 and missing flags false, but a missing location
// stays unset, so it remains distinct from an empty one.
GlobalRecord global_record_of(const Json& item) {
    GlobalRecord row;
    row.timestamp = text_member(item, "timestamp");
    row.type = text_member(item, "type");
    row.player = text_member(item, "player");
    row.target = text_member(item, "target");
    row.value = json_field<double>(item, "value").value_or(0.0);
    row.unit = text_member(item, "unit");
    row.location = json_field<std::string>(item, "location");
    row.hof = json_field<bool>(item, "hof").value_or(false);
    row.ath = json_field<bool>(item, "ath").value_or(false);
    return row;
}

Json trade_item(const TradeChatMessage& line) {
    return Json{{"timestamp", format_chat_time(line.timestamp)},
                {"channel", line.channel},
                {"username", line.username},
                {"message", line.message}};
}

Json trade_item(const TradeRecord& row) {
    return Json{
        {"timestamp", row.timestamp}, {"channel", row.channel}, {"username", row.username}, {"message", row.message}};
}

TradeRecord trade_record_of(const Json& item) {
    return {text_member(item, "timestamp"), text_member(item, "channel"), text_member(item, "username"),
            text_member(item, "message")};
}

// For example {"_box": 1, "confidence": 0.5, "ocr_confidence": 0.9} becomes {"confidence": 0.9}. A
// scan that is not an object gives an empty object.
Json market_price_item(const Json& scan) {
    Json out = Json::object();
    if (!scan.is_object()) return out;
    const auto ocr = scan.find("ocr_confidence");
    for (auto it = scan.begin(); it != scan.end(); ++it) {
        const std::string& key = it.key();
        if (!key.empty() && key.front() == '_') continue;
        // Skipped because both keys would land on "confidence"; this way the result does not
        // depend on the order of iteration.
        if (key == "confidence" && ocr != scan.end()) continue;
        out[key == "ocr_confidence" ? std::string("confidence") : key] = it.value();
    }
    return out;
}

// Also governs deletion: the drain removes stored trades that fail this test without sending them,
// so narrowing it discards more rows.
bool is_trade_message(std::string_view message) { return has_item_link(message) || has_trade_keyword(message); }

// Neither timestamp nor occurrence enters the text. Changing the field order, the separator or a
// default changes the hash of the same global.
std::string global_content_hash(const Json& item) {
    const auto value = json_field<double>(item, "value");
    std::string unit = text_member(item, "unit");
    // An item without a unit hashes like one in PED. A missing value, by contrast, gives empty
    // text and so differs from a value of 0.
    if (unit.empty()) unit = "PED";
    const std::string text =
        fmt::format("{}|{}|{}|{}|{}|{}|{}|{}", text_member(item, "type"), text_member(item, "player"),
                    text_member(item, "target"), value ? value_text(*value) : std::string(), unit,
                    text_member(item, "location"), json_field<bool>(item, "hof").value_or(false) ? "1" : "0",
                    json_field<bool>(item, "ath").value_or(false) ? "1" : "0");
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr);
    std::string hex;
    hex.reserve(size * 2);
    for (unsigned int i = 0; i < size; ++i) hex += fmt::format("{:02x}", digest[i]);
    return hex;
}

}  // namespace quillane
