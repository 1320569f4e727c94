#pragma once
// A bus event: its name and the one payload type its publications carry. Each area declares its
// events beside their records (chat events in chat_parser/chat_events.h, ...), for instance
//
//   inline constexpr Event<CombatEvent> EVENT_COMBAT{"combat"};
//
// and EventBus::publish/subscribe taking an Event<T> accept only a T, so a wrong payload type does
// not compile. Event<void> carries no payload; Event<Json> is a key-value map not yet given a
// record. The name alone (event.name) is for generic readers: the GUI bridge, the catalogue and
// anything that reads payloads through Payload::to_json().
#include <string_view>

namespace quillane {

template <class T>
struct Event {
    using payload_type = T;
    std::string_view name;
};

}  // namespace quillane
