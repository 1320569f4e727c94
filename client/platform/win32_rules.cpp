/*
 * Answers questions about windows and values purely from its arguments and keeps no state between
 * calls. The searches and the occlusion test walk a WindowList from top() through next() until 0,
 * so the first match is the topmost one. is_occluded hands the windows above the target to
 * is_occluder, which gives up on a window at the first condition it fails. The other functions
 * work on plain ids, thread numbers and text.
 */
#include "platform/win32_rules.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace quillane::win32_rules {
namespace {

// Desktop, taskbar and start-menu windows never cover the game.
constexpr std::array<std::string_view, 5> SHELL_CLASSES = {"Progman", "WorkerW", "Shell_TrayWnd", "DV2ControlHost",
                                                           "Shell_SecondaryTrayWnd"};

}  // namespace

std::optional<WindowId> find_by_title_prefix(const WindowList& windows, std::string_view prefix) {
    for (WindowId w = windows.top(); w != 0; w = windows.next(w)) {
        // An empty prefix matches every title, so it yields the topmost visible window even if
        // that window has no title.
        if (windows.visible(w) && windows.title(w).starts_with(prefix)) return w;
    }
    return std::nullopt;
}

std::optional<WindowId> find_focus_target(const WindowList& windows, std::string_view prefix) {
    for (WindowId w = windows.top(); w != 0; w = windows.next(w)) {
        std::string title = windows.title(w);
        if (!title.empty() && title.starts_with(prefix)) return w;
    }
    return std::nullopt;
}

bool is_occluder(const WindowList& windows, WindowId w, const Rect& target, std::int64_t own_pid) {
    if (!windows.visible(w) || windows.minimized(w)) return false;
    if (windows.pid(w) == own_pid || windows.cloaked(w)) return false;
    if (windows.title(w).empty()) return false;
    if (windows.ex_style(w) & (WS_EX_TOOLWINDOW_FLAG | WS_EX_NOACTIVATE_FLAG)) return false;
    std::string class_name = windows.class_name(w);
    if (std::find(SHELL_CLASSES.begin(), SHELL_CLASSES.end(), class_name) != SHELL_CLASSES.end()) return false;
    auto r = windows.rect(w);
    if (!r || r->right - r->left < OCCLUDER_MIN_SIZE || r->bottom - r->top < OCCLUDER_MIN_SIZE) return false;
    // The overlap on an axis is the nearer end minus the farther start, and is negative when the
    // rectangles are apart. With a target from x 0 to 1000 and a window from 960 to 1400 it is
    // 1000 - 960 = 40, under the 50 needed, so the window does not count whatever its height.
    int overlap_x = std::min(r->right, target.right) - std::max(r->left, target.left);
    int overlap_y = std::min(r->bottom, target.bottom) - std::max(r->top, target.top);
    return overlap_x >= OCCLUDER_MIN_OVERLAP && overlap_y >= OCCLUDER_MIN_OVERLAP;
}

bool is_occluded(const WindowList& windows, WindowId target, const std::set<WindowId>& ignore, std::int64_t own_pid) {
    auto target_rect = windows.rect(target);
    if (!target_rect) return false;
    for (WindowId w = windows.top(); w != 0; w = windows.next(w)) {
        // Whatever follows the target in z-order lies beneath it and cannot cover it.
        if (w == target) return false;
        if (ignore.count(w)) continue;
        if (is_occluder(windows, w, *target_rect, own_pid)) return true;
    }
    return false;
}

ForegroundPlan plan_foreground(WindowId foreground, WindowId target, std::uint32_t foreground_thread,
                               std::uint32_t target_thread) {
    if (foreground == target) return {true, false};
    // Windows of one thread already share their input state, so attaching is needed only between
    // different threads.
    return {false, foreground_thread != target_thread};
}

std::string join_run_command(const std::vector<std::string>& command) {
    std::string out;
    for (const auto& part : command) {
        if (!out.empty()) out += ' ';
        out += part.find(' ') != std::string::npos ? "\"" + part + "\"" : part;
    }
    return out;
}

std::optional<std::string> planet_from_value(std::optional<std::string> value) {
    if (!value) return std::nullopt;
    std::string& text = *value;
    // The parameter is unsigned char because std::isspace is undefined for negative values, which
    // bytes outside ASCII can be in a plain char.
    auto not_space = [](unsigned char c) { return !std::isspace(c); };
    text.erase(text.begin(), std::find_if(text.begin(), text.end(), not_space));
    // base() points just past the last character that is not a space. A blank text was emptied by
    // the line before, and this then erases an empty range.
    text.erase(std::find_if(text.rbegin(), text.rend(), not_space).base(), text.end());
    if (text.empty()) return std::nullopt;
    return value;
}

}  // namespace quillane::win32_rules
