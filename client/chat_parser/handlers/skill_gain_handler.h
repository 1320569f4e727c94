#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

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
    SkillIdResolver resolver_;
};

}  // namespace quillane
