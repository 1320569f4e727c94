#pragma once
// HuntSessionSummary, the payload of the session-updated event: the running session's form with
// the encounters still alive in the encounter manager folded in.
#include "core/json.h"

namespace quillane {

struct HuntSession;
class EncounterManager;

// Without a manager the alive list is empty and nothing is folded in.
Json build_session_summary(const HuntSession& session, const EncounterManager* manager);

}  // namespace quillane
