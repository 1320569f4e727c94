#pragma once
// The exclusive claim on a store's chat-log reader: one process at a time reads the chat log into a
// store, so that no line is stored twice by two copies of the program (a batch run beside a
// headless or windowed one, two batch runs). The claim is an advisory lock on a file beside the
// store, "<database>.reader-lock", which the system releases when the process ends, however it
// ends; the file itself is left in place and holds the claiming process's id.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace quillane {

// Another process holds the claim; the text says which and what to do.
class StoreReaderBusy : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class StoreReaderClaim {
public:
    // Claims the reader of the store at db_path. A claim this process holds already is shared.
    // Raises StoreReaderBusy when another process holds it, std::runtime_error when the lock file
    // cannot be opened.
    static std::shared_ptr<StoreReaderClaim> acquire(const std::string& db_path);

    ~StoreReaderClaim();
    StoreReaderClaim(const StoreReaderClaim&) = delete;
    StoreReaderClaim& operator=(const StoreReaderClaim&) = delete;

    const std::string& lock_path() const { return lock_path_; }

private:
    StoreReaderClaim(std::string lock_path, std::intptr_t handle) : lock_path_(std::move(lock_path)), handle_(handle) {}

    std::string lock_path_;
    std::intptr_t handle_;  // file descriptor, or HANDLE on Windows
};

}  // namespace quillane
