#pragma once
// Routes every parsed line to at most one of the nine chat handlers, which publish typed records
// and store rows. Catch-up mode stores without publishing; the ingestion switch, tied to the
// login, decides whether globals and trade messages are stored for upload.
//
// Runs on its reader's thread (the watcher calls it under its lock). A row the store refuses is
// logged and counted, and the next line goes on; a failure of the store itself (busy, locked,
// full) reaches the reader, which reads the line again once the store is usable.
#include <array>
#include <cstdint>
#include <memory>

#include "chat_parser/handlers/base_handler.h"
#include "chat_parser/handlers/loot_handler.h"
#include "chat_parser/handlers/skill_gain_handler.h"
#include "chat_parser/handlers/trade_chat_handler.h"
#include "core/event_bus.h"

namespace quillane {

class ChatStore;
class GlobalsHandler;

// skill_name_to_id of the skill id map; a missing or unreadable reference file means no id,
// logged once.
SkillIdResolver default_skill_resolver();

class MessageClassifier {
public:
    MessageClassifier(EventBus& bus, ChatStore& store, bool authenticated = false,
                      SkillIdResolver skill_resolver = default_skill_resolver(), LocalClock clock = local_now);
    ~MessageClassifier();
    MessageClassifier(const MessageClassifier&) = delete;
    MessageClassifier& operator=(const MessageClassifier&) = delete;

    void set_catching_up(bool on);
    bool catching_up() const { return catching_up_; }

    void classify_and_handle(const ParsedLine& line);
    // The same on the line's parts as views (a reader's path: nothing of the line is copied but
    // into the records and rows it gives).
    void classify_and_handle(const LineView& line);
    void set_item_resolver(ItemResolver resolver);
    // Stores and publishes the pending loot group.
    void flush();
    // A loot group is being gathered (its rows are not stored yet).
    bool has_pending() const { return loot_->has_pending(); }
    // Forgets the loot group being gathered: its lines are read again.
    void discard_pending() { loot_->discard(); }

    void set_ingestion_enabled(bool on);
    bool ingestion_enabled() const;

    // Store calls that failed since construction.
    std::uint64_t store_failures() const { return failures_.count(); }

private:
    EventBus& bus_;
    StoreFailures failures_;
    bool catching_up_ = false;
    std::unique_ptr<SkillGainHandler> skill_gain_;
    std::unique_ptr<LootHandler> loot_;
    std::unique_ptr<BaseHandler> tier_;
    std::unique_ptr<BaseHandler> enhancer_break_;
    std::unique_ptr<BaseHandler> effect_;
    std::unique_ptr<BaseHandler> death_revival_;
    std::unique_ptr<BaseHandler> combat_;
    std::unique_ptr<BaseHandler> globals_;
    std::unique_ptr<TradeChatHandler> trade_;
    // The System handlers are asked in this order: combat, skill gain, loot, tier, enhancer break,
    // effect over time, death and revival. Every claim begins with a fixed text; these are those
    // that can claim a message beginning with "Y", in that order (the others begin with "C", "D" or
    // "T", combat, or with "R", effects).
    std::array<BaseHandler*, 6> you_handlers_{};
    SubscriptionId auth_subscription_ = 0;
};

}  // namespace quillane
