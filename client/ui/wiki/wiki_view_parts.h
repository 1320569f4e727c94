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

}  // namespace wiki_view
}  // namespace quillane
