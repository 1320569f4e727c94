/*
 * Watches a folder through inotify on a thread of its own and calls back with the path of each
 * file written to. start sets up the descriptors and hands them to observe, which sleeps in poll
 * until a file event or a wake-up arrives. stop writes to the eventfd, then waits a limited time
 * for the done flag that observe sets as it leaves.
 */
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "chat_parser/file_change_observer.h"
#include "core/threads.h"

namespace quillane {
namespace {

// What the thread shares with its owner; kept alive by both, so a thread left running after a
// timed-out stop never touches a destroyed observer.
struct InotifyShared {
    int inotify_fd = -1;
    int wake_fd = -1;
    std::mutex mutex;  // guards done
    std::condition_variable ended;
    bool done = false;

    ~InotifyShared() {
        if (inotify_fd >= 0) ::close(inotify_fd);
        if (wake_fd >= 0) ::close(wake_fd);
    }
};

void observe(const std::shared_ptr<InotifyShared>& shared, const std::string& folder,
             const FileChangeObserver::Callback& on_modified) {
    // Events are read in place through a cast pointer, so the buffer needs their alignment.
    alignas(inotify_event) char buffer[16 * 1024];
    pollfd fds[2] = {{shared->inotify_fd, POLLIN, 0}, {shared->wake_fd, POLLIN, 0}};
    while (true) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Tested before the read, so a stop wins over file events that are waiting.
        if (fds[1].revents != 0) break;
        const ssize_t n = ::read(shared->inotify_fd, buffer, sizeof buffer);
        if (n <= 0) {
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            break;
        }
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Advances before the skip below, or a skipped event would be looked at forever. With
            // a 16-byte header and a name padded to 16 bytes, at grows by 32.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if ((event->mask & IN_ISDIR) != 0 || event->len == 0) continue;
            on_modified(folder + "/" + event->name);
        }
    }
    std::lock_guard lock(shared->mutex);
    shared->done = true;
    shared->ended.notify_all();
}

class InotifyObserver : public FileChangeObserver {
public:
    ~InotifyObserver() override { stop(2000); }

    // A second start needs a stop in between, as assigning to a joinable std::thread terminates
    // the program.
    void start(const std::string& folder, Callback on_modified) override {
        auto shared = std::make_shared<InotifyShared>();
        shared->inotify_fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (shared->inotify_fd < 0) throw std::system_error(errno, std::generic_category(), "inotify_init1");
        if (::inotify_add_watch(shared->inotify_fd, folder.c_str(), IN_MODIFY | IN_CLOSE_WRITE) < 0) {
            throw std::system_error(errno, std::generic_category(), "Cannot watch " + folder);
        }
        shared->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (shared->wake_fd < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
        // Set only once everything is open: after an earlier throw shared_ is unchanged, and the
        // local pointer closes what was opened.
        shared_ = shared;
        thread_ = start_thread("watcher-observer", [shared, folder, on_modified = std::move(on_modified)] {
            observe(shared, folder, on_modified);
        });
    }

    void stop(int timeout_ms) override {
        if (!shared_) return;
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(shared_->wake_fd, &one, sizeof one);
        std::unique_lock lock(shared_->mutex);
        const bool ended =
            shared_->ended.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return shared_->done; });
        // Must come before the reset below, which can destroy the mutex while lock is still in
        // scope.
        lock.unlock();
        if (ended) thread_.join();
        else join_in_background(std::move(thread_));  // it shares what it uses and ends on its own
        shared_.reset();
    }

private:
    std::shared_ptr<InotifyShared> shared_;
    std::thread thread_;
};

}  // namespace

std::unique_ptr<FileChangeObserver> make_file_change_observer() { return std::make_unique<InotifyObserver>(); }

}  // namespace quillane
