#pragma once
// Pieces the wiki's detail views share: text conversions of service values, the effects card,
// sub-headings and the Tiers section. GUI thread only; service texts are shown as plain text.
#include <string>
#include <string_view>
#include <vector>

#include <QLabel>
#include <QString>

#include "core/json.h"

namespace quillane {

class DataSection;
class InfoboxSection;
struct WikiViewServices;

namespace wiki_view {

QString qs(const std::string& text);
// A text as it is, a number or yes/no value as its plain text; "" for anything else.
std::string text_of(const Json& value);
// The list under key, or an empty list.
const Json& list_at(const Json& record, std::string_view key);
// The entry's Name, or "Unknown".
std::string name_or_unknown(const Json& entry);
// The text, "-" when it is empty.
std::string or_dash(const std::string& text);
// The text and its unit, or "-" alone when the text is empty or "-".
std::string with_unit(const std::string& text, std::string_view unit);

// A group heading inside a card: muted, 11 px, weight 600, 4 px above.
QLabel* sub_heading(const QString& text);

enum class EffectStyle {
    // Each effect with its strength; sub-headings only when more than one list has effects.
    WithStrength,
    // Names only, every non-empty list under its sub-heading.
    NamesOnly,
};
// The "Effects" card of the record's effect lists under keys, in order; null when all are empty.
InfoboxSection* effects_card(const Json& item, const std::vector<std::string>& keys, EffectStyle style);

// The value with exactly n decimals, "-" when it is not a number.
std::string fixed(const Json& value, int decimals);
// fmt_int of the value: its plain text, "-" when it is not a number.
std::string plain(const Json& value);
// A text value as it is; a number as its plain text; "-" for anything else or an empty text.
std::string text_or_dash(const Json& value);
// True for true and for a number other than 0.
bool is_set(const Json& value);
// "start - end", each as fmt_int writes it.
std::string level_range(const Json& start, const Json& end);
// Whether the name ends with "(L)": a limited item, which has no tiers to reach.
bool is_limited(const std::string& name);

// The "Tiers" section: the tier calculator for kind over the record's Tiers with the shared
// markups, or "No tier information available."; null for a limited item.
DataSection* tiers_section(const Json& item, const std::string& kind, const WikiViewServices& services);

// The "Damage" card: the total over the nine types and a row per type above 0 in its colour.
// impact_as_mining lists only Impact, labelled "Mining" (mining lasers and mining amplifiers).
InfoboxSection* damage_card(const Json& damage, bool impact_as_mining);

// The "Mindforce" card of a Mindforce record: Level, Concentration, Range (only when given a
// range that is present), Cooldown and CD Group.
InfoboxSection* mindforce_card(const Json& mindforce, const Json* range = nullptr);

}  // namespace wiki_view
}  // namespace quillane
