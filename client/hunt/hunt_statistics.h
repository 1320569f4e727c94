#pragma once
// Stateless figures over a session, a hunt or any list of encounters, for the hunt dashboard and
// the hunt page. Every function leaves out merged encounters, whose figures count in the
// encounter they were merged into. Loot in PED, cost in PEC unless a name says otherwise.
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "hunt/hunt_session.h"
#include "hunt/running_stats.h"
#include "hunt/tool_inference_engine.h"

namespace quillane {

class MarkupResolver;

// Mob name -> figures, in order of first appearance.
Json aggregate_by_mob(const HuntSession& session);
// Tool name -> figures, in order of first appearance.
Json aggregate_by_tool(const std::vector<EncounterPtr>& encounters);
Json aggregate_by_tool(const HuntSession& session);
// Loot groups by item name, highest TT value first; valued at markup when a resolver is given.
Json aggregate_loot(const std::vector<EncounterPtr>& encounters, MarkupResolver* resolver = nullptr);
Json aggregate_loot_for_hunt(const Hunt& hunt, MarkupResolver* resolver = nullptr);
Json aggregate_loot_for_session(const HuntSession& session, MarkupResolver* resolver = nullptr);
// Cost per use in PED.
Json session_economy(const HuntSession& session, double cost_per_use_ped = 0.0);
Json mob_efficiency_report(const SessionRunningStats& stats);
Json encounters_economy(const std::vector<EncounterPtr>& encounters);
Json session_economy_from_stats(const SessionRunningStats& stats);
// Markup consumed beyond TT through the decay of tools whose markup the user set, in PED;
// absent without a resolver.
std::optional<double> mu_consumed(const std::vector<EncounterPtr>& encounters, MarkupResolver* resolver,
                                  const GearOverrideMap& gear_overrides = {},
                                  const std::optional<std::string>& session_id = {});

}  // namespace quillane
