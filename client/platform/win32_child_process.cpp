// Windows: children through CreateProcessW, started without a console window, inheriting only
// their own ends of the pipes. The streams are CRT descriptors over the pipe handles, so the
// members are the same as on POSIX.
#include "platform/child_process.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <system_error>
#include <thread>

namespace quillane {
namespace {

using Clock = std::chrono::steady_clock;

// Reads the thread's last error, so it has to run before any other system call, such as closing a
// handle, can replace it.
std::string last_error_text() { return std::system_category().message(static_cast<int>(::GetLastError())); }

// Going through u8string makes the path read the bytes as UTF-8 and not in the system's code page.
std::wstring widen(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end())).wstring();
}

// One argument quoted as the C run-time's parser of the child's command line reads it back.
void append_argument(std::wstring& line, const std::wstring& argument) {
    if (!line.empty()) line += L' ';
    // Backslashes alone need no quotes, so C:\tools\a.exe is added unchanged. An empty argument
    // does need them, or it would vanish from the child's argument list.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    // Backslashes are held back until the next character shows whether they must be doubled. In
    // a\"b the one backslash before the quote becomes three, two for itself and one to escape the
    // quote.
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote itself escaped.
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    // The closing quote follows, so trailing backslashes are doubled too: the argument "my dir\"
    // ends in two backslashes and then the quote that closes it.
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

// The handle still belongs to the descriptor and must not be closed by itself.
HANDLE handle_of(int fd) { return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

// Closing the descriptor also closes the pipe handle beneath it. The -1 makes a second call do
// nothing.
void close_fd(int& fd) {
    if (fd >= 0) ::_close(fd);
    fd = -1;
}

// Accepts both forms of no handle: null from the pipe code and INVALID_HANDLE_VALUE from a failed
// CreateFileW.
void close_handle(HANDLE& handle) {
    if (handle && handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    handle = nullptr;
}

// A pipe whose one end (the child's) is inheritable; the other becomes a CRT descriptor.
bool make_pipe(bool child_reads, HANDLE& child_end, int& our_fd) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!::CreatePipe(&read_end, &write_end, &inherit, 0)) return false;
    // Both ends are created inheritable, and ours then loses the flag. If the child held a copy of
    // our write end, its input would never reach the end of the stream.
    HANDLE ours = child_reads ? write_end : read_end;
    child_end = child_reads ? read_end : write_end;
    ::SetHandleInformation(ours, HANDLE_FLAG_INHERIT, 0);
    // On success the descriptor owns the handle; on failure it is still ours to close. Binary mode
    // keeps the run-time from translating line ends.
    our_fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(ours), (child_reads ? _O_WRONLY : _O_RDONLY) | _O_BINARY);
    if (our_fd < 0) {
        ::CloseHandle(ours);
        close_handle(child_end);
        return false;
    }
    return true;
}

// Stands in for a stream without a pipe: reading gives the end of the stream at once, and output
// is discarded. It has to be inheritable like the pipe ends.
HANDLE null_device(bool for_reading) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return ::CreateFileW(L"NUL", for_reading ? GENERIC_READ : GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         &inherit, OPEN_EXISTING, 0, nullptr);
}

}  // namespace

// Returns null on failure, with the reason in error if the caller gave one. Until the process
// exists, process_ is unset, so destroying child on an early return only closes our pipe ends.
std::unique_ptr<ChildProcess> ChildProcess::start(const ChildOptions& options, std::string* error) {
    auto fail = [&](const std::string& why) -> std::unique_ptr<ChildProcess> {
        if (error) *error = why;
        return nullptr;
    };
    if (options.argv.empty()) return fail("no command");
    std::unique_ptr<ChildProcess> child(new ChildProcess());
    HANDLE child_in = nullptr, child_out = nullptr, child_err = nullptr;
    auto close_child_ends = [&] {
        close_handle(child_in);
        close_handle(child_out);
        close_handle(child_err);
    };
    bool piped = (!options.pipe_input || make_pipe(true, child_in, child->input_fd_)) &&
                 (!options.pipe_output || make_pipe(false, child_out, child->output_fd_)) &&
                 (!options.pipe_error || make_pipe(false, child_err, child->error_fd_));
    if (!piped) {
        // The text is taken before the handles are closed, since closing them may change the last
        // error.
        std::string why = last_error_text();
        close_child_ends();
        return fail(why);
    }
    if (!options.pipe_input) child_in = null_device(true);
    if (!options.pipe_output) child_out = null_device(false);
    if (!options.pipe_error) child_err = null_device(false);

    // Only the three handles are inherited, not every inheritable handle of this process.
    HANDLE inherited[3] = {child_in, child_out, child_err};
    // The first call is expected to fail and only reports the size the list needs.
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    // This memory and the inherited array must both stay alive until CreateProcessW has returned,
    // because the list refers to them.
    std::vector<char> attribute_memory(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_memory.data());
    if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &size) ||
        !::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited,
                                     nullptr, nullptr)) {
        std::string why = last_error_text();
        close_child_ends();
        return fail(why);
    }
    STARTUPINFOEXW startup{};
    // The size is that of the extended structure, matching EXTENDED_STARTUPINFO_PRESENT below;
    // otherwise the handle list would not be used.
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = child_in;
    startup.StartupInfo.hStdOutput = child_out;
    startup.StartupInfo.hStdError = child_err;
    startup.lpAttributeList = attributes;

    // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
    // constant.
    std::wstring line;
    for (const auto& argument : options.argv) append_argument(line, widen(argument));
    const std::wstring folder = options.working_dir.empty() ? std::wstring() : options.working_dir.wstring();
    PROCESS_INFORMATION process{};
    // No application name: the system looks the program up on PATH and adds ".exe".
    const BOOL started =
        ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                         CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT, nullptr,
                         folder.empty() ? nullptr : folder.c_str(), &startup.StartupInfo, &process);
    // Saved at once, before the cleanup calls below can overwrite the last error.
    const std::string why = started ? std::string() : last_error_text();
    ::DeleteProcThreadAttributeList(attributes);
    // Needed after success as well: while this process held the child's write ends, reading would
    // never report a broken pipe when the child exits.
    close_child_ends();
    if (!started) return fail(options.argv[0] + ": " + why);
    ::CloseHandle(process.hThread);
    child->process_ = process.hProcess;
    child->pid_ = static_cast<int>(process.dwProcessId);
    return child;
}

// A child not yet reaped is ended here, so dropping the object never leaves it running.
// TerminateProcess only starts the ending, hence the wait before the handle is closed.
ChildProcess::~ChildProcess() {
    {
        std::lock_guard lock(mutex_);
        if (!reaped_ && process_) {
            ::TerminateProcess(static_cast<HANDLE>(process_), 1);
            ::WaitForSingleObject(static_cast<HANDLE>(process_), INFINITE);
            reaped_ = true;
        }
    }
    if (process_) ::CloseHandle(static_cast<HANDLE>(process_));
    close_fd(input_fd_);
    close_fd(output_fd_);
    close_fd(error_fd_);
}

// Blocks while the pipe is full and returns true only when every byte was written. Data goes out
// in pieces of at most 1 MiB, so 2.5 MiB takes at least three writes, and a short write continues
// where it stopped.
bool ChildProcess::write_input(const void* data, std::size_t size) {
    const HANDLE pipe = handle_of(input_fd_);
    if (pipe == INVALID_HANDLE_VALUE) return false;
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1 << 20));
        if (!::WriteFile(pipe, bytes, chunk, &written, nullptr) || written == 0) return false;
        bytes += written;
        size -= written;
    }
    return true;
}

// The child sees the end of its input once it has read what is left in the pipe.
void ChildProcess::close_input() {
    std::lock_guard lock(mutex_);
    close_fd(input_fd_);
}

// Returns the number of bytes read, 0 at the end of the stream and -1 on an error or a closed
// descriptor. Blocks while the pipe is empty and the child still holds its end.
int ChildProcess::read_fd(int fd, char* buffer, std::size_t size) {
    const HANDLE pipe = handle_of(fd);
    if (pipe == INVALID_HANDLE_VALUE) return -1;
    DWORD read = 0;
    if (!::ReadFile(pipe, buffer, static_cast<DWORD>(std::min<std::size_t>(size, 1 << 20)), &read, nullptr)) {
        // The child closed its end: the end of the stream.
        return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
    }
    return static_cast<int>(read);
}

std::ptrdiff_t ChildProcess::read_output(char* buffer, std::size_t size) { return read_fd(output_fd_, buffer, size); }

std::ptrdiff_t ChildProcess::read_error(char* buffer, std::size_t size) { return read_fd(error_fd_, buffer, size); }

// Returns nothing if the child is still running at the limit. The first success stores the exit
// code, and later calls return it without asking the system. mutex_ is held during the wait, so
// other members that lock it wait as well.
std::optional<int> ChildProcess::wait_for(std::chrono::milliseconds limit) {
    std::lock_guard lock(mutex_);
    if (reaped_) return exit_code_;
    // The upper bound stays one below INFINITE, so a huge limit cannot turn into an endless wait;
    // a negative one becomes 0 and only polls.
    const auto ms = static_cast<DWORD>(std::clamp<long long>(limit.count(), 0, INFINITE - 1));
    if (::WaitForSingleObject(static_cast<HANDLE>(process_), ms) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    exit_code_ = ::GetExitCodeProcess(static_cast<HANDLE>(process_), &code) ? static_cast<int>(code) : -1;
    reaped_ = true;
    return exit_code_;
}

std::optional<int> ChildProcess::exit_code_now() {
    std::lock_guard lock(mutex_);
    if (reaped_) return exit_code_;
    // The wait of 0 ms decides whether the child has ended. The exit code alone cannot, as a
    // running process reports 259, which a finished one may return too.
    if (::WaitForSingleObject(static_cast<HANDLE>(process_), 0) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    return ::GetExitCodeProcess(static_cast<HANDLE>(process_), &code) ? static_cast<int>(code) : -1;
}

// Returns true once the child has ended, including when it was reaped before, and false if it
// outlasts the limit. The lock is given up first because wait_for() takes it itself.
bool ChildProcess::kill_and_reap(std::chrono::milliseconds limit) {
    {
        std::lock_guard lock(mutex_);
        if (reaped_) return true;
        ::TerminateProcess(static_cast<HANDLE>(process_), 1);
    }
    return wait_for(limit).has_value();
}

// Runs a command to its end, collecting output while it runs, since a child blocks once a pipe is
// full. One deadline covers both the reading and the wait for the exit. On a timeout the output
// gathered so far stays in the result.
ChildResult run_child(const std::vector<std::string>& argv, std::chrono::milliseconds limit, bool capture_error_output,
                      const std::filesystem::path& working_dir) {
    ChildResult result;
    ChildOptions options;
    options.argv = argv;
    options.working_dir = working_dir;
    options.pipe_input = false;
    options.pipe_error = capture_error_output;
    auto child = ChildProcess::start(options, &result.error);
    if (!child) return result;
    result.started = true;

    // Anonymous pipes cannot be waited on: each open stream is drained of what it holds, and the
    // loop rests a little whenever none held anything.
    const auto deadline = Clock::now() + limit;
    char buffer[4096];
    // Copies of the numbers only: setting one to -1 marks the stream as finished here, while child
    // keeps the descriptor and closes it.
    int fds[2] = {child->output_fd_, capture_error_output ? child->error_fd_ : -1};
    std::string* sinks[2] = {&result.output, &result.error_output};
    while (fds[0] >= 0 || fds[1] >= 0) {
        if (Clock::now() >= deadline) {
            result.timed_out = true;
            break;
        }
        bool any = false;
        for (int i = 0; i < 2; ++i) {
            if (fds[i] < 0) continue;
            DWORD available = 0;
            if (!::PeekNamedPipe(handle_of(fds[i]), nullptr, 0, nullptr, &available, nullptr)) {
                fds[i] = -1;  // closed by the child
                continue;
            }
            if (available == 0) continue;
            // Asks for no more than the pipe already holds, so the read does not block past the
            // deadline. With 10000 bytes waiting, 4096 are taken now and the rest in later rounds.
            const int n = ChildProcess::read_fd(fds[i], buffer, std::min<std::size_t>(available, sizeof buffer));
            if (n <= 0) {
                fds[i] = -1;
            } else {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
                any = true;
            }
        }
        if (!any) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::optional<int> code;
    if (!result.timed_out) {
        // Closed streams do not mean the child has exited. With a limit of 1000 ms and streams
        // closed after 300, it has about 700 left.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        code = child->wait_for(std::max(left, std::chrono::milliseconds(0)));
        if (!code) result.timed_out = true;
    }
    if (result.timed_out) {
        child->kill_and_reap(std::chrono::seconds(5));
        result.error = argv[0] + ": no answer within " + std::to_string(limit.count()) + " ms";
        return result;
    }
    // A missing code has set timed_out and returned above, so code holds a value here.
    result.exit_code = *code;
    if (result.exit_code != 0) result.error = argv[0] + ": exit code " + std::to_string(result.exit_code);
    return result;
}

}  // namespace quillane
