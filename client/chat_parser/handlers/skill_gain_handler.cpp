#include "chat_parser/handlers/skill_gain_handler.h"

#include "chat_parser/chat_records.h"
#include "chat_parser/chat_store.h"
#include "chat_parser/chat_templates.h"
#include "core/events.h"

namespace quillane {

SkillGainHandler::SkillGainHandler(EventBus& bus, ChatStore& store, StoreFailures& failures,
                                   SkillIdResolver resolver)
    : BaseHandler(bus, store, failures), resolver_(std::move(resolver)) {}

bool SkillGainHandler::can_handle(const ParsedLine& line) const {
    if (!is_system(line)) return false;
    return line.message.starts_with("You have gained ") || SKILL_IMPROVED_PATTERN.match(line.message).has_value();
}

void SkillGainHandler::handle(const ParsedLine& line) {
    std::optional<SkillGainEvent> gain;
    // A template whose amount is no number counts as not matched.
    auto take = [&](std::string_view name, std::string_view amount, bool is_attribute) {
        if (auto value = read_template_number(amount)) {
            gain = SkillGainEvent{line.timestamp, std::string(name), *value, is_attribute};
        }
    };
    if (auto m = SKILL_EXP_PATTERN.match(line.message)) take((*m)[1], (*m)[0], false);
    if (!gain) {
        if (auto m = SKILL_DIRECT_PATTERN.match(line.message)) take((*m)[1], (*m)[0], true);
    }
    if (!gain) {
        if (auto m = SKILL_IMPROVED_PATTERN.match(line.message)) take((*m)[0], (*m)[1], true);
    }
    if (!gain) return;

    const std::optional<std::int64_t> id = resolver_ ? resolver_(gain->skill_name) : std::nullopt;
    const std::int64_t ts = chat_time_to_unix(line.timestamp);
    const double amount = gain->amount;
    publish(EVENT_SKILL_GAIN, std::move(*gain));
    if (id) store([&](ChatStore& s) { s.insert_skill_gain(ts, *id, amount); });
}

}  // namespace quillane
