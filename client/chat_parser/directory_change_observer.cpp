// Windows: ReadDirectoryChangesW on the folder, overlapped, beside an event that stops it.
#include <windows.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

#include "chat_parser/file_change_observer.h"
#include "core/threads.h"

namespace quillane {
namespace {

// What the thread shares with its owner; kept alive by both, so a thread left running after a
// timed-out stop never touches a destroyed observer.
struct DirectoryShared {
    // CreateFileW reports failure with INVALID_HANDLE_VALUE but CreateEventW with null, hence the
    // different start values and tests in the destructor.
    HANDLE folder = INVALID_HANDLE_VALUE;
    HANDLE changed = nullptr;  // the overlapped read's event
    HANDLE wake = nullptr;     // set by stop
    std::mutex mutex;          // guards done
    std::condition_variable ended;
    bool done = false;

    // Runs when the last owner lets go, which may be the thread after a timed-out stop. It also
    // closes what was already opened when start throws halfway.
    ~DirectoryShared() {
        if (folder != INVALID_HANDLE_VALUE) ::CloseHandle(folder);
        if (changed) ::CloseHandle(changed);
        if (wake) ::CloseHandle(wake);
    }
};

std::system_error last_error(const std::string& what) {
    return std::system_error(static_cast<int>(::GetLastError()), std::system_category(), what);
}

// Body of the observer thread: posts a read, waits for changes or a stop, and calls on_modified on
// this thread for the files reported. Leaving the loop by any break sets done, which stop waits
// for.
void observe(const std::shared_ptr<DirectoryShared>& shared, const std::filesystem::path& folder,
             const FileChangeObserver::Callback& on_modified) {
    // ReadDirectoryChangesW requires a DWORD-aligned buffer.
    alignas(DWORD) char buffer[16 * 1024];
    constexpr DWORD FILTER = FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_FILE_NAME;
    while (true) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = shared->changed;
        if (!::ReadDirectoryChangesW(shared->folder, buffer, sizeof buffer, FALSE, FILTER, nullptr, &overlapped,
                                     nullptr)) {
            break;
        }
        // The lowest signalled index is reported, so a read that has already completed is handled
        // before a stop.
        const HANDLE waits[2] = {shared->changed, shared->wake};
        const DWORD which = ::WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        // The pending read still writes to buffer and overlapped, both on this stack, so it is
        // cancelled and waited for before the function returns.
        if (which != WAIT_OBJECT_0) {
            ::CancelIoEx(shared->folder, &overlapped);
            DWORD ignored = 0;
            ::GetOverlappedResult(shared->folder, &overlapped, &ignored, TRUE);
            break;
        }
        DWORD size = 0;
        if (!::GetOverlappedResult(shared->folder, &overlapped, &size, FALSE)) break;
        // A zero size means the buffer overflowed: changes were lost, so the caller rereads.
        for (DWORD at = 0; size > 0 && at < size;) {
            const auto* entry = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(buffer + at);
            // Deletions and old names are skipped; a new name counts, so a file renamed into place
            // is reported too.
            if (entry->Action == FILE_ACTION_MODIFIED || entry->Action == FILE_ACTION_ADDED ||
                entry->Action == FILE_ACTION_RENAMED_NEW_NAME) {
                // The name has no terminating null and its length is in bytes: 10 bytes are 5
                // characters.
                const std::wstring name(entry->FileName, entry->FileNameLength / sizeof(WCHAR));
                on_modified((folder / name).string());
            }
            if (entry->NextEntryOffset == 0) break;
            // The offset counts from the current entry, not from the start of the buffer.
            at += entry->NextEntryOffset;
        }
    }
    std::lock_guard lock(shared->mutex);
    shared->done = true;
    shared->ended.notify_all();
}

class DirectoryChangeObserver : public FileChangeObserver {
public:
    // Waits at most two seconds, so a callback that hangs cannot block destruction forever.
    ~DirectoryChangeObserver() override { stop(2000); }

    // shared_ is set only once the handles exist, so a failure to open them leaves stop with
    // nothing to do. Call stop before starting again: assigning over a running std::thread
    // terminates the program.
    void start(const std::string& folder, Callback on_modified) override {
        auto shared = std::make_shared<DirectoryShared>();
        const std::filesystem::path path(folder);
        // Opening a folder needs FILE_FLAG_BACKUP_SEMANTICS, and the share flags let other
        // programs go on writing, renaming and deleting in it.
        shared->folder =
            ::CreateFileW(path.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
        if (shared->folder == INVALID_HANDLE_VALUE) throw last_error("Cannot watch " + folder);
        // changed resets itself when a wait consumes it, ready for the next read; wake stays set,
        // so a stop during a callback is still seen afterwards.
        shared->changed = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
        shared->wake = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!shared->changed || !shared->wake) throw last_error("CreateEvent");
        shared_ = shared;
        thread_ = start_thread("watcher-observer", [shared, path, on_modified = std::move(on_modified)] {
            observe(shared, path, on_modified);
        });
    }

    // After a timeout the thread may still be inside the callback, so what the callback uses must
    // outlast this call. Called from the callback itself, it waits out the whole timeout, as done
    // cannot be set meanwhile.
    void stop(int timeout_ms) override {
        if (!shared_) return;
        ::SetEvent(shared_->wake);
        std::unique_lock lock(shared_->mutex);
        const bool ended =
            shared_->ended.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return shared_->done; });
        // Unlocked before the reset below, which may destroy the mutex.
        lock.unlock();
        if (ended) thread_.join();
        else thread_.detach();
        shared_.reset();
    }

private:
    std::shared_ptr<DirectoryShared> shared_;
    std::thread thread_;
};

}  // namespace

std::unique_ptr<FileChangeObserver> make_file_change_observer() { return std::make_unique<DirectoryChangeObserver>(); }

}  // namespace quillane
