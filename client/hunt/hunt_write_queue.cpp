/*
 * Stores units of database work in arrival order: those handed over inside a held run wait in
 * kept_, others run at once. For a held run's commit the store calls write_held to put the waiting
 * units into its transaction, and held_committed once that has gone through; write_kept drives the
 * same pair itself. Between the two calls written_ and latest_written_ record what went in, so
 * nothing leaves the queue before its commit.
 */
#include "hunt/hunt_write_queue.h"

#include "core/logging.h"
#include "core/store/database_error.h"

namespace quillane {
namespace {
const Logger& hunt_write_queue_log() { return get_logger("HuntTracker"); }
}  // namespace

// Every unit runs inside a savepoint of the queue's (or the commit's own transaction).
HuntWriteQueue::HuntWriteQueue(Database& db) : StoreTables(db), tables_(db, HuntTables::InsideCallersUnit{}) {}

HuntWriteQueue::~HuntWriteQueue() {
    auto guard = lock();
    try {
        write_kept();
    } catch (const std::exception& e) {
        hunt_write_queue_log().error("Storing the last encounters failed: {}", e.what());
    }
    // Taken off the store's list last, so the store cannot call back into a destroyed queue.
    if (registered_) db_.remove_held_writes(this);
}

void HuntWriteQueue::write(Unit unit) { write_row(std::string(), std::move(unit)); }

void HuntWriteQueue::write_row(const std::string& key, Unit unit) {
    auto guard = lock();
    if (db_.held_run_on_this_thread()) {
        if (!registered_) {
            db_.add_held_writes(this);
            registered_ = true;
        }
        kept_.push_back(Kept{std::move(unit), key});
        return;
    }
    write_kept();
    transaction([&] { unit(tables_); });
}

bool HuntWriteQueue::row_replaceable(const std::string& key) const {
    auto guard = lock();
    if (key.empty()) return false;
    // From the back: only row units may come after the key's own.
    for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) {
        // With kept keys A, B the walk passes B and finds A. With A, an empty key, B it stops at
        // the empty one and answers false for A.
        if (it->row_key.empty()) return false;
        if (it->row_key == key) return static_cast<bool>(it->unit);
    }
    return false;
}

void HuntWriteQueue::replace_row(const std::string& key, Unit unit, Unit latest) {
    auto guard = lock();
    for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) {
        if (it->row_key != key) continue;
        // No longer only a row: a later replacement must not take this place again.
        *it = Kept{std::move(unit), std::string()};
        latest_ = std::move(latest);
        return;
    }
}

void HuntWriteQueue::write(Unit unit, Unit latest) {
    auto guard = lock();
    if (db_.held_run_on_this_thread()) {
        // Locks again on the same thread, so the store's lock has to stay re-entrant.
        write(std::move(unit));
        latest_ = std::move(latest);
        return;
    }
    write_kept();
    transaction([&] {
        unit(tables_);
        latest(tables_);
    });
}

void HuntWriteQueue::write_kept() {
    auto guard = lock();
    if (kept_.empty() && !latest_) return;
    try {
        transaction([&] { write_held(); });
    } catch (const std::exception& e) {
        // The transaction rolled back, so the counts go to zero; left standing, they would let
        // held_committed erase units that were not stored.
        written_ = 0;
        latest_written_ = false;
        if (!is_store_state_error(e)) throw;
        hunt_write_queue_log().warning("Storing {} encounter writes failed, kept for later: {}", kept_.size(),
                                       e.what());
        return;
    }
    held_committed();
}

std::size_t HuntWriteQueue::kept() const {
    auto guard = lock();
    return kept_.size();
}

void HuntWriteQueue::write_held() {
    written_ = 0;
    // All the kept units in one savepoint first: a savepoint a unit costs each of them an opening
    // and a release. Only when the store refuses one are they written again, each in its own.
    bool together = true;
    try {
        transaction([&] {
            for (auto& kept : kept_)
                if (kept.unit) kept.unit(tables_);
        });
    } catch (const std::exception& e) {
        if (is_store_state_error(e)) throw;
        together = false;
    }
    // With three units accepted together, written_ becomes 3 and the loop below does nothing. If
    // the second is refused, the loop starts from 0, stores the first and third, and still ends at
    // 3.
    if (together) written_ = kept_.size();
    for (; written_ < kept_.size(); ++written_) {
        auto& kept = kept_[written_];
        if (kept.unit) {
            try {
                transaction([&] { kept.unit(tables_); });
            } catch (const std::exception& e) {
                if (is_store_state_error(e)) throw;
                hunt_write_queue_log().error("An encounter's write was refused by the store: {}", e.what());
                // Emptied, not erased, so positions still match written_, and a repeat after a
                // failed commit skips it.
                kept.unit = nullptr;
            }
        }
    }
    latest_written_ = false;
    if (latest_) {
        try {
            transaction([&] { latest_(tables_); });
        } catch (const std::exception& e) {
            if (is_store_state_error(e)) throw;
            hunt_write_queue_log().error("An encounter's write was refused by the store: {}", e.what());
        }
        // Set after a refusal too, so held_committed drops the refused unit.
        latest_written_ = true;
    }
}

void HuntWriteQueue::held_committed() {
    // Only the written front goes; units kept since write_held stay for the next commit.
    kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(written_));
    written_ = 0;
    if (latest_written_) latest_ = nullptr;
    latest_written_ = false;
}

}  // namespace quillane
