#pragma once
// A game-data source that serves fixed lists, counts calls and fails the getters it is told to.
// The look-ups' warm-ups call it from their threads side by side, so the counts are kept under a
// lock; the lists and failures are set before the code under test runs.
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>

#include "hunt/game_data_source.h"

namespace quillane::testing {

class FakeGameData : public GameDataSource {
public:
    std::optional<Json> get_list(std::string_view getter) override {
        const std::string name(getter);
        {
            std::lock_guard lock(counts_mutex_);
            ++calls_[name];
        }
        if (failing.count(name)) throw std::runtime_error("service unavailable");
        auto it = lists.find(name);
        if (it == lists.end()) return std::nullopt;
        return it->second;
    }
    Json get_mob_loots(const std::string& mob_name) override {
        {
            std::lock_guard lock(counts_mutex_);
            ++loot_calls_[mob_name];
        }
        if (failing.count("get_mob_loots")) throw std::runtime_error("service unavailable");
        auto it = loots.find(mob_name);
        return it == loots.end() ? Json() : it->second;
    }

    static Json named(std::initializer_list<std::pair<std::int64_t, const char*>> records, const char* type = nullptr) {
        Json list = Json::array();
        for (const auto& [id, name] : records) {
            Json record{{"Id", id}, {"Name", name}};
            if (type) record["Type"] = type;
            list.push_back(record);
        }
        return list;
    }

    std::map<std::string, Json> lists;
    std::map<std::string, Json> loots;  // mob name as written -> [{Item: {Name}}]
    std::set<std::string> failing;

    // The calls so far of one getter, and of the loot entries of one mob.
    int calls(std::string_view getter) const { return count(calls_, std::string(getter)); }
    int loot_calls(const std::string& mob_name) const { return count(loot_calls_, mob_name); }

private:
    int count(const std::map<std::string, int>& counts, const std::string& key) const {
        std::lock_guard lock(counts_mutex_);
        auto it = counts.find(key);
        return it == counts.end() ? 0 : it->second;
    }

    mutable std::mutex counts_mutex_;  // guards calls_ and loot_calls_
    std::map<std::string, int> calls_;
    std::map<std::string, int> loot_calls_;
};

}  // namespace quillane::testing
