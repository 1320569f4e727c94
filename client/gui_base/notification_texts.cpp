/*
 * Translates between stored notification data and what the user sees and edits. One group of
 * functions makes display text from records: source styles, ages, row buttons and summaries. The
 * other converts in both directions for the editors: rule_form fills the controls from a rule and
 * rule_from_form builds a rule from them, while entry_from_form does the latter for keywords. The
 * functions keep no state and report bad or missing data through defaults, empty results or absent
 * optionals.
 */
#include "gui_base/notification_texts.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <QUrl>

#include "core/events.h"
#include "core/text_trim.h"
#include "core/utf8_text.h"
#include "gui_base/fuzzy_score.h"
#include "gui_base/theme.h"

namespace quillane {
namespace {

// Turns a blank text box into an absent value, so that a rule does not carry a filter for an empty
// name.
std::optional<std::string> texts_present(std::string_view text) {
    const std::string_view trimmed = trim_blanks(text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

bool texts_is_web_url(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == "http" || scheme == "https") && !url.host().isEmpty();
}

}  // namespace

int toast_corner_index(std::string_view key) {
    for (std::size_t i = 0; i < TOAST_CORNERS.size(); ++i)
        if (TOAST_CORNERS[i].key == key) return static_cast<int>(i);
    return 0;
}

SourceStyle source_style(std::string_view source) {
    if (source == SOURCE_GLOBAL) return {theme::WARNING, "Global"};
    if (source == SOURCE_TRADE_CHAT) return {theme::ACCENT, "Trade"};
    if (source == SOURCE_QUILLANE) return {theme::SUCCESS, "Quillane"};
    if (source == SOURCE_SYSTEM) return {theme::TEXT_MUTED, "System"};
    if (source == SOURCE_STREAM) return {"#E05050", "Stream"};
    if (source == SOURCE_EXCHANGE) return {"#b366ff", "Exchange"};
    if (source == SOURCE_TRACKER) return {"#e879f9", "Tracker"};
    return {theme::TEXT_MUTED, "?"};
}

std::string time_ago(std::chrono::system_clock::time_point when, std::chrono::system_clock::time_point now) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - when).count();
    if (seconds < 60) return "just now";
    // Integer division cuts off the remainder, so 3599 seconds give "59m ago" and 86399 give "23h
    // ago". Negative differences have already left through the first test.
    if (seconds < 3600) return fmt::format("{}m ago", seconds / 60);
    if (seconds < 86400) return fmt::format("{}h ago", seconds / 3600);
    return fmt::format("{}d ago", seconds / 86400);
}

// Picks label and target by source, then puts both kinds of target through the same check. Sources
// other than these two have no button.
std::optional<RowAction> row_action(const Notification& notification, std::string_view base_url) {
    const QUrl base(QString::fromUtf8(base_url.data(), static_cast<qsizetype>(base_url.size())));
    std::string label;
    QUrl target;
    if (notification.source == SOURCE_QUILLANE) {
        label = "Open on Quillane";
        target = base;
    } else if (notification.source == SOURCE_STREAM) {
        label = "Watch";
        // Metadata that is not an object and an object without the key both end up as end(), so
        // one test below covers them.
        const auto it =
            notification.metadata.is_object() ? notification.metadata.find("channel_url") : notification.metadata.end();
        if (it == notification.metadata.end() || !it->is_string()) return std::nullopt;
        const std::string text(trim_blanks(it->get<std::string>()));
        if (text.empty()) return std::nullopt;
        const QUrl given(QString::fromStdString(text));
        // A relative address such as "/live/x" takes scheme and host from the base; a full one is
        // used as given.
        target = given.isRelative() ? base.resolved(given) : given;
    } else {
        return std::nullopt;
    }
    // This also covers the base itself: an empty or malformed base_url leads to no button.
    if (!texts_is_web_url(target)) return std::nullopt;
    return RowAction{std::move(label), target.toString(QUrl::FullyEncoded).toStdString()};
}

std::string rule_summary(const GlobalNotificationRule& rule) {
    std::vector<std::string> parts;
    std::string action = rule.action == "notify" ? "Notify" : "Suppress";
    if (rule.priority > 0) action += fmt::format(" P{}", rule.priority);
    parts.push_back(std::move(action));

    std::vector<std::string> filters;
    if (rule.player_name) filters.push_back("Player: " + *rule.player_name);
    if (rule.mob_name) filters.push_back("Mob: " + *rule.mob_name);
    if (rule.item_name) filters.push_back("Item: " + *rule.item_name);
    // The g format drops trailing zeros, so 50.0 shows as 50. It keeps six significant digits,
    // enough for the editor's maximum of 999999; a stored 1234567 would show as 1.23457e+06.
    if (rule.min_value && *rule.min_value > 0) filters.push_back(fmt::format(">={:g} PED", *rule.min_value));
    if (!filters.empty()) parts.push_back(fmt::format("{}", fmt::join(filters, ", ")));

    // An absent list and an empty one mean the same: no limit on the kind.
    const std::size_t kinds = rule.global_types ? rule.global_types->size() : 0;
    if (kinds == 0) {
        parts.emplace_back("All types");
    } else if (kinds < GLOBAL_TYPE_OPTIONS.size()) {
        std::vector<std::string_view> labels;
        for (const std::string& key : *rule.global_types) {
            const auto it = std::find_if(GLOBAL_TYPE_OPTIONS.begin(), GLOBAL_TYPE_OPTIONS.end(),
                                         [&](const GlobalTypeOption& o) { return o.key == key; });
            if (it != GLOBAL_TYPE_OPTIONS.end()) labels.push_back(it->label);
        }
        if (!labels.empty()) parts.push_back(fmt::format("{}", fmt::join(labels, ", ")));
    }
    return fmt::format("{}", fmt::join(parts, " | "));
}

std::vector<std::string> name_lines(std::string_view text) {
    std::vector<std::string> names;
    std::size_t start = 0;
    // start may equal the size, as after a final newline; that last empty line is dropped, and
    // start then moves past the size and ends the loop. For "a", an empty line and "b", the line
    // ends are 1, 2 and 4.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        if (const std::string_view line = trim_blanks(text.substr(start, end - start)); !line.empty())
            names.emplace_back(line);
        start = end + 1;
    }
    return names;
}

std::string keyword_count_text(const std::vector<TradeKeywordEntry>& entries) {
    if (entries.empty()) return "No keywords (all brackets notified)";
    const auto enabled = std::count_if(entries.begin(), entries.end(), [](const auto& e) { return e.enabled; });
    return fmt::format("{}/{} keywords active", enabled, entries.size());
}

std::string keyword_pattern_text(const TradeKeywordEntry& entry) {
    // The order matters: an entry with both flags set is shown as a regular expression, in line
    // with entry_from_form, where that flag wins.
    if (entry.is_regex) return "[re] " + entry.pattern;
    if (entry.is_item) return "[item] " + entry.pattern;
    return entry.pattern;
}

// Absent names become empty boxes, which texts_present turns back into absent values on saving. An
// action other than "notify" shows as suppress.
RuleForm rule_form(const GlobalNotificationRule& rule) {
    RuleForm form;
    form.enabled = rule.enabled;
    form.notify = rule.action == "notify";
    form.priority = std::clamp<std::int64_t>(rule.priority, 0, 999);
    form.player = rule.player_name.value_or("");
    form.mob = rule.mob_name.value_or("");
    form.item = rule.item_name.value_or("");
    form.min_value = std::clamp(rule.min_value.value_or(0.0), 0.0, 999999.0);
    form.ticked.assign(GLOBAL_TYPE_OPTIONS.size(), false);
    if (rule.global_types) {
        // Walks the options, not the rule's list, so a stored kind without an option gets no tick
        // and is gone after the form is saved.
        for (std::size_t i = 0; i < GLOBAL_TYPE_OPTIONS.size(); ++i)
            form.ticked[i] = std::find(rule.global_types->begin(), rule.global_types->end(),
                                       GLOBAL_TYPE_OPTIONS[i].key) != rule.global_types->end();
    }
    return form;
}

GlobalNotificationRule rule_from_form(const std::string& id, const RuleForm& form) {
    GlobalNotificationRule rule;
    rule.id = id;
    rule.enabled = form.enabled;
    rule.action = form.notify ? "notify" : "suppress";
    rule.priority = std::clamp<std::int64_t>(form.priority, 0, 999);
    rule.player_name = texts_present(form.player);
    rule.mob_name = texts_present(form.mob);
    rule.item_name = texts_present(form.item);
    // The finite test comes first because clamping a NaN gives NaN back. Rounding comes before the
    // test for 0, so 0.4 becomes 0 and leaves the minimum absent, while 2.5 becomes 3.
    const double minimum = std::isfinite(form.min_value) ? std::clamp(std::round(form.min_value), 0.0, 999999.0) : 0.0;
    if (minimum > 0) rule.min_value = minimum;
    std::vector<std::string> kinds;
    // Both bounds are needed, as a form not made by rule_form may hold fewer flags than there are
    // options, or none.
    for (std::size_t i = 0; i < GLOBAL_TYPE_OPTIONS.size() && i < form.ticked.size(); ++i)
        if (form.ticked[i]) kinds.emplace_back(GLOBAL_TYPE_OPTIONS[i].key);
    if (!kinds.empty()) rule.global_types = std::move(kinds);
    return rule;
}

// Position 0 is taken by the entry for all planets, so the planet at i in PLANETS has index i + 1.
int planet_index(std::string_view planet) {
    if (planet.empty()) return 0;
    for (std::size_t i = 0; i < PLANETS.size(); ++i)
        if (PLANETS[i] == planet) return static_cast<int>(i) + 1;
    return 0;
}

TradeKeywordEntry entry_from_form(const TradeKeywordEntry& edited, std::string_view pattern, bool is_regex,
                                  bool item_flag, std::optional<std::int64_t> item_id, std::string_view planet) {
    TradeKeywordEntry entry;
    // The id and the enabled flag come from the edited entry, since the arguments do not carry
    // them.
    entry.id = edited.id;
    entry.pattern = std::string(trim_blanks(pattern));
    entry.is_regex = is_regex;
    entry.is_item = item_flag && !is_regex;
    // Without the item flag a passed item_id is ignored, so no id stays behind on a plain or regex
    // entry.
    if (entry.is_item) entry.item_id = item_id;
    const int index = planet_index(planet);
    // Subtracting 1 undoes the offset of planet_index; index 0 has to be caught first, or it would
    // wrap around.
    entry.planet = index == 0 ? std::string() : std::string(PLANETS[static_cast<std::size_t>(index) - 1]);
    entry.enabled = edited.enabled;
    return entry;
}

std::vector<ItemHit> search_items(const Json& items, std::string_view query) {
    std::vector<ItemHit> hits;
    const std::string_view q = trim_blanks(query);
    if (utf8_length(q) < 2 || !items.is_array()) return hits;  // characters, not bytes: "ä" is one
    struct Scored {
        int score;
        const Json* item;
    };
    // Holds pointers into items instead of copies; they stay valid because the list is not changed
    // during the call.
    std::vector<Scored> scored;
    for (const Json& item : items) {
        if (!item.is_object()) continue;
        const auto name = item.find("n");
        if (name == item.end() || !name->is_string()) continue;
        const std::string& text = name->get_ref<const std::string&>();
        if (text.empty()) continue;
        // A score of 0 or less counts as no match.
        if (const int score = fuzzy_score(text, q); score > 0) scored.push_back({score, &item});
    }
    std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) { return a.score > b.score; });
    for (std::size_t i = 0; i < scored.size() && i < ITEM_SEARCH_LIMIT; ++i) {
        const Json& item = *scored[i].item;
        // Reading "n" without a check is fine here, since items without a text name were left out
        // in the loop above.
        ItemHit hit{item["n"].get<std::string>(), std::nullopt};
        // An item whose id is missing or not an integer is still listed, with no id.
        if (const auto id = item.find("i"); id != item.end() && id->is_number_integer())
            hit.id = id->get<std::int64_t>();
        hits.push_back(std::move(hit));
    }
    return hits;
}

}  // namespace quillane
