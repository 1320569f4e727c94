#pragma once
// What the wiki page hands every detail view it builds: the web service's base address, the data
// client and the web client (either may be null; a view then fetches nothing from it), the
// configuration and the Maps jump. The clients live as long as the program.
#include <cstdint>
#include <functional>
#include <string>

namespace quillane {

class DataClient;
class QuillaneClient;
class SharedConfig;

struct WikiViewServices {
    std::string quillane_base_url;
    DataClient* data_client = nullptr;
    QuillaneClient* quillane_client = nullptr;
    // The configuration of choices a view keeps (the mob view's loadout); saved on change.
    SharedConfig* config = nullptr;
    // Shows the Maps page at a location of a planet (the spawn of a mob); empty: nowhere to go.
    std::function<void(const std::string& planet, std::int64_t location_id)> open_map_location;
};

}  // namespace quillane
