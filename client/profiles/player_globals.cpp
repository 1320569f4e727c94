/*
 * Turns the reply of a globals call into plain structs and into the texts and colours shown for
 * them. Lookups pass through globals_member or the record_ readers of profile_record, which answer
 * a null or a default when a record is no object or lacks the key, so a malformed reply ends in
 * zeros, empty lists and fallback names. top_lines joins most of the pieces: top_list finds the
 * entries, top_section_info names the count, and ped_text writes the amount. The only state kept
 * between calls is constant tables.
 */
#include "profiles/player_globals.h"

#include <algorithm>
#include <array>

#include "core/exchange_records.h"
#include "core/iso_time.h"
#include "core/text_format.h"
#include "core/utf8_text.h"
#include "profiles/profile_record.h"

namespace quillane {

namespace {

// The result refers either into record or to the one shared null, so record must outlive it. As a
// null is itself no object, calls can be nested, as top_list does, without a check between the
// steps.
const Json& globals_member(const Json& record, std::string_view key) {
    static const Json none;
    if (!record.is_object()) return none;
    const auto it = record.find(key);
    return it == record.end() ? none : *it;
}

double number_of(const Json& record, std::string_view key) {
    return json_number(globals_member(record, key)).value_or(0.0);
}

// Whole numbers only: 12 and 12.0 both count as 12, while 12.5 or a number sent as text counts as
// 0.
std::int64_t count_of(const Json& record, std::string_view key) { return record_whole(record, key).value_or(0); }

// The fallback covers a target that is missing or not text; an empty text stays empty.
std::string target_of(const Json& record) { return record_text(record, "target", "Unknown"); }

// A zone designator after the time: "Z", or "+HH:MM" / "-HH:MM" / "+HHMM" / "+HH" after the "T".
bool has_zone(std::string_view text) {
    // back() below needs at least one character.
    if (text.empty()) return false;
    if (text.back() == 'Z' || text.back() == 'z') return true;
    // The search for a sign starts at the "T" or blank, because the date has hyphens of its own:
    // "2030-05-01T10:00:00" has no zone, "2030-05-01T10:00:00-03:00" has one.
    const auto t = text.find_first_of("Tt ");
    if (t == std::string_view::npos) return false;
    return text.find_first_of("+-", t) != std::string_view::npos;
}

}  // namespace

std::optional<GlobalsSummary> globals_summary(const Json& reply) {
    const Json& summary = globals_member(reply, "summary");
    if (!summary.is_object()) return std::nullopt;
    GlobalsSummary out;
    out.total_count = count_of(summary, "total_count");
    out.total_value = number_of(summary, "total_value");
    out.hof_count = count_of(summary, "hof_count");
    out.kill_count = count_of(summary, "kill_count");
    out.team_kill_count = count_of(summary, "team_kill_count");
    out.deposit_count = count_of(summary, "deposit_count");
    out.craft_count = count_of(summary, "craft_count");
    out.fish_count = count_of(summary, "fish_count");
    return out;
}

std::vector<RecentGlobal> recent_globals(const Json& reply, std::size_t limit) {
    std::vector<RecentGlobal> out;
    const Json& recent = globals_member(reply, "recent");
    if (!recent.is_array()) return out;
    for (const Json& entry : recent) {
        if (out.size() >= limit) break;
        // Only a real true marks the entry; a 1 or a "true" sent as text reads as false.
        const Json& hof = globals_member(entry, "hof");
        out.push_back({target_of(entry), number_of(entry, "value"), record_text(entry, "type"),
                       hof.is_boolean() && hof.get<bool>(), record_text(entry, "timestamp")});
    }
    return out;
}

std::string ped_amount(double value) { return format_grouped(value, 0); }

std::string ped_text(double value) { return ped_amount(value) + " PED"; }

std::string global_type_label(std::string_view type) {
    std::string out;
    bool word_start = true;
    // Lowering first makes the result independent of the letter case sent: "RARE_item" becomes
    // "Rare Item". Walking byte by byte is fine in UTF-8, since the bytes of a longer character
    // lie outside the ASCII range and pass through unchanged.
    for (char c : utf8_lower(type)) {
        if (c == '_' || c == ' ') {
            out += ' ';
            word_start = true;
            continue;
        }
        out += word_start && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        word_start = false;
    }
    return out;
}

std::string global_type_colour(std::string_view type) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> COLOURS{{
        {"kill", "#ef4444"},
        {"team_kill", "#ef4444"},
        {"deposit", "#3b82f6"},
        {"craft", "#a855f7"},
        {"fish", "#06b6d4"},
        {"rare_item", "#f59e0b"},
        {"discovery", "#10b981"},
    }};
    for (const auto& [key, colour] : COLOURS) {
        // The match is exact, letter case included, so "Kill" finds no colour.
        if (key == type) return std::string(colour);
    }
    return {};
}

std::optional<std::string> age_text(std::string_view timestamp, std::int64_t now_unix) {
    // Checked before parsing: without a zone the text names no definite moment, and an age against
    // now_unix could be hours off.
    if (!has_zone(timestamp)) return std::nullopt;
    const auto when = parse_iso_unix_seconds(timestamp);
    if (!when) return std::nullopt;
    // Clamped at 0 for a clock that runs behind the service's. The divisions below round down: 119
    // seconds read "1m ago", 86399 read "23h ago".
    const std::int64_t seconds = std::max<std::int64_t>(0, now_unix - *when);
    if (seconds < 60) return std::to_string(seconds) + "s ago";
    if (seconds < 3600) return std::to_string(seconds / 60) + "m ago";
    if (seconds < 86400) return std::to_string(seconds / 3600) + "h ago";
    return std::to_string(seconds / 86400) + "d ago";
}

const TopSectionInfo& top_section_info(TopSection section) {
    // The section's enum value is the index, unchecked, so the rows must stay in the order of
    // TopSection and a new section needs its row at the same place.
    static const std::array<TopSectionInfo, 4> INFO{{
        {TopSection::Hunting, "TOP HUNTING", "kills", "kills"},
        {TopSection::Mining, "TOP MINING", "finds", "finds"},
        {TopSection::Crafting, "TOP CRAFTING", "crafts", "crafts"},
        {TopSection::Fishing, "TOP FISHING", "catches", "catches"},
    }};
    return INFO[static_cast<std::size_t>(section)];
}

const Json& top_list(const Json& reply, TopSection section) {
    switch (section) {
        // Hunting is the list itself; the other three sections hold theirs one level down.
        case TopSection::Hunting: return globals_member(reply, "hunting");
        case TopSection::Mining: return globals_member(globals_member(reply, "mining"), "resources");
        case TopSection::Crafting: return globals_member(globals_member(reply, "crafting"), "items");
        case TopSection::Fishing: return globals_member(globals_member(reply, "fishing"), "targets");
    }
    return globals_member(reply, "");
}

std::vector<TopLine> top_lines(const Json& reply, TopSection section, TopMode mode, std::size_t limit,
                               std::string_view separator) {
    std::vector<TopLine> out;
    const Json& list = top_list(reply, section);
    if (!list.is_array()) return out;
    // Pointers let the sort reorder entries without copying any JSON; they stay valid because
    // reply is not changed here.
    std::vector<const Json*> entries;
    for (const Json& entry : list) entries.push_back(&entry);
    const TopSectionInfo& info = top_section_info(section);
    if (mode == TopMode::Total) {
        for (const Json* entry : entries) {
            if (out.size() >= limit) break;
            // With a count of 5, a total of 1234.6 and the separator " -- ", a hunting line reads
            // "5 kills -- 1,235 PED".
            out.push_back({target_of(*entry), std::to_string(count_of(*entry, info.count_key)) + " " + info.count_word +
                                                  std::string(separator) + ped_text(number_of(*entry, "total_value"))});
        }
        return out;
    }
    // All entries are sorted before the limit applies, or a high value late in the reply would be
    // lost. An entry without a best value sorts as 0.
    std::stable_sort(entries.begin(), entries.end(), [](const Json* a, const Json* b) {
        return number_of(*a, "best_value") > number_of(*b, "best_value");
    });
    for (const Json* entry : entries) {
        if (out.size() >= limit) break;
        const std::string target = target_of(*entry);
        std::string sub = ped_text(number_of(*entry, "best_value"));
        if (section == TopSection::Hunting) {
            const Json& maturities = globals_member(*entry, "maturities");
            const Json* best = nullptr;
            if (maturities.is_array()) {
                for (const Json& maturity : maturities) {
                    // Strictly greater, so the first of several equal maturities wins.
                    if (best == nullptr || number_of(maturity, "best_value") > number_of(*best, "best_value"))
                        best = &maturity;
                }
            }
            if (best != nullptr) {
                const std::string name = record_text(*best, "target");
                if (!name.empty() && name != target) sub = name + std::string(separator) + sub;
            }
        }
        out.push_back({target, std::move(sub)});
    }
    return out;
}

}  // namespace quillane
