#pragma once
// The shared-observation events. The received items' records come with the ingestion receiver;
// until then they are key-value maps (Event<Json>) with the fields named beside them.
#include <cstdint>

#include "core/event.h"
#include "core/json.h"

namespace quillane {

inline constexpr Event<Json> EVENT_INGESTED_GLOBAL{"ingested_global"};  // IngestedGlobal
// One trade item of the service's ingested-trade list, as received.
inline constexpr Event<Json> EVENT_INGESTED_TRADE{"ingested_trade"};
// The uploader's count of observations not yet uploaded: its buffers, plus the stored rows a drain
// still has to send.
struct IngestionStatus {
    std::int64_t pending = 0;
};
QUILLANE_JSON_FIELDS(IngestionStatus, pending)

inline constexpr Event<IngestionStatus> EVENT_INGESTION_STATUS{"ingestion_status"};

}  // namespace quillane
