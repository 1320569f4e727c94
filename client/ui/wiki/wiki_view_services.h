#pragma once
// What the wiki page hands every detail view it builds: the web service's base address, the data
// client, the web client (either may be null; a view then fetches nothing from it), the
// configuration, the Maps jump and the calculators' shared stores. All of them live as long as
// the program.
#include <cstdint>
#include <functional>
#include <string>

namespace quillane {

class DataClient;
class TierMarkupSources;
class MarkupRecordStore;
class QuillaneClient;
class SharedConfig;

// The stores the calculators share with the detail overlay, made at start-up; any may be null.
struct WikiCalculatorStores {
    MarkupRecordStore* tier_markups = nullptr;  // "wiki.tierMarkups"
    MarkupRecordStore* bp_markups = nullptr;    // "wiki.bpMarkups"
    TierMarkupSources* markup_sources = nullptr;
};

struct WikiViewServices {
    std::string quillane_base_url;
    DataClient* data_client = nullptr;
    QuillaneClient* quillane_client = nullptr;
    // The configuration of choices a view keeps (the mob view's loadout); saved on change.
    SharedConfig* config = nullptr;
    // Shows the Maps page at a location of a planet (the spawn of a mob); empty: nowhere to go.
    std::function<void(const std::string& planet, std::int64_t location_id)> open_map_location;
    WikiCalculatorStores stores;
};

}  // namespace quillane
