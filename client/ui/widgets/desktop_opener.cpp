/*
 * Builds the command that shows or opens a path on a given platform and starts it as a detached
 * process. The public calls pass the name of the running platform to a command builder and hand
 * the result to run, which calls the current starter. That starter is shared state behind a mutex,
 * and a start that fails or throws a standard exception ends as a log line and false.
 */
#include "ui/widgets/desktop_opener.h"

#include <filesystem>
#include <mutex>

#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "core/logging.h"

namespace quillane {

namespace {

const Logger& opener_log() { return get_logger("Desktop"); }

std::string this_platform() {
#if defined(_WIN32)
    return "windows";
#elif defined(__APPLE__)
    return "macos";
#else
    return "linux";
#endif
}

bool start_detached(const std::string& program, const std::vector<std::string>& arguments) {
    QStringList args;
    for (const auto& a : arguments) args << QString::fromStdString(a);
    return QProcess::startDetached(QString::fromStdString(program), args);
}

std::mutex starter_mutex;  // guards starter
DetachedStarter starter;

bool run(const DesktopCommand& command) {
    DetachedStarter start;
    {
        // The starter is copied under the lock and called after the lock is gone, so a slow
        // starter does not hold up set_detached_starter, and a starter that itself calls it cannot
        // deadlock.
        std::lock_guard lock(starter_mutex);
        start = starter ? starter : DetachedStarter(start_detached);
    }
    bool started = false;
    try {
        started = start(command.program, command.arguments);
    } catch (const std::exception& error) {
        opener_log().warning("Failed to start {}: {}", command.program, error.what());
        return false;
    }
    if (!started) opener_log().warning("Failed to start {}", command.program);
    return started;
}

}  // namespace

DesktopCommand show_in_folder_command(const std::string& path, const std::string& platform) {
    if (platform == "windows")
        return {"explorer", {"/select,", QDir::toNativeSeparators(QString::fromStdString(path)).toStdString()}};
    if (platform == "macos") return {"open", {"-R", path}};
    // The folder is the path without its last part: "/data/a.txt" gives "/data", while a bare
    // "a.txt" gives an empty folder, which becomes ".". A platform name that is neither "windows"
    // nor "macos" also ends here.
    std::string folder = std::filesystem::path(path).parent_path().string();
    return {"xdg-open", {folder.empty() ? std::string(".") : folder}};
}

DesktopCommand open_with_default_command(const std::string& path, const std::string& platform) {
    if (platform == "windows")
        return {"explorer", {QDir::toNativeSeparators(QString::fromStdString(path)).toStdString()}};
    if (platform == "macos") return {"open", {path}};
    return {"xdg-open", {path}};
}

void set_detached_starter(DetachedStarter replacement) {
    std::lock_guard lock(starter_mutex);
    starter = std::move(replacement);
}

bool show_in_folder(const std::string& path) { return run(show_in_folder_command(path, this_platform())); }

bool open_with_default_program(const std::string& path) {
    return run(open_with_default_command(path, this_platform()));
}

}  // namespace quillane
