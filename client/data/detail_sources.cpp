/*
 * Turns an item's wiki record into titled sections of rows telling where it comes from and what it
 * is used for, and rewrites waypoint spans in description HTML as clickable links. Both section
 * builders follow one path: read a list from the record, make a display name, an info text and a
 * link reference per entry, then append the section if it has rows. Refining recipes are handed on
 * as the record's own list instead of rows. The HTML part first locates the spans from left to
 * right, then copies the text around them and puts an anchor in place of each. The functions keep
 * no state between calls.
 */
#include "data/detail_sources.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/html_references.h"
#include "core/text_format.h"
#include "data/wiki_formatters.h"
#include "data/wiki_values.h"

namespace quillane::wiki {

namespace {

// Carries its own blanks, since it is appended straight after a name or an earlier mark such as "
// (Ltd)".
constexpr const char* EM_DASH = " \u2014 ";

// Gives "" for a missing path as well as for a yes/no value, a list or a map, so callers test only
// for empty to leave a part out.
std::string src_text_at(const Json& record, std::initializer_list<std::string_view> path) {
    const Json* found = deep_find(record, path);
    if (found == nullptr) return {};
    if (found->is_string()) return found->get<std::string>();
    if (found->is_number()) return plain_number_text(*found).value_or("");
    return {};
}

// For display only. Whether a row gets a link is decided on the raw name, or a nameless entry
// would link to an entity called "?".
std::string src_name_or_mark(std::string name) { return name.empty() ? "?" : name; }

// A number's data form when it is present and not 0.
std::string src_nonzero(const Json& value) {
    // Zero counts as absent, which keeps marks such as "L0" and "x0" out of the rows.
    const auto number = as_strict_number(value);
    if (!number || number->is_zero()) return {};
    return plain_number_text(value).value_or("");
}

// Skips empty parts, so no stray blank appears: "L5" and "" give "L5", while "L5" and "(Tailor)"
// give "L5 (Tailor)".
std::string src_join_blank(std::initializer_list<std::string> parts) {
    std::string out;
    for (const std::string& part : parts) {
        if (part.empty()) continue;
        if (!out.empty()) out += ' ';
        out += part;
    }
    return out;
}

// Each inner pair starts with a text key, which is what makes the braces build a map with Name and
// Type and not a list.
Json src_ref_of(const std::string& name, const std::string& type) { return Json{{"Name", name}, {"Type", type}}; }

// Returns a reference so that callers can loop without a check. The shared empty list has to be
// static to outlive the call; a list that was found belongs to the record, which must stay alive
// and unchanged during the loop.
const Json& src_list_at(const Json& record, std::string_view key) {
    static const Json empty = Json::array();
    const Json* found = deep_find(record, {key});
    return found != nullptr && found->is_array() ? *found : empty;
}

// Takes the section by value and drops it when no entry produced a row, so a title never stands
// alone. The order of these calls is the order of the sections.
void src_add_rows(std::vector<SourceSection>& out, SourceSection section) {
    if (!section.rows.empty()) out.push_back(std::move(section));
}

// The rows stay empty and the recipe list itself goes into the section, which is why this checks
// the list and does not go through src_add_rows.
void src_add_recipes(std::vector<SourceSection>& out, const Json& list, std::string label, bool link_product) {
    if (list.empty()) return;
    SourceSection section{std::move(label), "Refined", {}, list, link_product};
    out.push_back(std::move(section));
}

// Level 12 gives "L12"; a missing or zero level gives "", which src_join_blank then leaves out.
std::string src_level_text(const Json& entry) {
    const std::string level = src_nonzero(deep_get(entry, {"Properties", "Level"}));
    return level.empty() ? std::string() : "L" + level;
}

}  // namespace

// VendorOffers, Blueprints and RefiningRecipes are also read by usage_sections under other titles,
// so the function called decides what those lists mean.
std::vector<SourceSection> acquisition_sections(const Json& record) {
    std::vector<SourceSection> out;

    SourceSection vendors{"Vendors", "Vendors", {}, nullptr};
    for (const Json& offer : src_list_at(record, "VendorOffers")) {
        const std::string name = src_text_at(offer, {"Vendor", "Name"});
        std::string info;
        const Json* limited = deep_find(offer, {"IsLimited"});
        // The kind is checked before get, which would throw on anything but a yes/no value. A text
        // "true" or a number 1 therefore doesn't mark the offer as limited.
        if (limited != nullptr && limited->is_boolean() && limited->get<bool>()) info += " (Ltd)";
        if (const std::string planet = src_text_at(offer, {"Vendor", "Planet", "Name"}); !planet.empty())
            info += EM_DASH + planet;
        // A null reference means the row opens nothing.
        vendors.rows.push_back({src_name_or_mark(name), info, name.empty() ? Json() : src_ref_of(name, "Vendor"), {}});
    }
    src_add_rows(out, std::move(vendors));

    SourceSection loots{"Loot Sources", "Loot", {}, nullptr};
    for (const Json& loot : src_list_at(record, "Loots")) {
        const std::string name = src_text_at(loot, {"Mob", "Name"});
        const std::string frequency = src_text_at(loot, {"Frequency"});
        // Maturity "Young" with frequency "Rare" reads "Young (Rare)"; with either missing, the
        // other stands alone.
        const std::string info =
            src_join_blank({src_text_at(loot, {"Maturity", "Name"}), frequency.empty() ? "" : "(" + frequency + ")"});
        loots.rows.push_back({src_name_or_mark(name), info, name.empty() ? Json() : src_ref_of(name, "Mob"), {}});
    }
    src_add_rows(out, std::move(loots));

    SourceSection shops{"Market", "Market", {}, nullptr};
    for (const Json& listing : src_list_at(record, "ShopListings")) {
        std::string info;
        // Shown without decimals, so a markup of 110 gives " 110%". Zero or a value that is no
        // number adds nothing.
        if (const auto markup = as_strict_number(deep_get(listing, {"Markup"})); markup && !markup->is_zero())
            info += " " + format_fixed(markup->value, 0) + "%";
        if (const std::string planet = src_text_at(listing, {"Shop", "Planet", "Name"}); !planet.empty())
            info += EM_DASH + planet;
        // Shop rows carry no link, even when the shop has a name.
        shops.rows.push_back({src_name_or_mark(src_text_at(listing, {"Shop", "Name"})), info, nullptr, {}});
    }
    src_add_rows(out, std::move(shops));

    SourceSection crafted{"Crafted By", "Crafted", {}, nullptr};
    for (const Json& blueprint : src_list_at(record, "Blueprints")) {
        const std::string name = src_text_at(blueprint, {"Name"});
        const std::string profession = src_text_at(blueprint, {"Profession", "Name"});
        const std::string info =
            src_join_blank({src_level_text(blueprint), profession.empty() ? "" : "(" + profession + ")"});
        crafted.rows.push_back(
            {src_name_or_mark(name), info, name.empty() ? Json() : src_ref_of(name, "Blueprint"), {}});
    }
    src_add_rows(out, std::move(crafted));

    SourceSection drops{"BP Discovery", "BP Disc.", {}, nullptr};
    for (const Json& blueprint : src_list_at(record, "BlueprintDrops")) {
        const std::string name = src_text_at(blueprint, {"Name"});
        drops.rows.push_back({src_name_or_mark(name),
                              src_level_text(blueprint),
                              name.empty() ? Json() : src_ref_of(name, "Blueprint"),
                              {}});
    }
    src_add_rows(out, std::move(drops));

    src_add_recipes(out, src_list_at(record, "RefiningRecipes"), "Refined From", false);
    return out;
}

std::vector<SourceSection> usage_sections(const Json& record) {
    std::vector<SourceSection> out;

    SourceSection blueprints{"Blueprints", "Blueprints", {}, nullptr};
    for (const Json& blueprint : src_list_at(record, "Blueprints")) {
        const std::string name = src_text_at(blueprint, {"Name"});
        // An amount of 3 on a level 5 blueprint gives "L5 x3".
        const std::string amount = src_nonzero(deep_get(blueprint, {"Amount"}));
        const std::string info = src_join_blank({src_level_text(blueprint), amount.empty() ? "" : "x" + amount});
        blueprints.rows.push_back(
            {src_name_or_mark(name), info, name.empty() ? Json() : src_ref_of(name, "Blueprint"), {}});
    }
    src_add_rows(out, std::move(blueprints));

    SourceSection missions{"Missions", "Missions", {}, nullptr};
    for (const Json& mission : src_list_at(record, "Missions")) {
        const std::string name = src_text_at(mission, {"Name"});
        const std::string planet = src_text_at(mission, {"Planet", "Name"});
        const std::string info =
            src_join_blank({src_text_at(mission, {"Properties", "Type"}), planet.empty() ? "" : "(" + planet + ")"});
        missions.rows.push_back(
            {src_name_or_mark(name), info, name.empty() ? Json() : src_ref_of(name, "Mission"), {}});
    }
    src_add_rows(out, std::move(missions));

    SourceSection currency{"Vendor Currency", "Vendor", {}, nullptr};
    for (const Json& offer : src_list_at(record, "VendorOffers")) {
        const Json& prices = src_list_at(offer, "Prices");
        // An offer without prices adds no vendor row.
        if (prices.empty()) continue;
        const std::string vendor = src_text_at(offer, {"Vendor", "Name"});
        const std::string planet = src_text_at(offer, {"Vendor", "Planet", "Name"});
        // This row heads the price rows pushed right after it. Only their position ties them to
        // the vendor, so sorting or filtering the rows would break the grouping.
        currency.rows.push_back({src_name_or_mark(vendor),
                                 planet.empty() ? "" : "\u2014 " + planet,
                                 vendor.empty() ? Json() : src_ref_of(vendor, "Vendor"),
                                 {}});
        for (const Json& price : prices) {
            const std::string item = src_text_at(price, {"Item", "Name"});
            // Only the nameless price is skipped; the vendor row above it stays.
            if (item.empty()) continue;
            std::string type = src_text_at(price, {"Item", "Properties", "Type"});
            // The link needs a type, so an item that names none is linked as a material.
            if (type.empty()) type = "Material";
            const std::string amount = src_nonzero(deep_get(price, {"Amount"}));
            currency.rows.push_back(
                {"  \u2192 " + item, amount.empty() ? "" : "x" + amount, src_ref_of(item, type), {}});
        }
    }
    src_add_rows(out, std::move(currency));

    src_add_recipes(out, src_list_at(record, "RefiningRecipes"), "Refining", true);
    return out;
}

// A cheap test, not a parse: one "<" with a later ">" and at least one character between them is
// enough, so "a < b > c" counts as well.
bool looks_like_html(std::string_view text) {
    for (std::size_t open = text.find('<'); open != std::string_view::npos; open = text.find('<', open + 1)) {
        const std::size_t close = text.find('>', open + 1);
        // With no ">" after this "<", no later "<" can have one either.
        if (close == std::string_view::npos) return false;
        // An empty pair of brackets doesn't count, and the search goes on from the next "<".
        if (close > open + 1) return true;
    }
    return false;
}

namespace {

// Folds ASCII letters only, whatever the locale, so the bytes of UTF-8 characters pass unchanged.
char wp_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool wp_word(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

bool wp_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The lower-case word at text[at], in any letter case.
bool wp_word_at(std::string_view text, std::size_t at, std::string_view word) {
    // The first test must come before the subtraction, which is unsigned and would wrap for a
    // position past the end. Only the text is folded below, so the word has to be given in lower
    // case.
    if (at > text.size() || text.size() - at < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (wp_lower(text[at + i]) != word[i]) return false;
    return true;
}

// The first attribute `name="` in [from, to) that starts a word, or npos.
std::size_t wp_find_attribute(std::string_view text, std::size_t from, std::size_t to, std::string_view name) {
    // The comparison may read past the end position, but a match can't cross it: that position
    // holds a ">" or is the end of the text, and the name searched for contains no ">".
    for (std::size_t at = from; at < to; ++at) {
        if ((at == 0 || !wp_word(text[at - 1])) && wp_word_at(text, at, name)) return at;
    }
    return std::string_view::npos;
}

// The first "</span" with optional blanks and ">" at or after from: its start and its end.
std::optional<std::pair<std::size_t, std::size_t>> wp_find_span_end(std::string_view text, std::size_t from) {
    for (std::size_t open = text.find("</", from); open != std::string_view::npos; open = text.find("</", open + 1)) {
        if (!wp_word_at(text, open + 2, "span")) continue;
        // Six characters cover the slash, the bracket before it and "span". What follows must be
        // blanks and then ">", so a longer tag name such as "spanner" is rejected here.
        std::size_t gt = open + 6;
        while (gt < text.size() && wp_space(text[gt])) ++gt;
        if (gt < text.size() && text[gt] == '>') return std::pair{open, gt + 1};
    }
    return std::nullopt;
}

}  // namespace

// One pass from left to right. A span is "<span", its attributes up to the first ">" after the
// data-waypoint value, its content and the first "</span>" after that. When a span has no end
// (its value's quote, its ">" or its "</span>" is missing) no later span can have one either, so
// the search ends; a "<span" without a data-waypoint before its first ">" is passed over with
// every "<span" inside it. So the text is read a bounded number of times.
std::vector<WaypointSpan> find_waypoint_spans(std::string_view text) {
    constexpr std::string_view WAYPOINT = "data-waypoint=\"";
    const std::size_t n = text.size();
    std::vector<WaypointSpan> spans;
    std::size_t from = 0;
    while (from < n) {
        std::size_t open = std::string_view::npos;
        for (std::size_t at = text.find('<', from); at != std::string_view::npos; at = text.find('<', at + 1)) {
            // The character after the name must not continue a word, which rules out "spanner";
            // the length test guards that read when the text ends right after the name.
            if (wp_word_at(text, at + 1, "span") && (at + 5 == n || !wp_word(text[at + 5]))) {
                open = at;
                break;
            }
        }
        if (open == std::string_view::npos) break;
        // Without any ">" the minimum turns npos into the text's length, so the attribute search
        // still has a valid end.
        const std::size_t first_gt = std::min(text.find('>', open + 5), n);
        const std::size_t attribute = wp_find_attribute(text, open + 5, first_gt, WAYPOINT);
        if (attribute == std::string_view::npos) {
            // Nothing is lost by jumping ahead: a span opening before the same ">" would search a
            // part of the stretch just found to have no attribute. The new position is always past
            // the old opening, so the loop ends.
            from = std::max(open + 1, first_gt);
            continue;
        }
        const std::size_t value = attribute + WAYPOINT.size();
        // The value runs to its closing quote even past the first ">", and the tag's end is looked
        // for only after that quote, so a ">" inside the value doesn't cut it short.
        const std::size_t quote = text.find('"', value);
        if (quote == std::string_view::npos) break;
        const std::size_t gt = text.find('>', quote + 1);
        if (gt == std::string_view::npos) break;
        const auto end = wp_find_span_end(text, gt + 1);
        if (!end) break;
        // For a span opening at 0 with one blank before the attribute, the attribute is at 6 and
        // the value at 21, as the name with its equals sign and quote is 15 long; the value [A, 1]
        // then puts the quote at 27. The attributes are the text on both sides of the waypoint, so
        // nothing inside its value can pass for a label, and the blank keeps the two sides from
        // running together.
        spans.push_back({open, end->second, text.substr(value, quote - value),
                         std::string(text.substr(open + 5, attribute - open - 5)) + " " +
                             std::string(text.substr(quote + 1, gt - quote - 1)),
                         text.substr(gt + 1, end->first - gt - 1)});
        // Resuming after the closing tag keeps the spans in order and free of overlap, which
        // waypoint_links relies on when it copies the gaps between them.
        from = end->second;
    }
    return spans;
}

// Returns the value as written, with references undecoded. An attribute with an empty value gives
// an empty text, distinct from nullopt for none. With any_case off, the name must be in lower
// case.
std::optional<std::string> waypoint_label_attribute(std::string_view attributes, bool any_case) {
    constexpr std::string_view LABEL = "data-label=\"";
    for (std::size_t at = 0; at < attributes.size(); ++at) {
        // The name must start a word, so it isn't matched in the tail of a longer one.
        if (at > 0 && wp_word(attributes[at - 1])) continue;
        if (any_case ? !wp_word_at(attributes, at, LABEL) : attributes.compare(at, LABEL.size(), LABEL) != 0) continue;
        // The first such attribute decides: without its closing quote no later one has one.
        const std::size_t quote = attributes.find('"', at + LABEL.size());
        if (quote == std::string_view::npos) return std::nullopt;
        return std::string(attributes.substr(at + LABEL.size(), quote - at - LABEL.size()));
    }
    return std::nullopt;
}

std::string waypoint_links(std::string_view html, std::string_view accent) {
    std::string out;
    std::size_t copied = 0;
    for (const WaypointSpan& span : find_waypoint_spans(html)) {
        // Copies the text between the previous span and this one unchanged.
        out.append(html.substr(copied, span.begin - copied));
        copied = span.end;
        // Decoded before it is escaped, or an ampersand already written as a reference would be
        // escaped twice. The result goes into two quoted attributes and may serve as the label.
        const std::string waypoint =
            escape_html(decode_html_references(span.waypoint, HtmlReferenceContext::ATTRIBUTE));
        std::string label;
        // The label attribute wins, then the span's content, then the waypoint itself.
        if (auto named = waypoint_label_attribute(span.attributes, true)) label = std::move(*named);
        else if (!span.content.empty()) label = std::string(span.content);
        else label = waypoint;
        out += "<a href=\"waypoint:" + waypoint + "\" title=\"Click to copy waypoint: /wp " + waypoint +
               "\" style=\"color: " + std::string(accent) +
               "; background-color: rgba(0, 204, 255, 0.12); border: 1px solid " + std::string(accent) +
               "; border-radius: 3px; padding: 0 4px; font-family: Consolas, monospace; text-decoration: none;\">"
               "\u29c9 " +
               label + "</a>";
    }
    // The tail after the last span, or the whole input when there was none.
    out.append(html.substr(copied));
    return out;
}

}  // namespace quillane::wiki
