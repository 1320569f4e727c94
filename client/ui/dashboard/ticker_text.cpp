/*
 * Turns service items into chat records, decides which globals and trade lines pass the user's
 * filters, and builds their row HTML. A trade message is split at its bracket groups, and
 * bracket_link picks a target for each: a "wp:" address, an item page built from type_path and
 * encode_slug, or the site search. A clicked "wp:" address comes back through
 * waypoint_clipboard_text, which undoes what bracket_link wrote. Text from chat or the service is
 * escaped on its way into the markup. The functions share a constant path table and one compiled
 * pattern; item lookup, elision and keyword matcher come from the caller.
 */
#include "ui/dashboard/ticker_text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include <fmt/format.h>
#include <QRegularExpression>
#include <QString>
#include <QUrl>

#include "api/url_encoding.h"
#include "core/config.h"
#include "core/iso_time.h"
#include "core/json_field.h"
#include "gui_base/theme.h"
#include "notifications/keyword_regex.h"
#include "notifications/text_match.h"

namespace quillane {
namespace {

// Paths carry no slash at either end, since bracket_link puts one on both sides. The size is
// written out, so an added entry needs a larger number to compile.
constexpr std::array<std::pair<std::string_view, std::string_view>, 30> TYPE_PATHS{{
    {"Weapon", "items/weapons"},
    {"Armor", "items/armors"},
    {"ArmorSet", "items/armorsets"},
    {"Material", "items/materials"},
    {"Blueprint", "items/blueprints"},
    {"Vehicle", "items/vehicles"},
    {"Pet", "items/pets"},
    {"Clothing", "items/clothing"},
    {"MedicalTool", "items/medicaltools/tools"},
    {"MedicalChip", "items/medicaltools/chips"},
    {"Refiner", "items/tools/refiners"},
    {"Scanner", "items/tools/scanners"},
    {"Finder", "items/tools/finders"},
    {"Excavator", "items/tools/excavators"},
    {"TeleportationChip", "items/tools/teleportationchips"},
    {"EffectChip", "items/tools/effectchips"},
    {"MiscTool", "items/tools/misctools"},
    {"WeaponAmplifier", "items/attachments/weaponamplifiers"},
    {"WeaponVisionAttachment", "items/attachments/weaponvisionattachments"},
    {"Absorber", "items/attachments/absorbers"},
    {"ArmorPlating", "items/attachments/armorplatings"},
    {"FinderAmplifier", "items/attachments/finderamplifiers"},
    {"Enhancer", "items/attachments/enhancers"},
    {"MindforceImplant", "items/attachments/mindforceimplants"},
    {"Consumable", "items/consumables/stimulants"},
    {"Capsule", "items/consumables/capsules"},
    {"Furniture", "items/furnishings/furniture"},
    {"Decoration", "items/furnishings/decorations"},
    {"StorageContainer", "items/furnishings/storagecontainers"},
    {"Sign", "items/furnishings/signs"},
}};

// Escapes double quotes as well as angle brackets and ampersands, so the result also fits
// attribute values, provided they are written in double quotes.
std::string ticker_escaped(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toHtmlEscaped().toStdString();
}

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, or the loop would never end.
void replace_every(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

std::string item_text(const Json& item, const char* key, const char* fallback = "") {
    return json_field<std::string>(item, key).value_or(fallback);
}

// The service sends values as numbers, sometimes as numeric texts; anything else counts as 0.
double item_number(const Json& item, const char* key) {
    const Json& value = json_member(item, key);
    if (value.is_number()) return value.get<double>();
    if (value.is_string()) {
        const std::string text = value.get<std::string>();
        try {
            // stod stops at the first character it can't use: "12 PED" parses as 12 with 2 of 6
            // characters used, and so counts as 0. Texts such as "nan" or "inf" do parse and are
            // turned away by the finite check; texts that are no number or out of range throw and
            // also end as 0.
            std::size_t used = 0;
            const double parsed = std::stod(text, &used);
            if (used == text.size() && std::isfinite(parsed)) return parsed;
        } catch (const std::exception&) {
        }
    }
    return 0.0;
}

ChatTime chat_time_of(std::int64_t unix_seconds) {
    // Shown and stored as the machine's local wall time, as the chat log's own times are.
    const std::chrono::sys_seconds when{std::chrono::seconds(unix_seconds)};
    // Going through the chat log's text form gives the same kind of ChatTime as a parsed log line;
    // should that text not parse, the time is a default ChatTime.
    const std::string local = format_chat_time(std::chrono::time_point_cast<WallClock::duration>(when));
    return parse_chat_time(local).value_or(ChatTime{});
}

// Group 1 is the text between the brackets and needs at least one character, so "[]" stays plain
// text. The pattern is compiled at the first call and reused.
const QRegularExpression& bracket_groups() {
    static const QRegularExpression pattern(QStringLiteral("\\[([^\\]]+)\\]"));
    return pattern;
}

}  // namespace

// The comparison is exact, including case. The returned view points at a literal of the table, so
// it stays valid for the whole run.
std::string_view type_path(std::string_view item_type) {
    for (const auto& [type, path] : TYPE_PATHS)
        if (type == item_type) return path;
    return {};
}

GlobalTypeLabel global_type_label(GlobalType type) {
    switch (type) {
        case GlobalType::KILL:
        case GlobalType::TEAM_KILL: return {"Hunt", theme::TEXT};
        case GlobalType::DEPOSIT: return {"Mine", theme::WARNING};
        case GlobalType::CRAFT: return {"Craft", theme::SUCCESS};
        case GlobalType::FISH: return {"Fish", theme::INFO};
        case GlobalType::RARE_ITEM: return {"Rare", theme::ACCENT};
        case GlobalType::DISCOVERY:
        case GlobalType::TIER:
        case GlobalType::EXAMINE:
        case GlobalType::PVP: break;
    }
    // Reached by the types that break out of the switch. Without a default case there, compilers
    // that check enum switches can point out a type added later.
    return {"?", theme::TEXT_MUTED};
}

bool should_show_global(const GlobalEvent& global, const AppConfig& config) {
    const double min_value = config.dashboard_globals_min_value;
    // A minimum of 0 or less turns this filter off; a global worth exactly the minimum is shown.
    if (min_value > 0 && global.value < min_value) return false;
    const std::string_view type = to_text(global.global_type);
    const auto& blocked = config.dashboard_globals_blocked_types;
    return std::find(blocked.begin(), blocked.end(), type) == blocked.end();
}

// A line must pass three filters in turn: blocked users, planets, then message patterns. User
// names must match as a whole, with only ASCII case ignored, while a planet needs to appear
// somewhere in the channel name. An empty planet list lets every channel through.
bool should_show_trade(const TradeChatMessage& line, const AppConfig& config, KeywordRegex& matcher) {
    const std::string user = lower_ascii(line.username);
    for (const std::string& blocked : config.dashboard_trade_blocklist)
        if (lower_ascii(blocked) == user) return false;
    const auto& planets = config.dashboard_trade_planet_filter;
    if (!planets.empty()) {
        const bool listed = std::any_of(planets.begin(), planets.end(), [&line](const std::string& planet) {
            return contains_ignoring_case(line.channel, planet);
        });
        if (!listed) return false;
    }
    for (const std::string& pattern : config.dashboard_trade_blacklist) {
        if (pattern.empty()) continue;  // would hide every line; see the header
        const bool hit = KeywordRegex::compile_error(pattern).empty() ? matcher.search(pattern, line.message)
                                                                      : contains_ignoring_case(line.message, pattern);
        if (hit) return false;
    }
    return true;
}

// The ratios are the player and target column widths in global_row_cells (27% and 35%) and must
// change with them. A 600 pixel view gives 600 * 0.27 * 0.95 = 153.9, cut to 153, less 8 of
// padding: 145 for the player, and likewise 191 for the target. The lower bound applies before the
// padding is taken off, so even a view without width yields 4, never a negative number.
GlobalNameWidths global_name_widths(int view_width) {
    const double width = std::max(0, view_width);
    constexpr double FUDGE = 0.95;
    constexpr int CELL_PAD_PX = 8;
    const auto cut = [&](double ratio) {
        return std::max(12, static_cast<int>(std::floor(width * ratio * FUDGE))) - CELL_PAD_PX;
    };
    return {cut(0.27), cut(0.35)};
}

std::string global_row_cells(const GlobalEvent& global, const GlobalNameWidths& widths, const ElideText& elide) {
    const GlobalTypeLabel label = global_type_label(global.global_type);
    std::string mark;
    // ATH is tested first, so a global with both flags shows the ATH mark alone.
    if (global.is_ath) {
        mark = fmt::format("<b style=\"color:{}\">ATH</b>", theme::ACCENT);
    } else if (global.is_hof) {
        mark = fmt::format("<b style=\"color:{}\">HoF</b>", theme::ACCENT);
    }
    constexpr const char* CELL = "white-space:nowrap;padding:1px 4px";
    // A name cut to its column keeps the whole of it in its tooltip.
    const auto name_html = [&elide](const std::string& name, int width) {
        const std::string cut = elide(name, width);
        if (cut == name) return ticker_escaped(name);
        return fmt::format("<span title=\"{}\">{}</span>", ticker_escaped(name), ticker_escaped(cut));
    };
    const std::string player = name_html(global.player_name, widths.player);
    const std::string target = name_html(global.target_name, widths.target);
    // The numbered placeholders let the cell style, argument 0, serve all five columns, whose
    // widths add up to 100%. Arguments are matched by position, so a new one shifts those behind
    // it.
    return fmt::format(
        "<tr><td width=\"8%\" style=\"{0}\"><span style=\"color:{1}\">{2}</span></td>"
        "<td width=\"27%\" style=\"{0}\">{3}</td>"
        "<td width=\"35%\" style=\"{0};color:{4}\">{5}</td>"
        "<td width=\"22%\" align=\"right\" style=\"{0}\">{6:.2f} {7}</td>"
        "<td width=\"8%\" align=\"right\" style=\"{0}\">{8}</td>"
        "</tr>",
        CELL, label.colour, label.label, player, theme::TEXT_MUTED, target, global.value,
        ticker_escaped(global.value_unit), mark);
}

// The cells go in as they are, so they must be finished markup from global_row_cells, for one row
// or several joined together.
std::string global_rows_html(std::string_view cells) {
    return "<table width=\"100%\" cellpadding=\"0\" cellspacing=\"0\" style=\"table-layout:fixed;margin:0\">" +
           std::string(cells) + "</table>";
}

std::string global_row_html(const GlobalEvent& global, const GlobalNameWidths& widths, const ElideText& elide) {
    return global_rows_html(global_row_cells(global, widths, elide));
}

namespace {

// A fixed ASCII set, independent of the locale. Bytes of multi-byte UTF-8 characters never fall
// into it, so names can be scanned byte by byte.
bool name_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

std::optional<std::string> strip_gender(std::string_view name) {
    // The tag is the name's last bracket pair, with nothing but blanks after it and no bracket
    // inside: found from the end, each character read once.
    std::size_t end = name.size();
    while (end > 0 && name_blank(name[end - 1])) --end;
    if (end == 0 || name[end - 1] != ')') return std::nullopt;
    const std::size_t close = end - 1;
    // Searching for either bracket rejects nested pairs: in "Armor ((M))" the nearest bracket
    // before the last one is another closing one. A closing bracket at position 0 has nothing
    // before it and is refused below.
    const std::size_t open = name.find_last_of("()", close == 0 ? 0 : close - 1);
    if (close == 0 || open == std::string_view::npos || name[open] != '(') return std::nullopt;
    std::size_t i = open + 1;
    while (i < close && name_blank(name[i])) ++i;
    // The gender must be a capital M or F and stand first: "(L,M)" is no gender tag. After it only
    // blanks, a comma or the closing bracket may follow, so "(Male)" fails too.
    if (i >= close || (name[i] != 'M' && name[i] != 'F')) return std::nullopt;
    ++i;
    while (i < close && name_blank(name[i])) ++i;
    std::string_view further;
    if (i < close) {
        if (name[i] != ',') return std::nullopt;
        further = name.substr(i + 1, close - i - 1);
    }
    std::size_t kept = open;
    while (kept > 0 && name_blank(name[kept - 1])) --kept;
    // The name before the tag is one line.
    if (name.substr(0, kept).find('\n') != std::string_view::npos) return std::nullopt;
    // For "Armor (M,L)" the bracket opens at 6 and closes at 10, the further text is "L" and 5
    // characters are kept, giving "Armor (L)". With nothing behind the comma, as in "Armor (M,)",
    // the brackets go altogether.
    std::string stripped(name.substr(0, kept));
    const QString rest = QString::fromUtf8(further.data(), static_cast<qsizetype>(further.size())).trimmed();
    if (!rest.isEmpty()) stripped += " (" + rest.toStdString() + ")";
    return stripped;
}

// The stripped name wins even if the lookup also holds the name as written. The result carries the
// name that was found, which links must use in place of the chat's spelling.
std::optional<ResolvedItem> resolve_item(const std::string& name, const ItemLookup& lookup) {
    if (const auto stripped = strip_gender(name)) {
        if (const auto found = lookup.find(*stripped); found != lookup.end())
            return ResolvedItem{*stripped, found->second};
    }
    if (const auto found = lookup.find(name); found != lookup.end()) return ResolvedItem{name, found->second};
    return std::nullopt;
}

std::string encode_slug(std::string_view name) {
    std::string text(name);
    // The order keeps blanks and tildes apart. "A ~B" becomes "A %7EB", then "A%20%257EB" and
    // finally "A~%257EB"; were a tilde left as it is, it would look like a blank in the result.
    replace_every(text, "~", "%7E");
    text = percent_encode(text);
    replace_every(text, "%20", "~");
    return text;
}

bool is_waypoint(std::string_view inside) {
    // "..., x, y, z, Waypoint" (a line break may end it), read backwards from the end once.
    std::size_t at = inside.size();
    if (at > 0 && inside[at - 1] == '\n') --at;
    constexpr std::string_view WORD = "Waypoint";
    if (at < WORD.size() || inside.substr(at - WORD.size(), WORD.size()) != WORD) return false;
    at -= WORD.size();
    // Each round takes a comma and the digits right before it, so "Calypso, 100, 200, 300,
    // Waypoint" yields 300, 200 and 100. Signs, decimals and a blank between a number and its
    // following comma make the text no waypoint.
    for (int number = 0; number < 3; ++number) {
        while (at > 0 && name_blank(inside[at - 1])) --at;
        if (at == 0 || inside[at - 1] != ',') return false;
        --at;
        const std::size_t digits_end = at;
        while (at > 0 && inside[at - 1] >= '0' && inside[at - 1] <= '9') --at;
        if (at == digits_end) return false;
    }
    while (at > 0 && name_blank(inside[at - 1])) --at;
    // The comma before the first number is still required, but the free text in front of it may be
    // empty.
    return at > 0 && inside[at - 1] == ',';
}

std::string bracket_link(const std::string& inside, const ItemLookup& lookup, const std::string& web_base) {
    if (is_waypoint(inside)) return "wp:" + ticker_escaped(inside);
    const auto item = resolve_item(inside, lookup);
    if (item) {
        const std::string_view path = type_path(item->type);
        if (!path.empty()) return web_base + "/" + std::string(path) + "/" + encode_slug(item->name);
    }
    // Also reached by a known item whose type has no page, which is searched by its resolved name.
    // An unknown name is searched as written, gender tag included.
    std::string query = percent_encode(item ? item->name : inside);
    replace_every(query, "%2F", "/");
    return web_base + "/search?q=" + query;
}

std::string format_trade_message(std::string_view message, const ItemLookup& lookup, const std::string& web_base) {
    // Match positions count QString's UTF-16 units, not UTF-8 bytes, so the pieces must be cut
    // from this string and not from the message.
    const QString text = QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size()));
    std::string html;
    qsizetype last = 0;
    for (auto it = bracket_groups().globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        html += text.mid(last, match.capturedStart() - last).toHtmlEscaped().toStdString();
        const std::string inside = match.captured(1).toStdString();
        html += fmt::format("<a href=\"{}\" style=\"color:{};text-decoration:underline\">{}</a>",
                            bracket_link(inside, lookup, web_base), theme::ACCENT, ticker_escaped("[" + inside + "]"));
        // In "WTS [Ore] cheap" the group spans 4 to 9, so the next piece starts at 9. The text
        // behind the last group, or a message without groups, is added after the loop.
        last = match.capturedEnd();
    }
    html += text.mid(last).toHtmlEscaped().toStdString();
    return html;
}

std::string trade_row_html(const TradeChatMessage& line, const ItemLookup& lookup, const std::string& web_base) {
    return fmt::format("<span style=\"color:{}\">[{}:{}]</span> {}", theme::ACCENT, ticker_escaped(line.channel),
                       ticker_escaped(line.username), format_trade_message(line.message, lookup, web_base));
}

// Decoding comes before the prefix test, since the view may hand the address back percent-encoded.
// The brackets are put back because the link holds just the text between them.
std::optional<std::string> waypoint_clipboard_text(std::string_view address) {
    const QString decoded =
        QUrl::fromPercentEncoding(QByteArray(address.data(), static_cast<qsizetype>(address.size())));
    if (!decoded.startsWith(QStringLiteral("wp:"))) return std::nullopt;
    return "[" + decoded.mid(3).toStdString() + "]";
}

// Type and time are required; other fields fall back to empty names, a value of 0, the unit "PED"
// and unset marks. The Unix time is kept beside the event's local wall time, which can repeat when
// clocks are set back.
std::optional<FeedGlobal> feed_global(const Json& item, bool with_location) {
    const auto type = global_type_from_text(item_text(item, "type"));
    if (!type) return std::nullopt;
    const auto unix_time = parse_iso_unix_seconds(item_text(item, "timestamp"));
    if (!unix_time) return std::nullopt;
    FeedGlobal global;
    global.unix_time = *unix_time;
    GlobalEvent& event = global.event;
    event.timestamp = chat_time_of(*unix_time);
    event.global_type = *type;
    event.player_name = item_text(item, "player");
    event.target_name = item_text(item, "target");
    event.value = item_number(item, "value");
    event.value_unit = item_text(item, "unit", "PED");
    if (with_location) {
        if (auto location = json_field<std::string>(item, "location")) event.location = std::move(location);
    }
    event.is_hof = json_field<bool>(item, "hof").value_or(false);
    event.is_ath = json_field<bool>(item, "ath").value_or(false);
    return global;
}

// Unlike feed_global this never refuses an item: an unreadable time leaves the record's default
// timestamp, and a missing user or message becomes empty text.
TradeChatMessage feed_trade(const Json& item) {
    TradeChatMessage line;
    if (const auto unix_time = parse_iso_unix_seconds(item_text(item, "timestamp")))
        line.timestamp = chat_time_of(*unix_time);
    line.channel = item_text(item, "channel", "Trade");
    line.username = item_text(item, "username");
    line.message = item_text(item, "message");
    return line;
}

}  // namespace quillane
