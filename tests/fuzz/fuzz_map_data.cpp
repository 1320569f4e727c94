// A planet's map data as the data service sends it: {"planet": record, "locations": [records]}
// (any other value stands for the locations alone). The map's locations, their image geometry and
// mob areas are prepared as the loader does, then placed, named and measured as the canvas and
// the location card do.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_input.h"
#include "maps/location_distance.h"
#include "maps/map_location.h"
#include "maps/mob_area.h"
#include "maps/planet_map.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillane;
    const std::string text = fuzz::input_text(data, size);
    parse_mob_area_name(text);
    const Json reply = fuzz::input_json(text);
    if (reply.is_discarded()) return 0;

    const bool split = reply.is_object() && reply.contains("locations");
    const Json& locations = split ? reply["locations"] : reply;
    const Json& planet = split && reply.contains("planet") ? reply["planet"] : reply;
    const MapRecord map = map_record(planet);
    const MapScale scale = map_scale(8192, map);
    const MapLocations prepared = prepare_map_locations(locations, planet, 8192);
    if (prepared.size() != make_map_locations(locations).size()) __builtin_trap();
    for (const MapLocation& location : prepared) {
        location_position(location.record, map, scale.ratio, scale.tile_game);
        format_area_type(location.record);
        mob_area_display_name(location.record);
        closest_teleporters(location, prepared);
        distance_meters(location_coordinates(location.record), location_coordinates(prepared.front().record));
    }
    return 0;
}
