#pragma once
// One summarized effect of a loadout: opposite suffixes of one base netted, the equipment and
// consumable parts and the total held within their caps. Field names are those of the effect
// formulas, so the record reads the same in the formulas, payloads and views.
#include <optional>
#include <string>

#include "core/json.h"

namespace quillane::loadout {

struct EffectPrefix {
    std::string type;  // "mult" or "add"
    std::string base;  // the name without its suffix, "Damage Done"
};

// A cap is a positive finite number, or absent for no cap.
struct EffectCaps {
    std::optional<double> item;
    std::optional<double> action;
    std::optional<double> total;
};

struct EffectCappedFlags {
    bool item = false;
    bool action = false;
    bool total = false;
};

struct EffectSummary {
    std::string name;
    std::string unit;
    std::optional<EffectPrefix> prefix;  // only for suffix effects ("... Increased", "... Added")
    double rawItem = 0;
    double rawAction = 0;
    double rawBonus = 0;
    double cappedItem = 0;
    double cappedAction = 0;
    double signedTotal = 0;               // for suffix effects, positive means the positive suffix
    std::optional<std::string> polarity;  // "positive", "negative" or unknown
    std::optional<EffectCaps> caps;
    EffectCappedFlags capped;
    bool cappedAny = false;
};

void to_json(Json& j, const EffectSummary& s);
// Reads the formulas' record form; null or missing numbers read as 0.
void from_json(const Json& j, EffectSummary& s);

}  // namespace quillane::loadout
