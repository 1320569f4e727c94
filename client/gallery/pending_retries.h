#pragma once
// The retry list of clip thumbnails that could not be made yet (the clip is most likely still
// being written), which both views drive with their own single-shot timer of RETRY_INTERVAL_MS:
// at each timeout an entry that failed MAX_RETRIES times gives up (its tile shows "No Preview"),
// the others are tried again; a success leaves the list, a failure counts one more try. Entries are
// keyed by path, one per shown tile. Showing another month starts a new list (a new generation), so
// answers for an older list are told apart and dropped.
#include <cstdint>
#include <string>
#include <vector>

namespace quillane {

class PendingRetries {
public:
    static constexpr int MAX_RETRIES = 30;
    static constexpr int RETRY_INTERVAL_MS = 2000;

    // Empties the list and starts a new generation.
    void clear();
    // Adds the path with no try counted; false when it is listed already.
    bool add(const std::string& path);
    bool contains(const std::string& path) const;
    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    std::uint64_t generation() const { return generation_; }

    struct Round {
        std::uint64_t generation = 0;
        std::vector<std::string> retry;    // to be tried now; they stay listed until answered
        std::vector<std::string> give_up;  // left the list: MAX_RETRIES tries failed
    };
    // One timeout's work.
    Round take_round();
    // The answers of a try; ignored for a path no longer listed.
    void succeeded(const std::string& path);
    void failed(const std::string& path);

private:
    struct Entry {
        std::string path;
        int count = 0;
    };
    std::vector<Entry> entries_;  // in the order tiles joined
    std::uint64_t generation_ = 0;
};

}  // namespace quillane
