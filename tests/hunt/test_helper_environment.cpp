// The test helper hands every test its data folder and the off-screen Qt platform together.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

TEST(TestEnvironment, EveryVariableOfTheHelperArrives) {
    const char* data = std::getenv("QUILLANE_TEST_DATA");
    if (!data) GTEST_SKIP() << "run outside CTest";
    EXPECT_TRUE(std::filesystem::is_directory(data)) << data;
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    ASSERT_NE(platform, nullptr);
    EXPECT_STREQ(platform, "offscreen");
}

}  // namespace
