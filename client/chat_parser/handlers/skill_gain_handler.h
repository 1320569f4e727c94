#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "chat_parser/handlers/base_handler.h"

namespace quillane {

// Numeric id of a skill or attribute name, absent when unknown.
using SkillIdResolver = std::function<std::optional<std::int64_t>(const std::string& name)>;

class SkillGainHandler : public BaseHandler {
public:
    SkillGainHandler(EventBus& bus, ChatStore& store, StoreFailures& failures, SkillIdResolver resolver);

    bool can_handle(const ParsedLine& line) const override;
    void handle(const ParsedLine& line) override;

private:
    // The resolver's answer for a name, asked once per name: a log names a few dozen skills over
    // and over, and every gain of a catch-up would otherwise pay for the look-up.
    std::optional<std::int64_t> skill_id(std::string_view name);

    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };

    SkillIdResolver resolver_;
    std::unordered_map<std::string, std::optional<std::int64_t>, NameHash, std::equal_to<>> ids_;
};

}  // namespace quillane
