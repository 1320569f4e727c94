/*
 * Keeps a byte count under one mutex: wait() blocks for a first slice and hands out a Lease,
 * hold() enlarges it without blocking, and the lease's destructor returns everything through
 * release(), which wakes the waiters.
 */
#include "api/reply_budget.h"

#include <algorithm>

namespace quillane {

std::shared_ptr<ReplyBudget> ReplyBudget::shared() {
    // Never destroyed: transports of static objects may still hold leases at exit.
    static const auto* budget = new std::shared_ptr<ReplyBudget>(std::make_shared<ReplyBudget>());
    return *budget;
}

std::unique_ptr<ReplyBudget::Lease> ReplyBudget::wait(std::size_t first, std::chrono::milliseconds patience) {
    // Capped, or the wait could never succeed: with a total of 100, a request for 150 waits for
    // 100.
    const std::size_t bytes = std::min(first, total_);
    std::unique_lock lock(mutex_);
    if (!room_.wait_for(lock, patience, [&] { return total_ - held_ >= bytes; })) return nullptr;
    held_ += bytes;
    peak_ = std::max(peak_, held_);
    return std::unique_ptr<Lease>(new Lease(shared_from_this(), bytes));
}

std::size_t ReplyBudget::held() const {
    std::lock_guard lock(mutex_);
    return held_;
}

std::size_t ReplyBudget::peak() const {
    std::lock_guard lock(mutex_);
    return peak_;
}

void ReplyBudget::release(std::size_t bytes) {
    {
        std::lock_guard lock(mutex_);
        held_ -= std::min(bytes, held_);
    }
    // Wakes all, since waiters may need different amounts.
    room_.notify_all();
}

ReplyBudget::Lease::~Lease() {
    if (held_ > 0) budget_->release(held_);
}

bool ReplyBudget::Lease::hold(std::size_t bytes) {
    if (bytes <= held_) return true;
    const std::size_t more = bytes - held_;
    std::lock_guard lock(budget_->mutex_);
    // Compares against the room left, as held_ + more could wrap around.
    if (budget_->total_ - budget_->held_ < more) return false;
    budget_->held_ += more;
    budget_->peak_ = std::max(budget_->peak_, budget_->held_);
    held_ = bytes;
    return true;
}

}  // namespace quillane
