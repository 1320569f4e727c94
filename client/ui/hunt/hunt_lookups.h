#pragma once
// What the hunt page values loot and sorts tools with, built once by its factory over the window's
// store and service clients: the markup resolver (custom markups in the store, the user's
// inventory and the exchange from the web service) and the tool categorizer (the data API's
// lists). The exchange and inventory markups load on a "markup-cache" thread that this object owns
// and joins when it goes; until they arrive an item without a custom markup is valued at TT.
#include <memory>
#include <thread>

#include "hunt/markup_resolver.h"
#include "hunt/markup_tables.h"
#include "hunt/service_adapters.h"
#include "hunt/tool_categorizer.h"

namespace quillane {

class DataClient;
class Database;
class QuillaneClient;

class HuntLookups {
public:
    // Both clients may be null: the resolver then knows only the store's markups, and the
    // categorizer only its fallbacks.
    HuntLookups(Database& db, QuillaneClient* quillane_client, DataClient* data_client);
    ~HuntLookups();
    HuntLookups(const HuntLookups&) = delete;
    HuntLookups& operator=(const HuntLookups&) = delete;

    MarkupResolver& markup_resolver() { return resolver_; }
    ToolCategorizer& tool_categorizer() { return categorizer_; }

    // Loads the exchange and inventory markups on "markup-cache"; once.
    void refresh_caches_in_background();
    // Waits for that load.
    void join() {
        if (refresh_.joinable()) refresh_.join();
    }

private:
    MarkupTables markup_store_;
    std::unique_ptr<QuillaneMarketSource> market_;
    std::unique_ptr<DataClientSource> game_data_;
    MarkupResolver resolver_;
    ToolCategorizer categorizer_;
    std::jthread refresh_;  // last: joined before the members it uses go
};

}  // namespace quillane
