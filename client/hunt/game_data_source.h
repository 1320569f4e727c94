#pragma once
// The public game-data lists the hunt engine's look-ups are built from, as a small interface: the
// data API client provides it through a thin adapter, tests through a fake.
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace quillane {

// The look-ups warm up on threads of their own, side by side: a source is called from several
// threads at once.
class GameDataSource {
public:
    virtual ~GameDataSource() = default;
    // The list of one data-client getter by its name ("get_mobs", "get_items", ...): an array of
    // entity records. Absent when the source has no such getter; raises when the call fails.
    virtual std::optional<Json> get_list(std::string_view getter) = 0;
    // The loot entries of one mob ({Item: {Name}} records); null or empty when none are known.
    // Raises when the call fails.
    virtual Json get_mob_loots(const std::string& mob_name) = 0;
};

}  // namespace quillane
