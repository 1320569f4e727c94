/*
 * Answers window, keyboard and registry queries through Win32 calls, and leaves choices such as
 * which window matches or whether one is covered to win32_rules, which reads the desktop through
 * LiveWindows. The keyboard part runs on a thread of its own: the first registered hook starts it,
 * Windows calls keyboard_proc there, and that hands each key event to dispatch_key() of the owning
 * backend. Removing the last hook posts WM_QUIT to that thread and joins it. hooks_mutex_ guards
 * the hook list and the thread's handle and id, and must not be held while joining, because
 * dispatch_key() takes it too.
 */
#include "platform/win32_backend.h"

#ifdef _WIN32
#include <algorithm>
#include <cwchar>
#include <future>

#include "core/logging.h"
#include "core/threads.h"
#include "core/utf8_text.h"
#include "platform/win32_api.h"
#include "platform/win32_rules.h"

namespace quillane {
namespace {

using namespace win32;

const Logger& win32_backend_log() { return get_named_logger("platform.win32"); }

// The id cannot change while the process lives, so it is read once. The occlusion test receives it
// along with the windows to ignore.
const std::int64_t OWN_PID = static_cast<std::int64_t>(GetCurrentProcessId());

// hwnd() and id_of() are plain casts that undo each other. A null handle becomes id 0, which is
// how top() and next() report that there is no further window.
Handle hwnd(WindowId id) { return reinterpret_cast<Handle>(static_cast<std::uintptr_t>(id)); }
WindowId id_of(Handle h) { return static_cast<WindowId>(reinterpret_cast<std::uintptr_t>(h)); }

std::string title_of(Handle h) {
    if (!h) return {};
    int length = GetWindowTextLengthW(h);
    if (length <= 0) return {};
    // One extra character leaves room for the terminator that GetWindowTextW writes. A title of 3
    // characters needs a buffer of 4, which is cut back to the 3 copied.
    std::wstring buffer(static_cast<std::size_t>(length) + 1, L'\0');
    int copied = GetWindowTextW(h, buffer.data(), length + 1);
    // The title can change between the two calls, so the count actually copied decides the final
    // length, and a failed copy gives an empty string.
    buffer.resize(static_cast<std::size_t>(std::max(copied, 0)));
    return narrow(buffer);
}

// The live z-order, asked one fact at a time.
class LiveWindows : public win32_rules::WindowList {
public:
    WindowId top() const override { return id_of(GetTopWindow(nullptr)); }
    WindowId next(WindowId w) const override { return id_of(GetWindow(hwnd(w), GW_HWNDNEXT)); }
    bool visible(WindowId w) const override { return IsWindowVisible(hwnd(w)) != 0; }
    bool minimized(WindowId w) const override { return IsIconic(hwnd(w)) != 0; }
    std::int64_t pid(WindowId w) const override {
        // Stays 0 when the window no longer exists, so callers get process id 0 instead of an
        // undefined value.
        Dword pid = 0;
        GetWindowThreadProcessId(hwnd(w), &pid);
        return pid;
    }
    bool cloaked(WindowId w) const override {
        // The result of the query is not checked: if it fails, value keeps its 0 and the window
        // counts as not cloaked.
        std::uint32_t value = 0;
        DwmGetWindowAttribute(hwnd(w), DWMWA_CLOAKED, &value, sizeof value);
        return value != 0;
    }
    std::string title(WindowId w) const override { return title_of(hwnd(w)); }
    std::uint32_t ex_style(WindowId w) const override {
        return static_cast<std::uint32_t>(GetWindowLongW(hwnd(w), GWL_EXSTYLE));
    }
    std::string class_name(WindowId w) const override {
        // Holds 63 characters and the terminator; a longer class name arrives cut to that length.
        wchar_t buffer[64] = {};
        int n = GetClassNameW(hwnd(w), buffer, 64);
        return narrow(std::wstring_view(buffer, static_cast<std::size_t>(std::max(n, 0))));
    }
    std::optional<win32_rules::Rect> rect(WindowId w) const override {
        RectL r{};
        if (!GetWindowRect(hwnd(w), &r)) return std::nullopt;
        return win32_rules::Rect{static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right),
                                 static_cast<int>(r.bottom)};
    }
};

Win32Backend* g_hook_owner = nullptr;  // the backend whose hook thread runs; set on that thread
// Written only on the hook thread, the same thread on which Windows calls keyboard_proc.
Handle g_hook = nullptr;

LongPtr __stdcall keyboard_proc(int code, std::uintptr_t wparam, LongPtr lparam) {
    // Code 0 marks a real key event. With any other code, or no owner, the event is passed on
    // unread.
    if (code == 0 && g_hook_owner) {
        const auto* info = reinterpret_cast<const KeyboardLowLevel*>(lparam);
        if (!g_hook_owner->dispatch_key(static_cast<unsigned>(wparam), info->scan_code,
                                        (info->flags & LLKHF_EXTENDED) != 0))
            return 1;  // swallowed
    }
    return CallNextHookEx(g_hook, code, wparam, lparam);
}

// Closes the registry key on every return path of get_current_planet(); a key that was never
// opened stays null and is skipped.
struct PlanetKey {
    Handle key = nullptr;
    ~PlanetKey() {
        if (key) RegCloseKey(key);
    }
};

}  // namespace

Win32Backend::Win32Backend() = default;

// The hook thread calls dispatch_key() on this object, so it has to end before the members are
// destroyed. As in unregister_hotkey_hook(), the join comes after the lock is released.
Win32Backend::~Win32Backend() {
    std::thread ending;
    {
        std::lock_guard lock(hooks_mutex_);
        hooks_.clear();
        ending = stop_hook_thread();
    }
    if (ending.joinable()) ending.join();
}

std::string Win32Backend::get_foreground_window_title() { return title_of(GetForegroundWindow()); }

WindowId Win32Backend::get_foreground_window_id() { return id_of(GetForegroundWindow()); }

std::optional<WindowId> Win32Backend::find_window_by_title_prefix(std::string_view prefix) {
    return win32_rules::find_by_title_prefix(LiveWindows(), prefix);
}

bool Win32Backend::is_window_visible(WindowId window) { return IsWindowVisible(hwnd(window)) != 0; }

bool Win32Backend::is_window_minimized(WindowId window) { return IsIconic(hwnd(window)) != 0; }

std::optional<WindowGeometry> Win32Backend::get_window_geometry(WindowId window) {
    RectL r{};
    if (!GetWindowRect(hwnd(window), &r)) return std::nullopt;
    // Windows reports edges, while WindowGeometry holds a size: left 100 and right 900 give x 100
    // and width 800.
    return WindowGeometry{static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right - r.left),
                          static_cast<int>(r.bottom - r.top)};
}

std::int64_t Win32Backend::get_window_pid(WindowId window) { return LiveWindows().pid(window); }

bool Win32Backend::is_window_occluded(WindowId target, const std::set<WindowId>& ignore) {
    return win32_rules::is_occluded(LiveWindows(), target, ignore, OWN_PID);
}

bool Win32Backend::set_click_through(WindowId window) {
    Long style = GetWindowLongW(hwnd(window), GWL_EXSTYLE);
    if (style == 0 && GetLastError() != 0) {
        win32_backend_log().warning("Failed to set click-through: {}", fmt::format("error {}", GetLastError()));
        return false;
    }
    // The flags are added to the style just read, so the window keeps its other extended styles.
    // The two together let mouse input fall through to whatever lies beneath.
    SetWindowLongW(hwnd(window), GWL_EXSTYLE, style | WS_EX_LAYERED | WS_EX_TRANSPARENT);
    return true;
}

void Win32Backend::cloak_window(WindowId window) {
    Bool on = 1;
    DwmSetWindowAttribute(hwnd(window), DWMWA_CLOAK, &on, sizeof on);
}

void Win32Backend::uncloak_window(WindowId window) {
    Bool off = 0;
    DwmSetWindowAttribute(hwnd(window), DWMWA_CLOAK, &off, sizeof off);
}

// Windows restricts which threads may change the foreground window. When the plan asks for it, the
// input queues of the foreground thread and the target's thread are joined around the call.
bool Win32Backend::bring_to_foreground(WindowId window) {
    Handle foreground = GetForegroundWindow();
    Dword foreground_thread = GetWindowThreadProcessId(foreground, nullptr);
    Dword target_thread = GetWindowThreadProcessId(hwnd(window), nullptr);
    auto plan = win32_rules::plan_foreground(id_of(foreground), window, foreground_thread, target_thread);
    if (plan.already_foreground) return true;
    bool attached = plan.attach_input && AttachThreadInput(foreground_thread, target_thread, 1);
    SetForegroundWindow(hwnd(window));
    // Undone only if the attach succeeded, so the two threads do not go on sharing input state.
    if (attached) AttachThreadInput(foreground_thread, target_thread, 0);
    return true;
}

bool Win32Backend::release_focus_to(std::string_view title_prefix) {
    auto target = win32_rules::find_focus_target(LiveWindows(), title_prefix);
    if (!target) return false;
    SetForegroundWindow(hwnd(*target));
    return true;
}

bool Win32Backend::enable_shadow(WindowId window) {
    // One pixel of frame on each side is enough for the window manager to draw its shadow around a
    // window without a border.
    Margins margins{1, 1, 1, 1};
    return DwmExtendFrameIntoClientArea(hwnd(window), &margins) >= 0;
}

const std::string& Win32Backend::key_name(unsigned scan_code, bool extended) {
    preinit_hotkeys();
    // Extended keys sit in the upper half: scan code 0x1D is entry 0x1D plain and entry 0x11D
    // extended, which keeps left and right Ctrl apart. The mask keeps the index below the table's
    // 0x200 entries.
    std::size_t index = (scan_code & 0xFF) | (extended ? 0x100 : 0);
    static const std::string empty;
    return index < names_.size() ? names_[index] : empty;
}

// Fills the name table once, whichever thread comes first. key_name() calls it as well, so calling
// it early only spares the first key event the 512 lookups. After that the table is not changed,
// so references into it stay valid without a lock.
void Win32Backend::preinit_hotkeys() {
    std::call_once(names_once_, [this] {
        names_.assign(0x200, std::string());
        for (unsigned scan = 0; scan < 0x100; ++scan) {
            for (int extended = 0; extended < 2; ++extended) {
                wchar_t buffer[64] = {};
                // GetKeyNameTextW expects the layout of a key message's lParam: the scan code from
                // bit 16 and the extended flag in bit 24. Extended 0x1D becomes 0x011D0000.
                Long lparam = static_cast<Long>((scan << 16) | (extended ? (1u << 24) : 0));
                // Returns 0 for a scan code without a name, which leaves an empty string in the
                // table.
                int n = GetKeyNameTextW(lparam, buffer, 64);
                // Lowered as text, as the recorder's names are: "Ä" of a German layout is "ä".
                names_[scan | (extended ? 0x100 : 0)] =
                    utf8_lower(narrow(std::wstring_view(buffer, static_cast<std::size_t>(std::max(n, 0)))));
            }
        }
    });
}

bool Win32Backend::dispatch_key(unsigned message, unsigned scan_code, bool extended) {
    std::vector<KeyHook> hooks;
    {
        std::lock_guard lock(hooks_mutex_);
        // The hooks run on a copy, outside the lock, so a hook may register or unregister hooks
        // itself. One removed meanwhile by another thread can still receive this event.
        hooks = hooks_;
    }
    bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
    // The name is looked up, never logged or kept: the hook sees every key of the desktop.
    KeyHookEvent event{key_name(scan_code, extended), down ? "down" : "up",
                       static_cast<std::int64_t>((scan_code & 0xFF) | (extended ? 0x100 : 0))};
    bool pass = true;
    // Every hook sees the event even after one has refused it; a single false is enough to swallow
    // the key.
    for (const auto& hook : hooks)
        if (hook && *hook && !(*hook)(event)) pass = false;
    return pass;
}

// Returns only once the hook thread has reported whether the installation worked. The lock is held
// for that wait, which cannot deadlock: the thread reports before it enters its message loop, and
// no key event reaches dispatch_key() before that loop runs.
bool Win32Backend::register_hotkey_hook(KeyHook hook) {
    std::lock_guard lock(hooks_mutex_);
    hooks_.push_back(std::move(hook));
    if (hook_thread_.joinable()) return true;
    // The hook lives on its own thread, whose message loop Windows needs to call it.
    std::promise<std::pair<bool, Dword>> installed;
    auto result = installed.get_future();
    hook_thread_ = start_thread("win32-key-hook", [this, &installed] {
        g_hook_owner = this;
        g_hook = SetWindowsHookExW(WH_KEYBOARD_LL, keyboard_proc, GetModuleHandleW(nullptr), 0);
        installed.set_value({g_hook != nullptr, GetCurrentThreadId()});
        if (!g_hook) return;
        Message message{};
        // The body is empty because waiting in GetMessageW is what lets Windows call the hook.
        // WM_QUIT makes it return 0 and an error -1, and both end the loop.
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        }
        UnhookWindowsHookEx(g_hook);
        g_hook = nullptr;
        g_hook_owner = nullptr;
    });
    auto [ok, thread_id] = result.get();
    hook_thread_id_ = thread_id;
    if (!ok) {
        hook_thread_.join();
        // The list was empty of running hooks before this call, so the entry just added is taken
        // back and a later registration tries to start the thread afresh.
        hooks_.pop_back();
        win32_backend_log().warning("Failed to register hotkey hook: {}", fmt::format("error {}", GetLastError()));
        return false;
    }
    return true;
}

// Must be called with hooks_mutex_ held. Moving the thread out leaves hook_thread_ not joinable,
// so the next registration starts a new one; without a running thread the result is empty.
std::thread Win32Backend::stop_hook_thread() {
    if (!hook_thread_.joinable()) return {};
    PostThreadMessageW(hook_thread_id_, WM_QUIT, 0, 0);
    return std::move(hook_thread_);
}

// A null hook removes all of them. Returns false only when the given hook is not registered.
bool Win32Backend::unregister_hotkey_hook(const KeyHook& hook) {
    std::thread ending;
    {
        std::lock_guard lock(hooks_mutex_);
        if (hook) {
            auto it = std::find(hooks_.begin(), hooks_.end(), hook);
            if (it == hooks_.end()) return false;
            hooks_.erase(it);
        } else {
            hooks_.clear();
        }
        if (hooks_.empty()) ending = stop_hook_thread();
    }
    // Joined outside the lock: the hook thread may be waiting for it inside a key event.
    if (ending.joinable() && ending.get_id() != std::this_thread::get_id()) ending.join();
    // Still joinable only when a hook unregistered itself from within its own event: a thread
    // cannot join itself, so another one has to.
    if (ending.joinable()) join_in_background(std::move(ending));
    return true;
}

void Win32Backend::set_app_id(std::string_view app_id) {
    SetCurrentProcessExplicitAppUserModelID(widen(app_id).c_str());
}

void Win32Backend::flash_taskbar(WindowId window) {
    // Flashes caption and taskbar button until the window comes to the foreground. The zero
    // timeout selects the default blink rate.
    FlashInfo info{sizeof(FlashInfo), hwnd(window), FLASHW_ALL | FLASHW_TIMERNOFG, 0, 0};
    FlashWindowEx(&info);
}

std::optional<std::string> Win32Backend::get_current_planet() {
    PlanetKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\MindArk\\Entropia Universe\\UserInfo", 0, KEY_READ, &key.key) !=
        ERROR_SUCCESS)
        return std::nullopt;
    Dword type = 0, size = 0;
    if (RegQueryValueExW(key.key, L"LastVisitedPlanet", nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return std::nullopt;
    // The size is in bytes and need not include a terminator, so one spare zero character is
    // added. A name of 7 letters stored with its terminator takes 16 bytes and gets 9 characters.
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(key.key, L"LastVisitedPlanet", nullptr, &type, reinterpret_cast<unsigned char*>(value.data()),
                         &size) != ERROR_SUCCESS)
        return std::nullopt;
    // Cuts at the first zero, dropping the stored terminator and the spare one.
    value.resize(std::wcslen(value.c_str()));
    return win32_rules::planet_from_value(narrow(value));
}

HeldModifiers Win32Backend::get_held_modifiers() {
    // The high bit means the key is down at this moment; the low bit, which tells of earlier
    // presses, is masked out.
    auto down = [](int key) { return (GetAsyncKeyState(key) & 0x8000) != 0; };
    return HeldModifiers{down(VK_CONTROL), down(VK_SHIFT), down(VK_MENU)};
}

}  // namespace quillane
#endif
