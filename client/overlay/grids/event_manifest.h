#pragma once
// The event manifest: the 26 bus events a grid widget is most likely to follow, with their display
// names, descriptions and payload fields. Documentation only: widgets accept any event and field.
//
// The field lists are not written by hand: each comes from the JSON form of a complete sample of
// the event's own payload record, so every documented field is one the payload carries. Keyed
// payloads without a record yet (the detectors') list the keys their publishers give.
#include <string>
#include <string_view>
#include <vector>

#include "core/payload.h"

namespace quillane {

struct ManifestField {
    std::string name;
    std::string type;  // "str", "int", "float", "bool", "list", "dict" (or "datetime", "any")
    std::string description;
};

struct ManifestEvent {
    std::string event;  // the bus event name
    std::string display_name;
    std::string description;
    std::vector<ManifestField> fields;
};

// _MANIFEST, in list order.
const std::vector<ManifestEvent>& event_manifest();
// _MANIFEST_MAP: the row of an event name, or null.
const ManifestEvent* manifest_event(std::string_view event);
// A complete sample of the event's payload, as its publisher sends it (absent for an unknown event).
Payload manifest_sample_payload(std::string_view event);

// The manifest's type word of a JSON value: "str", "int", "float", "bool", "list", "dict", or
// "any" for null.
std::string manifest_type_word(const Json& value);

}  // namespace quillane
