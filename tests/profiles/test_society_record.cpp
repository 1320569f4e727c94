// The society record's rules: tabs, names, the leader and the member order, the invite, titles.
#include "profiles/society_record.h"

#include <gtest/gtest.h>

#include "support/profile_fixtures.h"

namespace quillane {
namespace {

// Taking the naming function as a parameter lets one helper read the same ordered list under the
// overlay rule and the page rule. The result keeps the input order, so comparing it checks the
// order and the names together.
std::vector<std::string> names(const std::vector<Json>& members, std::string (*name)(const Json&)) {
    std::vector<std::string> out;
    for (const auto& member : members) out.push_back(name(member));
    return out;
}

TEST(SocietyRecord, TabsByLeadershipAndRequests) {
    struct Case {
        Json reply;
        std::vector<std::string> tabs;
    };
    // An empty reply is treated as a visitor who isn't the leader. The requests tab needs both
    // leadership and a nonzero count: the third reply has an empty pending list but a count of 2
    // and still gets the tab, while the last has the count without leadership and doesn't.
    const Case cases[] = {
        {Json::object(), {"general", "members"}},
        {Json{{"isLeader", true}, {"pendingCount", 0}}, {"general", "members", "settings"}},
        {Json{{"isLeader", true}, {"pendingCount", 2}, {"pending", Json::array()}},
         {"general", "members", "requests", "settings"}},
        {Json{{"isLeader", false}, {"pendingCount", 2}}, {"general", "members"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> ids;
        for (const auto& tab : society_tabs(SocietyDetails(c.reply))) ids.push_back(tab.id);
        EXPECT_EQ(ids, c.tabs) << c.reply.dump();
    }
}

TEST(SocietyRecord, LeaderFirstThenNamesByCodePoint) {
    const SocietyDetails details(testing::profile_fixture("society_leader.json"));
    // This has to be an ASSERT, because the next line dereferences the pointer.
    ASSERT_NE(society_leader(details), nullptr);
    EXPECT_EQ(member_overlay_name(*society_leader(details)), "Zed");
    // "Alpha" and "alpha" differ only in case and keep the reply's order.
    EXPECT_EQ(names(ordered_members(details, member_overlay_name), member_overlay_name),
              (std::vector<std::string>{"Zed", "Alpha", "alpha", "bob", "bravo"}));
    // Only the page rule adds the "#42". "bob#42" still sorts ahead of "bravo", since "o" comes
    // before "r", so both lists have the same order.
    EXPECT_EQ(names(ordered_members(details, member_page_name), member_page_name),
              (std::vector<std::string>{"Zed", "Alpha", "alpha", "bob#42", "bravo"}));
    const SocietyDetails plain(testing::profile_fixture("society_plain.json"));
    EXPECT_EQ(society_leader(plain), nullptr);
    EXPECT_EQ(names(ordered_members(plain, member_overlay_name), member_overlay_name),
              (std::vector<std::string>{"a", "b"}));
}

TEST(SocietyRecord, InviteVisibilityAndCodes) {
    struct Case {
        Json code;
        bool is_public;
        bool member;
        bool visible;
        bool members_only;
    };
    // A usable code is visible when the society is public or the viewer is a member; when neither
    // holds, it is reported as members-only instead. An empty, null or malformed code, or one of
    // 65 characters, makes both answers false even for a member of a public society.
    const Case cases[] = {
        {"abc123", true, false, true, false},  {"abc123", false, true, true, false},
        {"abc123", false, false, false, true}, {"", true, true, false, false},
        {nullptr, true, true, false, false},   {"abc/../x", true, true, false, false},
        {"a b", true, true, false, false},     {std::string(65, 'a'), true, true, false, false},
    };
    for (const Case& c : cases) {
        const SocietyDetails details(
            Json{{"society", {{"discord_code", c.code}, {"discord_public", c.is_public}}}, {"isMember", c.member}});
        EXPECT_EQ(invite_visible(details), c.visible) << c.code.dump();
        EXPECT_EQ(invite_members_only(details), c.members_only) << c.code.dump();
    }
    EXPECT_EQ(invite_address("abc-123"), "https://discord.gg/abc-123");
    EXPECT_EQ(invite_text("abc-123"), "discord.gg/abc-123");
}

TEST(SocietyRecord, TitlesNamesAndCounts) {
    const SocietyDetails details(testing::profile_fixture("society_leader.json"));
    EXPECT_EQ(society_overlay_title(details), "Red Moon [RM]");
    // The page title puts two spaces before the tag where the overlay title puts one. They also
    // differ on an empty reply: "Unknown" on the page, an empty string on the overlay.
    EXPECT_EQ(society_page_title(details), "Red Moon  [RM]");
    EXPECT_EQ(society_page_title(SocietyDetails(Json::object())), "Unknown");
    EXPECT_EQ(society_overlay_title(SocietyDetails(Json::object())), "");
    EXPECT_EQ(member_count_text(1), "1 member");
    EXPECT_EQ(member_count_text(0), "0 members");
    EXPECT_EQ(member_page_name(Json{{"username", "bob"}}), "bob");
    EXPECT_EQ(member_page_name(Json::object()), "Unknown");
    EXPECT_EQ(member_overlay_name(Json{{"global_name", "G"}, {"username", "u"}}), "G");
    EXPECT_EQ(request_date(Json{{"created_at", "2025-03-07T12:00:00Z"}}), "2025-03-07");
    // The count is 2 while the list is empty, so it can't be taken from the list's size.
    EXPECT_EQ(details.pending_count(), 2);
    EXPECT_TRUE(details.pending().empty());
}

}  // namespace
}  // namespace quillane
