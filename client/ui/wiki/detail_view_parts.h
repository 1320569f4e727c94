#pragma once
// Small pieces the wiki's detail views share: reads of record members as texts and lists, and the
// columns their section tables use. Header-only; GUI thread like the views.
#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <QString>

#include "core/json.h"
#include "data/wiki_formatters.h"
#include "data/wiki_values.h"
#include "ui/widgets/fancy_column.h"
#include "ui/wiki/kit/wiki_detail.h"

namespace quillane::detail_parts {

inline QString qs(const std::string& text) { return QString::fromStdString(text); }

// A text member as it is, a number or yes/no value as its plain text, anything else "".
inline std::string text_of(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    return wiki::plain_number_text(value).value_or(std::string());
}

// The text at a path of keys; "" when it is absent or not a plain value.
inline std::string text_at(const Json& record, std::initializer_list<std::string_view> keys) {
    return text_of(wiki::deep_get(record, keys));
}

// The list under a key, or an empty list when it is absent or not a list.
inline const Json& list_at(const Json& record, std::string_view key) {
    static const Json empty = Json::array();
    const Json* found = wiki::deep_find(record, {key});
    return found != nullptr && found->is_array() ? *found : empty;
}

// Set: true, or a number other than 0.
inline bool is_set(const Json& value) {
    if (value.is_boolean()) return value.get<bool>();
    return value.is_number() && value.get<double>() != 0.0;
}

// The name of an entry that links an entity under link_key ({"Mission": {"Name": ...}}), else
// its own Name, else fallback.
inline std::string linked_name(const Json& entry, std::string_view link_key, const std::string& fallback) {
    std::string name = text_at(entry, {link_key, "Name"});
    if (name.empty()) name = text_at(entry, {"Name"});
    return name.empty() ? fallback : name;
}

inline ColumnDef text_column(const std::string& key, const std::string& header, bool main = false) {
    ColumnDef column;
    column.key = key;
    column.header = header;
    column.main = main;
    return column;
}

// A count: its plain text, "-" for 0 and for an absent value.
inline ColumnDef count_column(const std::string& key, const std::string& header) {
    ColumnDef column = text_column(key, header);
    column.format = [](const Json& raw) {
        if (!raw.is_number() || raw.get<double>() == 0.0) return std::string("-");
        return wiki::fmt_int(raw);
    };
    column.alignment = Qt::AlignRight;
    return column;
}

inline bool one_of(const std::string& value, std::initializer_list<std::string_view> options) {
    return std::find(options.begin(), options.end(), value) != options.end();
}

inline QString or_na(const std::string& text) { return text.empty() ? QStringLiteral("N/A") : qs(text); }

// The title row's widgets: a kind's badge, then the planet beside it, each when given.
inline std::vector<QWidget*> subtitle_of(QWidget* badge, QWidget* planet) {
    std::vector<QWidget*> widgets;
    if (badge != nullptr) widgets.push_back(badge);
    if (planet != nullptr) widgets.push_back(planet);
    return widgets;
}

// A section's empty state: the no-data box and the subtitle "No data".
inline void show_no_data(DataSection* section, const QString& text) {
    section->set_content(no_data_label(text));
    section->set_subtitle(QStringLiteral("No data"));
}

}  // namespace quillane::detail_parts
