/*
 * Declares types, constants and functions that have to agree with the Windows binary interface.
 * Structs go to the system by pointer, so the order and width of their fields are fixed, and
 * several carry their own size, which the caller fills in first. Many names equal SDK macros or
 * functions, so including windows.h in the same source file would make them clash.
 */
#pragma once
// Our own declarations of the few Windows functions the Windows backend and the process control
// call, so that they read as plain C++ and no SDK header leaks its macros into our code. Only
// compiled on Windows (user32, dwmapi, shell32, advapi32, kernel32).
#ifdef _WIN32
#include <cstdint>
#include <string>
#include <string_view>

namespace quillane::win32 {

using Handle = void*;
using Bool = int;
using Dword = unsigned long;
using Long = long;
using LongPtr = std::intptr_t;
using HookProc = LongPtr(__stdcall*)(int code, std::uintptr_t wparam, LongPtr lparam);
using EnumProc = Bool(__stdcall*)(Handle window, LongPtr data);
using CtrlHandler = Bool(__stdcall*)(Dword ctrl_type);

// Right and bottom lie just outside the rectangle, so the width is right - left: edges 100 and 300
// give 200.
struct RectL {
    Long left, top, right, bottom;
};
struct PointL {
    Long x, y;
};
// BITMAPINFOHEADER, 40 bytes, followed by one unused colour entry (BITMAPINFO).
struct BitmapInfo {
    // Has to be 40, the size of the header alone, not sizeof(BitmapInfo), which includes the
    // colour entry.
    Dword size;
    Long width;
    // Positive means rows stored bottom-up, negative means top-down.
    Long height;
    unsigned short planes;
    unsigned short bit_count;
    Dword compression;
    Dword size_image;
    Long x_pels_per_meter;
    Long y_pels_per_meter;
    Dword clr_used;
    Dword clr_important;
    Dword colours[1];
};
// The header's 40 bytes plus one 4-byte colour entry make 44; a field of the wrong width fails
// here at compile time.
static_assert(sizeof(BitmapInfo) == 44, "BITMAPINFOHEADER is 40 bytes");
// RTL_OSVERSIONINFOW.
struct OsVersionInfo {
    // The caller sets this to sizeof(OsVersionInfo) before the call: 5 * 4 + 128 * 2 = 276 bytes.
    Dword size;
    Dword major;
    Dword minor;
    Dword build;
    Dword platform_id;
    wchar_t service_pack[128];
};
using RawProc = void (*)();
// The order is left, right, top, bottom, unlike RectL, which matters when it is initialised by
// position.
struct Margins {
    int left, right, top, bottom;
};
// cb_size has to be sizeof(FlashInfo) before FlashWindowEx is called; timeout is in milliseconds,
// with 0 for the default rate.
struct FlashInfo {
    unsigned cb_size;
    Handle hwnd;
    Dword flags;
    unsigned count;
    Dword timeout;
};
// A WH_KEYBOARD_LL hook receives a pointer to this in lparam; it should be read during the
// callback, not kept.
struct KeyboardLowLevel {
    Dword vk_code;
    Dword scan_code;
    Dword flags;
    Dword time;
    std::uintptr_t extra_info;
};
struct Message {
    Handle hwnd;
    unsigned message;
    std::uintptr_t wparam;
    LongPtr lparam;
    Dword time;
    Long pt_x, pt_y;
    Dword private_;
};

inline constexpr int GWL_EXSTYLE = -20;
inline constexpr unsigned GW_HWNDNEXT = 2;
inline constexpr Long WS_EX_LAYERED = 0x80000;
inline constexpr Long WS_EX_TRANSPARENT = 0x20;
inline constexpr Dword DWMWA_CLOAK = 13;
inline constexpr Dword DWMWA_CLOAKED = 14;
inline constexpr Dword FLASHW_ALL = 3;
inline constexpr Dword FLASHW_TIMERNOFG = 12;
inline constexpr int WH_KEYBOARD_LL = 13;
// The SYS pair arrives for keys pressed while Alt is held, so a hook that tests only WM_KEYDOWN
// misses Alt combinations.
inline constexpr unsigned WM_KEYDOWN = 0x100, WM_KEYUP = 0x101, WM_SYSKEYDOWN = 0x104, WM_SYSKEYUP = 0x105;
inline constexpr unsigned WM_QUIT = 0x12;
inline constexpr int VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12;
inline constexpr Dword LLKHF_EXTENDED = 0x01;
// On 64-bit Windows the value becomes 0xFFFFFFFF80000001. It is const, not constexpr, because
// reinterpret_cast is not allowed in constant expressions.
inline const Handle HKEY_CURRENT_USER = reinterpret_cast<Handle>(
    static_cast<std::intptr_t>(static_cast<std::int32_t>(0x80000001u)));  // sign-extended, as Windows defines it
// KEY_READ does not permit writing; setting or deleting a value needs KEY_SET_VALUE.
inline constexpr Dword KEY_READ = 0x20019, KEY_SET_VALUE = 0x0002;
inline constexpr Dword REG_SZ = 1;
inline constexpr Long ERROR_SUCCESS = 0, ERROR_FILE_NOT_FOUND = 2;
inline constexpr Dword CTRL_C_EVENT = 0, CTRL_BREAK_EVENT = 1, CTRL_CLOSE_EVENT = 2, CTRL_LOGOFF_EVENT = 5,
                       CTRL_SHUTDOWN_EVENT = 6;
inline constexpr Dword INFINITE = 0xFFFFFFFF;
inline constexpr Dword WAIT_OBJECT_0 = 0;
inline constexpr Dword SRCCOPY = 0x00CC0020;
inline constexpr unsigned DIB_RGB_COLORS = 0;
inline constexpr Dword BI_RGB = 0;
inline constexpr unsigned PW_RENDERFULLCONTENT = 2;
inline constexpr Dword DWMWA_EXTENDED_FRAME_BOUNDS = 9;
// The virtual screen spans all monitors and its origin can be negative: a monitor 1920 wide to the
// left of the primary one gives x = -1920.
inline constexpr int SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_XVIRTUALSCREEN = 76, SM_YVIRTUALSCREEN = 77,
                     SM_CXVIRTUALSCREEN = 78, SM_CYVIRTUALSCREEN = 79;
// DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2.
inline const Handle DPI_CONTEXT_PER_MONITOR_V2 = reinterpret_cast<Handle>(static_cast<std::intptr_t>(-4));

extern "C" {
// The parameter types below must match the system DLLs exactly; on 64-bit builds a wrong one still
// compiles and links.
__declspec(dllimport) Handle __stdcall GetForegroundWindow();
__declspec(dllimport) int __stdcall GetWindowTextLengthW(Handle);
__declspec(dllimport) int __stdcall GetWindowTextW(Handle, wchar_t*, int);
__declspec(dllimport) Handle __stdcall GetTopWindow(Handle);
__declspec(dllimport) Handle __stdcall GetWindow(Handle, unsigned);
__declspec(dllimport) Bool __stdcall IsWindowVisible(Handle);
__declspec(dllimport) Bool __stdcall IsIconic(Handle);
__declspec(dllimport) Bool __stdcall GetWindowRect(Handle, RectL*);
__declspec(dllimport) Dword __stdcall GetWindowThreadProcessId(Handle, Dword*);
__declspec(dllimport) Long __stdcall GetWindowLongW(Handle, int);
__declspec(dllimport) Long __stdcall SetWindowLongW(Handle, int, Long);
__declspec(dllimport) int __stdcall GetClassNameW(Handle, wchar_t*, int);
__declspec(dllimport) Bool __stdcall AttachThreadInput(Dword, Dword, Bool);
__declspec(dllimport) Bool __stdcall SetForegroundWindow(Handle);
__declspec(dllimport) Bool __stdcall EnumWindows(EnumProc, LongPtr);
__declspec(dllimport) Bool __stdcall FlashWindowEx(FlashInfo*);
__declspec(dllimport) Handle __stdcall SetWindowsHookExW(int, HookProc, Handle, Dword);
__declspec(dllimport) Bool __stdcall UnhookWindowsHookEx(Handle);
__declspec(dllimport) LongPtr __stdcall CallNextHookEx(Handle, int, std::uintptr_t, LongPtr);
// Despite the Bool type there are three results: 0 for WM_QUIT, -1 for an error, otherwise nonzero
// for a message.
__declspec(dllimport) Bool __stdcall GetMessageW(Message*, Handle, unsigned, unsigned);
__declspec(dllimport) Bool __stdcall PostThreadMessageW(Dword, unsigned, std::uintptr_t, LongPtr);
__declspec(dllimport) int __stdcall GetKeyNameTextW(Long, wchar_t*, int);
// The top bit tells that the key is down, which makes the short negative.
__declspec(dllimport) short __stdcall GetAsyncKeyState(int);
// The Dwm functions return an HRESULT, where 0 is success and negative values are failures, the
// reverse of Bool.
__declspec(dllimport) long __stdcall DwmSetWindowAttribute(Handle, Dword, const void*, Dword);
__declspec(dllimport) long __stdcall DwmGetWindowAttribute(Handle, Dword, void*, Dword);
__declspec(dllimport) long __stdcall DwmExtendFrameIntoClientArea(Handle, const Margins*);
__declspec(dllimport) long __stdcall SetCurrentProcessExplicitAppUserModelID(const wchar_t*);
__declspec(dllimport) Long __stdcall RegOpenKeyExW(Handle, const wchar_t*, Dword, Dword, Handle*);
__declspec(dllimport) Long __stdcall RegQueryValueExW(Handle, const wchar_t*, Dword*, Dword*, unsigned char*, Dword*);
__declspec(dllimport) Long __stdcall RegSetValueExW(Handle, const wchar_t*, Dword, Dword, const unsigned char*, Dword);
__declspec(dllimport) Long __stdcall RegDeleteValueW(Handle, const wchar_t*);
__declspec(dllimport) Long __stdcall RegCloseKey(Handle);
__declspec(dllimport) Dword __stdcall GetModuleFileNameW(Handle, wchar_t*, Dword);
__declspec(dllimport) Handle __stdcall GetModuleHandleW(const wchar_t*);
__declspec(dllimport) Dword __stdcall GetCurrentProcessId();
__declspec(dllimport) Dword __stdcall GetCurrentThreadId();
__declspec(dllimport) Dword __stdcall GetLastError();
__declspec(dllimport) Bool __stdcall SetConsoleCtrlHandler(CtrlHandler, Bool);
__declspec(dllimport) Handle __stdcall CreateSemaphoreW(void*, Long, Long, const wchar_t*);
__declspec(dllimport) Bool __stdcall ReleaseSemaphore(Handle, Long, Long*);
__declspec(dllimport) Dword __stdcall WaitForSingleObject(Handle, Dword);
__declspec(dllimport) void __stdcall Sleep(Dword);
__declspec(dllimport) Handle __stdcall GetCurrentProcess();
__declspec(dllimport) Bool __stdcall TerminateProcess(Handle, unsigned);
// The result has to be cast to the function's real type, calling convention included, before it is
// called.
__declspec(dllimport) RawProc __stdcall GetProcAddress(Handle, const char*);
__declspec(dllimport) Bool __stdcall GetClientRect(Handle, RectL*);
__declspec(dllimport) Bool __stdcall ClientToScreen(Handle, PointL*);
__declspec(dllimport) int __stdcall GetSystemMetrics(int);
// Give this one back with ReleaseDC; DeleteDC is for those from CreateCompatibleDC.
__declspec(dllimport) Handle __stdcall GetDC(Handle);
__declspec(dllimport) int __stdcall ReleaseDC(Handle, Handle);
__declspec(dllimport) Bool __stdcall PrintWindow(Handle, Handle, unsigned);
__declspec(dllimport) Handle __stdcall CreateCompatibleDC(Handle);
__declspec(dllimport) Handle __stdcall CreateCompatibleBitmap(Handle, int, int);
// Returns the object selected before, which has to be selected back before the new one is deleted.
__declspec(dllimport) Handle __stdcall SelectObject(Handle, Handle);
__declspec(dllimport) Bool __stdcall BitBlt(Handle, int, int, int, int, Handle, int, int, Dword);
__declspec(dllimport) int __stdcall GetDIBits(Handle, Handle, unsigned, unsigned, void*, BitmapInfo*, unsigned);
__declspec(dllimport) Bool __stdcall DeleteObject(Handle);
__declspec(dllimport) Bool __stdcall DeleteDC(Handle);
}

// UTF-16 and UTF-8 conversions for the W functions.
std::wstring widen(std::string_view text);
std::string narrow(std::wstring_view text);

// The full path of the running executable.
std::string module_file_name();

// Writes (enabled) or deletes the "Quillane Client" Run value, removing the legacy "Quillane"
// value first; failures are logged under "autostart".
void set_run_value(bool enabled, const std::string& command);
// Looks for the "Quillane Client" value only; a legacy entry does not count. A read error is
// logged and also gives false.
bool run_value_exists();

}  // namespace quillane::win32
#endif
