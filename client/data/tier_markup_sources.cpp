/*
 * Fetches three markup lists on background threads and hands the finished lookups to the owner's
 * thread. request decides which kinds are due, start runs a fetch and builds its lookup off the
 * owner's thread, and the posted closure ends in on_loaded, which stores the lookup and tells the
 * listeners. Slots, lookups and listeners are left to the owner's thread and have no lock; the
 * running count crosses threads under its own mutex.
 */
#include "data/tier_markup_sources.h"

#include "core/logging.h"
#include "core/threads.h"

namespace quillane {

namespace {

const char* source_thread_name(TierMarkupSources::Kind kind) {
    switch (kind) {
        case TierMarkupSources::Kind::Exchange: return "tier-market";
        case TierMarkupSources::Kind::InGame: return "tier-ingame";
        case TierMarkupSources::Kind::Inventory: return "tier-inventory";
    }
    return "tier-source";
}

bool holds_entries(const std::optional<Json>& reply) { return reply && reply->is_array() && !reply->empty(); }

}  // namespace

TierMarkupSources::TierMarkupSources(Services services) : services_(std::move(services)) {}

// The flag goes down first, so a closure still queued in post does nothing. Clearing the map then
// joins the threads, which means destruction waits for a fetch in progress to return.
TierMarkupSources::~TierMarkupSources() {
    *alive_ = false;
    threads_.clear();
}

std::chrono::steady_clock::time_point TierMarkupSources::now() const {
    return services_.clock ? services_.clock() : std::chrono::steady_clock::now();
}

void TierMarkupSources::request() {
    const bool signed_in = services_.signed_in && services_.signed_in();
    if (!signed_in) {
        lookups_.inventory.reset();
        // Forgetting the load time makes the first request after signing in again fetch at once
        // instead of waiting out REFRESH_AFTER.
        slots_[Kind::Inventory].loaded_at.reset();
    }
    for (const Kind kind : {Kind::Exchange, Kind::InGame, Kind::Inventory}) {
        if (kind == Kind::Inventory && !signed_in) continue;
        Slot& slot = slots_[kind];
        if (slot.running) continue;
        // Only a successful load sets loaded_at, so a kind that failed or came back empty is due
        // again at the next request.
        if (slot.loaded_at && now() - *slot.loaded_at < REFRESH_AFTER) continue;
        start(kind);
    }
}

void TierMarkupSources::start(Kind kind) {
    std::function<std::optional<Json>()> fetch;
    switch (kind) {
        case Kind::Exchange: fetch = services_.exchange_items; break;
        case Kind::InGame: fetch = services_.ingame_prices; break;
        case Kind::Inventory: fetch = services_.inventory_markups; break;
    }
    if (!fetch) return;
    slots_[kind].running = true;
    {
        // Counted before the thread exists, so a wait_idle right after request already sees the
        // fetch.
        std::lock_guard lock(running_->mutex);
        ++running_->count;
    }
    MainThreadDispatcher post = services_.post ? services_.post : MainThreadDispatcher(invoke_on_main);
    // Replacing the kind's previous jthread joins it. It has already posted its result, as
    // on_loaded cleared running, so only its last few steps can remain.
    threads_[kind] = start_jthread(
        source_thread_name(kind), [this, kind, fetch = std::move(fetch), post = std::move(post),
                                   alive = std::weak_ptr<bool>(alive_), running = running_](std::stop_token) {
            // Type-erased so that one closure serves three lookup types; kind tells on_loaded
            // which type to cast back to.
            std::shared_ptr<const void> lookup;
            try {
                const std::optional<Json> reply = fetch();
                if (holds_entries(reply)) {
                    switch (kind) {
                        case Kind::Exchange:
                            lookup = std::make_shared<const wiki::ExchangeLookup>(wiki::build_exchange_lookup(*reply));
                            break;
                        case Kind::InGame:
                            lookup = std::make_shared<const wiki::NameMarkups>(wiki::build_ingame_lookup(*reply));
                            break;
                        case Kind::Inventory:
                            lookup = std::make_shared<const wiki::IdMarkups>(wiki::build_inventory_lookup(*reply));
                            break;
                    }
                }
            } catch (const std::exception& error) {
                get_logger("Markups").warning("{} failed: {}", source_thread_name(kind), error.what());
            }
            // Posted after a failure too, with a null lookup, because on_loaded is what clears
            // running.
            post([this, kind, alive, lookup = std::move(lookup)] {
                if (const auto still = alive.lock(); still && *still) on_loaded(kind, lookup);
            });
            std::lock_guard lock(running->mutex);
            --running->count;
            running->idle.notify_all();
        });
}

void TierMarkupSources::on_loaded(Kind kind, std::shared_ptr<const void> lookup) {
    Slot& slot = slots_[kind];
    slot.running = false;
    // A failed or empty list leaves the lookup as it was; the next request tries again.
    if (!lookup) return;
    slot.loaded_at = now();
    switch (kind) {
        case Kind::Exchange: lookups_.exchange = std::static_pointer_cast<const wiki::ExchangeLookup>(lookup); break;
        case Kind::InGame: lookups_.ingame = std::static_pointer_cast<const wiki::NameMarkups>(lookup); break;
        case Kind::Inventory: lookups_.inventory = std::static_pointer_cast<const wiki::IdMarkups>(lookup); break;
    }
    // Iterates over a copy, so a listener may subscribe or unsubscribe while it is called; one
    // removed during the round is still called in it.
    for (const auto& [id, listener] : std::map<int, std::function<void(Kind)>>(listeners_)) listener(kind);
}

int TierMarkupSources::subscribe(std::function<void(Kind)> listener) {
    const int id = next_listener_++;
    listeners_[id] = std::move(listener);
    return id;
}

void TierMarkupSources::unsubscribe(int id) { listeners_.erase(id); }

// True means the fetches have posted their results, not that on_loaded has run for them.
bool TierMarkupSources::wait_idle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(running_->mutex);
    return running_->idle.wait_for(lock, timeout, [&] { return running_->count == 0; });
}

}  // namespace quillane
