#include <gtest/gtest.h>

#include <filesystem>

#include "core/assets_dir.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

TEST(AssetsDir, PrefersTheFolderBesideTheExecutableElseTheFallback) {
    testing::TempDir packaged;
    testing::TempDir bare;
    std::filesystem::create_directories(packaged.path() / "assets");
    // A plain file named "assets" is no assets folder.
    testing::write_file(bare.path() / "assets", "not a folder");
    const std::filesystem::path fallback = bare.path() / "checkout" / "client" / "assets";

    EXPECT_EQ(find_assets_dir(packaged.path(), fallback), (packaged.path() / "assets").generic_string());
    EXPECT_EQ(find_assets_dir(bare.path(), fallback), fallback.generic_string());
    EXPECT_EQ(find_assets_dir({}, fallback), fallback.generic_string());
}

TEST(AssetsDir, TheProgramsFolderHoldsItsAssetsWithForwardSlashes) {
    const std::string& dir = assets_dir();
    EXPECT_EQ(&dir, &assets_dir());
    EXPECT_EQ(dir.find('\\'), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(dir) / "logo.png")) << dir;
}

}  // namespace
}  // namespace quillane
