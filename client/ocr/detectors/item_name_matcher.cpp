/*
 * Matches a name read from the screen against an immutable index of known names, which a worker
 * thread builds and swaps in whole. A reading is normalised and looked up as an exact key first.
 * Failing that, the keys are scanned through filters of rising cost: length, character signature,
 * then bounded edit distance. The nearest name wins, and its confidence drops per edit and again
 * when a character that tells it from its siblings was read weakly. Matching threads and the
 * worker share only atomics: the index pointer, the load time and flag, a request state and an
 * attempt counter.
 */
#include "ocr/detectors/item_name_matcher.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "api/data_client.h"
#include "core/error_text.h"
#include "core/logging.h"
#include "core/threads.h"

namespace quillane {
namespace {

// A fixed set of six ASCII characters, independent of the locale; bytes of multi-byte characters
// do not match.
bool matcher_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The differentiating positions of n against o: where the common part differs, then n's tail.
void add_differences(const std::string& n, const std::string& o, std::set<std::size_t>& out) {
    // Positions refer to n only, so the result is not symmetric: "blaster x-10" against "blaster
    // x-5" gives 10 and 11, the other way round only 10.
    const std::size_t common = std::min(n.size(), o.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (n[i] != o[i]) out.insert(i);
    }
    for (std::size_t i = common; i < n.size(); ++i) out.insert(i);
}

// Among equally distant candidates, the one whose characters agree with the input where the
// reader was surest; the first on a tie or without scores.
const std::string& pick_best_ambiguous(const std::vector<std::string>& candidates, std::string_view input,
                                       const std::vector<double>& scores) {
    // Needs at least one candidate, as front() is taken without a check; match returns before this
    // call when it has none.
    if (scores.empty() || candidates.size() < 2) return candidates.front();
    std::size_t best = 0;
    double best_score = -1.0;
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        // Adds up the scores of the positions where candidate and input agree. For input "x-77"
        // with scores 0.4 and 0.9 on the two digits, "x-17" gains 0.9 and "x-70" only 0.4, so
        // "x-17" wins. An agreeing position beyond the scores counts 0.5.
        const std::string norm = normalize_for_matching(candidates[c]);
        const std::size_t common = std::min(norm.size(), input.size());
        double score = 0.0;
        for (std::size_t i = 0; i < common; ++i) {
            if (norm[i] == input[i]) score += i < scores.size() ? scores[i] : 0.5;
        }
        // The strict comparison keeps the earlier candidate on a tie, and the start value of -1.0
        // lets the first one in even with a score of zero.
        if (score > best_score) {
            best_score = score;
            best = c;
        }
    }
    return candidates[best];
}

// With a base of 1.0, two edits leave 0.7 and three leave 0.55; the clamp keeps larger distances
// from turning the result negative.
double edit_confidence(double base, int distance) { return base * std::max(0.0, 1.0 - PENALTY_PER_EDIT * distance); }

}  // namespace

// Blanks are held back and written only before the next kept character, which collapses runs and
// drops those at either end: " Blaster__X,5 " becomes "blaster x.5". Index keys and readings must
// both pass through here, or equal names would not meet.
std::string normalize_for_matching(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    bool pending_blank = false;
    for (char c : name) {
        if (c == '_' || matcher_space(c)) {
            pending_blank = true;
            continue;
        }
        if (pending_blank && !out.empty()) out.push_back(' ');
        pending_blank = false;
        if (c == ',') c = '.';
        else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        out.push_back(c);
    }
    return out;
}

// The length is counted in bytes, so a character of several bytes counts more than once.
int max_edit_distance(std::string_view normalized) {
    if (normalized.size() <= 8) return MAX_DIST_SHORT;
    if (normalized.size() <= 16) return MAX_DIST_MEDIUM;
    return MAX_DIST_LONG;
}

namespace {

// One row of the table per character of b, over the characters of a; stops once a whole row is
// above the bound.
int levenshtein_table(std::string_view a, std::string_view b, int bound) {
    // Kept per thread so repeated calls reuse the memory without sharing it; both rows are resized
    // here because an earlier call may have had another length.
    thread_local std::vector<int> previous, current;
    previous.resize(a.size() + 1);
    current.resize(a.size() + 1);
    for (std::size_t i = 0; i <= a.size(); ++i) previous[i] = static_cast<int>(i);
    for (std::size_t j = 1; j <= b.size(); ++j) {
        current[0] = static_cast<int>(j);
        int row_min = current[0];
        for (std::size_t i = 1; i <= a.size(); ++i) {
            const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            current[i] = std::min({previous[i] + 1, current[i - 1] + 1, previous[i - 1] + cost});
            row_min = std::min(row_min, current[i]);
        }
        // The minimum of a row never falls from one row to the next, so once it is above the bound
        // the final cell must be too.
        if (row_min > bound) return bound + 1;
        std::swap(previous, current);
    }
    return previous[a.size()];
}

constexpr std::size_t WORD_BITS = 64;

// The distance of a pattern (its masks and length, 1 to 64) to text. The bit vectors hold the
// vertical differences of the pattern's column of the table; the last row's value is the score.
int bit_parallel_distance(const std::array<std::uint64_t, 256>& masks, std::size_t length, std::string_view text,
                          int bound) {
    // The shift needs a length of 1 to 64; both callers deal with empty and longer patterns before
    // they get here.
    const std::uint64_t last = std::uint64_t{1} << (length - 1);
    // All ones says that the first column rises by one per pattern character, which is why the
    // score starts at the pattern's length.
    std::uint64_t plus = ~std::uint64_t{0};  // vertical +1
    std::uint64_t minus = 0;                 // vertical -1
    int score = static_cast<int>(length);
    const auto n = static_cast<int>(text.size());
    for (int j = 0; j < n; ++j) {
        const std::uint64_t eq = masks[static_cast<unsigned char>(text[static_cast<std::size_t>(j)])];
        const std::uint64_t xv = eq | minus;
        // The addition carries a match down through a run of +1 differences, doing in one step
        // what the table does cell by cell. For pattern "x" and text "x", xh becomes all ones,
        // hminus has the last bit set and the score falls from 1 to 0.
        const std::uint64_t xh = (((eq & plus) + plus) ^ plus) | eq;
        std::uint64_t hplus = minus | ~(xh | plus);
        std::uint64_t hminus = plus & xh;
        // The score must be updated before the shifts below, while the bit at last still stands
        // for the pattern's last row.
        if (hplus & last) ++score;
        else if (hminus & last) --score;
        // The first row of the table counts up along the text.
        hplus = (hplus << 1) | 1;
        hminus <<= 1;
        plus = hminus | ~(xv | hplus);
        minus = hplus & xv;
        // Each character left can lower the score by one at most.
        if (score - (n - 1 - j) > bound) return bound + 1;
    }
    return score > bound ? bound + 1 : score;
}

}  // namespace

int levenshtein(std::string_view a, std::string_view b, int bound) {
    const auto la = static_cast<long>(a.size());
    const auto lb = static_cast<long>(b.size());
    // The distance is at least the difference in length, so this needs no measuring. It also means
    // the lengths returned below for an empty side are within the bound.
    if (std::abs(la - lb) > bound) return bound + 1;
    if (a.empty()) return static_cast<int>(lb);
    if (b.empty()) return static_cast<int>(la);
    // Distance is symmetric, so the shorter side can serve as the pattern; the table is needed
    // only when both sides exceed 64 characters.
    const std::string_view pattern = a.size() <= b.size() ? a : b;
    const std::string_view text = a.size() <= b.size() ? b : a;
    if (pattern.size() > WORD_BITS) return levenshtein_table(a, b, bound);
    std::array<std::uint64_t, 256> masks{};
    for (std::size_t i = 0; i < pattern.size(); ++i)
        masks[static_cast<unsigned char>(pattern[i])] |= std::uint64_t{1} << i;
    return bit_parallel_distance(masks, pattern.size(), text, bound);
}

EditDistancePattern::EditDistancePattern(std::string_view pattern) : pattern_(pattern) {
    // A longer pattern does not fit one mask word, and its shifts would run past 63. The masks
    // then stay zero and distance must not use them.
    if (pattern_.size() > WORD_BITS) return;
    for (std::size_t i = 0; i < pattern_.size(); ++i)
        masks_[static_cast<unsigned char>(pattern_[i])] |= std::uint64_t{1} << i;
}

int EditDistancePattern::distance(std::string_view text, int bound) const {
    const auto lp = static_cast<long>(pattern_.size());
    const auto lt = static_cast<long>(text.size());
    if (std::abs(lp - lt) > bound) return bound + 1;
    if (pattern_.empty()) return static_cast<int>(lt);
    if (text.empty()) return static_cast<int>(lp);
    // The text may still be short enough to take the pattern's role, so levenshtein chooses again
    // instead of going straight to the table.
    if (pattern_.size() > WORD_BITS) return levenshtein(pattern_, text, bound);
    return bit_parallel_distance(masks_, pattern_.size(), text, bound);
}

// Slots 0 to 25 hold the lower-case letters, 26 all digits together, 27 the blank and 28 to 31 the
// remaining bytes by remainder. Expects normalised text, since capitals would land among the
// remaining bytes.
KeySignature key_signature(std::string_view text) {
    KeySignature signature{};
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        std::size_t slot = 28 + byte % 4;
        if (byte >= 'a' && byte <= 'z') slot = byte - 'a';
        else if (byte >= '0' && byte <= '9') slot = 26;
        else if (byte == ' ') slot = 27;
        // Stopping at 255 avoids a wrap to zero. Capping can only shrink the gap between two
        // signatures, so the gap remains a valid lower bound.
        if (signature[slot] < 255) ++signature[slot];
    }
    return signature;
}

int signature_gap(const KeySignature& a, const KeySignature& b) {
    int gap = 0;
    for (std::size_t i = 0; i < a.size(); ++i) gap += std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
    return gap;
}

// A run ends at the first character that is no digit, so "x-10" gives "x-#" while "x-1.5" gives
// "x-#.#" and belongs to another series.
std::string compute_skeleton(std::string_view normalized) {
    std::string out;
    out.reserve(normalized.size());
    bool in_digits = false;
    for (char c : normalized) {
        const bool digit = c >= '0' && c <= '9';
        if (digit && !in_digits) out.push_back('#');
        if (!digit) out.push_back(c);
        in_digits = digit;
    }
    return out;
}

std::size_t ItemIndex::names_in_groups() const {
    std::size_t count = 0;
    for (const auto& [skeleton, names] : ambiguity_groups) count += names.size();
    return count;
}

std::shared_ptr<const ItemIndex> build_item_index(const Json& items) {
    auto index = std::make_shared<ItemIndex>();
    // Every name with its skeleton (kept end to end in one text), sorted by skeleton and then by
    // item order at the end: the runs of one skeleton are the groups. No allocation per name.
    struct Member {
        // An offset and not a view, because the shared text may move in memory while it still
        // grows.
        std::size_t offset = 0;
        std::size_t length = 0;
        std::size_t order = 0;
        // Points into the caller's item list, which outlives this call; the names are copied once
        // the groups are formed.
        const std::string* name = nullptr;
    };
    std::string skeletons;
    std::vector<Member> members;
    if (items.is_array()) {
        index->keys.reserve(items.size());
        index->signatures.reserve(items.size());
        index->key_slot.reserve(items.size());
        members.reserve(items.size());
    }
    // An item's own name takes over a key that is already there, while an alias never does. The
    // key keeps its slot and signature on a takeover, so keys, signatures and key_slot stay in
    // step.
    auto put = [&](std::string key, const std::string& name, bool take_over) {
        auto [slot, inserted] = index->key_slot.try_emplace(key, index->keys.size());
        if (inserted) {
            // The signature is taken before the key is moved into the list on the next line.
            index->signatures.push_back(key_signature(key));
            index->keys.emplace_back(std::move(key), name);
        } else if (take_over) {
            index->keys[slot->second].second = name;
        }
    };
    if (items.is_array()) {
        for (const Json& item : items) {
            if (!item.is_object()) continue;
            auto name_it = item.find("Name");
            if (name_it == item.end() || !name_it->is_string()) continue;
            const std::string& name = name_it->get_ref<const std::string&>();
            if (name.empty()) continue;
            std::string norm = normalize_for_matching(name);
            const std::size_t offset = skeletons.size();
            skeletons += compute_skeleton(norm);
            members.push_back({offset, skeletons.size() - offset, members.size(), &name});
            put(std::move(norm), name, true);
            auto aliases = item.find("Aliases");
            if (aliases != item.end() && aliases->is_array()) {
                for (const Json& alias : *aliases) {
                    if (!alias.is_string() || alias.get_ref<const std::string&>().empty()) continue;
                    put(normalize_for_matching(alias.get_ref<const std::string&>()), name, false);
                }
            }
        }
    }
    auto skeleton_of = [&](const Member& m) { return std::string_view(skeletons).substr(m.offset, m.length); };
    // Sorting puts equal skeletons side by side. The order breaks ties because std::sort is not
    // stable, and so the names of a group keep item order.
    std::sort(members.begin(), members.end(), [&](const Member& a, const Member& b) {
        const std::string_view sa = skeleton_of(a);
        const std::string_view sb = skeleton_of(b);
        return sa != sb ? sa < sb : a.order < b.order;
    });
    for (std::size_t first = 0; first < members.size();) {
        const std::string_view skeleton = skeleton_of(members[first]);
        std::size_t last = first + 1;
        while (last < members.size() && skeleton_of(members[last]) == skeleton) ++last;
        // A skeleton held by a single item has no sibling to be confused with and gets no entry in
        // either map.
        if (last - first >= 2) {
            std::vector<std::string> names;
            std::vector<std::string> norms;
            names.reserve(last - first);
            norms.reserve(last - first);
            for (std::size_t m = first; m < last; ++m) {
                names.push_back(*members[m].name);
                norms.push_back(normalize_for_matching(names.back()));
            }
            // Collects each name's differences against all its siblings. With "Blaster X-10" and
            // "Blaster X-15" both sets hold just position 11, the last digit.
            for (std::size_t n = 0; n < names.size(); ++n) {
                std::set<std::size_t> positions;
                for (std::size_t o = 0; o < names.size(); ++o) {
                    if (o != n) add_differences(norms[n], norms[o], positions);
                }
                index->ambiguous_positions[names[n]] = std::move(positions);
            }
            index->ambiguity_groups.emplace(std::string(skeleton), std::move(names));
        }
        first = last;
    }
    return index;
}

// Needed because scores are indexed by the input while the differentiating positions are indexed
// by the name; one lost or extra character shifts everything behind it.
std::set<std::size_t> align_positions(std::string_view name, std::string_view input,
                                      const std::set<std::size_t>& positions) {
    if (name.size() == input.size()) return positions;
    const std::size_t longer = std::max(name.size(), input.size());
    if (longer - std::min(name.size(), input.size()) > 3) return {};
    const std::size_t rows = name.size() + 1;
    const std::size_t cols = input.size() + 1;
    // The whole table is kept, unlike in the distance functions, because the trace-back walks
    // through it from the last cell.
    std::vector<int> table(rows * cols);
    auto at = [&](std::size_t i, std::size_t j) -> int& { return table[i * cols + j]; };
    for (std::size_t i = 0; i < rows; ++i) at(i, 0) = static_cast<int>(i);
    for (std::size_t j = 0; j < cols; ++j) at(0, j) = static_cast<int>(j);
    for (std::size_t i = 1; i < rows; ++i) {
        for (std::size_t j = 1; j < cols; ++j) {
            const int cost = name[i - 1] == input[j - 1] ? 0 : 1;
            at(i, j) = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + cost});
        }
    }
    std::map<std::size_t, std::size_t> mapping;  // name position -> input position
    std::size_t i = name.size();
    std::size_t j = input.size();
    while (i > 0 && j > 0) {
        const int diagonal = at(i - 1, j - 1);
        const int up = at(i - 1, j);
        const int left = at(i, j - 1);
        // Equal characters can always be paired without losing the shortest path. On a tie the
        // diagonal is preferred, so a misread character still gets a partner whose score can be
        // checked.
        if (name[i - 1] == input[j - 1] || (diagonal <= up && diagonal <= left)) {
            mapping[i - 1] = j - 1;
            --i;
            --j;
        } else if (up <= left) {
            --i;  // the name's character has no partner
        } else {
            --j;  // an extra input character
        }
    }
    std::set<std::size_t> out;
    // Positions without a partner are dropped. Position 3 of "x-10" against the input "x-1" maps
    // to nothing, and the caller treats an empty result as doubtful.
    for (std::size_t position : positions) {
        auto found = mapping.find(position);
        if (found != mapping.end()) out.insert(found->second);
    }
    return out;
}

// Halves the confidence once at most, however many positions are weak. A correct "Blaster X-10"
// whose last digit scored 0.6 falls from 1.0 to 0.5; at exactly 0.8 it would stay.
double apply_ambiguity_penalty(const ItemIndex& index, const std::string& name, std::string_view normalized_input,
                               const std::vector<double>& scores, double confidence) {
    auto found = index.ambiguous_positions.find(name);
    // The set is empty when a name's only siblings are duplicates of it: no character could tell
    // them apart, so there is nothing to check.
    if (found == index.ambiguous_positions.end() || found->second.empty()) return confidence;
    if (scores.empty()) return confidence * AMBIGUITY_PENALTY;
    const std::set<std::size_t> mapped = align_positions(normalize_for_matching(name), normalized_input, found->second);
    if (mapped.empty()) return confidence * AMBIGUITY_PENALTY;
    double lowest = 1.0;
    for (std::size_t position : mapped) {
        // A position past the end of the scores counts as 0.0, which forces the penalty.
        lowest = std::min(lowest, position < scores.size() ? scores[position] : 0.0);
    }
    return lowest < AMBIGUITY_CONFIDENCE_THRESHOLD ? confidence * AMBIGUITY_PENALTY : confidence;
}

Json DataClientItemSource::get_items() {
    JsonPtr items = client_.get_items();
    // Turns a missing answer into an exception, which load_once logs as a failed load.
    if (!items) throw std::runtime_error("no answer from the data API");
    return *items;
}

ItemNameMatcher::ItemNameMatcher(std::shared_ptr<ItemSource> source) : ItemNameMatcher(std::move(source), {}) {}

// The index starts out empty but never null, so match can use it at once. Nothing is fetched until
// the first call of match or refresh_if_needed.
ItemNameMatcher::ItemNameMatcher(std::shared_ptr<ItemSource> source, Options options)
    : source_(std::move(source)), options_(std::move(options)), index_(std::make_shared<const ItemIndex>()) {
    // Started in the body, after every member is initialised, because run reads them straight
    // away.
    thread_ = start_thread("item-index", [this] { run(); });
}

ItemNameMatcher::~ItemNameMatcher() {
    // The state 2 is final: refresh_if_needed only moves 0 to 1 and run only moves 1 to 0, so
    // neither can undo it.
    request_.store(2);
    request_.notify_all();
    if (thread_.joinable()) thread_.join();
}

double ItemNameMatcher::now() const {
    if (options_.clock) return options_.clock();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void ItemNameMatcher::refresh_if_needed() const {
    // The time counts only once an index is loaded; before that, each call asks for a load if none
    // is under way.
    if (loaded_.load() && now() - last_refresh_.load() < ITEM_INDEX_REFRESH_SECONDS) return;
    int idle = 0;
    // Only the caller that finds the thread idle asks; a load under way is not asked for twice.
    if (request_.compare_exchange_strong(idle, 1)) request_.notify_all();
}

void ItemNameMatcher::wait_for_load_attempts(std::uint64_t count) const {
    // The wait returns when the counter no longer equals seen; the loop then reads it again, since
    // one more attempt may not be enough.
    for (std::uint64_t seen = attempts_.load(); seen < count; seen = attempts_.load()) attempts_.wait(seen);
}

void ItemNameMatcher::install_index(std::shared_ptr<const ItemIndex> index) {
    // The flag is set last, so a thread that sees it also finds the index and its load time in
    // place.
    index_.store(std::move(index));
    last_refresh_.store(now());
    loaded_.store(true);
}

void ItemNameMatcher::run() {
    for (;;) {
        request_.wait(0);
        if (request_.load() == 2) return;
        load_once();
        int asked = 1;
        // A plain store of 0 could wipe out a stop requested during the load, and the destructor's
        // join would then hang.
        request_.compare_exchange_strong(asked, 0);
        // Counted after the return to idle, so a caller woken by this count can ask for another
        // load without the request being swallowed.
        attempts_.fetch_add(1);
        attempts_.notify_all();
    }
}

// Runs on the index thread and lets no error of the source escape, as an uncaught exception there
// would end the program. On an error or an empty list the current index stays in use.
void ItemNameMatcher::load_once() {
    try {
        if (!source_) throw std::runtime_error("no item source");
        const Json items = source_->get_items();
        // An empty list leaves the load time alone too, so the next refresh check finds the index
        // as old as before.
        if (!items.is_array() || items.empty()) return;  // the next call tries again
        auto index = build_item_index(items);
        // Logged before the index is moved away in the next statement.
        get_logger(options_.logger_name)
            .info("Item index built: {} items, {} in {} ambiguity groups", index->keys.size(), index->names_in_groups(),
                  index->ambiguity_groups.size());
        install_index(std::move(index));
    } catch (...) {
        get_logger(options_.logger_name).warning(fmt::runtime(options_.failure_line), current_error_text());
        if (!loaded_.load()) last_refresh_.store(0.0);
    }
}

MatchResult ItemNameMatcher::match(const std::string& ocr_text, const std::vector<double>& scores,
                                   double base_confidence) const {
    refresh_if_needed();
    // One snapshot serves the whole call: a swap in the meantime neither mixes two indexes nor
    // frees the one in use.
    const std::shared_ptr<const ItemIndex> index = index_.load();
    MatchResult result;
    result.ocr_name = ocr_text;
    result.matched_name = ocr_text;
    result.confidence = base_confidence;
    if (index->keys.empty()) return result;

    const std::string norm = normalize_for_matching(ocr_text);
    const int bound = max_edit_distance(norm);
    // A hash lookup settles a clean reading without the scan. The distance stays 0 and candidates
    // stays empty; ambiguous then means that the series check lowered the confidence.
    if (auto exact = index->key_slot.find(norm); exact != index->key_slot.end()) {
        result.matched_name = index->keys[exact->second].second;
        result.confidence = apply_ambiguity_penalty(*index, result.matched_name, norm, scores, base_confidence);
        result.ambiguous = result.confidence < base_confidence;
        return result;
    }

    int best = bound + 1;
    std::vector<std::string> candidates;
    const auto length = static_cast<long>(norm.size());
    // Masks and signature of the reading are made once and reused for every key.
    const EditDistancePattern query(norm);
    const KeySignature signature = key_signature(norm);
    // A subclass may install an index without signatures; the filter is then skipped, as indexing
    // them would read out of range.
    const bool signed_keys = index->signatures.size() == index->keys.size();
    // Keys above the bound are no candidates; whether one was even within the length window decides
    // the distance a failed match reports.
    bool within_length = false;
    for (std::size_t k = 0; k < index->keys.size(); ++k) {
        const auto& [key, name] = index->keys[k];
        if (std::abs(static_cast<long>(key.size()) - length) > bound) continue;
        // A substitution moves two counts and an insertion or deletion one, hence the halving,
        // rounded up. With a bound of 1, a gap of 3 needs at least two edits and is skipped, while
        // a gap of 2 is still measured.
        within_length = true;
        // A key whose characters alone differ by more than the bound allows is above it.
        if (signed_keys && (signature_gap(signature, index->signatures[k]) + 1) / 2 > bound) continue;
        const int distance = query.distance(key, bound);
        if (distance > bound) continue;
        if (distance < best) {
            best = distance;
            candidates.assign(1, name);
        } else if (distance == best) {
            candidates.push_back(name);
        }
    }
    if (candidates.empty()) {
        // A reading of 12 characters has a bound of 2: with some key of 10 to 14 characters it
        // reports 3, otherwise NO_MATCH_DISTANCE. The name and confidence remain those of the
        // input.
        result.edit_distance = within_length ? bound + 1 : NO_MATCH_DISTANCE;
        return result;
    }
    result.edit_distance = best;
    result.ambiguous = candidates.size() > 1;
    // The function returns a reference into candidates, so the name must be copied here before
    // candidates is moved into the result.
    result.matched_name = pick_best_ambiguous(candidates, norm, scores);
    // Both deductions multiply. "Blaster X-1O" is one edit from "Blaster X-10", which leaves 0.85;
    // a score of 0.5 on the last character then halves it to 0.425.
    result.confidence =
        apply_ambiguity_penalty(*index, result.matched_name, norm, scores, edit_confidence(base_confidence, best));
    result.candidates = std::move(candidates);
    return result;
}

}  // namespace quillane
