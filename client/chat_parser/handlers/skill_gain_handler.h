#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "chat_parser/handlers/base_handler.h"

namespace quillane {

// The answer for a skill or attribute name: its numeric id, absent when unknown; table_missing
// when there is no skill id table yet, so that the gain is kept by name until there is.
struct SkillIdLookup {
    SkillIdLookup(std::optional<std::int64_t> skill_id = std::nullopt) : id(skill_id) {}
    static SkillIdLookup no_table() {
        SkillIdLookup lookup;
        lookup.table_missing = true;
        return lookup;
    }

    std::optional<std::int64_t> id;
    bool table_missing = false;
};

using SkillIdResolver = std::function<SkillIdLookup(const std::string& name)>;

class SkillGainHandler : public BaseHandler {
public:
    SkillGainHandler(EventBus& bus, ChatStore& store, StoreFailures& failures, SkillIdResolver resolver);

    bool claims(const LineView& line) const override;
    void handle_line(const LineView& line) override;

private:
    // The resolver's answer for a name, asked once per name: a log names a few dozen skills over
    // and over, and every gain of a catch-up would otherwise pay for the look-up.
    // A missing table is not remembered: the next gain asks again.
    SkillIdLookup skill_id(std::string_view name);

    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };

    SkillIdResolver resolver_;
    std::unordered_map<std::string, std::optional<std::int64_t>, NameHash, std::equal_to<>> ids_;
    bool kept_by_name_ = false;  // gains were kept by name since the last move to their ids
};

}  // namespace quillane
