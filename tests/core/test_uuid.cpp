// Random and time-ordered UUIDs: their canonical shapes, version and variant, and uniqueness.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "core/uuid.h"

namespace quillane {
namespace {

TEST(Uuid, RandomOnesAreVersionFourAndDistinct) {
    const std::regex shape("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> ids;
    for (int i = 0; i < 2000; ++i) {
        const std::string id = new_random_uuid();
        ASSERT_TRUE(std::regex_match(id, shape)) << id;
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 2000u);
    // Not ordered in time: the first hex digits spread over the whole range.
    std::set<char> leading;
    for (const std::string& id : ids) leading.insert(id[0]);
    EXPECT_GT(leading.size(), 10u);
}

}  // namespace
}  // namespace quillane
