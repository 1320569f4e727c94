/*
 * Wires the markup resolver and the tool categorizer to their sources and fills both on one
 * background thread. A null client becomes a null source, and the sources are built before the
 * objects that keep pointers to them.
 */
#include "ui/hunt/hunt_lookups.h"

#include "core/logging.h"
#include "core/threads.h"

namespace quillane {

HuntLookups::HuntLookups(Database& db, QuillaneClient* quillane_client, DataClient* data_client)
    : markup_store_(db),
      market_(quillane_client ? std::make_unique<QuillaneMarketSource>(*quillane_client) : nullptr),
      game_data_(data_client ? std::make_unique<DataClientSource>(*data_client) : nullptr),
      resolver_(markup_store_, market_.get(), loadout_percent_markup_loader()),
      categorizer_(game_data_.get(), &resolver_) {}

HuntLookups::~HuntLookups() { join(); }

void HuntLookups::refresh_caches_in_background() {
    // A finished thread stays joinable until joined, so repeated calls do nothing.
    if (refresh_.joinable()) return;
    refresh_ = start_jthread("markup-cache", [this](std::stop_token) {
        // The steps share one handler: a failure skips those after it.
        try {
            categorizer_.load();  // the dashboard sorts tools with it and must not wait for the lists
            resolver_.refresh_exchange_cache();
            resolver_.refresh_inventory_markups();
        } catch (const std::exception& error) {
            get_logger("HuntPage").warning("Loading the market markups failed: {}", error.what());
        }
    });
}

}  // namespace quillane
