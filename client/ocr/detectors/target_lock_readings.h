#pragma once
// The records the target lock detector publishes. Readings that were not taken are absent (null
// in the JSON form), never zero.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "core/json.h"
#include "core/json_field.h"

namespace quillane {

// Pixels of a region: rows of blue, green, red bytes without padding.
struct NameCrop {
    int width = 0;
    int height = 0;
    std::string data;
};
QUILLANE_JSON_FIELDS(NameCrop, width, height, data)

// One frame with the marker and a recognisable HP bar: the bar, the shared-loot icon, the name
// read on this frame and the last nameplate match, at the marker's screen position.
struct TargetLockUpdate {
    std::string hp_kind = "none";  // "red" for a normal target, "green" for one that cannot be engaged
    std::optional<double> hp_pct;  // always 1.0 with "green"
    std::optional<bool> is_shared;
    std::string raw_name;  // this frame's text; without one the last match's nameplate; else ""
    std::optional<std::string> mob_name;
    std::optional<std::string> maturity_name;
    std::optional<std::int64_t> level;
    double match_score = 0.0;
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    double confidence = 0.0;
    std::array<int, 2> game_origin{0, 0};
    // The nameplate region as cut from the frame, only while scan_overlay_debug is on; the JSON
    // form carries it as the private "_name_crop" for the debug view.
    std::optional<NameCrop> name_crop;
};
inline void to_json(Json& j, const TargetLockUpdate& u) {
    j = Json{{"hp_kind", u.hp_kind},
             {"hp_pct", u.hp_pct},
             {"is_shared", u.is_shared},
             {"raw_name", u.raw_name},
             {"mob_name", u.mob_name},
             {"maturity_name", u.maturity_name},
             {"level", u.level},
             {"match_score", u.match_score},
             {"x", u.x},
             {"y", u.y},
             {"w", u.w},
             {"h", u.h},
             {"confidence", u.confidence},
             {"game_origin", u.game_origin}};
    if (u.name_crop) j["_name_crop"] = *u.name_crop;
}
inline void from_json(const Json& j, TargetLockUpdate& u) {
    u.hp_kind = json_field<std::string>(j, "hp_kind").value_or("none");
    u.hp_pct = json_field<double>(j, "hp_pct");
    u.is_shared = json_field<bool>(j, "is_shared");
    u.raw_name = json_field<std::string>(j, "raw_name").value_or("");
    u.mob_name = json_field<std::string>(j, "mob_name");
    u.maturity_name = json_field<std::string>(j, "maturity_name");
    u.level = json_field<std::int64_t>(j, "level");
    u.match_score = json_field<double>(j, "match_score").value_or(0.0);
    u.x = json_field<int>(j, "x").value_or(0);
    u.y = json_field<int>(j, "y").value_or(0);
    u.w = json_field<int>(j, "w").value_or(0);
    u.h = json_field<int>(j, "h").value_or(0);
    u.confidence = json_field<double>(j, "confidence").value_or(0.0);
    if (const auto origin = json_field<Json>(j, "game_origin"); origin && origin->is_array() && origin->size() == 2)
        u.game_origin = {json_whole<int>((*origin)[0]).value_or(0), json_whole<int>((*origin)[1]).value_or(0)};
}

// The mob the locked target shows, once stable. With a nameplate match the maturity (null when
// empty), level and nameplate are present; without one they are left out of the JSON form.
struct MobTargetChange {
    std::string mob_name;
    double confidence = 1.0;
    std::string source = "ocr";
    bool matched = false;  // the name came from the last nameplate match
    std::optional<std::string> maturity_name;
    std::optional<std::int64_t> level;
    std::string nameplate;
};
inline void to_json(Json& j, const MobTargetChange& c) {
    j = Json{{"mob_name", c.mob_name}, {"confidence", c.confidence}, {"source", c.source}};
    if (c.matched) {
        j["maturity_name"] = c.maturity_name;
        j["level"] = c.level;
        j["nameplate"] = c.nameplate;
    }
}
inline void from_json(const Json& j, MobTargetChange& c) {
    c.mob_name = json_field<std::string>(j, "mob_name").value_or("");
    c.confidence = json_field<double>(j, "confidence").value_or(1.0);
    c.source = json_field<std::string>(j, "source").value_or("ocr");
    c.matched = j.is_object() && j.contains("nameplate");
    c.maturity_name = json_field<std::string>(j, "maturity_name");
    c.level = json_field<std::int64_t>(j, "level");
    c.nameplate = json_field<std::string>(j, "nameplate").value_or("");
}

}  // namespace quillane
