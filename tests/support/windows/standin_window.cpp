/*
 * Runs a picture-painting window for a test, either in a child process driven over two pipes or on
 * a thread of the test's own process. For the child, the constructor starts a reader thread that
 * turns the child's output into a growing list of lines; commands go out through the other pipe,
 * and each reply is looked for in that list. The list, the position of the last match and the
 * end-of-output flag are shared between the threads under one mutex, with a condition variable
 * announcing changes. Teardown has a fixed order: the process first, then its input, the reader
 * thread, and last the pipe that thread reads.
 */
#include "support/windows/standin_window.h"

#include <windows.h>

#include "support/windows/standin_paint.h"

#include <cstdlib>
#include <future>
#include <sstream>
#include <tuple>

namespace quillane::testing {
namespace {

std::wstring widen(const std::string& text) {
    // The conversion call treats a length of zero as an error, so empty text never reaches it.
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

// One argument as CommandLineToArgvW splits it back: quoted when it holds a blank or a quote, a
// quote and the backslashes before it (or before the closing quote) doubled.
std::wstring quote_argument(const std::wstring& argument) {
    // An empty argument falls through to the quoting below and becomes "", since otherwise it
    // would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only in front of a quote. For a\"b the count is 1 at the quote,
        // so 1 * 2 + 1 = 3 are written and then the quote, giving "a\\\"b"; in front of any other
        // character they are written as they came.
        if (c == L'"') backslashes = backslashes * 2 + 1;
        out.append(backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    // The closing quote follows here, so a trailing backslash is doubled to keep it from escaping
    // that quote.
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

std::wstring command_line(const std::vector<std::string>& argv) {
    std::wstring line;
    for (const auto& argument : argv) {
        if (!line.empty()) line += L' ';
        line += quote_argument(widen(argument));
    }
    return line;
}

}  // namespace

std::filesystem::path standin_program() {
    std::wstring buffer(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    // The returned length leaves out the terminator, so this cuts the buffer down to the path
    // itself.
    buffer.resize(n);
    // <build>/tests/<area>/test_x.exe, and the stand-in in <build>/tests.
    return std::filesystem::path(buffer).parent_path().parent_path() / "game_window_standin.exe";
}

bool under_wine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

StandInWindow::StandInWindow(StandInOptions options) {
    std::vector<std::string> argv{standin_program().string(),
                                  "--title",
                                  options.title,
                                  "--rect",
                                  std::to_string(options.x),
                                  std::to_string(options.y),
                                  std::to_string(options.width),
                                  std::to_string(options.height)};
    if (options.dpi_aware) argv.emplace_back("--dpi-aware");
    if (options.tool_window) argv.emplace_back("--tool-window");
    if (options.popup) argv.emplace_back("--popup");

    // Both ends of each pipe start out inheritable; our two are taken back below. If the child
    // inherited the writing end of its own input, closing ours would never show it an end of
    // input.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE child_in = nullptr, our_in = nullptr, our_out = nullptr, child_out = nullptr;
    if (!CreatePipe(&child_in, &our_in, &inherit, 0) || !CreatePipe(&our_out, &child_out, &inherit, 0)) {
        why_ = "the pipes could not be made";
        return;
    }
    SetHandleInformation(our_in, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(our_out, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = child_in;
    startup.hStdOutput = child_out;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line it is given, so it needs a buffer of its own
    // that can be changed.
    std::wstring line = command_line(argv);
    const std::wstring program = standin_program().wstring();
    const BOOL started =
        CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    // The child holds its own copies now. Were our copy of its output end left open, read_output
    // would never see the pipe end.
    CloseHandle(child_in);
    CloseHandle(child_out);
    // Stored before the check of the start, so that the destructor closes both pipes after a
    // failed start too.
    input_ = our_in;
    output_ = our_out;
    if (!started) {
        why_ = "the stand-in " + standin_program().string() + " did not start (error " +
               std::to_string(GetLastError()) + ")";
        return;
    }
    CloseHandle(process.hThread);
    process_ = process.hProcess;
    reader_ = std::thread([this] { read_output(); });

    // The focus may come before the report, while the window is first shown; waits see both.
    std::unique_lock lock(mutex_);
    std::optional<std::size_t> report;
    // Searches from the first line and leaves next_ alone, so lines written before the report
    // remain for later waits. A child that ends early cuts the wait short.
    changed_.wait_for(lock, std::chrono::seconds(60), [&] {
        for (std::size_t i = 0; i < lines_.size() && !report; ++i)
            if (lines_[i].rfind("ready ", 0) == 0) report = i;
        return ended_ || report;
    });
    if (!report) {
        why_ = "the stand-in did not report its window";
        return;
    }
    // "ready 1312 4020 96" gives window 1312, process 4020 and 96 DPI. A window other than 0 is
    // what makes ok() true.
    std::istringstream fields(lines_[*report].substr(6));
    std::uintptr_t handle = 0;
    fields >> handle >> pid_ >> dpi_;
    window_ = static_cast<WindowId>(handle);
}

StandInWindow::~StandInWindow() {
    if (process_) {
        // The reply is received by the reader thread, which therefore must still be running here.
        if (window_ != 0) command("quit", std::chrono::seconds(5));
        if (WaitForSingleObject(process_, 5000) != WAIT_OBJECT_0) TerminateProcess(process_, 1);
        // TerminateProcess returns before the process is gone, hence a second wait.
        WaitForSingleObject(process_, 5000);
    }
    // Closing our end of its input ends a stand-in that did not quit; its output ends with it.
    if (input_) CloseHandle(input_);
    if (reader_.joinable()) reader_.join();
    if (output_) CloseHandle(output_);
    if (process_) CloseHandle(process_);
}

// Runs on reader_. A read can end anywhere in a line: after "focus 1\r\nkey do" the list gains
// "focus 1", and "key do" stays in pending until the rest arrives. The lock is taken after each
// read, so a blocked read holds up nobody.
void StandInWindow::read_output() {
    std::string pending;
    char buffer[512];
    DWORD read = 0;
    while (ReadFile(output_, buffer, sizeof buffer, &read, nullptr) && read > 0) {
        pending.append(buffer, read);
        std::lock_guard lock(mutex_);
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines_.push_back(std::move(line));
        }
        changed_.notify_all();
    }
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
}

// The reply must repeat the command exactly; an "error" answer is not recognised and runs into the
// time-out. A match also moves next_ past whatever was written before the "ok", so later waits no
// longer see those lines.
bool StandInWindow::command(const std::string& line, std::chrono::milliseconds timeout) {
    const std::string text = line + "\n";
    DWORD written = 0;
    if (!input_ || !WriteFile(input_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) return false;
    return wait_for("ok " + line, timeout);
}

bool StandInWindow::wait_for(const std::string& line, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // Kept across wake-ups, so each line is compared once. next_ moves only on a match; a wait
    // that fails uses up no lines.
    std::size_t at = next_;
    const bool found = changed_.wait_for(lock, timeout, [&] {
        for (; at < lines_.size(); ++at) {
            if (lines_[at] == line) return true;
        }
        return ended_;
    });
    // The wait also succeeds when the output has ended; at having reached the end of the list
    // tells that case from a match.
    if (!found || at >= lines_.size()) return false;
    next_ = at + 1;
    return true;
}

// Leaves next_ where it is, so asking again, or waiting for the same line afterwards, still finds
// it.
bool StandInWindow::has_written(const std::string& line) {
    std::lock_guard lock(mutex_);
    for (std::size_t at = next_; at < lines_.size(); ++at)
        if (lines_[at] == line) return true;
    return false;
}

namespace {

LRESULT CALLBACK own_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(window, &ps);
            draw_standin_picture(window, dc);
            EndPaint(window, &ps);
            return 0;
        }
        case WM_PRINTCLIENT: draw_standin_picture(window, reinterpret_cast<HDC>(wparam)); return 0;
        // Claims the background as erased, because painting covers the whole client area anyway.
        case WM_ERASEBKGND: return 1;
        default: return DefWindowProcW(window, message, wparam, lparam);
    }
}

}  // namespace

OwnWindow::OwnWindow(const StandInOptions& options) {
    std::promise<std::pair<WindowId, unsigned long>> made;
    auto result = made.get_future();
    // A window's messages go to the thread that created it, and only that thread may destroy it,
    // so creation, message loop and destruction all happen in here.
    thread_ = std::thread([&made, options] {
        // A class name can be registered only once per process; later objects reuse the atom.
        static const ATOM window_class = [] {
            WNDCLASSEXW description{};
            description.cbSize = sizeof description;
            description.lpfnWndProc = own_window_proc;
            description.hInstance = GetModuleHandleW(nullptr);
            description.lpszClassName = L"QuillaneTestOwnWindow";
            return RegisterClassExW(&description);
        }();
        HWND window = CreateWindowExW(options.tool_window ? WS_EX_TOOLWINDOW : 0,
                                      reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(window_class)),
                                      widen(options.title).c_str(), options.popup ? WS_POPUP : WS_OVERLAPPEDWINDOW,
                                      options.x, options.y, options.width, options.height, nullptr, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
        if (window) {
            // Shows the window without taking the focus from the one that has it.
            ShowWindow(window, SW_SHOWNOACTIVATE);
            UpdateWindow(window);
        }
        // Set even when creation failed, with a window of 0, or the constructor would wait for
        // ever.
        made.set_value({static_cast<WindowId>(reinterpret_cast<std::uintptr_t>(window)), GetCurrentThreadId()});
        if (!window) return;
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            if (message.message == WM_APP) DestroyWindow(window);
            DispatchMessageW(&message);
        }
    });
    std::tie(window_, thread_id_) = result.get();
}

OwnWindow::~OwnWindow() {
    if (window_) {
        // Order matters: the first message makes the loop destroy the window on its own thread,
        // the second ends the loop. With no window the thread has already returned and only needs
        // joining.
        PostThreadMessageW(thread_id_, WM_APP, 0, 0);
        PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
    }
    thread_.join();
}

bool start_program(const std::vector<std::string>& argv) {
    if (argv.empty()) return false;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::wstring line = command_line(argv);
    // Without a separate program name, the first argument is looked up by the system's search,
    // PATH included.
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    // Closing the handles does not end the program; it runs on by itself.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

int run_program(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
    if (argv.empty()) return -1;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::wstring line = command_line(argv);
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return -1;
    CloseHandle(process.hThread);
    // Stays -1 when the time runs out, even though the program is then ended with code 1.
    DWORD code = static_cast<DWORD>(-1);
    if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 1);
    } else {
        GetExitCodeProcess(process.hProcess, &code);
    }
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

}  // namespace quillane::testing
