#include "chat_parser/handlers/skill_gain_handler.h"

#include "chat_parser/chat_events.h"
#include "chat_parser/chat_records.h"
#include "chat_parser/chat_store.h"
#include "chat_parser/chat_templates.h"
#include "chat_parser/text_prefix.h"

namespace quillane {
namespace {

// Names kept by one handler; a log that names more (made up or damaged) starts the cache over.
constexpr std::size_t MAX_CACHED_SKILL_NAMES = 4096;

}  // namespace

SkillGainHandler::SkillGainHandler(EventBus& bus, ChatStore& store, StoreFailures& failures, SkillIdResolver resolver)
    : BaseHandler(bus, store, failures), resolver_(std::move(resolver)) {}

bool SkillGainHandler::claims(const LineView& line) const {
    if (!is_system(line)) return false;
    // (the improvement's template begins with "Your ": other messages are not matched against it)
    return begins_with(line.message, "You have gained ") ||
           (begins_with(line.message, "Your ") && SKILL_IMPROVED_PATTERN.match(line.message).has_value());
}

SkillIdLookup SkillGainHandler::skill_id(std::string_view name) {
    if (!resolver_) return {};
    if (const auto found = ids_.find(name); found != ids_.end()) return found->second;
    std::string key(name);
    SkillIdLookup lookup = resolver_(key);
    if (lookup.table_missing) return lookup;
    if (ids_.size() >= MAX_CACHED_SKILL_NAMES) ids_.clear();
    ids_.emplace(std::move(key), lookup.id);
    return lookup;
}

void SkillGainHandler::handle_line(const LineView& line) {
    std::string_view name;
    double amount = 0;
    bool is_attribute = false;
    bool found = false;
    // A template whose amount is no number counts as not matched.
    auto take = [&](std::string_view n, std::string_view a, bool attribute) {
        if (auto value = read_template_number(a)) {
            name = n;
            amount = *value;
            is_attribute = attribute;
            found = true;
        }
    };
    TemplateMatch m;
    if (SKILL_EXP_PATTERN.match_into(line.message, m)) take(m[1], m[0], false);
    if (!found && SKILL_DIRECT_PATTERN.match_into(line.message, m)) take(m[1], m[0], true);
    if (!found && SKILL_IMPROVED_PATTERN.match_into(line.message, m)) take(m[0], m[1], true);
    if (!found) return;

    const SkillIdLookup lookup = skill_id(name);
    if (publishes(EVENT_SKILL_GAIN)) {
        publish(EVENT_SKILL_GAIN, SkillGainEvent{line.timestamp, std::string(name), amount, is_attribute});
    }
    const std::int64_t ts = chat_time_to_unix(line.timestamp);
    if (lookup.table_missing) {
        // The reading position moves on past this line: kept by name, the gain is not lost.
        store([&](ChatStore& s) { s.insert_named_skill_gain(ts, std::string(name), amount); });
        kept_by_name_ = true;
    } else if (lookup.id) {
        if (kept_by_name_) {
            store([](ChatStore& s) { s.resolve_named_skill_gains(); });
            kept_by_name_ = false;
        }
        store([&](ChatStore& s) { s.insert_skill_gain(ts, *lookup.id, amount); });
    }
}

}  // namespace quillane
