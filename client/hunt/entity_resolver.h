#pragma once
// Game-data ids of mob, item and weapon names, and names of ids, from tables built once from the
// public game-data lists. A lookup never waits and never fetches: until the tables are loaded,
// and for unknown names, the answer is absent. Each table is built aside and swapped in whole.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <unordered_map>

namespace quillane {

class GameDataSource;

class EntityResolver {
public:
    // The source may be null: the resolver is then ready at once and stays empty.
    explicit EntityResolver(GameDataSource* source);

    bool is_ready() const { return ready_.load(); }
    // Loads the tables on the thread "entity-resolver-warmup", which the resolver owns: its
    // destruction asks the load to stop after the list being fetched and waits for it.
    void warmup();
    // Loads the tables on the calling thread (what warmup runs).
    void load();
    // Waits until a load has finished; false when the wait timed out.
    bool wait_until_ready(std::chrono::milliseconds timeout) const;

    std::optional<std::int64_t> resolve_mob(const std::string& name) const;
    std::optional<std::int64_t> resolve_item(const std::string& name) const;
    std::optional<std::int64_t> resolve_weapon(const std::string& name) const;
    std::optional<std::string> get_mob_name(std::int64_t id) const;
    std::optional<std::string> get_item_name(std::int64_t id) const;

private:
    struct Table {
        std::unordered_map<std::string, std::int64_t> ids;    // lower-case name -> id
        std::unordered_map<std::int64_t, std::string> names;  // id -> name as written
    };
    using TablePtr = std::shared_ptr<const Table>;

    static std::optional<std::int64_t> find_id(const std::atomic<TablePtr>& table, const std::string& name);
    void load_tables(std::stop_token stop);
    void mark_ready();

    GameDataSource* source_;
    std::atomic<TablePtr> mobs_;
    std::atomic<TablePtr> items_;
    std::atomic<TablePtr> weapons_;
    std::atomic<bool> ready_{false};
    mutable std::mutex ready_mutex_;  // with ready_cv_, for wait_until_ready
    mutable std::condition_variable ready_cv_;
    std::jthread warmup_thread_;  // last: stopped and joined before the members it reads go
};

}  // namespace quillane
