#include "ui/wiki/wiki_view_parts.h"

#include "data/wiki_formatters.h"
#include "data/wiki_item_configs.h"
#include "data/wiki_values.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/wiki_detail.h"

namespace quillane::wiki_view {

QString qs(const std::string& text) { return QString::fromStdString(text); }

std::string text_of(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    return wiki::plain_number_text(value).value_or(std::string());
}

const Json& list_at(const Json& record, std::string_view key) {
    static const Json empty = Json::array();
    const Json* found = wiki::deep_find(record, {key});
    return found != nullptr && found->is_array() ? *found : empty;
}

std::string name_or_unknown(const Json& entry) {
    const Json name = wiki::deep_get(entry, {"Name"});
    if (name.is_string()) return name.get<std::string>();
    const std::string text = text_of(name);
    return text.empty() ? std::string("Unknown") : text;
}

std::string or_dash(const std::string& text) { return text.empty() ? std::string("-") : text; }

std::string with_unit(const std::string& text, std::string_view unit) {
    if (text.empty() || text == "-") return "-";
    return text + std::string(unit);
}

QLabel* sub_heading(const QString& text) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(QStringLiteral("effectsHeading"));
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 11px; font-weight: 600; margin-top: 4px;"
                                        " background: transparent;")
                             .arg(theme::TEXT_MUTED));
    return label;
}

InfoboxSection* effects_card(const Json& item, const std::vector<std::string>& keys, EffectStyle style) {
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
                if (!(number && number->is_zero())) strength = qs(text_of(value));
            }
            card->add_row(new StatRow(qs(name_or_unknown(effect)), strength, {.indent = true}));
        }
    }
    return card;
}

}  // namespace quillane::wiki_view
