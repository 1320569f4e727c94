/*
 * Declares the handler for enhancer break messages, built with the base class's constructor.
 */
#pragma once
#include "chat_parser/handlers/base_handler.h"

namespace quillane {

class EnhancerBreakHandler : public BaseHandler {
public:
    using BaseHandler::BaseHandler;
    bool can_handle(const ParsedLine& line) const override;
    void handle(const ParsedLine& line) override;
};

}  // namespace quillane
