#pragma once
// Reports modifications of the files in one folder (not recursive) on a thread of its own. On
// Linux this is inotify, on Windows ReadDirectoryChangesW; a platform without a notifier gets
// nothing and relies on the watcher's poll.
#include <functional>
#include <memory>
#include <string>

namespace quillane {

class FileChangeObserver {
public:
    // Called on the observer's thread with the full path of a modified file.
    using Callback = std::function<void(const std::string& path)>;

    virtual ~FileChangeObserver() = default;

    // Starts watching folder; raises std::system_error when the folder cannot be watched.
    virtual void start(const std::string& folder, Callback on_modified) = 0;
    // Ends watching and waits up to timeout_ms for the thread; a thread that does not end in time is
    // left to finish on its own.
    virtual void stop(int timeout_ms) = 0;
};

// The notifier of this platform.
std::unique_ptr<FileChangeObserver> make_file_change_observer();

}  // namespace quillane
