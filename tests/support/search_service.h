#pragma once
// The data API's search on 127.0.0.1 for the search fields' tests: one reply per query, and
// queries that are held until the test lets them go, so that replies can be made to arrive in any
// order. Header-only, over FakeService.
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/json.h"
#include "support/fake_service.h"

namespace quillane::testing {

class SearchService {
public:
    SearchService() {
        service.on("GET", "/search", [this](const httplib::Request& request, httplib::Response& response) {
            const std::string query = request.get_param_value("query");
            std::unique_lock lock(mutex_);
            arrived_.push_back(query);
            changed_.notify_all();
            changed_.wait(lock, [&] { return closing_ || !held_.contains(query); });
            if (failing_.contains(query)) {
                response.status = 500;
                return;
            }
            const auto reply = replies_.find(query);
            response.set_content(reply == replies_.end() ? "[]" : reply->second, "application/json");
        });
    }
    ~SearchService() { release_all(); }

    void answer(const std::string& query, const Json& results) {
        std::lock_guard lock(mutex_);
        replies_[query] = results.dump();
    }
    // The service fails the query (HTTP 500): the search gets no list.
    void fail(const std::string& query) {
        std::lock_guard lock(mutex_);
        failing_.insert(query);
    }
    void hold(const std::string& query) {
        std::lock_guard lock(mutex_);
        held_.insert(query);
    }
    void release(const std::string& query) {
        std::lock_guard lock(mutex_);
        held_.erase(query);
        changed_.notify_all();
    }
    void release_all() {
        std::lock_guard lock(mutex_);
        closing_ = true;
        changed_.notify_all();
    }
    std::vector<std::string> arrived() {
        std::lock_guard lock(mutex_);
        return arrived_;
    }

private:
    std::mutex mutex_;  // guards everything below
    std::condition_variable changed_;
    std::map<std::string, std::string> replies_;
    std::set<std::string> held_;
    std::set<std::string> failing_;
    std::vector<std::string> arrived_;
    bool closing_ = false;

public:
    // Last: its server stops before the state its handler uses goes.
    FakeService service;
};

}  // namespace quillane::testing
