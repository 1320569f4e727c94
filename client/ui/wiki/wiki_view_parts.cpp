/*
 * Turns loosely typed service values into display texts and builds the cards and labels that the
 * wiki's detail views share. The conversions come first and the card builders rely on them: a
 * value is read from the record, turned into a text, usually "-" when there is none, and put into
 * a StatRow. Nothing is kept between calls except the shared empty list behind list_at, and new
 * widgets go to the caller without a parent. effects_card and tiers_section may return null, so
 * test their result before adding it; damage_card and mindforce_card always return a card.
 */
#include "ui/wiki/wiki_view_parts.h"

#include <QFrame>

#include "data/wiki_formatters.h"
#include "data/wiki_item_configs.h"
#include "data/wiki_values.h"
#include "gui_base/theme.h"
#include "ui/wiki/kit/wiki_detail.h"
#include "ui/wiki/tiers_widget.h"
#include "ui/wiki/wiki_view_services.h"

namespace quillane::wiki_view {

QString qs(const std::string& text) { return QString::fromStdString(text); }

std::string text_of(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    // A value without a plain text becomes an empty text rather than "-", which lets callers test
    // for it and leave the row out.
    return wiki::plain_number_text(value).value_or(std::string());
}

const Json& list_at(const Json& record, std::string_view key) {
    // The empty list is static because the function returns a reference; otherwise the reference
    // points into record, which must outlive its use.
    static const Json empty = Json::array();
    const Json* found = wiki::deep_find(record, {key});
    return found != nullptr && found->is_array() ? *found : empty;
}

std::string name_or_unknown(const Json& entry) {
    const Json name = wiki::deep_get(entry, {"Name"});
    // A text Name is returned as it is, even an empty one; "Unknown" stands in where Name is not a
    // text and has no plain text either.
    if (name.is_string()) return name.get<std::string>();
    const std::string text = text_of(name);
    return text.empty() ? std::string("Unknown") : text;
}

std::string or_dash(const std::string& text) { return text.empty() ? std::string("-") : text; }

std::string with_unit(const std::string& text, std::string_view unit) {
    // The formatters write "-" for a missing value, and that mark must not get a unit. The unit
    // brings its own space where one is wanted: "12" with "m" gives "12m", "12" with " PED" gives
    // "12 PED".
    if (text.empty() || text == "-") return "-";
    return text + std::string(unit);
}

QLabel* sub_heading(const QString& text) {
    auto* label = new QLabel(text);
    // Plain text format keeps Qt from reading markup in the heading as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(QStringLiteral("effectsHeading"));
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 11px; font-weight: 600; margin-top: 4px;"
                                        " background: transparent;")
                             .arg(theme::TEXT_MUTED));
    return label;
}

InfoboxSection* effects_card(const Json& item, const std::vector<std::string>& keys, EffectStyle style) {
    // Holds pointers into item, in the order of keys, so item must stay unchanged while the card
    // is built. Collecting first tells whether a card is needed at all and how many groups it will
    // have.
    std::vector<std::pair<std::string, const Json*>> lists;
    for (const std::string& key : keys) {
        const Json& effects = list_at(item, key);
        if (!effects.empty()) lists.emplace_back(key, &effects);
    }
    if (lists.empty()) return nullptr;
    auto* card = new InfoboxSection(QStringLiteral("Effects"));
    const bool headings = style == EffectStyle::NamesOnly || lists.size() > 1;
    for (const auto& [key, effects] : lists) {
        if (headings) card->add_widget(sub_heading(qs(wiki::effects_heading(key))));
        for (const Json& effect : *effects) {
            QString strength;
            if (style == EffectStyle::WithStrength) {
                const Json value = wiki::deep_get(effect, {"Strength"});
                const auto number = wiki::as_strict_number(value);
                // A strength of exactly 0 leaves the value side blank, so the row shows the name
                // alone. A strength without a plain text ends up blank as well, through text_of.
                if (!(number && number->is_zero())) strength = qs(text_of(value));
            }
            card->add_row(new StatRow(qs(name_or_unknown(effect)), strength, {.indent = true}));
        }
    }
    return card;
}

std::string fixed(const Json& value, int decimals) { return wiki::fmt_fixed(value, decimals); }

std::string plain(const Json& value) { return wiki::fmt_int(value); }

std::string text_or_dash(const Json& value) {
    if (value.is_string()) return or_dash(value.get<std::string>());
    if (wiki::as_strict_number(value)) return wiki::fmt_int(value);
    return "-";
}

bool is_set(const Json& value) {
    // Yes/no values are answered before the number test. Any number but 0 counts as set, so -1
    // does too.
    if (value.is_boolean()) return value.get<bool>();
    const auto number = wiki::as_strict_number(value);
    return number && !number->is_zero();
}

// Each end is formatted on its own, so one missing end still gives a range: 3 and 8 read "3 - 8",
// a missing start and 8 read "- - 8".
std::string level_range(const Json& start, const Json& end) { return plain(start) + " - " + plain(end); }

bool is_limited(const std::string& name) {
    constexpr std::string_view tag = "(L)";
    // The length test must come first: for a name shorter than three characters the subtraction
    // would wrap around and compare would throw. The match is exact and at the end, so "Blade (L)"
    // is limited while "(L) Blade" is not.
    return name.size() >= tag.size() && name.compare(name.size() - tag.size(), tag.size(), tag) == 0;
}

DataSection* tiers_section(const Json& item, const std::string& kind, const WikiViewServices& services) {
    // Tested before anything is created, so a limited item costs no widget. An item that is not
    // limited gets a section even without tiers, with the no-data texts below.
    if (is_limited(wiki::get_item_name(item))) return nullptr;
    auto* section = new DataSection(QStringLiteral("Tiers"));
    const Json& tiers = list_at(item, "Tiers");
    if (tiers.empty()) {
        section->set_content(no_data_label(QStringLiteral("No tier information available.")));
        section->set_subtitle(QStringLiteral("No data"));
        return section;
    }
    section->set_subtitle(QString::number(tiers.size()) + QStringLiteral(" tiers"));
    section->set_content(new TiersWidget(
        tiers, kind, TierCalculatorServices{services.stores.tier_markups, services.stores.markup_sources}));
    return section;
}

InfoboxSection* damage_card(const Json& damage, bool impact_as_mining) {
    auto* card = new InfoboxSection(QStringLiteral("Damage"));
    // A record without damage still gets the card, with its title and no rows, so callers can add
    // the result without a null test.
    if (!damage.is_object() || damage.empty()) return card;
    double total = 0;
    // The total takes in all the damage types, even when impact_as_mining later hides the others:
    // Impact 12 and another type 3 give a Total of 15.0 above a single Mining row of 12.0.
    for (const std::string_view type : wiki::DAMAGE_TYPES) {
        const auto number = wiki::as_strict_number(wiki::deep_get(damage, {type}));
        if (number) total += number->value;
    }
    if (total > 0) {
        card->add_row(new StatRow(QStringLiteral("Total"), QString::number(total, 'f', 1)));
        auto* line = new QFrame;
        line->setObjectName(QStringLiteral("damageLine"));
        // Nine pixels are the 4 px margin of the style below, the 1 px line and 4 px left under
        // it. The style's selector uses the object name, so the two must stay the same.
        line->setFixedHeight(9);
        line->setStyleSheet(QStringLiteral("#damageLine { border: none; border-top: 1px solid %1; margin-top: 4px;"
                                           " background: transparent; }")
                                .arg(theme::BORDER));
        card->add_widget(line);
    }
    for (const std::string_view type : wiki::DAMAGE_TYPES) {
        if (impact_as_mining && type != "Impact") continue;
        const auto number = wiki::as_strict_number(wiki::deep_get(damage, {type}));
        // Written as a negated comparison so that a value that is not a number in the
        // floating-point sense is dropped along with 0 and negative ones.
        if (!number || !(number->value > 0)) continue;
        // The muted colour stays for a type that has no entry in DAMAGE_COLORS.
        QString color = QString::fromUtf8(theme::TEXT_MUTED);
        for (const auto& [name, value] : theme::DAMAGE_COLORS)
            if (name == type) color = QString::fromUtf8(value.data(), static_cast<int>(value.size()));
        const QString label =
            impact_as_mining ? QStringLiteral("Mining") : QString::fromUtf8(type.data(), static_cast<int>(type.size()));
        card->add_row(new StatRow(label, QString::number(number->value, 'f', 1), {.label_color = color}));
    }
    return card;
}

InfoboxSection* mindforce_card(const Json& mindforce, const Json* range) {
    auto* card = new InfoboxSection(QStringLiteral("Mindforce"));
    // with_unit comes after plain, so a missing time shows as "-" and not as "-s".
    const auto seconds = [](const Json& value) { return with_unit(plain(value), "s"); };
    card->add_row(new StatRow(QStringLiteral("Level"), qs(plain(wiki::deep_get(mindforce, {"Level"})))));
    card->add_row(
        new StatRow(QStringLiteral("Concentration"), qs(seconds(wiki::deep_get(mindforce, {"Concentration"})))));
    // The row is left out both when the caller gives no range and when the record's range is null;
    // the other rows are always there and show "-" for a missing value.
    if (range != nullptr && !range->is_null())
        card->add_row(new StatRow(QStringLiteral("Range"), qs(with_unit(plain(*range), "m"))));
    card->add_row(new StatRow(QStringLiteral("Cooldown"), qs(seconds(wiki::deep_get(mindforce, {"Cooldown"})))));
    card->add_row(
        new StatRow(QStringLiteral("CD Group"), qs(text_or_dash(wiki::deep_get(mindforce, {"CooldownGroup"})))));
    return card;
}

}  // namespace quillane::wiki_view
