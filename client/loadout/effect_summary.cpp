#include "loadout/effect_summary.h"

namespace quillane::loadout {

namespace {

Json optional_number(const std::optional<double>& v) { return v ? Json(*v) : Json(nullptr); }

std::optional<double> read_optional_number(const Json& j, const char* key) {
    if (!j.is_object() || !j.contains(key) || !j[key].is_number()) return std::nullopt;
    return j[key].get<double>();
}

double read_number(const Json& j, const char* key) { return read_optional_number(j, key).value_or(0.0); }

std::string read_text(const Json& j, const char* key) {
    return j.is_object() && j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : std::string();
}

bool read_flag(const Json& j, const char* key) {
    return j.is_object() && j.contains(key) && j[key].is_boolean() && j[key].get<bool>();
}

}  // namespace

void to_json(Json& j, const EffectSummary& s) {
    j = Json::object();
    j["name"] = s.name;
    j["unit"] = s.unit;
    j["prefix"] = s.prefix ? Json{{"type", s.prefix->type}, {"base", s.prefix->base}} : Json(nullptr);
    j["rawItem"] = s.rawItem;
    j["rawAction"] = s.rawAction;
    j["rawBonus"] = s.rawBonus;
    j["cappedItem"] = s.cappedItem;
    j["cappedAction"] = s.cappedAction;
    j["signedTotal"] = s.signedTotal;
    j["polarity"] = s.polarity ? Json(*s.polarity) : Json(nullptr);
    j["caps"] = s.caps ? Json{{"item", optional_number(s.caps->item)},
                              {"action", optional_number(s.caps->action)},
                              {"total", optional_number(s.caps->total)}}
                       : Json(nullptr);
    j["capped"] = Json{{"item", s.capped.item}, {"action", s.capped.action}, {"total", s.capped.total}};
    j["cappedAny"] = s.cappedAny;
}

void from_json(const Json& j, EffectSummary& s) {
    s = EffectSummary{};
    if (!j.is_object()) return;
    s.name = read_text(j, "name");
    s.unit = read_text(j, "unit");
    if (j.contains("prefix") && j["prefix"].is_object())
        s.prefix = EffectPrefix{read_text(j["prefix"], "type"), read_text(j["prefix"], "base")};
    s.rawItem = read_number(j, "rawItem");
    s.rawAction = read_number(j, "rawAction");
    s.rawBonus = read_number(j, "rawBonus");
    s.cappedItem = read_number(j, "cappedItem");
    s.cappedAction = read_number(j, "cappedAction");
    s.signedTotal = read_number(j, "signedTotal");
    if (j.contains("polarity") && j["polarity"].is_string()) s.polarity = j["polarity"].get<std::string>();
    if (j.contains("caps") && j["caps"].is_object()) {
        const Json& caps = j["caps"];
        s.caps = EffectCaps{read_optional_number(caps, "item"), read_optional_number(caps, "action"),
                            read_optional_number(caps, "total")};
    }
    if (j.contains("capped")) {
        const Json& capped = j["capped"];
        s.capped = EffectCappedFlags{read_flag(capped, "item"), read_flag(capped, "action"), read_flag(capped, "total")};
    }
    s.cappedAny = read_flag(j, "cappedAny");
}

}  // namespace quillane::loadout
