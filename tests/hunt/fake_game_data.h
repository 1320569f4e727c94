#pragma once
// A game-data source that serves fixed lists, counts calls and fails the getters it is told to.
// The warm-ups call it from their own threads: read the counts once they have ended.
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
        std::lock_guard lock(count_mutex_);
        ++calls[name];
        if (failing.count(name)) throw std::runtime_error("service unavailable");
        auto it = lists.find(name);
        if (it == lists.end()) return std::nullopt;
        return it->second;
    }
    Json get_mob_loots(const std::string& mob_name) override {
        std::lock_guard lock(count_mutex_);
        ++loot_calls[mob_name];
        if (failing.count("get_mob_loots")) throw std::runtime_error("service unavailable");
        auto it = loots.find(mob_name);
        return it == loots.end() ? Json() : it->second;
    }

    static Json named(std::initializer_list<std::pair<std::int64_t, const char*>> records,
                      const char* type = nullptr) {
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
    std::map<std::string, int> calls;
    std::map<std::string, int> loot_calls;

  private:
    std::mutex count_mutex_;  // serialises the calls from several warm-ups
};

}  // namespace quillane::testing
