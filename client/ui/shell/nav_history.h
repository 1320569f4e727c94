#pragma once
// The main window's browser-like history: the current point and the back and forward stacks.
// Plain data with no widget in it; the window asks the pages for their scroll offsets and hands
// them in. Neither stack has a size limit: the history lives as long as the window.
#include <functional>
#include <optional>
#include <vector>

#include "core/json.h"

namespace quillane {

// One point of the history: a page (PAGE_*), what the page reported as its sub-state (null when
// it reported none) and the page's vertical scroll offset when the user left the point.
struct NavState {
    int page = 0;
    Json sub_state = nullptr;
    int scroll_pos = 0;

    // The scroll offset is where the user was, not where: it plays no part in equality.
    bool operator==(const NavState& other) const { return page == other.page && sub_state == other.sub_state; }
};

class NavHistory {
public:
    // Reads the scroll offset of the page a point belongs to (0 when the page has none).
    using ScrollReader = std::function<int(int page)>;

    explicit NavHistory(NavState start = {}) : current_(std::move(start)) {}

    const NavState& current() const { return current_; }
    const std::vector<NavState>& back_stack() const { return back_; }
    const std::vector<NavState>& forward_stack() const { return forward_; }
    bool can_go_back() const { return !back_.empty(); }
    bool can_go_forward() const { return !forward_.empty(); }

    // Records a new point. A point equal to the current one changes nothing (the forward stack
    // survives) and answers false; otherwise the current point keeps its scroll offset, goes on
    // the back stack, and the forward stack is emptied.
    bool push(NavState point, const ScrollReader& scroll);
    // Moves one step; the point to apply, or nothing when that stack is empty.
    std::optional<NavState> back(const ScrollReader& scroll);
    std::optional<NavState> forward(const ScrollReader& scroll);

private:
    std::optional<NavState> step(std::vector<NavState>& from, std::vector<NavState>& to, const ScrollReader& scroll);

    NavState current_;
    std::vector<NavState> back_;
    std::vector<NavState> forward_;
};

}  // namespace quillane
