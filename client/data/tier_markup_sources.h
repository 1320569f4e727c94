#pragma once
// The markups every tier calculator can take a material's markup from besides the user's own: the
// exchange's weighted averages and item ids ("tier-market"), the in-game snapshots ("tier-ingame")
// and, while signed in, the user's inventory markups ("tier-inventory"). Each list is fetched and
// turned into its lookup once on its own thread, shared by every calculator, and fetched again
// when a calculator asks after REFRESH_AFTER. The object belongs to its owner's thread (the GUI
// thread); finished lookups reach it through post.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "core/json.h"
#include "core/main_thread.h"
#include "data/wiki_tiers.h"

namespace quillane {

class TierMarkupSources {
public:
    enum class Kind { Exchange, InGame, Inventory };
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::minutes REFRESH_AFTER{30};

    struct Services {
        std::function<std::optional<Json>()> exchange_items;     // the flat list of SlimItems
        std::function<std::optional<Json>()> ingame_prices;      // the latest snapshots
        std::function<std::optional<Json>()> inventory_markups;  // the user's markups
        std::function<bool()> signed_in;                         // empty: never
        MainThreadDispatcher post;                               // empty: invoke_on_main
        Clock clock;                                             // empty: the steady clock
    };

    explicit TierMarkupSources(Services services);
    ~TierMarkupSources();
    TierMarkupSources(const TierMarkupSources&) = delete;
    TierMarkupSources& operator=(const TierMarkupSources&) = delete;

    // Starts the fetches of lookups that are missing or older than REFRESH_AFTER and not under
    // way. Signed out, the inventory lookup is dropped and not fetched.
    void request();
    // The lookups at hand; an absent one has not arrived (or came back empty).
    wiki::MarkupLookups lookups() const { return lookups_; }

    // Called on the owner's thread when a lookup arrives.
    int subscribe(std::function<void(Kind)> listener);
    void unsubscribe(int id);

    // Waits until no fetch runs; false at the timeout (for tests).
    bool wait_idle(std::chrono::milliseconds timeout);

private:
    struct Slot {
        bool running = false;
        std::optional<std::chrono::steady_clock::time_point> loaded_at;
    };
    void start(Kind kind);
    void on_loaded(Kind kind, std::shared_ptr<const void> lookup);
    std::chrono::steady_clock::time_point now() const;

    Services services_;
    wiki::MarkupLookups lookups_;
    std::map<Kind, Slot> slots_;
    std::map<int, std::function<void(Kind)>> listeners_;
    int next_listener_ = 1;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    struct Running {
        std::mutex mutex;  // guards count
        std::condition_variable idle;
        int count = 0;
    };
    std::shared_ptr<Running> running_ = std::make_shared<Running>();
    // Last: joined before anything they use goes.
    std::map<Kind, std::jthread> threads_;
};

}  // namespace quillane
