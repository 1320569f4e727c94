/*
 * Maps EffectSummary to and from its JSON record. to_json writes every key, using null for what is
 * absent, and from_json starts from defaults and overwrites them with the fields it finds.
 */
#include "loadout/effect_summary.h"

#include "core/json_field.h"

namespace quillane::loadout {

namespace {

// Null rather than 0 marks a missing cap, so a reader can tell no cap from a number.
Json optional_number(const std::optional<double>& v) { return v ? Json(*v) : Json(nullptr); }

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
    // Reset first, so a reused target keeps nothing of its previous contents and input that is not
    // an object yields plain defaults.
    s = EffectSummary{};
    if (!j.is_object()) return;
    s.name = json_field<std::string>(j, "name").value_or("");
    s.unit = json_field<std::string>(j, "unit").value_or("");
    // to_json writes null for no prefix; the object test keeps that as an unset optional instead
    // of a prefix with two empty strings.
    if (j.contains("prefix") && j["prefix"].is_object())
        s.prefix = EffectPrefix{json_field<std::string>(j["prefix"], "type").value_or(""),
                                json_field<std::string>(j["prefix"], "base").value_or("")};
    s.rawItem = json_field<double>(j, "rawItem").value_or(0.0);
    s.rawAction = json_field<double>(j, "rawAction").value_or(0.0);
    s.rawBonus = json_field<double>(j, "rawBonus").value_or(0.0);
    s.cappedItem = json_field<double>(j, "cappedItem").value_or(0.0);
    s.cappedAction = json_field<double>(j, "cappedAction").value_or(0.0);
    s.signedTotal = json_field<double>(j, "signedTotal").value_or(0.0);
    if (j.contains("polarity") && j["polarity"].is_string()) s.polarity = j["polarity"].get<std::string>();
    if (j.contains("caps") && j["caps"].is_object()) {
        const Json& caps = j["caps"];
        // No value_or here, unlike the totals above: a cap that is missing must stay absent,
        // because 0 would turn no cap into a cap of zero.
        s.caps = EffectCaps{json_field<double>(caps, "item"), json_field<double>(caps, "action"),
                            json_field<double>(caps, "total")};
    }
    if (j.contains("capped")) {
        const Json& capped = j["capped"];
        s.capped = EffectCappedFlags{json_field<bool>(capped, "item").value_or(false),
                                     json_field<bool>(capped, "action").value_or(false),
                                     json_field<bool>(capped, "total").value_or(false)};
    }
    // Taken from its own key and not worked out from the three flags, so a record with capped.item
    // true but no cappedAny reads as false.
    s.cappedAny = json_field<bool>(j, "cappedAny").value_or(false);
}

}  // namespace quillane::loadout
