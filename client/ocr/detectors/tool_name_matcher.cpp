/*
 * Builds the list of equippable items and matches recognised tool names against it.
 * equippable_lists pairs each getter name with a callable, EquippableItemSource calls them in
 * table order and merges the answers into one array without repeated names, and the base class
 * indexes that array. match_prefix asks for a whole-name match first and scans the index for names
 * that start like the text only when that match is too far off. A list that fails costs only its
 * own items, not the load.
 */
#include "ocr/detectors/tool_name_matcher.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_set>

#include "api/data_client.h"
#include "core/error_text.h"
#include "core/logging.h"

namespace quillane {
namespace {

const Logger& tool_matcher_log() {
    static const Logger& logger = get_logger("ToolMatcher");
    return logger;
}

constexpr double UNIQUE_PREFIX_FACTOR = 0.85;
constexpr double AMBIGUOUS_PREFIX_FACTOR = 0.7;

// Both fields are overwritten whatever the caller passed in; the other options go through
// unchanged.
ItemNameMatcher::Options tool_matcher_options(ItemNameMatcher::Options options) {
    options.failure_line = "Failed to load equippable items: {}";
    options.logger_name = "ToolMatcher";
    return options;
}

}  // namespace

std::vector<EquippableList> equippable_lists(DataClient& client) {
    const auto& offered = DataClient::list_getter_names();
    std::vector<EquippableList> lists;
    lists.reserve(EQUIPPABLE_LIST_GETTERS.size());
    for (std::string_view name : EQUIPPABLE_LIST_GETTERS) {
        EquippableList list{std::string(name), {}};
        if (std::find(offered.begin(), offered.end(), name) != offered.end()) {
            // The client is captured by reference and must outlive the lists and any matcher built
            // from them. The getter name is copied into the callable, so moving list afterwards
            // does not affect it.
            list.get = [&client, getter = list.name] { return client.get_list(getter); };
        }
        lists.push_back(std::move(list));
    }
    return lists;
}

Json EquippableItemSource::get_items() {
    Json items = Json::array();
    std::unordered_set<std::string> seen;
    for (const EquippableList& list : lists_) {
        if (!list.get) continue;
        std::shared_ptr<const Json> answer;
        try {
            answer = list.get();
            // Throwing here sends a null answer down the same path as a failed call: logged,
            // skipped, and the next list is asked.
            if (!answer) throw std::runtime_error("no answer from the data API");
        } catch (...) {
            tool_matcher_log().debug("Skipping {}: {}", list.name, current_error_text());
            continue;
        }
        if (!answer->is_array()) continue;
        for (const Json& item : *answer) {
            if (!item.is_object()) continue;
            const auto name = item.find("Name");
            if (name == item.end() || !name->is_string() || name->get_ref<const std::string&>().empty()) continue;
            // insert reports false for a name already taken, so the record from the earlier list
            // stays.
            if (seen.insert(name->get<std::string>()).second) items.push_back(item);
        }
    }
    tool_matcher_log().info("Loaded {} equippable items", items.size());
    return items;
}

ToolNameMatcher::ToolNameMatcher(DataClient& client) : ToolNameMatcher(equippable_lists(client)) {}

ToolNameMatcher::ToolNameMatcher(std::vector<EquippableList> lists, Options options)
    : ItemNameMatcher(std::make_shared<EquippableItemSource>(std::move(lists)),
                      tool_matcher_options(std::move(options))) {}

MatchResult ToolNameMatcher::match_prefix(const std::string& ocr_text, const std::vector<double>& scores,
                                          double base_confidence) const {
    MatchResult whole = match(ocr_text, scores, base_confidence);
    const std::string text = normalize_for_matching(ocr_text);
    const int bound = max_edit_distance(text);
    if (whole.edit_distance <= bound || text.size() < MIN_PREFIX_LEN) return whole;

    // Holding the shared pointer keeps this index alive for the whole scan, even if a refresh puts
    // another in its place.
    const std::shared_ptr<const ItemIndex> current = index();
    std::vector<std::string> candidates;
    for (const auto& [key, name] : current->keys) {
        if (key.size() < text.size()) continue;
        // Only as many characters of the key as the text has are compared, so the cut-off tail
        // costs nothing: a text of 12 against a key of 30 is measured on the key's first 12. The
        // scan does not stop at a hit, because a second one makes the result ambiguous.
        if (levenshtein(text, std::string_view(key).substr(0, text.size()), bound) <= bound) candidates.push_back(name);
    }
    if (candidates.empty()) return whole;
    MatchResult result;
    result.matched_name = candidates.front();
    result.ocr_name = text;
    result.edit_distance = 0;
    result.ambiguous = candidates.size() > 1;
    // With a base of 0.9, a single candidate gives 0.765 and two or more give 0.63.
    result.confidence = base_confidence * (result.ambiguous ? AMBIGUOUS_PREFIX_FACTOR : UNIQUE_PREFIX_FACTOR);
    result.candidates = std::move(candidates);
    return result;
}

}  // namespace quillane
