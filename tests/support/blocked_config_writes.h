#pragma once
// A configuration file whose writes hang, as on a stalled disk or network share: its temporary
// file ("<path>.tmp", where every write of the record begins) is a FIFO that nobody reads, so the
// write waits in its open until release() reads it. A call that wrote the file on its own thread
// would never return; one that leaves the write to the record's writer returns at once.
//
// release() takes the FIFO's name away, so later writes make a normal file, and reads what the
// stuck write sends until it ends. That write then fails (a FIFO cannot be forced to the disk),
// and the record tries again at its next change or flush. Release before the record goes: its
// destructor waits for the stuck write.
#include <chrono>
#include <string>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace quillane::testing {

class BlockedConfigWrites {
public:
    explicit BlockedConfigWrites(const std::string& config_path) : fifo_(config_path + ".tmp") {
#ifdef _WIN32
        why_ = "no FIFOs on this system";
#else
        // A write cut off by a reader that gave up fails with EPIPE instead of ending the test.
        ::signal(SIGPIPE, SIG_IGN);
        // One there already is taken as it is: a death test's child runs the test's set-up again.
        struct stat existing {};
        const bool there = ::lstat(fifo_.c_str(), &existing) == 0 && S_ISFIFO(existing.st_mode);
        if (!there && ::mkfifo(fifo_.c_str(), 0600) != 0) why_ = std::string("mkfifo: ") + std::strerror(errno);
#endif
    }
    ~BlockedConfigWrites() {
        if (!released_ && why_.empty()) release(std::chrono::seconds(2));
    }
    BlockedConfigWrites(const BlockedConfigWrites&) = delete;
    BlockedConfigWrites& operator=(const BlockedConfigWrites&) = delete;

    bool ok() const { return why_.empty(); }
    const std::string& why() const { return why_; }

    // Reads what the write waiting on the FIFO sends until it closes, waiting at most limit for
    // it; the text it wrote.
    std::string release(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        released_ = true;
        std::string text;
#ifndef _WIN32
        const int fd = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK);
        ::unlink(fifo_.c_str());
        if (fd < 0) return text;
        // The end comes as a hang-up once a writer has opened and closed the FIFO; before any
        // writer came, the system reports none.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            char buffer[4096];
            const ssize_t count = ::read(fd, buffer, sizeof buffer);
            if (count > 0) {
                text.append(buffer, static_cast<std::size_t>(count));
            } else if (count == 0 || errno != EAGAIN) {
                break;
            }
        }
        ::close(fd);
#else
        (void)limit;
#endif
        return text;
    }

private:
    std::string fifo_;
    std::string why_;
    bool released_ = false;
};

}  // namespace quillane::testing
