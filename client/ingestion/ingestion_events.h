#pragma once
// The shared-observation events.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/event.h"
#include "core/json.h"

namespace quillane {

// One global of the service's feed of what all users' clients uploaded, passed on as received:
// id, confirmed, type, timestamp, player, target, value, unit, location, hof, ath. Readers apply
// their own rules for absent, null or mistyped fields. Its JSON form is the item itself.
struct IngestedGlobal {
    Json item = Json::object();
};
inline void to_json(Json& j, const IngestedGlobal& g) { j = g.item; }
inline void from_json(const Json& j, IngestedGlobal& g) { g.item = j; }

// One trade-channel line of the same feed, as received: at least timestamp, channel, username and
// message. Its JSON form is the item itself.
struct IngestedTrade {
    Json item = Json::object();
};
inline void to_json(Json& j, const IngestedTrade& t) { j = t.item; }
inline void from_json(const Json& j, IngestedTrade& t) { t.item = j; }

inline constexpr Event<IngestedGlobal> EVENT_INGESTED_GLOBAL{"ingested_global"};
inline constexpr Event<IngestedTrade> EVENT_INGESTED_TRADE{"ingested_trade"};

// The uploader's count of observations not yet uploaded: its buffers, plus the stored rows a drain
// still has to send.
// What the waiting items wait for: nothing (they go at the next pass), a sign-in, or a service that
// did not take the last pass (not reached, or answered with a server error).
inline constexpr std::string_view INGESTION_WAITING_SIGN_IN = "sign_in";
inline constexpr std::string_view INGESTION_WAITING_SERVICE = "service";

struct IngestionStatus {
    std::int64_t pending = 0;
    std::string waiting;  // "", or one of the two above
};
QUILLANE_JSON_FIELDS(IngestionStatus, pending, waiting)

inline constexpr Event<IngestionStatus> EVENT_INGESTION_STATUS{"ingestion_status"};

}  // namespace quillane
