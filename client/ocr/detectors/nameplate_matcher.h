#pragma once
// Maps the noisy text read from a target's nameplate to a known mob, maturity and level.
// Nameplates float over the game world without a backdrop, so the text has stray blanks inside
// words, junk around the name, single wrong characters and a missing or misread level token. Text
// and known nameplates are both reduced to compact keys (lower-case letters and digits); a key
// contained in the text scores first, a partial text second, a bounded edit distance last, and
// mobs of the player's planet are preferred.
//
// match runs on a detector's thread and never waits for the mob list: the index loads and
// refreshes on the matcher's own thread "mob-index". Until a first index exists match answers none
// at once; a failed or empty refresh keeps the old index and is asked for again by the next match.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/json.h"

namespace quillane {

inline constexpr double NAMEPLATE_REFRESH_SECONDS = 1800.0;
inline constexpr double DEFAULT_MIN_SCORE = 0.65;
// A planet match below the minimum is still taken from this share of it, when no mob elsewhere
// scored higher.
inline constexpr double PLANET_FALLBACK_FACTOR = 0.8;

struct NameplateEntry {
    std::string full;           // the nameplate as the game shows it, without the level
    std::string mob_name;       // without parenthesised remarks
    std::string maturity_name;  // when the game appends it to the mob's name, else ""
    std::optional<std::int64_t> level;
    std::string planet;  // trimmed, lower case; "" when unknown
    std::string compact;
};

struct NameplateMatch {
    std::string nameplate;
    std::string mob_name;
    std::string maturity_name;
    std::optional<std::int64_t> level;  // read from the text when it had one, else the entry's
    double score = 0.0;
    std::string raw_ocr;
};

// Lower case, then only the ASCII letters a to z and digits 0 to 9.
std::string compact_key(std::string_view text);
// Every parenthesised remark with the blanks around it becomes one blank; trimmed.
std::string strip_paren(std::string_view name);
// The leading level token ("L42", "l 42", "I15", "1L15" after any non-alphanumeric run): its
// number and the trimmed rest; without one, none and the text whole.
std::pair<std::optional<std::int64_t>, std::string> parse_level(std::string_view text);
// The entries of the catalogue's mob records, in catalogue order; a key seen before is skipped.
std::vector<NameplateEntry> build_nameplate_entries(const Json& mobs);

struct ScoredEntry {
    std::size_t entry = 0;
    double score = 0.0;
};
// The best entry for a compact text key (a later entry wins only with a strictly higher score).
std::optional<ScoredEntry> score_against(std::string_view text_key, const std::vector<NameplateEntry>& entries);

class NameplateMatcher {
public:
    // The mob records; null or a throw when the list cannot be had.
    using MobSource = std::function<std::shared_ptr<const Json>()>;
    struct Options {
        double min_score = DEFAULT_MIN_SCORE;
        // Monotonic seconds; defaults to the steady clock.
        std::function<double()> clock;
    };

    explicit NameplateMatcher(MobSource source);
    NameplateMatcher(MobSource source, Options options);
    // Joins the index thread; a fetch under way is waited for.
    ~NameplateMatcher();
    NameplateMatcher(const NameplateMatcher&) = delete;
    NameplateMatcher& operator=(const NameplateMatcher&) = delete;

    // Restricts the first search to one planet; none or "" lifts the restriction.
    void set_planet(const std::optional<std::string>& planet);
    std::optional<NameplateMatch> match(const std::string& raw_text) const;

    bool is_loaded() const { return loaded_.load(); }
    std::size_t total_entries() const;
    // Asks the index thread for a load when none succeeded yet or the index is due; returns at once.
    void refresh_if_needed() const;
    // Finished load attempts since construction; blocks until there are at least count.
    std::uint64_t load_attempts() const { return attempts_.load(); }
    void wait_for_load_attempts(std::uint64_t count) const;

private:
    using Entries = std::shared_ptr<const std::vector<NameplateEntry>>;
    void run();
    void load_once();
    double now() const;
    Entries planet_entries(const std::vector<NameplateEntry>& all) const;

    MobSource source_;
    Options options_;
    mutable std::mutex mutex_;  // guards all_, planet_list_ and planet_
    Entries all_;
    Entries planet_list_;
    std::string planet_;
    std::atomic<bool> loaded_{false};
    std::atomic<double> last_refresh_{0.0};
    // 0 idle, 1 a load is asked for or under way, 2 stopping; waited on by the index thread.
    mutable std::atomic<int> request_{0};
    mutable std::atomic<std::uint64_t> attempts_{0};
    std::thread thread_;
};

}  // namespace quillane
