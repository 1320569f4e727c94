/*
 * Maps OCR text to known skill and rank names and checks the points read on a row against the
 * rank's threshold. Both classes build their name lists and lookup maps once, at construction, and
 * name lookups compare keys folded by matcher_key, trying an exact hit before falling back to
 * similarity_ratio. The rank functions rely on thresholds in ascending order. RankVerifier::verify
 * derives the expected bar from the points, while enrich_skill_reading goes the other way and
 * derives the points from the bar.
 */
#include "ocr/scanner/skill_matcher.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <tuple>

#include "core/logging.h"
#include "core/skill_id_map.h"
#include "ocr/scanner/skill_records.h"

namespace quillane {
namespace {

// Folds only the ASCII letters A to Z and strips only outer blanks, independent of the locale:
// bytes above 127 and inner blanks stay as they are. Both sides of a comparison must pass through
// here.
std::string matcher_key(std::string_view text) {
    const auto is_blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    std::string key(text);
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    });
    return key;
}

double matcher_round_two(double value) { return std::round(value * 100.0) / 100.0; }

// The first name of the highest ratio with the lower-cased text, and that ratio.
std::pair<std::size_t, double> matcher_best_name(const std::string& key, const std::vector<std::string>& names) {
    std::size_t best = 0;
    // Starting below 0 lets the first name win even at ratio 0. An empty list yields index 0 with
    // -1.0, so callers rule that out before using the index.
    double best_ratio = -1.0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const double ratio = similarity_ratio(key, matcher_key(names[i]));
        if (ratio > best_ratio) {
            best_ratio = ratio;
            best = i;
        }
    }
    return {best, best_ratio};
}

}  // namespace

double similarity_ratio(std::string_view a, std::string_view b) {
    const std::size_t total = a.size() + b.size();
    if (total == 0) return 1.0;
    std::size_t matched = 0;
    // A stack of ranges still to compare replaces recursion. The order in which they are taken
    // does not matter, since only the matched lengths are summed.
    std::vector<std::tuple<std::size_t, std::size_t, std::size_t, std::size_t>> pieces{{0, a.size(), 0, b.size()}};
    // Both rows are indexed by absolute position in b, so one allocation serves every piece.
    std::vector<std::size_t> run(b.size() + 1), next(b.size() + 1);
    while (!pieces.empty()) {
        const auto [alo, ahi, blo, bhi] = pieces.back();
        pieces.pop_back();
        // Longest common block of a[alo, ahi) and b[blo, bhi): run[j + 1] is the length of the
        // common block ending at a[i - 1] and b[j]. A later block wins only when strictly longer,
        // so ties go to the earliest start in a, then in b.
        std::size_t best_i = alo, best_j = blo, best_k = 0;
        // Lengths left by an earlier piece would otherwise extend blocks in this one. The zero at
        // run[blo] stops a block from reaching left of the range; next needs no clearing because
        // each pass rewrites it from blo to bhi.
        std::fill(run.begin() + static_cast<std::ptrdiff_t>(blo), run.begin() + static_cast<std::ptrdiff_t>(bhi) + 1,
                  0);
        for (std::size_t i = alo; i < ahi; ++i) {
            next[blo] = 0;
            for (std::size_t j = blo; j < bhi; ++j) {
                const std::size_t k = a[i] == b[j] ? run[j] + 1 : 0;
                next[j + 1] = k;
                if (k > best_k) {
                    best_k = k;
                    best_i = i + 1 - k;
                    best_j = j + 1 - k;
                }
            }
            std::swap(run, next);
        }
        if (best_k == 0) continue;
        matched += best_k;
        // A side is queued only when both texts have characters left there, as an empty range can
        // match nothing.
        if (alo < best_i && blo < best_j) pieces.emplace_back(alo, best_i, blo, best_j);
        if (best_i + best_k < ahi && best_j + best_k < bhi)
            pieces.emplace_back(best_i + best_k, ahi, best_j + best_k, bhi);
    }
    // For "abcd" and "bcde" the block "bcd" gives 2 * 3 / 8 = 0.75, with nothing left to compare
    // on either side.
    return 2.0 * static_cast<double>(matched) / static_cast<double>(total);
}

std::string SkillMatcher::skill_reference_path_default() { return skill_reference_path(); }

SkillMatcher::SkillMatcher(std::string cache_path, const ReferenceSource& source) {
    auto skills = load_skill_reference(cache_path, source);
    if (!skills) throw std::runtime_error("No skill data available. API unreachable and no cache at " + cache_path);
    skills_ = std::move(*skills);
    index();
}

SkillMatcher::SkillMatcher(std::vector<SkillRefRecord> skills) : skills_(std::move(skills)) { index(); }

// names_ runs parallel to skills_, which lets match use an index into one for the other. For names
// with the same key the exact lookup gives the later record, the similarity search the first.
void SkillMatcher::index() {
    names_.clear();
    by_lower_.clear();
    for (std::size_t i = 0; i < skills_.size(); ++i) {
        names_.push_back(skills_[i].name);
        by_lower_[matcher_key(skills_[i].name)] = i;
    }
}

std::vector<SkillRefRecord> SkillMatcher::get_skills_by_category(std::string_view category) const {
    std::vector<SkillRefRecord> found;
    for (const auto& s : skills_)
        if (s.category == category) found.push_back(s);
    return found;
}

std::vector<std::string> SkillMatcher::get_categories() const {
    std::vector<std::string> categories;
    for (const auto& s : skills_)
        if (std::find(categories.begin(), categories.end(), s.category) == categories.end())
            categories.push_back(s.category);
    return categories;
}

std::vector<SkillRefRecord> SkillMatcher::get_visible_skills() const {
    std::vector<SkillRefRecord> visible;
    for (const auto& s : skills_)
        if (!s.hidden) visible.push_back(s);
    return visible;
}

std::optional<SkillRefRecord> SkillMatcher::match(std::string_view ocr_text, double threshold) const {
    const std::string key = matcher_key(ocr_text);
    // An exact hit returns whatever the threshold is.
    if (const auto exact = by_lower_.find(key); exact != by_lower_.end()) return skills_[exact->second];
    if (names_.empty()) return std::nullopt;
    const auto [best, ratio] = matcher_best_name(key, names_);
    if (ratio >= threshold) return skills_[best];
    return std::nullopt;
}

std::string RankVerifier::rank_path_default() { return skill_ranks_path(); }

RankVerifier::RankVerifier(std::string cache_path, const ReferenceSource& source)
    : ranks_(load_rank_thresholds(cache_path, source)) {
    index();
}

RankVerifier::RankVerifier(std::vector<RankThreshold> ranks) : ranks_(std::move(ranks)) {
    // expected_rank, verify and the bar arithmetic read the next entry as the next higher rank, so
    // a list at hand is put in order first. Ranks with equal thresholds keep their given order.
    std::stable_sort(ranks_.begin(), ranks_.end(),
                     [](const RankThreshold& a, const RankThreshold& b) { return a.threshold < b.threshold; });
    index();
}

void RankVerifier::index() {
    rank_names_.clear();
    by_lower_.clear();
    for (const auto& r : ranks_) {
        rank_names_.push_back(r.name);
        by_lower_.emplace(matcher_key(r.name), r.threshold);
    }
}

// Takes the last rank whose threshold does not exceed the points: with thresholds 0, 100 and 200,
// 150 points give the rank at 100. Points below the lowest threshold still give the first rank.
std::optional<std::string> RankVerifier::expected_rank(double points) const {
    if (ranks_.empty()) return std::nullopt;
    const RankThreshold* rank = &ranks_.front();
    for (const auto& r : ranks_) {
        if (static_cast<double>(r.threshold) > points) break;
        rank = &r;
    }
    return rank->name;
}

std::optional<std::string> RankVerifier::match_rank(std::string_view ocr_text, double threshold) const {
    const std::string key = matcher_key(ocr_text);
    // Blank text is turned away here, before any scoring. Past this line the name list is not
    // empty, so indexing it with best is valid.
    if (ranks_.empty() || key.empty()) return std::nullopt;
    for (const auto& name : rank_names_)
        if (matcher_key(name) == key) return name;
    const auto [best, ratio] = matcher_best_name(key, rank_names_);
    auto& log = get_logger("RankVerifier");
    if (ratio >= threshold) {
        log.debug("Rank OCR '{}' matched to '{}' ({:.2f})", ocr_text, rank_names_[best], ratio);
        return rank_names_[best];
    }
    log.debug("Rank OCR '{}' no match (best: '{}' at {:.2f})", ocr_text, rank_names_[best], ratio);
    return std::nullopt;
}

RankVerification RankVerifier::verify(std::string_view ocr_rank, double ocr_points, double rank_bar_pct) const {
    // Without thresholds nothing can be checked, so the rank counts as matching and raises no
    // alarm.
    if (ranks_.empty()) return {true, "?", 0.0, 0.0};
    RankVerification result;
    result.expected_rank = *expected_rank(ocr_points);
    result.rank_matches = matcher_key(ocr_rank) == matcher_key(result.expected_rank);
    double expected_bar = 0.0;
    for (std::size_t i = 0; i < ranks_.size(); ++i) {
        const auto threshold = static_cast<double>(ranks_[i].threshold);
        // Each threshold reached overwrites the previous result, so the highest one decides. With
        // 100 and 200 as neighbours, 150 points expect a bar of 50.0, and a bar read as 47 gives a
        // difference of 3.0. The top rank has no successor and expects 100; points below every
        // threshold leave 0.
        if (threshold > ocr_points) continue;
        const auto next = static_cast<double>(i + 1 < ranks_.size() ? ranks_[i + 1].threshold : ranks_[i].threshold);
        expected_bar = next > threshold ? (ocr_points - threshold) / (next - threshold) * 100.0 : 100.0;
    }
    result.expected_bar_pct = matcher_round_two(expected_bar);
    // Uses the unrounded expectation, so rounding happens once.
    result.bar_diff = matcher_round_two(std::abs(rank_bar_pct - expected_bar));
    return result;
}

void enrich_skill_reading(SkillReading& reading, const std::vector<RankThreshold>& ranks) {
    if (ranks.empty() || reading.rank.empty()) return;
    const std::string key = matcher_key(reading.rank);
    const auto found =
        std::find_if(ranks.begin(), ranks.end(), [&](const RankThreshold& r) { return matcher_key(r.name) == key; });
    // A rank not in the list leaves the reading unchanged.
    if (found == ranks.end()) return;
    const auto threshold = static_cast<double>(found->threshold);
    const auto next =
        static_cast<double>(std::next(found) != ranks.end() ? std::next(found)->threshold : found->threshold);
    reading.rank_threshold = static_cast<int>(found->threshold);
    // From this threshold up the bar is not used: the estimate is the threshold itself, and
    // is_mismatch keeps its earlier value.
    if (found->threshold >= RANK_BAR_EMPTY_THRESHOLD) {
        reading.estimated_points = threshold;
        return;
    }
    // With 100 and 200 as neighbours, a bar of 50 estimates 150 points. Points read as 157 are
    // exactly 7 off and still pass; 158 is a mismatch.
    reading.estimated_points =
        next > threshold ? threshold + (next - threshold) * reading.rank_bar_percent / 100.0 : threshold;
    reading.is_mismatch = std::abs(reading.estimated_points - reading.current_points) > VALIDATION_ABS_TOLERANCE;
}

}  // namespace quillane
