/*
 * Checks the pure functions behind an update: which paths and sizes make a manifest usable, what
 * differs between two manifests, how byte counts are printed and how two changelogs become one.
 * Inputs are literals or JSON built in place, so the tests share no state and can run in any
 * order.
 */
#include <gtest/gtest.h>

#include "updater/update_manifest.h"

namespace quillane {
namespace {

TEST(UpdateManifest, OnlyPlainRelativePathsAreUsable) {
    struct Case {
        const char* path;
        bool usable;
    };
    const Case cases[] = {
        {"quillane", true},
        {"lib/libmpv.so.2", true},
        {"data/a b%c!d'e.json", true},
        {"", false},
        {"/etc/passwd", false},
        {"../outside", false},
        {"lib/../../outside", false},
        {"lib/./x", false},
        {"lib//x", false},
        {"lib/", false},
        {"C:/x", false},
        {"lib\\x", false},
        {"bad\nname", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_usable_path(c.path), c.usable) << c.path;

    EXPECT_TRUE(manifest_paths_usable(Json{{"files", {{"a", {}}}}}));
    // One bad path spoils the whole manifest, even beside a good one. A manifest without "files"
    // is refused too.
    EXPECT_FALSE(manifest_paths_usable(Json{{"files", {{"a", {}}, {"../b", {}}}}}));
    EXPECT_FALSE(manifest_paths_usable(Json{{"version", "1"}}));
}

TEST(UpdateManifest, AnImpossibleSizeMakesTheManifestUnusable) {
    struct Case {
        const char* size;
        bool usable;
    };
    const Case cases[] = {
        {"0", true},
        {"123", true},
        {"1099511627776", true},
        {"12.0", true},
        {"999999999999999999995", false},
        {"1099511627777", false},
        {"-1", false},
        {"1.5", false},
        {"1e300", false},
        {"18446744073709551615", false},
    };
    for (const auto& c : cases) {
        // The size is spliced in as text so the JSON parser sees it exactly as written, including
        // numbers too large for 64 bits. The limit is inclusive: 1099511627776 (2 to the power 40)
        // passes and one more fails. A fraction is refused, but 12.0 counts as whole.
        const Json manifest = Json::parse(std::string(R"({"files": {"a": {"sha256": "1", "size": )") + c.size + "}}}");
        EXPECT_EQ(manifest_paths_usable(manifest), c.usable) << c.size;
    }
    EXPECT_TRUE(manifest_paths_usable(Json::parse(R"({"files": {"a": {"size": "12"}}})"))) << "no size given";
    // No usability check runs first here, so the comparison itself must cope with a size beyond 64
    // bits. It adds 0 to the total.
    EXPECT_EQ(compare_manifests(Json::object(), Json::parse(R"({"files": {"a": {"size": 1e21}}})")).download_size, 0u);
}

TEST(UpdateManifest, CompareFindsAddedChangedAndRemovedOutsideSkippedGroups) {
    Json local{{"files",
                {{"same", {{"sha256", "1"}, {"size", 10}}},
                 {"old", {{"sha256", "2"}, {"size", 20}}},
                 {"changes", {{"sha256", "3"}, {"size", 30}}},
                 {"video/old.so", {{"sha256", "4"}, {"group", "video"}}}}}};
    Json remote{{"files",
                 {{"new", {{"sha256", "5"}, {"size", 50}}},
                  {"same", {{"sha256", "1"}, {"size", 10}}},
                  {"changes", {{"sha256", "33"}, {"size", 35}}},
                  {"no-size", {{"sha256", "6"}}},
                  {"video/new.so", {{"sha256", "7"}, {"size", 70}, {"group", "video"}}}}}};
    ManifestDiff all = compare_manifests(local, remote);
    EXPECT_EQ(all.added, (std::vector<std::string>{"new", "no-size", "video/new.so"}));
    EXPECT_EQ(all.changed, (std::vector<std::string>{"changes"}));
    EXPECT_EQ(all.removed, (std::vector<std::string>{"old", "video/old.so"}));
    // A changed file counts with its remote size, 35 and not the local 30, giving 155 in all.
    EXPECT_EQ(all.download_size, 50u + 35u + 70u) << "an entry without size adds nothing";

    // Skipping a group works on both sides: video/new.so is not fetched (155 - 70 = 85) and
    // video/old.so is not listed for removal.
    ManifestDiff skipping = compare_manifests(local, remote, {"video"});
    EXPECT_EQ(skipping.added, (std::vector<std::string>{"new", "no-size"}));
    EXPECT_EQ(skipping.removed, (std::vector<std::string>{"old"}));
    EXPECT_EQ(skipping.download_size, 85u);
}

TEST(UpdateManifest, FormatSize) {
    const std::pair<double, const char*> cases[] = {
        {0, "0.0 B"},     {500, "500.0 B"},    {1023, "1023.0 B"},
        {1536, "1.5 KB"}, {1048576, "1.0 MB"}, {1099511627776.0, "1.0 TB"},
    };
    // The unit changes at 1024, not 1000: 1023 stays in bytes, and 1536 / 1024 gives 1.5 KB.
    for (const auto& [bytes, text] : cases) EXPECT_EQ(format_size(bytes), text) << bytes;
}

TEST(UpdateManifest, MergedChangelogKeepsTheRemoteEntryAndSortsByNumbers) {
    Json shipped = Json::parse(R"([{"version": "1.9.2", "n": "shipped"}, {"version": "1.10.0", "n": "shipped"},
                                  {"n": "no version"}, {"version": "1.x", "n": "odd"}])");
    Json remote = Json::parse(R"([{"version": "1.10.0", "n": "remote"}, {"version": ""}])");
    Json merged = merge_changelogs(shipped, remote);
    // Six entries go in. The two without a usable version are dropped and the two for 1.10.0
    // become one, leaving three. The assertion stops the test before the indexing below could run
    // past the end.
    ASSERT_EQ(merged.size(), 3u);
    // Newest comes first, and 10 beats 9 as a number although "1.9.2" would sort higher as text.
    EXPECT_EQ(merged[0], Json::parse(R"({"version": "1.10.0", "n": "remote"})"));
    EXPECT_EQ(merged[1]["version"], "1.9.2");
    EXPECT_EQ(merged[2]["version"], "1.x");
    EXPECT_EQ(merge_changelogs(Json(), Json()), Json::array());
}

}  // namespace
}  // namespace quillane
