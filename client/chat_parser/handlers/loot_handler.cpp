#include "chat_parser/handlers/loot_handler.h"

#include "chat_parser/chat_events.h"
#include "chat_parser/chat_store.h"
#include "chat_parser/chat_templates.h"

namespace quillane {

bool LootHandler::can_handle(const ParsedLine& line) const {
    return is_system(line) && line.message.starts_with("You received ");
}

void LootHandler::handle(const ParsedLine& line) {
    const auto m = LOOT_PATTERN.match(line.message);
    if (!m) return;
    const auto quantity = read_template_digits((*m)[1]);
    const auto value = read_template_number((*m)[2]);
    if (!quantity || !value) return;

    LootItem item{line.timestamp, std::string((*m)[0]), *quantity, *value};
    if (pending_ && pending_->timestamp == line.timestamp) {
        pending_->total_value_ped += item.value_ped;
        pending_->items.push_back(std::move(item));
        return;
    }
    flush();
    pending_ = LootGroup{line.timestamp, {}, item.value_ped};
    pending_->items.push_back(std::move(item));
}

void LootHandler::note_time(ChatTime time) {
    if (pending_ && time > pending_->timestamp) flush();
}

void LootHandler::flush() {
    if (!pending_) return;
    LootGroup group = std::move(*pending_);
    pending_.reset();

    const std::string time = format_chat_time(group.timestamp);
    std::vector<LootEventRow> rows;
    rows.reserve(group.items.size());
    for (const LootItem& item : group.items) {
        rows.push_back({time, item.item_name, resolver_ ? resolver_(item.item_name) : std::nullopt, item.quantity,
                        item.value_ped});
    }
    store([&](ChatStore& s) { s.insert_loot_events(rows); });
    publish(EVENT_LOOT_GROUP, std::move(group));
}

}  // namespace quillane
