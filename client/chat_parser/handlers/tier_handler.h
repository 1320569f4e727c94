/*
 * Declares the handler for tier increases, which adds no state to what BaseHandler keeps.
 */
#pragma once
#include "chat_parser/handlers/base_handler.h"

namespace quillane {

class TierHandler : public BaseHandler {
public:
    using BaseHandler::BaseHandler;
    bool claims(const LineView& line) const override;
    void handle_line(const LineView& line) override;
};

}  // namespace quillane
