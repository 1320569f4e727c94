#pragma once
// Turns an item name read from the screen into the name of a known item. Names are compared in a
// normalised form with an edit distance whose bound grows with the name's length, and every edit
// lowers the confidence. Item series whose names differ only in their numbers (a Blaster X-10 beside
// an X-15) are a hazard: one misread digit lands on a real but wrong item, so at the characters
// where siblings differ a high per-character score is demanded, else the confidence is halved.
//
// match runs on a detector's thread and never waits for the item list: the index is one immutable
// object swapped whole, loaded and refreshed on the matcher's own thread "item-index". Until a
// first index exists, match answers as with an empty one; a failed refresh keeps the old index.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/json.h"

namespace quillane {

class DataClient;

inline constexpr int MAX_DIST_SHORT = 1;   // normalised length up to 8
inline constexpr int MAX_DIST_MEDIUM = 2;  // 9 to 16
inline constexpr int MAX_DIST_LONG = 3;    // 17 and more
inline constexpr double PENALTY_PER_EDIT = 0.15;
inline constexpr double AMBIGUITY_CONFIDENCE_THRESHOLD = 0.8;
inline constexpr double AMBIGUITY_PENALTY = 0.5;
inline constexpr double ITEM_INDEX_REFRESH_SECONDS = 1800.0;
// The distance of a failed match when no key was even within the length window.
inline constexpr int NO_MATCH_DISTANCE = 99;

// Lower case, commas become periods, underscores blanks, every run of white space one blank, no
// leading or trailing blanks. ASCII letters and white space only; other bytes stay as they are.
std::string normalize_for_matching(std::string_view name);
// The edit bound of a normalised name: 1 up to 8 characters, 2 up to 16, else 3.
int max_edit_distance(std::string_view normalized);
// Levenshtein distance of a and b, or bound + 1 for anything above the bound.
int levenshtein(std::string_view a, std::string_view b, int bound);

// The Levenshtein distance of many texts to one pattern: the pattern's character masks are made
// once, and a text of at most 64 characters against it costs one pass of a few word operations per
// character (the bit-parallel method of Myers, in Hyyrö's form for edit distance) instead of a
// table of length × length cells. Longer texts and patterns take the table. The answers are those
// of levenshtein.
class EditDistancePattern {
public:
    explicit EditDistancePattern(std::string_view pattern);
    // The distance to text, or bound + 1 for anything above the bound.
    int distance(std::string_view text, int bound) const;
    std::string_view pattern() const { return pattern_; }

private:
    std::string pattern_;
    std::array<std::uint64_t, 256> masks_{};  // per byte: the pattern positions holding it
};
// The normalised name with every run of decimal digits replaced by "#": names of one series share it.
std::string compute_skeleton(std::string_view normalized);

struct MatchResult {
    std::string matched_name;  // the known item's name, or the input when nothing matched
    std::string ocr_name;      // the input, unchanged
    double confidence = 0.0;
    // 0 for an exact match; for no match the bound + 1, or NO_MATCH_DISTANCE.
    int edit_distance = 0;
    bool ambiguous = false;
    std::vector<std::string> candidates;  // the names at the winning distance, in index order
};

// The item list the index is built from.
class ItemSource {
public:
    virtual ~ItemSource() = default;
    // An array of item records ({Name, Aliases?}); raises when the list cannot be had.
    virtual Json get_items() = 0;
};

// The data API client's item list.
class DataClientItemSource : public ItemSource {
public:
    explicit DataClientItemSource(DataClient& client) : client_(client) {}
    Json get_items() override;

private:
    DataClient& client_;
};

// How often each of 32 classes of character occurs in a text (the letters, the digits, the blank
// and four groups of the other bytes), at most 255. One edit changes the sum of the differences
// of two signatures by at most 2, so half that sum is a lower bound of the edit distance: a key
// farther than the bound is known to be without measuring it.
using KeySignature = std::array<std::uint8_t, 32>;
KeySignature key_signature(std::string_view text);
// The sum of the differences of two signatures.
int signature_gap(const KeySignature& a, const KeySignature& b);

// One built index; never changed once built.
struct ItemIndex {
    // Normalised key -> item name, in insertion order: each item's name followed by its aliases.
    std::vector<std::pair<std::string, std::string>> keys;
    // The keys' signatures, in the same order; an index built without them is measured key by key.
    std::vector<KeySignature> signatures;
    std::unordered_map<std::string, std::size_t> key_slot;  // key -> its place in keys
    // Skeleton -> the names that share it, only skeletons with two or more names.
    std::map<std::string, std::vector<std::string>> ambiguity_groups;
    // Name -> the positions of its normalised form at which it differs from a sibling.
    std::unordered_map<std::string, std::set<std::size_t>> ambiguous_positions;

    std::size_t names_in_groups() const;
};

// Builds the index of item records with "Name" and an optional "Aliases" list; records without a
// name and empty aliases are skipped.
std::shared_ptr<const ItemIndex> build_item_index(const Json& items);

// The positions of the normalised name mapped onto the normalised input by an edit-distance
// trace-back; the same positions for equal lengths, none when the lengths differ by more than 3.
std::set<std::size_t> align_positions(std::string_view name, std::string_view input,
                                      const std::set<std::size_t>& positions);

class ItemNameMatcher {
public:
    struct Options {
        // Monotonic seconds; defaults to the steady clock.
        std::function<double()> clock;
        // The texts logged when a load fails ("{}" takes the error) and when an index is built.
        std::string failure_line = "Failed to load items for name matching: {}";
        // The logger of the load lines.
        std::string logger_name = "ItemMatcher";
    };

    explicit ItemNameMatcher(std::shared_ptr<ItemSource> source);
    ItemNameMatcher(std::shared_ptr<ItemSource> source, Options options);
    // Joins the index thread; a fetch under way is waited for.
    virtual ~ItemNameMatcher();
    ItemNameMatcher(const ItemNameMatcher&) = delete;
    ItemNameMatcher& operator=(const ItemNameMatcher&) = delete;

    // scores: one per character of the normalised input (1.0 for blanks and joins); empty when
    // the reader gave none.
    MatchResult match(const std::string& ocr_text, const std::vector<double>& scores = {},
                      double base_confidence = 1.0) const;

    // Asks the index thread for a load when none succeeded yet or the last build is older than
    // the refresh interval; returns at once.
    void refresh_if_needed() const;
    // Finished load attempts (successful, empty or failed) since construction.
    std::uint64_t load_attempts() const { return attempts_.load(); }
    // Blocks until at least count load attempts have finished.
    void wait_for_load_attempts(std::uint64_t count) const;
    bool loaded() const { return loaded_.load(); }
    std::shared_ptr<const ItemIndex> index() const { return index_.load(); }

protected:
    // Sets the index as a build would (for subclasses that build their own).
    void install_index(std::shared_ptr<const ItemIndex> index);

private:
    void run();
    void load_once();
    double now() const;

    std::shared_ptr<ItemSource> source_;
    Options options_;
    std::atomic<std::shared_ptr<const ItemIndex>> index_;
    std::atomic<bool> loaded_{false};
    std::atomic<double> last_refresh_{0.0};
    // 0 idle, 1 a load is asked for or under way, 2 stopping; waited on by the index thread.
    mutable std::atomic<int> request_{0};
    mutable std::atomic<std::uint64_t> attempts_{0};
    std::thread thread_;
};

// The confidence after the series check: unchanged for a name without differentiating positions
// or with high scores there, times AMBIGUITY_PENALTY otherwise.
double apply_ambiguity_penalty(const ItemIndex& index, const std::string& name, std::string_view normalized_input,
                               const std::vector<double>& scores, double confidence);

}  // namespace quillane
