/*
 * Holds the current point between a back and a forward stack, and stamps each point with its
 * scroll position as it is left.
 */
#include "ui/shell/nav_history.h"

namespace quillane {

bool NavHistory::push(NavState point, const ScrollReader& scroll) {
    if (point == current_) return false;
    current_.scroll_pos = scroll ? scroll(current_.page) : 0;
    back_.push_back(std::move(current_));
    current_ = std::move(point);
    // With A then B visited and a step back to A, pushing C drops B for good.
    forward_.clear();
    return true;
}

std::optional<NavState> NavHistory::back(const ScrollReader& scroll) { return step(back_, forward_, scroll); }

std::optional<NavState> NavHistory::forward(const ScrollReader& scroll) { return step(forward_, back_, scroll); }

std::optional<NavState> NavHistory::step(std::vector<NavState>& from, std::vector<NavState>& to,
                                         const ScrollReader& scroll) {
    if (from.empty()) return std::nullopt;
    // Must run before the move below, which hands current_ over; an empty reader stores 0.
    current_.scroll_pos = scroll ? scroll(current_.page) : 0;
    to.push_back(std::move(current_));
    current_ = std::move(from.back());
    from.pop_back();
    return current_;
}

}  // namespace quillane
