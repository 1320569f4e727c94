#pragma once
// The bytes that all replies being received may hold at once. Each reply's own cap bounds it
// alone; this bounds them together, so a service that answers every one of many calls at once
// with a reply just under its cap cannot take the program's memory with it.
//
// A call takes a lease before it sends: it waits (up to its time-out) until the budget has room
// for a first slice, and gives up when none comes. While its body arrives, the lease grows
// without waiting; a body that finds no room fails its call. Waiting only where nothing is held
// yet means no two calls can wait on each other.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>

namespace quillane {

// Two of the largest replies (the data API's item list) at once, with room beside them for the
// small calls the pages make meanwhile.
inline constexpr std::size_t REPLY_BUDGET_BYTES = std::size_t{160} << 20;
// What a lease holds from the start: most replies are smaller and never grow it.
inline constexpr std::size_t REPLY_BUDGET_SLICE = std::size_t{1} << 20;

class ReplyBudget : public std::enable_shared_from_this<ReplyBudget> {
public:
    // Bytes held by one reply; given back when the lease goes.
    class Lease {
    public:
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease();
        // Holds at least bytes in all, without waiting; false (and nothing more held) when the
        // budget has no room for it.
        bool hold(std::size_t bytes);
        std::size_t held() const { return held_; }

    private:
        friend class ReplyBudget;
        Lease(std::shared_ptr<ReplyBudget> budget, std::size_t held) : budget_(std::move(budget)), held_(held) {}
        std::shared_ptr<ReplyBudget> budget_;
        std::size_t held_;
    };

    // Make budgets with std::make_shared: leases keep theirs alive.
    explicit ReplyBudget(std::size_t total = REPLY_BUDGET_BYTES) : total_(total) {}

    // The budget every transport uses unless its options name another.
    static std::shared_ptr<ReplyBudget> shared();

    // A lease of min(first, total) bytes once the budget has room for it; absent when none came
    // within patience.
    std::unique_ptr<Lease> wait(std::size_t first, std::chrono::milliseconds patience);

    std::size_t total() const { return total_; }
    std::size_t held() const;
    // The most held at once since the budget was made.
    std::size_t peak() const;

private:
    void release(std::size_t bytes);

    const std::size_t total_;
    mutable std::mutex mutex_;  // guards held_ and peak_
    std::condition_variable room_;
    std::size_t held_ = 0;
    std::size_t peak_ = 0;
};

}  // namespace quillane
