#pragma once
// The decisions of the Windows backend, kept apart from the Windows calls so that they can be
// checked on any machine: the window search over the z-order, the occluder test, the foreground
// change with input attachment, the Run value's command text and the planet value.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform_backend.h"

namespace quillane::win32_rules {

inline constexpr std::uint32_t WS_EX_TOOLWINDOW_FLAG = 0x80;
inline constexpr std::uint32_t WS_EX_NOACTIVATE_FLAG = 0x08000000;
inline constexpr int OCCLUDER_MIN_SIZE = 200;
inline constexpr int OCCLUDER_MIN_OVERLAP = 50;

// A window rectangle as Windows gives it: right and bottom lie just outside.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// The top-level windows in z-order from the top, asked one fact at a time so that the occluder
// test stops at the first failed condition.
class WindowList {
public:
    virtual ~WindowList() = default;
    virtual WindowId top() const = 0;                  // 0 when there are none
    virtual WindowId next(WindowId window) const = 0;  // 0 at the end
    virtual bool visible(WindowId window) const = 0;
    virtual bool minimized(WindowId window) const = 0;
    virtual std::int64_t pid(WindowId window) const = 0;
    virtual bool cloaked(WindowId window) const = 0;
    virtual std::string title(WindowId window) const = 0;
    virtual std::uint32_t ex_style(WindowId window) const = 0;
    virtual std::string class_name(WindowId window) const = 0;
    virtual std::optional<Rect> rect(WindowId window) const = 0;
};

// The first visible window, from the top, whose title begins with prefix.
std::optional<WindowId> find_by_title_prefix(const WindowList& windows, std::string_view prefix);

// The first window, from the top, with a non-empty title that begins with prefix; visibility
// plays no part (the window to hand the focus back to).
std::optional<WindowId> find_focus_target(const WindowList& windows, std::string_view prefix);

// Whether the window covers the target rectangle: the nine conditions, in order.
bool is_occluder(const WindowList& windows, WindowId window, const Rect& target, std::int64_t own_pid);

// Walks from the top down to the target; windows in ignore never count.
bool is_occluded(const WindowList& windows, WindowId target, const std::set<WindowId>& ignore, std::int64_t own_pid);

// What bringing a window to the foreground takes.
struct ForegroundPlan {
    bool already_foreground = false;  // answer true at once
    bool attach_input = false;        // attach the foreground thread's input to the target's first
};
ForegroundPlan plan_foreground(WindowId foreground, WindowId target, std::uint32_t foreground_thread,
                               std::uint32_t target_thread);

// The Run value: the parts joined by single spaces, a part with a space in double quotes.
std::string join_run_command(const std::vector<std::string>& command);

// The game's LastVisitedPlanet value without surrounding white space; nullopt when blank.
std::optional<std::string> planet_from_value(std::optional<std::string> value);

}  // namespace quillane::win32_rules
