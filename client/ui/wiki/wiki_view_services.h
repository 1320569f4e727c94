#pragma once
// What the wiki page hands every detail view it builds: the web service's base address, the data
// client and the web client (either may be null; a view then fetches nothing from it). The
// clients live as long as the program.
#include <string>

namespace quillane {

class DataClient;
class QuillaneClient;

struct WikiViewServices {
    std::string quillane_base_url;
    DataClient* data_client = nullptr;
    QuillaneClient* quillane_client = nullptr;
};

}  // namespace quillane
