#include <gtest/gtest.h>

#include "core/text_format.h"

namespace quillane {
namespace {

TEST(TextFormat, RealsAndThousands) {
    EXPECT_EQ(format_real(1.0), "1.0");
    EXPECT_EQ(format_real(0.85), "0.85");
    EXPECT_EQ(format_real(-0.5), "-0.5");
    EXPECT_EQ(format_thousands(0), "0");
    EXPECT_EQ(format_thousands(999), "999");
    EXPECT_EQ(format_thousands(10001), "10,001");
    EXPECT_EQ(format_thousands(1234567), "1,234,567");
    EXPECT_EQ(format_thousands(-1234), "-1,234");
}

}  // namespace
}  // namespace quillane
