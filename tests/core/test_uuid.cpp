// Random and time-ordered UUIDs: their canonical shapes, version and variant, uniqueness, and the
// source of their random bits.
#include <openssl/rand.h>

#include <gtest/gtest.h>

#include <algorithm>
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

// OpenSSL's generator replaced by one that writes 0xA5 everywhere and counts its calls. The
// replacement's interface is the only way to put a known source behind RAND_bytes, and it is
// deprecated, not gone.
int fake_draws = 0;

int fake_bytes(unsigned char* out, int size) {
    ++fake_draws;
    std::fill(out, out + size, static_cast<unsigned char>(0xA5));
    return 1;
}

int fake_status() { return 1; }

TEST(Uuid, RandomBitsComeFromTheSecureSource) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    static const RAND_METHOD fake{nullptr, fake_bytes, nullptr, nullptr, fake_bytes, fake_status};
    const RAND_METHOD* real = RAND_get_rand_method();
    ASSERT_EQ(RAND_set_rand_method(&fake), 1);
    // The ids drawn before may have left words of a real draw: those come first, then one draw
    // from the fake source gives the ids of a whole block (32), which are all taken here so that
    // no later id comes from it.
    const std::string expected = "a5a5a5a5-a5a5-45a5-a5a5-a5a5a5a5a5a5";
    int from_fake = 0;
    for (int i = 0; i < 64 && from_fake < 32; ++i) from_fake += new_random_uuid() == expected;
    RAND_set_rand_method(real);
#pragma GCC diagnostic pop
    EXPECT_EQ(from_fake, 32);
    EXPECT_EQ(fake_draws, 1);
    EXPECT_NE(new_random_uuid(), expected);
}

}  // namespace
}  // namespace quillane
