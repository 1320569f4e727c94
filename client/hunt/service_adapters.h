#pragma once
// The hunt engine's look-up interfaces over the program's real services: the data API client
// (game-data lists) and the web API client (market data), and the loadout engine's percent-markup
// rule. The local store's markups are MarkupTables itself (markup_tables.h).
#include "hunt/game_data_source.h"
#include "hunt/markup_resolver.h"
#include "hunt/markup_sources.h"
#include "hunt/markup_tables.h"

namespace quillane {

class DataClient;
class QuillaneClient;

class DataClientSource : public GameDataSource {
public:
    explicit DataClientSource(DataClient& client) : client_(client) {}
    std::optional<Json> get_list(std::string_view getter) override;
    Json get_mob_loots(const std::string& mob_name) override;

private:
    DataClient& client_;
};

class QuillaneMarketSource : public MarketDataSource {
public:
    explicit QuillaneMarketSource(QuillaneClient& client) : client_(client) {}
    bool is_authenticated() override;
    std::optional<Json> get_exchange_items() override;
    std::optional<Json> get_inventory_markups() override;
    std::optional<Json> get_ingame_prices() override;

private:
    QuillaneClient& client_;
};

// The loadout engine's isPercentMarkupType as the markup resolver's check.
PercentMarkupLoader loadout_percent_markup_loader();

}  // namespace quillane
