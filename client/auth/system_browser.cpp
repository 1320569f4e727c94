#include "auth/system_browser.h"

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>
#else
#include <spawn.h>
#include <sys/wait.h>
#endif

#include "core/work_queue.h"
#include "core/work_queues.h"

#ifndef _WIN32
extern char** environ;
#endif

namespace quillane {

bool open_in_system_browser(const std::string& url) {
    if (!url.starts_with("http://") && !url.starts_with("https://")) return false;
#ifdef _WIN32
    const auto result =
        reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, "open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return result > 32;
#else
    std::string program = "xdg-open";
    std::string argument = url;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
    // Reap the opener when it ends so it leaves no zombie behind (it ends once it has handed the
    // address to the browser).
    work_queue(WorkKind::Long)->post("browser-reaper", [pid](std::stop_token) {
        int status = 0;
        waitpid(pid, &status, 0);
    });
    return true;
#endif
}

}  // namespace quillane
