#pragma once
// Sorts the tools of a hunt into the dashboard's categories "offense", "defense" and "utility"
// from an index built once from the game-data lists; mining gear is hidden. Names the index does
// not know fall back to the exchange item types of the markup resolver.
//
// One lock guards the index while it loads and the answers added to it afterwards.
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "core/json.h"

namespace quillane {

class GameDataSource;
class MarkupResolver;

class ToolCategorizer {
public:
    // Both may be null.
    ToolCategorizer(GameDataSource* source, MarkupResolver* markup_resolver);

    // Absent for no name and for mining gear.
    std::optional<std::string> category_for(const std::optional<std::string>& tool_name);
    std::optional<std::string> item_type_for(const std::optional<std::string>& tool_name);
    // Whether the name is the Name of the loadout's weapon, healing tool, consumables or armor slot.
    static bool is_in_loadout(const std::optional<std::string>& tool_name, const Json* loadout);

    // Reads the data API's lists now (the first look-up does it otherwise). The lists come over the
    // network: a thread that must not wait calls this on a worker and asks ready() first.
    void load();
    bool ready() const { return ready_.load(); }

private:
    void load_locked();

    GameDataSource* source_;
    MarkupResolver* resolver_;
    std::atomic<bool> ready_ = false;  // the lists have been read (or could not be)
    std::mutex mutex_;                 // guards everything below
    bool loaded_ = false;
    std::map<std::string, std::string> categories_;  // lower-case name -> category
    std::map<std::string, std::string> item_types_;  // lower-case name -> data API item type
    std::set<std::string> mining_;
    std::set<std::string> reported_unknown_;
};

}  // namespace quillane
