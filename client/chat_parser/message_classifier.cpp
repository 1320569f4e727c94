#include "chat_parser/message_classifier.h"

#include <mutex>

#include "auth/auth_events.h"
#include "chat_parser/chat_store.h"
#include "chat_parser/handlers/combat_handler.h"
#include "chat_parser/handlers/death_revival_handler.h"
#include "chat_parser/handlers/effect_over_time_handler.h"
#include "chat_parser/handlers/enhancer_break_handler.h"
#include "chat_parser/handlers/globals_handler.h"
#include "chat_parser/handlers/tier_handler.h"
#include "core/logging.h"
#include "core/skill_id_map.h"

namespace quillane {

SkillIdResolver default_skill_resolver() {
    // Shared by the copies of the resolver: once the reference file has failed, it is tried again
    // only after a writer announced a new file, not on every line.
    struct Failure {
        std::atomic<bool> failed{false};
        std::atomic<std::uint64_t> generation{0};
    };
    auto failure = std::make_shared<Failure>();
    return [failure](const std::string& name) -> SkillIdLookup {
        if (failure->failed.load() && failure->generation.load() == skill_reference_generation())
            return SkillIdLookup::no_table();
        const std::uint64_t generation = skill_reference_generation();
        try {
            SkillIdLookup lookup(skill_name_to_id(name));
            failure->failed.store(false);
            return lookup;
        } catch (const std::exception& e) {
            failure->generation.store(generation);
            if (!failure->failed.exchange(true)) {
                get_logger("Parser").warning("Skill gains are kept by name until the skill id table is there ({})",
                                             e.what());
            }
            return SkillIdLookup::no_table();
        }
    };
}

MessageClassifier::MessageClassifier(EventBus& bus, ChatStore& store, bool authenticated,
                                     SkillIdResolver skill_resolver, LocalClock clock)
    : bus_(bus),
      skill_gain_(std::make_unique<SkillGainHandler>(bus, store, failures_, std::move(skill_resolver))),
      loot_(std::make_unique<LootHandler>(bus, store, failures_)),
      tier_(std::make_unique<TierHandler>(bus, store, failures_)),
      enhancer_break_(std::make_unique<EnhancerBreakHandler>(bus, store, failures_)),
      effect_(std::make_unique<EffectOverTimeHandler>(bus, store, failures_)),
      death_revival_(std::make_unique<DeathRevivalHandler>(bus, store, failures_)),
      combat_(std::make_unique<CombatHandler>(bus, store, failures_)),
      globals_(std::make_unique<GlobalsHandler>(bus, store, failures_)),
      trade_(std::make_unique<TradeChatHandler>(bus, store, failures_, std::move(clock))) {
    // Combat lines are most of a log, and what combat claims no other handler claims: it is asked
    // first.
    you_handlers_ = {combat_.get(), skill_gain_.get(),     loot_.get(),
                     tier_.get(),   enhancer_break_.get(), death_revival_.get()};
    set_ingestion_enabled(authenticated);
    auth_subscription_ = bus_.subscribe(EVENT_AUTH_STATE_CHANGED,
                                        [this](const AuthState& state) { set_ingestion_enabled(state.authenticated); });
}

MessageClassifier::~MessageClassifier() { bus_.unsubscribe(EVENT_AUTH_STATE_CHANGED, auth_subscription_); }

void MessageClassifier::set_catching_up(bool on) {
    catching_up_ = on;
    for (BaseHandler* h : {static_cast<BaseHandler*>(skill_gain_.get()), static_cast<BaseHandler*>(loot_.get()),
                           tier_.get(), enhancer_break_.get(), effect_.get(), death_revival_.get(), combat_.get(),
                           globals_.get(), static_cast<BaseHandler*>(trade_.get())}) {
        h->set_suppress_events(on);
    }
}

void MessageClassifier::set_ingestion_enabled(bool on) {
    globals_->set_ingestion_enabled(on);
    trade_->set_ingestion_enabled(on);
}

bool MessageClassifier::ingestion_enabled() const { return globals_->ingestion_enabled(); }

void MessageClassifier::set_item_resolver(ItemResolver resolver) { loot_->set_item_resolver(std::move(resolver)); }

void MessageClassifier::flush() { loot_->flush(); }

void MessageClassifier::classify_and_handle(const ParsedLine& line) { classify_and_handle(LineView::of(line)); }

void MessageClassifier::classify_and_handle(const LineView& line) {
    loot_->note_time(line.timestamp);
    // The game's own channel first: neither the globals nor the trade handler claims it.
    if (line.channel != "System") {
        if (globals_->claims(line)) {
            globals_->handle_line(line);
        } else if (trade_->claims(line)) {
            trade_->handle_line(line);
        }
        return;
    }
    if (!line.username.empty() || line.message.empty()) return;
    // The System handlers in their order, as far as they can claim the message at all: every claim
    // begins with a fixed text, so its first character rules most of them out.
    auto ask = [&line](BaseHandler* handler) {
        if (!handler->claims(line)) return false;
        handler->handle_line(line);
        return true;
    };
    switch (line.message.front()) {
        case 'Y':
            for (BaseHandler* handler : you_handlers_)
                if (ask(handler)) return;
            return;
        case 'C':
        case 'D':
        case 'T': ask(combat_.get()); return;
        case 'R': ask(effect_.get()); return;
        default: return;
    }
}

}  // namespace quillane
