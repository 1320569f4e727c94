/*
 * Runs the background loop that fetches the wiki's lists again and again and passes on freshly
 * built tables for those that changed. The owner publishes snapshots, starts the thread once and
 * later stops it; run walks LEAF_DATA_MAP, compares a fetched list with the snapshot's, builds the
 * cells and calls deliver. Both sides meet in State, whose condition variable serves the pause
 * between cycles as well as the wait functions. The thread holds its own share of State and its
 * own copy of deliver, so it does not reach into the WikiWarmup object.
 */
#include "ui/wiki/wiki_warmup.h"

#include <cstdlib>
#include <exception>
#include <utility>

#include "core/build_info.h"
#include "core/logging.h"
#include "core/threads.h"
#include "data/wiki_columns.h"

namespace quillane {

namespace {

const Logger& warmup_log() {
    static const Logger& logger = get_logger("WikiWarmup");
    return logger;
}

}  // namespace

WikiWarmup::WikiWarmup(DataClient& client, std::chrono::milliseconds interval, Deliver deliver)
    : client_(client), interval_(interval), deliver_(std::move(deliver)) {}

WikiWarmup::~WikiWarmup() {
    // stop has to come before the join: the loop ignores the jthread's stop token and looks at the
    // stopped flag alone, so without it the join would never return.
    stop();
    if (thread_.joinable()) thread_.join();
}

void WikiWarmup::publish(std::shared_ptr<const WikiWarmupSnapshot> snapshot) {
    std::lock_guard lock(state_->mutex);
    state_->snapshot = std::move(snapshot);
}

void WikiWarmup::start() {
    // started_ is never reset, so a warm-up runs once. Started after stop, the thread sees the
    // flag before its first list and ends.
    if (started_) return;
    started_ = true;
    thread_ =
        start_jthread("wiki-warmup", [state = state_, client = &client_, interval = interval_,
                                      deliver = deliver_](std::stop_token) { run(state, client, interval, deliver); });
}

void WikiWarmup::stop() {
    std::lock_guard lock(state_->mutex);
    state_->stopped = true;
    state_->changed.notify_all();
}

void WikiWarmup::run(const std::shared_ptr<State>& state, DataClient* client, std::chrono::milliseconds interval,
                     const Deliver& deliver) {
    // Called with the state's mutex held.
    const auto finish = [&] {
        // Each return path of run goes through here, which is what lets wait_ended and
        // wait_for_cycles wake up. If start was never called, ended stays false and those waits
        // run into their timeout.
        state->ended = true;
        state->changed.notify_all();
    };
    for (;;) {
        // Reset per cycle: the first failing list is logged and further failures of the same cycle
        // stay silent, so a lost connection does not give one warning per list.
        bool failure_logged = false;
        for (const wiki::LeafData& leaf : wiki::LEAF_DATA_MAP) {
            {
                std::lock_guard lock(state->mutex);
                if (state->stopped) return finish();
            }
            try {
                JsonPtr list = client->get_list(leaf.getter);
                std::shared_ptr<const WikiWarmupSnapshot> snapshot;
                {
                    std::lock_guard lock(state->mutex);
                    // Taken after the fetch, so the list is compared with the newest snapshot. The
                    // shared pointer keeps this one alive if publish replaces it meanwhile.
                    snapshot = state->snapshot;
                }
                // Without a built table the call has only filled the data client's cache.
                if (!list || snapshot->built.count(leaf.title) == 0) continue;
                const auto held = snapshot->held.find(leaf.title);
                if (held == snapshot->held.end() || !wiki_list_changed(held->second, list)) continue;
                WikiTableData data = prepare_wiki_table(leaf.page_type_id, list,
                                                        wiki_active_keys(leaf.page_type_id, snapshot->column_prefs));
                {
                    std::lock_guard lock(state->mutex);
                    // Fetching and building can take long, so the flag is read again and a table
                    // finished after stop is dropped. The lock is released before deliver, which
                    // may therefore call publish without a deadlock.
                    if (state->stopped) return finish();
                    ++state->handed_over;
                }
                deliver(leaf.title, std::move(data));
            } catch (const std::exception& error) {
                if (!failure_logged) warmup_log().warning("Refreshing {} failed: {}", leaf.title, error.what());
                failure_logged = true;
            }
        }
        std::unique_lock lock(state->mutex);
        ++state->cycles;
        state->changed.notify_all();
        // The interval counts from the end of a cycle. wait_for gives up the mutex while it waits
        // and holds it again on return, as finish requires.
        if (state->changed.wait_for(lock, interval, [&] { return state->stopped; })) return finish();
    }
}

int WikiWarmup::cycles() const {
    std::lock_guard lock(state_->mutex);
    return state_->cycles;
}

int WikiWarmup::handed_over() const {
    std::lock_guard lock(state_->mutex);
    return state_->handed_over;
}

bool WikiWarmup::ended() const {
    std::lock_guard lock(state_->mutex);
    return state_->ended;
}

bool WikiWarmup::wait_for_cycles(int count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    // The ended test keeps a caller from waiting out the timeout for cycles that can no longer
    // come; the result is then true although count may not be reached.
    return state_->changed.wait_for(lock, timeout, [&] { return state_->cycles >= count || state_->ended; });
}

bool WikiWarmup::wait_ended(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] { return state_->ended; });
}

bool wiki_list_changed(const JsonPtr& held, const JsonPtr& fetched) {
    if (!held || !fetched || held == fetched) return false;
    return *held != *fetched;
}

std::chrono::milliseconds wiki_warmup_interval() {
    if (is_dev_build()) {
        if (const char* text = std::getenv("QUILLANE_DEV_WIKI_WARMUP_SECONDS")) {
            char* end = nullptr;
            const long seconds = std::strtol(text, &end, 10);
            // The whole text must be a number from 1 to 86400 (one day): "30" is taken, while "",
            // "30s", "0" and "86401" are logged and the default applies. A number too large for
            // long comes back from strtol as its limit and fails the range test.
            if (end != text && *end == '\0' && seconds >= 1 && seconds <= 86400) return std::chrono::seconds(seconds);
            warmup_log().warning("QUILLANE_DEV_WIKI_WARMUP_SECONDS is not a number of seconds: {}", text);
        }
    }
    return WikiWarmup::DEFAULT_INTERVAL;
}

}  // namespace quillane
