/*
 * Gathers loot lines that share a time stamp into one group, then stores and publishes the group
 * as a whole. A group stays pending until a loot line of another time, a later time passed to
 * note_time or a direct flush ends it, so the last group of a log needs one of these to be
 * written.
 */
#include "chat_parser/handlers/loot_handler.h"

#include "chat_parser/chat_events.h"
#include "chat_parser/chat_store.h"
#include "chat_parser/chat_templates.h"
#include "chat_parser/text_prefix.h"

namespace quillane {

bool LootHandler::claims(const LineView& line) const {
    return is_system(line) && begins_with(line.message, "You received ");
}

void LootHandler::handle_line(const LineView& line) {
    TemplateMatch m;
    if (!LOOT_PATTERN.match_into(line.message, m)) return;
    const auto quantity = read_template_digits(m[1]);
    const auto value = read_template_number(m[2]);
    if (!quantity || !value) return;

    LootItem item{line.timestamp, std::string(m[0]), *quantity, *value};
    // Two lines of one second worth 1.50 and 0.25 make one group of 1.75 with two items.
    if (pending_ && pending_->timestamp == line.timestamp) {
        pending_->total_value_ped += item.value_ped;
        pending_->items.push_back(std::move(item));
        return;
    }
    flush();
    pending_.emplace();
    pending_->timestamp = line.timestamp;
    pending_->total_value_ped = item.value_ped;
    pending_->items = std::move(spare_items_);
    pending_->items.push_back(std::move(item));
}

void LootHandler::note_time(ChatTime time) {
    // A line of the same time keeps the group open, since more of its loot may follow.
    if (pending_ && time > pending_->timestamp) flush();
}

void LootHandler::flush() {
    if (!pending_) return;
    LootGroup group = std::move(*pending_);
    // Emptied before storing and publishing, so a flush made during either finds nothing pending.
    pending_.reset();

    // The rows are written into the room the last group's rows had.
    const std::string time = format_chat_time(group.timestamp);
    rows_.resize(group.items.size());
    for (std::size_t i = 0; i < group.items.size(); ++i) {
        const LootItem& item = group.items[i];
        LootEventRow& row = rows_[i];
        row.timestamp.assign(time);
        // Copied, not moved: the group is published with its names afterwards.
        row.item_name.assign(item.item_name);
        row.item_id = resolver_ ? resolver_(item.item_name) : std::nullopt;
        row.quantity = item.quantity;
        row.value_ped = item.value_ped;
    }
    store([&](ChatStore& s) { s.insert_loot_events(rows_); });
    if (publishes(EVENT_LOOT_GROUP)) {
        publish(EVENT_LOOT_GROUP, std::move(group));
    } else {
        // Nobody takes the group: its list keeps its room for the next one.
        spare_items_ = std::move(group.items);
        spare_items_.clear();
    }
}

}  // namespace quillane
