/*
 * Translates between names and ids of mobs, items and weapons, using tables filled once from a
 * game data source, either on a background thread or in the calling one. Each table is built
 * privately and then swapped in whole, so lookups can run during loading and see either the
 * earlier table or the finished one. Loading ends by setting a ready flag, also after a failure or
 * a stop request, so ready means that loading is over, not that the tables hold data.
 */
#include "hunt/entity_resolver.h"

#include <exception>

#include "core/error_text.h"
#include "core/json.h"
#include "core/logging.h"
#include "core/threads.h"
#include "hunt/game_data_source.h"
#include "hunt/text_case.h"

namespace quillane {

namespace {

const Logger& entity_resolver_log() {
    static const Logger& logger = get_logger("EntityResolver");
    return logger;
}

// Calls fn(id, name) for every record with an Id and a non-empty Name. An Id no entity can have
// (outside the 64-bit range) leaves its record out, as a missing one does; the list says how many.
template <class Fn>
void for_each_record(const std::optional<Json>& list, Fn fn) {
    if (!list || !list->is_array()) return;
    std::size_t out_of_range = 0;
    for (const auto& record : *list) {
        if (!record.is_object()) continue;
        auto id = record.find("Id");
        auto name = record.find("Name");
        // Both iterators are tested against end() before they are dereferenced, so the order of
        // these conditions matters.
        if (id == record.end() || !id->is_number() || name == record.end() || !name->is_string()) continue;
        const auto& text = name->get_ref<const std::string&>();
        if (text.empty()) continue;
        const auto whole = json_whole<std::int64_t>(*id, Fraction::Truncate);
        if (!whole) {
            ++out_of_range;
            continue;
        }
        fn(*whole, text);
    }
    if (out_of_range > 0) entity_resolver_log().warning("Left out {} record(s) whose Id is out of range", out_of_range);
}

}  // namespace

EntityResolver::EntityResolver(GameDataSource* source) : source_(source) {
    // All three tables start on one shared empty table, so a lookup before loading finds nothing
    // instead of dereferencing a null pointer.
    auto empty = std::make_shared<const Table>();
    mobs_ = empty;
    items_ = empty;
    weapons_ = empty;
    if (!source_) ready_ = true;
}

void EntityResolver::warmup() {
    if (!source_) {
        mark_ready();
        return;
    }
    // A thread that has finished but was not joined is still joinable, so repeated calls do not
    // start a second load.
    if (warmup_thread_.joinable()) return;
    warmup_thread_ = start_jthread("entity-resolver-warmup", [this](std::stop_token stop) { load_tables(stop); });
}

// The default stop token has no stop source behind it, so this load runs to its end in the
// caller's thread.
void EntityResolver::load() { load_tables({}); }

void EntityResolver::load_tables(std::stop_token stop) {
    if (!source_) {
        mark_ready();
        return;
    }
    try {
        auto mobs = std::make_shared<Table>();
        // A failure here reaches the outer catch, which skips items and weapons too; their own
        // failures are caught closer by and cost just that list.
        for_each_record(source_->get_list("get_mobs"), [&](std::int64_t id, const std::string& name) {
            mobs->ids[to_lower(name)] = id;  // the later record wins
            mobs->names[id] = name;
        });
        mobs_ = TablePtr(std::move(mobs));
        // Even a stopped load marks the resolver ready, so that threads in wait_until_ready do not
        // sit out their full timeout.
        if (stop.stop_requested()) return mark_ready();

        auto items = std::make_shared<Table>();
        for (const char* getter : {"get_items", "get_materials"}) {
            if (stop.stop_requested()) return mark_ready();
            try {
                for_each_record(source_->get_list(getter), [&](std::int64_t id, const std::string& name) {
                    // Items are read before materials, so an item keeps its name when a material
                    // shares it. The id-to-name entry is written only for a newly added name,
                    // which keeps the losing record out of both maps.
                    if (items->ids.emplace(to_lower(name), id).second) items->names[id] = name;  // the first wins
                });
            } catch (...) {
                entity_resolver_log().warning("Failed to load {}: {}", getter, current_error_text());
            }
        }
        // Counted before the move below, which leaves items null.
        const auto item_count = items->ids.size();
        items_ = TablePtr(std::move(items));
        if (stop.stop_requested()) return mark_ready();

        auto weapons = std::make_shared<Table>();
        try {
            for_each_record(source_->get_list("get_weapons"), [&](std::int64_t id, const std::string& name) {
                weapons->ids[to_lower(name)] = id;
                weapons->names[id] = name;
            });
        } catch (...) {
            entity_resolver_log().warning("Failed to load weapons: {}", current_error_text());
        }
        const auto weapon_count = weapons->ids.size();
        weapons_ = TablePtr(std::move(weapons));
        entity_resolver_log().info("Entity resolver ready: {} mobs, {} items, {} weapons", mobs_.load()->ids.size(),
                                   item_count, weapon_count);
    } catch (...) {
        entity_resolver_log().error("Entity resolver warmup failed: {}", current_error_text());
    }
    mark_ready();
}

void EntityResolver::mark_ready() {
    {
        // The flag is set under the mutex although it can be read without it: otherwise a waiter
        // could test it, miss the notification and then go to sleep until its timeout.
        std::lock_guard lock(ready_mutex_);
        ready_ = true;
    }
    ready_cv_.notify_all();
}

bool EntityResolver::wait_until_ready(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(ready_mutex_);
    // Returns false when the time runs out first. The predicate guards against spurious wakeups
    // and returns at once if loading is already over.
    return ready_cv_.wait_for(lock, timeout, [this] { return ready_.load(); });
}

std::optional<std::int64_t> EntityResolver::find_id(const std::atomic<TablePtr>& table, const std::string& name) {
    if (name.empty()) return std::nullopt;
    // The snapshot keeps its table alive through the lookup, even if a load swaps in a new one
    // meanwhile. Keys are stored in lower case, hence the same conversion of the name.
    const auto snapshot = table.load();
    auto it = snapshot->ids.find(to_lower(name));
    if (it == snapshot->ids.end()) return std::nullopt;
    return it->second;
}

std::optional<std::int64_t> EntityResolver::resolve_mob(const std::string& name) const {
    // This placeholder is turned away before the lookup, even if the mob list has a record of that
    // name; the comparison is case-sensitive.
    if (name == "Unknown") return std::nullopt;
    return find_id(mobs_, name);
}

std::optional<std::int64_t> EntityResolver::resolve_item(const std::string& name) const {
    return find_id(items_, name);
}

std::optional<std::int64_t> EntityResolver::resolve_weapon(const std::string& name) const {
    return find_id(weapons_, name);
}

std::optional<std::string> EntityResolver::get_mob_name(std::int64_t id) const {
    const auto snapshot = mobs_.load();
    auto it = snapshot->names.find(id);
    if (it == snapshot->names.end()) return std::nullopt;
    // Returns a copy in the spelling of the record, not the lower-cased key, and it outlives the
    // snapshot.
    return it->second;
}

std::optional<std::string> EntityResolver::get_item_name(std::int64_t id) const {
    const auto snapshot = items_.load();
    auto it = snapshot->names.find(id);
    if (it == snapshot->names.end()) return std::nullopt;
    return it->second;
}

}  // namespace quillane
