#pragma once
// What happens to an uncaught error: the crash report is printed to standard error, and the first
// one of the run is shown in the crash dialog, or, where no dialog can be shown (headless and
// batch mode, before the GUI exists), written as "quillane-crash-<local time>.txt" into the
// working folder.
#include <atomic>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace quillane {

class CrashHandler {
public:
    // Shows a report; true when it was shown or handed to the GUI thread to be shown.
    using Presenter = std::function<bool(const std::string& report)>;

    // An empty crash folder is the working folder.
    explicit CrashHandler(std::filesystem::path crash_folder = {}, std::FILE* err = stderr);

    // Registered by the windowed start-up once the Qt application exists.
    void set_presenter(Presenter presenter);

    // Only the first report gets the dialog (or the file); every report goes to standard error.
    // Never throws.
    void handle(const std::string& report) noexcept;

    // Writes the crash file; its path, or nullopt when it could not be written.
    std::optional<std::filesystem::path> write_crash_file(const std::string& report) const;

private:
    std::filesystem::path crash_folder_;
    std::FILE* err_;
    std::atomic<bool> dialog_shown_{false};  // set before showing, so a second crash only prints
    mutable std::mutex presenter_mutex_;     // guards presenter_
    Presenter presenter_;
};

// The process's handler.
CrashHandler& crash_handler();

// Installs the crash hooks: uncaught errors of the main thread (std::terminate, with the stack at
// the throw) and of every thread started through core/threads.h. Registers the calling thread as
// "MainThread". Called once, right after init_logging.
void install_crash_hooks();

// Builds the report of an error and handles it. thread_name is set for a thread other than the
// main one; trace is the stack text when one could be had.
void report_uncaught_exception(std::exception_ptr error, std::optional<std::string> thread_name = std::nullopt,
                               std::string trace = {});

// Where the report's version and Qt version come from (the updater's installed version, the GUI).
void set_crash_version_source(std::function<std::string()> source);
void set_crash_qt_version(std::string version);

}  // namespace quillane
