// A stand-in for the game's window on Windows (and under Wine): a top-level window titled as the
// game's, which paints a known picture into its client area (standin_picture.h), also when
// PrintWindow asks for it (WM_PRINTCLIENT), says on its
// standard output when it gains or loses the focus and which keys reach it, and obeys commands
// read from its standard input, one a line:
//
//   move X Y WIDTH HEIGHT   the outer rectangle, in the stand-in's own pixels
//   front                   to the foreground and the top of the z-order
//   minimize | restore | hide | show
//   title TEXT
//   quit                    (so does the end of its input)
//
// It answers each command "ok <command>" once done. Its first line is "ready <window handle>
// <process id> <DPI of the window>"; then "focus 1" or "focus 0" on every change of the focus and
// "key down <virtual key>" or "key up <virtual key>" for every key the window receives.
//
//   game_window_standin.exe [--title TEXT] [--rect X Y WIDTH HEIGHT] [--dpi-aware]
//                           [--tool-window] [--popup]
//
// With QUILLANE_STANDIN_MARK set in its environment it appends "started <working folder>" to the
// file the variable names, so a test can tell that something restarted it.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

#include "support/windows/standin_paint.h"

namespace {

constexpr UINT WM_COMMAND_LINE = WM_APP + 1;  // lparam: a std::string* the window thread deletes
constexpr UINT WM_INPUT_ENDED = WM_APP + 2;
const wchar_t* CLASS_NAME = L"QuillaneGameStandIn";

struct Options {
    std::wstring title = L"Entropia Universe Client (64 bit) [Calypso]";
    int x = 100, y = 100, width = 800, height = 600;
    bool dpi_aware = false;
    bool tool_window = false;
    bool popup = false;
};

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::string narrow(const std::wstring& text) {
    if (text.empty()) return {};
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

Options read_options() {
    Options options;
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; i < count; ++i) {
        const std::wstring arg = argv[i];
        if (arg == L"--title" && i + 1 < count) {
            options.title = argv[++i];
        } else if (arg == L"--rect" && i + 4 < count) {
            options.x = _wtoi(argv[++i]);
            options.y = _wtoi(argv[++i]);
            options.width = _wtoi(argv[++i]);
            options.height = _wtoi(argv[++i]);
        } else if (arg == L"--dpi-aware") {
            options.dpi_aware = true;
        } else if (arg == L"--tool-window") {
            options.tool_window = true;
        } else if (arg == L"--popup") {
            options.popup = true;
        }
    }
    LocalFree(argv);
    return options;
}

void mark_start() {
    wchar_t mark[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"QUILLANE_STANDIN_MARK", mark, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    wchar_t folder[MAX_PATH];
    const DWORD length = GetCurrentDirectoryW(MAX_PATH, folder);
    const std::string line = "started " + narrow(std::wstring(folder, length < MAX_PATH ? length : 0)) + "\n";
    HANDLE file = CreateFileW(mark, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
}

void make_dpi_aware() {
    using SetContext = BOOL(WINAPI*)(HANDLE);
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    auto set = user32 ? reinterpret_cast<SetContext>(
                            reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")))
                      : nullptr;
    // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
    if (set) set(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4)));
}

UINT window_dpi(HWND window) {
    using GetDpi = UINT(WINAPI*)(HWND);
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    auto get =
        user32 ? reinterpret_cast<GetDpi>(reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForWindow"))) : nullptr;
    return get ? get(window) : 96;
}

void paint(HWND window) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    quillane::testing::draw_standin_picture(window, dc);
    EndPaint(window, &ps);
}

void obey(HWND window, const std::string& line) {
    if (line.rfind("move ", 0) == 0) {
        int x = 0, y = 0, width = 0, height = 0;
        if (std::sscanf(line.c_str() + 5, "%d %d %d %d", &x, &y, &width, &height) == 4)
            SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    } else if (line == "front") {
        ShowWindow(window, SW_SHOW);
        SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        SetForegroundWindow(window);
    } else if (line == "minimize") {
        ShowWindow(window, SW_MINIMIZE);
    } else if (line == "restore") {
        ShowWindow(window, SW_RESTORE);
    } else if (line == "hide") {
        ShowWindow(window, SW_HIDE);
    } else if (line == "show") {
        ShowWindow(window, SW_SHOW);
    } else if (line.rfind("title ", 0) == 0) {
        SetWindowTextW(window, widen(line.substr(6)).c_str());
    } else if (line == "quit") {
        say("ok quit");
        DestroyWindow(window);
        return;
    } else {
        say("error unknown command: " + line);
        return;
    }
    say("ok " + line);
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_PAINT: paint(window); return 0;
        case WM_PRINTCLIENT: quillane::testing::draw_standin_picture(window, reinterpret_cast<HDC>(wparam)); return 0;
        case WM_ERASEBKGND: return 1;
        case WM_SIZE: InvalidateRect(window, nullptr, FALSE); return 0;
        case WM_ACTIVATE: say(LOWORD(wparam) == WA_INACTIVE ? "focus 0" : "focus 1"); return 0;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN: say("key down " + std::to_string(wparam)); break;
        case WM_KEYUP:
        case WM_SYSKEYUP: say("key up " + std::to_string(wparam)); break;
        case WM_COMMAND_LINE: {
            auto* line = reinterpret_cast<std::string*>(lparam);
            obey(window, *line);
            delete line;
            return 0;
        }
        case WM_INPUT_ENDED: DestroyWindow(window); return 0;
        case WM_DESTROY: PostQuitMessage(0); return 0;
        default: break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// Reads the commands on a thread of its own and hands each line to the window's thread.
void read_commands(HWND window) {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    std::string pending;
    char buffer[256];
    DWORD read = 0;
    while (input && input != INVALID_HANDLE_VALUE && ReadFile(input, buffer, sizeof buffer, &read, nullptr) &&
           read > 0) {
        pending.append(buffer, read);
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty())
                PostMessageW(window, WM_COMMAND_LINE, 0, reinterpret_cast<LPARAM>(new std::string(line)));
        }
    }
    PostMessageW(window, WM_INPUT_ENDED, 0, 0);
}

}  // namespace

int main() {
    const Options options = read_options();
    mark_start();
    if (options.dpi_aware) make_dpi_aware();
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = window_proc;
    window_class.hInstance = instance;
    window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    window_class.lpszClassName = CLASS_NAME;
    if (!RegisterClassExW(&window_class)) return 1;
    const DWORD style = options.popup ? WS_POPUP : WS_OVERLAPPEDWINDOW;
    const DWORD ex_style = options.tool_window ? WS_EX_TOOLWINDOW : 0;
    HWND window = CreateWindowExW(ex_style, CLASS_NAME, options.title.c_str(), style, options.x, options.y,
                                  options.width, options.height, nullptr, nullptr, instance, nullptr);
    if (!window) return 1;
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    say("ready " + std::to_string(reinterpret_cast<std::uintptr_t>(window)) + " " +
        std::to_string(GetCurrentProcessId()) + " " + std::to_string(window_dpi(window)));
    std::thread reader(read_commands, window);
    reader.detach();  // it ends with the process; a blocked read cannot be cancelled portably
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
