#pragma once
// Which skills exist and at how many points each rank begins: the skill scanner checks every row it
// reads against them. Both lists are fixed at construction; a newer file is taken up by the next
// construction.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ocr/scanner/skill_reference.h"

namespace quillane {

struct SkillReading;

inline constexpr double SKILL_MATCH_THRESHOLD = 0.8;
inline constexpr double RANK_MATCH_THRESHOLD = 0.75;
inline constexpr double VALIDATION_ABS_TOLERANCE = 7.0;
inline constexpr std::int64_t RANK_BAR_EMPTY_THRESHOLD = 10'000;

// The Ratcliff/Obershelp similarity of two texts: 2 M / (|a| + |b|), M the characters of the
// matching blocks found by taking the longest common block (earliest in a, then in b) and
// repeating left and right of it. 1.0 for two empty texts.
double similarity_ratio(std::string_view a, std::string_view b);

class SkillMatcher {
public:
    // Loads the list (fetching a stale file from source when there is one); throws
    // std::runtime_error "No skill data available. API unreachable and no cache at <path>" without
    // data, and for a file that cannot be read or parsed.
    explicit SkillMatcher(std::string cache_path = skill_reference_path_default(), const ReferenceSource& source = {});
    // A list at hand (tests, and a list already loaded).
    explicit SkillMatcher(std::vector<SkillRefRecord> skills);

    const std::vector<SkillRefRecord>& get_all_skills() const { return skills_; }
    std::vector<SkillRefRecord> get_skills_by_category(std::string_view category) const;
    // In order of first appearance.
    std::vector<std::string> get_categories() const;
    std::vector<SkillRefRecord> get_visible_skills() const;
    const std::vector<std::string>& skill_names() const { return names_; }

    // The record of the best-matching name: an exact match (letter case and surrounding blanks
    // aside) at once, else the first name of the highest ratio when that reaches threshold.
    std::optional<SkillRefRecord> match(std::string_view ocr_text, double threshold = SKILL_MATCH_THRESHOLD) const;

    static std::string skill_reference_path_default();

private:
    void index();

    std::vector<SkillRefRecord> skills_;
    std::map<std::string, std::size_t> by_lower_;  // lower-case name to index; the later record wins
    std::vector<std::string> names_;
};

struct RankVerification {
    bool rank_matches = true;
    std::string expected_rank;
    double expected_bar_pct = 0.0;  // two decimals
    double bar_diff = 0.0;          // two decimals
};

class RankVerifier {
public:
    // Loads the thresholds; never fails for lack of data (then holds empty lists), but throws
    // std::runtime_error for a file that cannot be read or parsed.
    explicit RankVerifier(std::string cache_path = rank_path_default(), const ReferenceSource& source = {});
    explicit RankVerifier(std::vector<RankThreshold> ranks);

    // Sorted by threshold.
    const std::vector<RankThreshold>& ranks() const { return ranks_; }
    const std::vector<std::string>& rank_names() const { return rank_names_; }

    std::optional<std::string> expected_rank(double points) const;
    std::optional<std::string> match_rank(std::string_view ocr_text, double threshold = RANK_MATCH_THRESHOLD) const;
    RankVerification verify(std::string_view ocr_rank, double ocr_points, double rank_bar_pct) const;

    static std::string rank_path_default();

private:
    void index();

    std::vector<RankThreshold> ranks_;
    std::map<std::string, std::int64_t> by_lower_;  // the first rank in threshold order of a name
    std::vector<std::string> rank_names_;
};

// Completes a reading from the sorted thresholds: rank_threshold, estimated_points from the rank
// bar, and is_mismatch when the estimate and the points read differ by more than the tolerance.
void enrich_skill_reading(SkillReading& reading, const std::vector<RankThreshold>& ranks);

}  // namespace quillane
