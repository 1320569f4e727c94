// The tool name matcher: the equippable lists (order, duplicates, missing and failing getters)
// and prefix matching of truncated tool names.
#include "ocr/detectors/tool_name_matcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "api/data_client.h"
#include "core/logging.h"
#include "support/log_capture.h"

namespace quillane {
namespace {

using testing::LogCapture;

std::function<std::shared_ptr<const Json>()> list_of(std::vector<std::string> names) {
    return [names] {
        auto items = std::make_shared<Json>(Json::array());
        for (const auto& name : names) items->push_back(Json{{"Name", name}});
        return std::shared_ptr<const Json>(items);
    };
}

// Weapons first, then medical tools: one item in both lists, two long names sharing their start
// across the lists, and a short name that is also the start of a longer one.
std::vector<EquippableList> tool_lists() {
    return {
        {"get_weapons", list_of({"Sollomate Opalo", "Isis LR53 Sweat Edition Explosive (L)",
                                 "Vivo T1 Healing Edition Deluxe", "Sollomate Opalo Improved"})},
        {"get_medical_tools", list_of({"Vivo T1 Healing Edition Superior", "Sollomate Opalo"})},
    };
}

// A matcher whose index has loaded.
std::unique_ptr<ToolNameMatcher> loaded_matcher() {
    auto matcher = std::make_unique<ToolNameMatcher>(tool_lists());
    matcher->refresh_if_needed();
    matcher->wait_for_load_attempts(1);
    EXPECT_TRUE(matcher->loaded());
    return matcher;
}

TEST(EquippableItems, ListsInOrderEachNameOnceMissingAndFailingListsSkipped) {
    LogCapture logs;
    EquippableItemSource source({
        {"get_weapons", list_of({"Sollomate Opalo", "", "Isis LR53"})},
        {"get_medical_tools", []() -> std::shared_ptr<const Json> { throw std::runtime_error("HTTP 503"); }},
        {"get_medical_chips", {}},
        {"get_misc_tools", [] { return std::shared_ptr<const Json>(); }},
        {"get_finders", list_of({"Isis LR53", "Ziplex Z1 Seeker"})},
    });
    const Json items = source.get_items();
    std::vector<std::string> names;
    for (const auto& item : items) names.push_back(item["Name"].get<std::string>());
    EXPECT_EQ(names, (std::vector<std::string>{"Sollomate Opalo", "Isis LR53", "Ziplex Z1 Seeker"}));
    EXPECT_TRUE(logs.contains("Skipping get_medical_tools: HTTP 503", LogLevel::Debug));
    EXPECT_TRUE(logs.contains("Skipping get_misc_tools: no answer from the data API", LogLevel::Debug));
    EXPECT_TRUE(logs.contains("Loaded 3 equippable items"));
}

TEST(EquippableItems, EveryListOfTheTableIsOneTheDataClientOffers) {
    const auto& offered = DataClient::list_getter_names();
    for (std::string_view name : EQUIPPABLE_LIST_GETTERS)
        EXPECT_NE(std::find(offered.begin(), offered.end(), name), offered.end()) << name;
}

TEST(ToolNameMatching, WholeNamesFirstThenPrefixesOfTenCharactersOrMore) {
    const auto matcher = loaded_matcher();
    const auto keys = matcher->index()->keys;
    EXPECT_EQ(std::count_if(keys.begin(), keys.end(), [](const auto& k) { return k.first == "sollomate opalo"; }), 1)
        << "an item in two lists is indexed once";

    struct Case {
        const char* read;
        const char* name;
        double confidence;
        bool ambiguous;
        std::vector<std::string> candidates;
    };
    const std::vector<Case> cases{
        // 25 characters, the start of one name only.
        {"Isis LR53 Sweat Edition E",
         "Isis LR53 Sweat Edition Explosive (L)",
         0.9 * 0.85,
         false,
         {"Isis LR53 Sweat Edition Explosive (L)"}},
        // The start of names in two lists: the weapon comes first, whatever the closer one.
        {"Vivo T1 Healing Edition S",
         "Vivo T1 Healing Edition Deluxe",
         0.9 * 0.7,
         true,
         {"Vivo T1 Healing Edition Deluxe", "Vivo T1 Healing Edition Superior"}},
        // Nine characters are never tried as a prefix.
        {"Isis LR53", "Isis LR53", 0.9, false, {}},
        // Within the whole-name bound: the whole name, though it also starts a longer one.
        {"Sollomate 0palo", "Sollomate Opalo", 0.9 * 0.85, false, {"Sollomate Opalo"}},
        {"Sollomate Opalo", "Sollomate Opalo", 0.9, false, {}},
    };
    for (const auto& c : cases) {
        const MatchResult result = matcher->match_prefix(c.read, {}, 0.9);
        EXPECT_EQ(result.matched_name, c.name) << c.read;
        EXPECT_NEAR(result.confidence, c.confidence, 1e-9) << c.read;
        EXPECT_EQ(result.ambiguous, c.ambiguous) << c.read;
        EXPECT_EQ(result.candidates, c.candidates) << c.read;
        if (!c.candidates.empty()) {
            EXPECT_LE(result.edit_distance, 1) << c.read;
        }
    }
}

TEST(ToolNameMatching, WithoutAnIndexTheTextIsTheName) {
    LogCapture logs;
    ToolNameMatcher matcher(std::vector<EquippableList>{{"get_weapons", list_of({})}});
    const MatchResult before = matcher.match_prefix("Isis LR53 Sweat Edition E", {}, 0.7);
    EXPECT_EQ(before.matched_name, "Isis LR53 Sweat Edition E");
    EXPECT_DOUBLE_EQ(before.confidence, 0.7);
    matcher.wait_for_load_attempts(1);
    EXPECT_FALSE(matcher.loaded()) << "empty lists leave the matcher unloaded, to try again";
    EXPECT_EQ(matcher.match_prefix("Sollomate Opalo", {}, 0.6).matched_name, "Sollomate Opalo");
}

}  // namespace
}  // namespace quillane
