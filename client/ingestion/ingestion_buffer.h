#pragma once
// One kind's upload buffer: first in, first out, bounded. Appending to a full buffer drops its
// oldest item; putting a failed batch back at the front drops items from the back (the newest), so
// what is put back keeps its place and order. Not thread-safe: the uploader calls it under its lock.
#include <cstddef>
#include <deque>
#include <iterator>
#include <vector>

namespace quillane {

inline constexpr std::size_t INGESTION_BUFFER_CAPACITY = 10000;

template <class T>
class IngestionBuffer {
public:
    explicit IngestionBuffer(std::size_t capacity = INGESTION_BUFFER_CAPACITY) : capacity_(capacity) {}

    // Returns how many old items were dropped to make room.
    std::size_t push_back(T item) {
        items_.push_back(std::move(item));
        return trim_front();
    }

    // Puts items[first, end) back at the front in their order; the cost grows with the items put
    // back, not with the buffer. Returns how many of the newest items were dropped to make room.
    std::size_t requeue_front(std::vector<T>& items, std::size_t first = 0) {
        if (first >= items.size()) return 0;
        items_.insert(items_.begin(), std::make_move_iterator(items.begin() + static_cast<std::ptrdiff_t>(first)),
                      std::make_move_iterator(items.end()));
        std::size_t dropped = 0;
        while (items_.size() > capacity_) {
            items_.pop_back();
            ++dropped;
        }
        return dropped;
    }

    std::vector<T> take_all() {
        std::vector<T> out(std::make_move_iterator(items_.begin()), std::make_move_iterator(items_.end()));
        items_.clear();
        return out;
    }

    template <class Keep>
    std::size_t keep_if(Keep keep) {
        const std::size_t before = items_.size();
        std::erase_if(items_, [&](const T& item) { return !keep(item); });
        return before - items_.size();
    }

    void clear() { items_.clear(); }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    std::size_t capacity() const { return capacity_; }
    const std::deque<T>& items() const { return items_; }

private:
    std::size_t trim_front() {
        std::size_t dropped = 0;
        while (items_.size() > capacity_) {
            items_.pop_front();
            ++dropped;
        }
        return dropped;
    }

    std::size_t capacity_;
    std::deque<T> items_;
};

}  // namespace quillane
