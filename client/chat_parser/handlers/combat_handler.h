#pragma once
#include "chat_parser/handlers/base_handler.h"

namespace quillane {

class CombatHandler : public BaseHandler {
public:
    using BaseHandler::BaseHandler;
    bool claims(const LineView& line) const override;
    void handle_line(const LineView& line) override;

private:
    // Publishes the event of a claimed message (its claim as claimed_ holds it).
    void announce(const void* claim, const LineView& line);
    // What the last claim found, for the handling of the same message that follows it (taken
    // once: a handling without its claim looks again).
    mutable const void* claimed_ = nullptr;
    mutable std::string_view claimed_message_;
};

}  // namespace quillane
