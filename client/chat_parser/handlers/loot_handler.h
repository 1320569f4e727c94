#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "chat_parser/chat_records.h"
#include "chat_parser/chat_rows.h"
#include "chat_parser/handlers/base_handler.h"

namespace quillane {

// Numeric id of an item name, absent when unknown.
using ItemResolver = std::function<std::optional<std::int64_t>(const std::string& item_name)>;

// Collects the loot lines of one time stamp into one group, stored and published when a later
// line, a loot line of another time or a flush ends it.
class LootHandler : public BaseHandler {
public:
    using BaseHandler::BaseHandler;

    bool claims(const LineView& line) const override;
    void handle_line(const LineView& line) override;

    // Ends the pending group when the line's time is later than the group's.
    void note_time(ChatTime time);
    void flush();
    void set_item_resolver(ItemResolver resolver) { resolver_ = std::move(resolver); }
    bool has_pending() const { return pending_.has_value(); }
    void discard() { pending_.reset(); }

private:
    std::optional<LootGroup> pending_;
    ItemResolver resolver_;
    std::vector<LootItem> spare_items_;  // empty; the room of a group nobody took
    std::vector<LootEventRow> rows_;     // the rows of the last group stored
};

}  // namespace quillane
