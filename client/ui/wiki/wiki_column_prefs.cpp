/*
 * Merges the account's column choices into the local ones and uploads changed choices from a
 * background job. submit() puts a choice in the shared pending map and posts a job when none is
 * running; run() takes one entry at a time and clears the running flag once the map is empty. One
 * mutex covers map and flag, so a choice added while a job ends is either seen by that job or
 * starts a new one.
 */
#include "ui/wiki/wiki_column_prefs.h"

#include <chrono>
#include <cstring>
#include <utility>

#include "core/work_queue.h"
#include "core/work_queues.h"

namespace quillane {

bool merge_account_column_prefs(Json& local, const Json& account) {
    if (!account.is_object()) return false;
    if (!local.is_object()) local = Json::object();
    const std::size_t prefix_size = std::strlen(WIKI_COLUMNS_PREF_PREFIX);
    bool changed = false;
    for (const auto& [key, data] : account.items()) {
        // A key that is only the prefix names no page type and is skipped;
        // "wiki.nav-columns-weapons" gives "weapons".
        if (key.size() <= prefix_size || key.compare(0, prefix_size, WIKI_COLUMNS_PREF_PREFIX) != 0) continue;
        if (!data.is_array()) continue;
        const std::string page_type_id = key.substr(prefix_size);
        const auto found = local.find(page_type_id);
        if (found != local.end() && *found == data) continue;
        local[page_type_id] = data;
        changed = true;
    }
    return changed;
}

WikiPrefSync::WikiPrefSync(Upload upload) : state_(std::make_shared<State>()) { state_->upload = std::move(upload); }

WikiPrefSync::~WikiPrefSync() { stop(); }

void WikiPrefSync::submit(const std::string& key, Json data) {
    bool start = false;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopped || !state_->upload) return;
        state_->pending[key] = std::move(data);
        start = !state_->running;
        state_->running = true;
    }
    if (!start) return;
    // The job holds the shared state and not this, so it may outlive the object that posted it.
    const bool queued =
        work_queue(WorkKind::Service)->post("wiki-pref-sync", [state = state_](std::stop_token) { run(state); });
    if (queued) return;
    // Refused (the queue is full or stopped): the choices wait for the next submit.
    std::lock_guard lock(state_->mutex);
    state_->running = false;
    state_->idle.notify_all();
}

void WikiPrefSync::run(const std::shared_ptr<State>& state) {
    for (;;) {
        std::string key;
        Json data;
        Upload upload;
        {
            std::lock_guard lock(state->mutex);
            if (state->stopped || state->pending.empty()) {
                state->running = false;
                state->idle.notify_all();
                return;
            }
            auto first = state->pending.begin();
            key = first->first;
            data = std::move(first->second);
            state->pending.erase(first);
            upload = state->upload;
        }
        // The lock is released by now, so a slow upload does not hold up submit() or stop().
        try {
            upload(key, data);
        } catch (const std::exception&) {
            // The client logs its failures; the next choice follows.
        }
    }
}

void WikiPrefSync::stop() {
    std::lock_guard lock(state_->mutex);
    state_->stopped = true;
    state_->pending.clear();
}

bool WikiPrefSync::wait_idle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(state_->mutex);
    return state_->idle.wait_for(lock, timeout, [&] { return !state_->running; });
}

}  // namespace quillane
