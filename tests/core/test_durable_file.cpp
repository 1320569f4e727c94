// Files written beside their place and renamed over it: a reader finds the old content or the new,
// whole, and nothing is left behind, also when two writers write one file at once or a write fails.
#include "core/durable_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace quillane {
namespace {

std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

TEST(WriteFileReplacing, ReplacesWholeAndLeavesNoTemporary) {
    testing::TempDir dir;
    const auto path = dir.path() / "emote.png";
    ASSERT_TRUE(write_file_replacing(path, "first"));
    ASSERT_TRUE(write_file_replacing(path, std::string("sec\0ond", 7)));
    EXPECT_EQ(testing::read_file(path), std::string("sec\0ond", 7));
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"emote.png"});

    std::string error;
    EXPECT_FALSE(write_file_replacing(dir.path() / "missing" / "x.bin", "x", &error));
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
    // A folder in the way of the rename: the temporary goes again.
    std::filesystem::create_directory(dir.path() / "taken");
    std::filesystem::create_directory(dir.path() / "taken" / "inside");
    EXPECT_FALSE(write_file_replacing(dir.path() / "taken", "x", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(names_in(dir.path()).size(), 2u);
}

TEST(WriteFileReplacing, TwoWritersOfOneFileNeverShareATemporary) {
    testing::TempDir dir;
    const auto path = dir.path() / "cache.bin";
    const std::string a(64 * 1024, 'a'), b(64 * 1024, 'b');
    std::vector<std::thread> writers;
    for (const std::string* text : {&a, &b})
        writers.emplace_back([&path, text] {
            for (int i = 0; i < 50; ++i) EXPECT_TRUE(write_file_replacing(path, *text));
        });
    for (std::thread& writer : writers) writer.join();
    const std::string last = testing::read_file(path);
    EXPECT_TRUE(last == a || last == b);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"cache.bin"});
}

}  // namespace
}  // namespace quillane
