#pragma once
// One kind's upload buffer: first in, first out, bounded. Appending to a full buffer drops its
// oldest item; putting a failed batch back at the front drops items from the back (the newest), so
// what is put back keeps its place and order. A ring over one array: both ends move in constant
// time whatever the buffer holds, and putting a batch back costs what the batch holds. Not
// thread-safe: the uploader calls it under its lock.
#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

namespace quillane {

inline constexpr std::size_t INGESTION_BUFFER_CAPACITY = 10000;

template <class T>
class IngestionBuffer {
public:
    explicit IngestionBuffer(std::size_t capacity = INGESTION_BUFFER_CAPACITY) : capacity_(capacity) {}

    // Returns how many old items were dropped to make room.
    std::size_t push_back(T item) {
        if (capacity_ == 0) return 1;
        if (size_ == capacity_) {
            slots_[head_] = std::move(item);
            head_ = next(head_);
            return 1;
        }
        make_room(size_ + 1);
        slots_[index(size_)] = std::move(item);
        ++size_;
        return 0;
    }

    // Puts items[first, end) back at the front in their order; the cost grows with the items put
    // back, not with the buffer. Returns how many of the newest items were dropped to make room.
    std::size_t requeue_front(std::vector<T>& items, std::size_t first = 0) {
        if (first >= items.size()) return 0;
        const std::size_t count = items.size() - first;
        const std::size_t kept = std::min(count, capacity_);  // of the items put back
        const std::size_t old_kept = std::min(size_, capacity_ - kept);
        const std::size_t dropped = size_ + count - (kept + old_kept);
        for (std::size_t i = old_kept; i < size_; ++i) slots_[index(i)] = T();
        size_ = old_kept;
        make_room(size_ + kept);
        for (std::size_t i = kept; i-- > 0;) {
            head_ = previous(head_);
            slots_[head_] = std::move(items[first + i]);
        }
        size_ += kept;
        return dropped;
    }

    std::vector<T> take_all() {
        std::vector<T> out;
        out.reserve(size_);
        for (std::size_t i = 0; i < size_; ++i) out.push_back(std::move(slots_[index(i)]));
        clear();
        return out;
    }

    template <class Keep>
    std::size_t keep_if(Keep keep) {
        std::vector<T> kept;
        kept.reserve(size_);
        for (std::size_t i = 0; i < size_; ++i)
            if (keep(static_cast<const T&>(slots_[index(i)]))) kept.push_back(std::move(slots_[index(i)]));
        const std::size_t removed = size_ - kept.size();
        size_ = kept.size();
        head_ = 0;
        slots_ = std::move(kept);
        return removed;
    }

    void clear() {
        slots_.clear();
        head_ = 0;
        size_ = 0;
    }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::size_t capacity() const { return capacity_; }

    // The items, oldest first.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;
        const_iterator() = default;
        const_iterator(const IngestionBuffer* buffer, std::size_t at) : buffer_(buffer), at_(at) {}
        reference operator*() const { return buffer_->slots_[buffer_->index(at_)]; }
        pointer operator->() const { return &**this; }
        const_iterator& operator++() {
            ++at_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++at_;
            return before;
        }
        bool operator==(const const_iterator& other) const { return at_ == other.at_; }

    private:
        const IngestionBuffer* buffer_ = nullptr;
        std::size_t at_ = 0;
    };
    struct Items {
        const IngestionBuffer* buffer;
        const_iterator begin() const { return {buffer, 0}; }
        const_iterator end() const { return {buffer, buffer->size_}; }
    };
    Items items() const { return {this}; }

private:
    std::size_t index(std::size_t i) const { return (head_ + i) % slots_.size(); }
    std::size_t next(std::size_t slot) const { return slot + 1 == slots_.size() ? 0 : slot + 1; }
    std::size_t previous(std::size_t slot) const { return slot == 0 ? slots_.size() - 1 : slot - 1; }

    // Room for `needed` items: the slots grow up to the capacity, doubling, the items laid out
    // from the first slot again when they do.
    void make_room(std::size_t needed) {
        if (needed <= slots_.size()) return;
        const std::size_t grown = std::min(capacity_, std::max({needed, slots_.size() * 2, std::size_t{16}}));
        std::vector<T> grown_slots;
        grown_slots.reserve(grown);
        for (std::size_t i = 0; i < size_; ++i) grown_slots.push_back(std::move(slots_[index(i)]));
        grown_slots.resize(grown);
        slots_ = std::move(grown_slots);
        head_ = 0;
    }

    std::size_t capacity_;
    std::vector<T> slots_;  // the ring; items at head_ and after, wrapping round
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

}  // namespace quillane
