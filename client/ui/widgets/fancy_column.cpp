/*
 * Reads a column description from a JSON object by looking up the plain fields by name and
 * treating values of the wrong type as missing.
 */
#include "ui/widgets/fancy_column.h"

namespace quillane {

std::optional<ColumnDef> column_def_from_dict(const Json& entries) {
    if (!entries.is_object()) return std::nullopt;
    auto text = [&](const char* name) -> std::optional<std::string> {
        auto found = entries.find(name);
        if (found == entries.end() || !found->is_string()) return std::nullopt;
        return found->get<std::string>();
    };
    auto flag = [&](const char* name, bool fallback) {
        auto found = entries.find(name);
        // A flag of another type, such as "yes" or 1, gives the fallback.
        return found != entries.end() && found->is_boolean() ? found->get<bool>() : fallback;
    };
    auto key = text("key");
    auto header = text("header");
    if (!key || !header) return std::nullopt;
    ColumnDef column{.key = *key, .header = *header};
    // Stays empty without a text, which leaves the width to measuring.
    column.width = text("width");
    if (auto basis = text("width_basis")) column.width_basis = *basis;
    column.main = flag("main", false);
    column.sortable = flag("sortable", true);
    column.searchable = flag("searchable", true);
    return column;
}

}  // namespace quillane
