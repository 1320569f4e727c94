#pragma once
// A reference to one game entity that some overlay can show: a JSON object with at least "Type"
// and "Name", optionally "Id", "MobName" (for the type "MobMaturity") and the request mark
// "_force_new" (true when the user asked for a new window, as with a middle click).
#include <QMetaType>

#include <string>

#include "core/json.h"

namespace quillane {

using EntityRef = Json;

inline constexpr const char* FORCE_NEW_KEY = "_force_new";

// The text member key of ref, or "" when it is missing or not text.
inline std::string entity_text(const EntityRef& ref, const char* key) {
    if (!ref.is_object()) return {};
    auto it = ref.find(key);
    return it != ref.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace quillane

Q_DECLARE_METATYPE(quillane::Json)
