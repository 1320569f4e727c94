#pragma once
// The shared-observation events. Their records come with the ingestion receiver; until then they
// are key-value maps (Event<Json>) with the fields named beside them.
#include "core/event.h"
#include "core/json.h"

namespace quillane {

inline constexpr Event<Json> EVENT_INGESTED_GLOBAL{"ingested_global"};  // IngestedGlobal
// One trade item of the service's ingested-trade list, as received.
inline constexpr Event<Json> EVENT_INGESTED_TRADE{"ingested_trade"};
// map: pending (count of observations not yet uploaded)
inline constexpr Event<Json> EVENT_INGESTION_STATUS{"ingestion_status"};

}  // namespace quillane
