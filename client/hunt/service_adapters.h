#pragma once
// The hunt engine's look-up interfaces over the program's real services: the data API client
// (game-data lists), the local store (custom and session markups) and the web API client (market
// data), and the loadout engine's percent-markup rule.
#include "hunt/game_data_source.h"
#include "hunt/markup_resolver.h"
#include "hunt/markup_sources.h"
#include "hunt/markup_tables.h"

namespace quillane {

class DataClient;
class Database;
class QuillaneClient;

class DataClientSource : public GameDataSource {
public:
    explicit DataClientSource(DataClient& client) : client_(client) {}
    std::optional<Json> get_list(std::string_view getter) override;
    Json get_mob_loots(const std::string& mob_name) override;

private:
    DataClient& client_;
};

class DatabaseMarkupStore : public MarkupStore {
public:
    explicit DatabaseMarkupStore(Database& db) : tables_(db) {}
    std::optional<Json> get_custom_markup(const std::string& item_name) override;
    void set_custom_markup(const std::string& item_name, double value, const std::string& type,
                           const std::string& updated_at) override;
    void remove_custom_markup(const std::string& item_name) override;
    std::vector<Json> get_all_custom_markups() override;
    Json get_session_markups(const std::string& session_id) override;

private:
    MarkupTables tables_;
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
