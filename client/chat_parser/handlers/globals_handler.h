#pragma once
#include "chat_parser/handlers/base_handler.h"

namespace quillane {

// Globals announced in "Globals" (or "Local") by the game itself. Stored for upload only while
// ingestion is on; always published.
class GlobalsHandler : public BaseHandler {
public:
    using BaseHandler::BaseHandler;
    bool claims(const LineView& line) const override;
    void handle_line(const LineView& line) override;
};

}  // namespace quillane
