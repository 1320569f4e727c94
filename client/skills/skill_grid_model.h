#pragma once
// What the skills page shows, computed away from the GUI thread: rank look-up, the rank table of
// the data API, and the row models of the skills and professions displays (a virtual card grid of
// header and card rows, or table rows), with their sorts, filters, totals and profession figure.
// Pure functions over copies; any thread may call them.
#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "ocr/scanner/skill_reference.h"
#include "skills/skill_calculations.h"
#include "skills/skill_metadata.h"

namespace quillane {

inline constexpr int CARD_MIN_WIDTH = 180;
inline constexpr int CARD_MAX_WIDTH = 260;
inline constexpr int CARD_HEIGHT = 80;
inline constexpr int CARD_GAP = 6;
inline constexpr int CARD_ROW_HEIGHT = CARD_HEIGHT + CARD_GAP;
inline constexpr int HEADER_ROW_HEIGHT = 36;

// Skill categories without ranks.
inline constexpr std::array<std::string_view, 2> RANKLESS_CATEGORIES{"Attributes", "Social"};

struct RankInfo {
    std::string rank;
    double progress = 0.0;  // percent of the way to the next rank, 0 to 100

    bool operator==(const RankInfo&) const = default;
};

// The data API's rank enumeration ({"Table": {"Rows": [{"Name", "Skill"}]}}) or a list of
// {"name", "threshold"}, sorted lowest first; anything else gives an empty list.
std::vector<RankThreshold> rank_thresholds_from_json(const Json& ranks);
// thresholds sorted lowest first.
RankInfo rank_lookup(double points, const std::vector<RankThreshold>& thresholds,
                     const std::optional<std::string>& category = std::nullopt);

// Columns and card width of a grid with this much room (available > 0).
int grid_columns(int available_width);
int grid_card_width(int available_width, int columns);

struct SkillCardEntry {
    std::string name;
    double points = 0.0;
    std::string rank;
    double progress = 0.0;
    std::vector<Badge> badges;
    bool dimmed = false;
    std::optional<int> weight;  // percent in the filter profession
    double gain = 0.0;
};

struct ProfessionCardEntry {
    std::string name;
    double level = 0.0;
    int skill_count = 0;
    std::optional<int> weight;  // percent of the filter skill
};

template <class Entry>
struct GridRow {
    bool header = false;
    int y = 0;
    int height = 0;
    std::string category;        // header rows
    std::vector<Entry> entries;  // card rows
};

template <class Entry>
struct GridModel {
    std::vector<GridRow<Entry>> rows;
    int total_height = 0;
    int card_width = CARD_MIN_WIDTH;
    int columns = 0;
    bool deferred = false;
};

struct SkillTableRow {
    std::string name;
    std::string category;
    std::string rank;
    double points = 0.0;
    double gain = 0.0;
    double hp_increase = 0.0;
    std::vector<Badge> badges;
    bool dimmed = false;
};

struct ProfessionTableRow {
    std::string name;
    std::string category;
    double level = 0.0;
    int skill_count = 0;
};

// Sort names in box order.
inline constexpr std::array<std::string_view, 6> SKILL_SORTS{
    "Category", "Level", "HP Contribution", "Evader/Dodger/Jammer", "Looter", "Gain"};
inline constexpr std::array<std::string_view, 3> PROFESSION_SORTS{"Category", "Level", "Skill Count"};

// The snapshot a display's compute works from.
struct SkillsComputeInput {
    std::vector<SkillMeta> metadata;
    std::map<std::string, double> values;
    std::vector<ProfessionMeta> professions;
    std::map<std::string, double> gains;
    std::vector<RankThreshold> thresholds;
    std::optional<std::string> filter;  // a profession (skills) or a skill (professions)
    int sort_index = 0;
    int available_width = 0;
    bool grid_mode = true;
};

struct SkillsComputeResult {
    GridModel<SkillCardEntry> grid;
    std::vector<SkillTableRow> table;
    double total = 0.0;
    double profession_figure = 0.0;
    // Without a skill list, or with one that could not be read: the chat log's gains kept until a
    // readable one is there.
    std::int64_t waiting_gains = 0;
    bool list_unreadable = false;
};

struct ProfessionsComputeResult {
    GridModel<ProfessionCardEntry> grid;
    std::vector<ProfessionTableRow> table;
};

SkillsComputeResult compute_skills_display(const SkillsComputeInput& input);
ProfessionsComputeResult compute_professions_display(const SkillsComputeInput& input);

}  // namespace quillane
