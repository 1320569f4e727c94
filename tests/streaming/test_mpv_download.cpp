// Fetching libmpv under the Windows flag, against a fake release host on 127.0.0.1 and archives
// packed by Debian's 7-Zip at test time, with a stand-in "7z.exe" that runs it.
#include <gtest/gtest.h>

#include "core/file_hash.h"
#include "streaming/mpv_download.h"
#include "streaming_fixtures.h"
#include "support/fake_service.h"
#include "support/log_capture.h"

namespace quillane {
namespace {

using testing::FakeService;
using testing::TempDir;

// The one asset name the tests expect to be picked from release_record().
const char* PINNED = "mpv-dev-x86_64-20240101-git-abc.7z";

// The four names ahead of PINNED each differ from it in one respect: a v3 build, an lgpl build, a
// zip, and a name without "dev". The older build after it has the right form, so the order of this
// list is what shows that the first match wins. The download addresses point elsewhere on purpose:
// the tests succeed only because the address in the setup is fetched, not the one in the record.
Json release_record() {
    Json assets = Json::array();
    for (const char* name : {"mpv-dev-x86_64-v3-20240101-git-abc.7z", "mpv-dev-x86_64-20240101-lgpl-abc.7z",
                             "mpv-dev-x86_64-20240101-git-abc.zip", "mpv-x86_64-20240101-git-abc.7z", PINNED,
                             "mpv-dev-x86_64-20230101-git-old.7z"})
        assets.push_back({{"name", name}, {"browser_download_url", std::string("https://elsewhere/") + name}});
    return {{"tag_name", "20240101"}, {"assets", assets}};
}

// An archive holding the named files (each with its own name as content) under "bin/".
std::string pack(const TempDir& dir, const std::string& name, const std::vector<std::string>& files) {
    // Each archive gets its own source folder, so files packed for one name cannot slip into
    // another archive of the same test.
    const auto source = dir.path() / ("src-" + name);
    std::filesystem::create_directories(source / "bin");
    for (const auto& file : files) testing::write_file(source / "bin" / file, file);
    const auto archive = dir.path() / (name + ".7z");
    const ChildResult run =
        run_child({"7z", "a", "-bd", archive.string(), "bin"}, std::chrono::seconds(60), true, source);
    // Throws because gtest's ASSERT macros work only in functions that return void; the exception
    // still fails the calling test.
    if (!run.ok()) throw std::runtime_error("7z failed: " + run.output + run.error_output);
    return testing::read_file(archive);
}

// Every test gets its own temporary folder, fake host and setup, so it can change any field of
// setup_ without affecting the next one. SetUp leaves the digests and sizes unset; serve_archive()
// fills in those of the library, and a test that fetches the 7-Zip tool must set that tool's
// itself.
class MpvDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir_.path() / "path");
        // The stand-in records every run, so a test can tell that nothing was unpacked.
        testing::write_script(seven_zip_on_path(),
                              "echo run >> '" + (dir_.path() / "runs").string() + "'\nexec 7z \"$@\"");
        service_.reply("GET", "/releases/latest", 200, release_record().dump());
        setup_ = {.windows = true,
                  .bin_dir = dir_.path() / "bin",
                  .releases_api = service_.base_url() + "/releases/latest",
                  .libmpv = {.name = PINNED, .url = service_.base_url() + "/asset.7z"},
                  .seven_zip = {.name = "7zr.exe", .url = service_.base_url() + "/7zr.exe"},
                  .search_path = (dir_.path() / "path").string(),
                  .program_files = (dir_.path() / "none").string(),
                  .program_files_x86 = ""};
    }

    std::filesystem::path seven_zip_on_path() const { return dir_.path() / "path" / "7z.exe"; }

    // Stores the digest and size of exactly the bytes it serves, so a test that wants a mismatch
    // must change setup_ after this call. With with_length false the body is sent chunked, which
    // carries no Content-Length header.
    void serve_archive(const std::string& bytes, bool with_length = true) {
        setup_.libmpv.sha256 = compute_bytes_hash(bytes);
        setup_.libmpv.size = bytes.size();
        if (with_length) {
            service_.script("GET", "/asset.7z", {FakeService::Reply{200, bytes, "application/octet-stream"}});
            return;
        }
        // The bytes are captured by value in both lambdas because the handler and the content
        // provider run after this function has returned and its argument may be gone.
        service_.on("GET", "/asset.7z", [bytes](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("application/octet-stream",
                                                  [bytes](std::size_t, httplib::DataSink& sink) {
                                                      sink.write(bytes.data(), bytes.size());
                                                      // Ends the chunked body; without it httplib would
                                                      // call the provider again and send the bytes once
                                                      // more.
                                                      sink.done();
                                                      return true;
                                                  });
        });
    }

    bool unpacked_anything() const { return std::filesystem::exists(dir_.path() / "runs"); }

    TempDir dir_;
    FakeService service_;
    MpvDownloadSetup setup_;
};

TEST(MpvAsset, PicksTheFirstPlainDeveloperArchive) {
    EXPECT_EQ(pick_mpv_asset(release_record()), std::optional<std::string>(PINNED));
    // A release with nothing but a v3 build has no match. The two checks after it show that a
    // record with no assets, or with assets that are not an array, gives nullopt as well and does
    // not throw.
    EXPECT_EQ(pick_mpv_asset(Json{{"assets", Json::array({{{"name", "mpv-dev-x86_64-v3-x.7z"}}})}}), std::nullopt);
    EXPECT_EQ(pick_mpv_asset(Json::object()), std::nullopt);
    EXPECT_EQ(pick_mpv_asset(Json{{"assets", "none"}}), std::nullopt);
}

TEST(MpvAsset, FormatsSizes) {
    // The unit is chosen before rounding: 1'048'575 is one byte short of a megabyte, so it stays
    // in KB, and 1023.999 rounds up to "1024.0 KB". Plain bytes get no decimal.
    const std::vector<std::pair<std::uint64_t, std::string>> cases{
        {0, "0 B"},           {1023, "1023 B"}, {1024, "1.0 KB"}, {1'048'575, "1024.0 KB"}, {1'048'576, "1.0 MB"},
        {3'355'443, "3.2 MB"}};
    for (const auto& [bytes, text] : cases) EXPECT_EQ(_format_size(bytes), text) << bytes;
}

TEST_F(MpvDownloadTest, OffWindowsNothingIsFetched) {
    testing::LogCapture log;
    setup_.windows = false;
    EXPECT_EQ(download_mpv_dll({}, setup_), std::nullopt);
    EXPECT_TRUE(log.contains("mpv auto-download is only supported on Windows"));
    // The platform check has to come before any network use, so not even the release record is
    // requested.
    EXPECT_TRUE(service_.requests().empty());
}

// When the archive holds both names, mpv-2.dll is installed; libmpv-2.dll is taken only when it is
// alone, and it keeps its own name. An archive with neither passes the digest check but installs
// nothing.
TEST_F(MpvDownloadTest, InstallsTheLibraryTheArchiveHolds) {
    struct Case {
        const char* name;
        std::vector<std::string> files;
        const char* installed;  // null: none
    };
    for (const Case& c : std::vector<Case>{{"both", {"mpv-2.dll", "libmpv-2.dll", "client.h"}, "mpv-2.dll"},
                                           {"only libmpv", {"libmpv-2.dll"}, "libmpv-2.dll"},
                                           {"neither", {"readme.txt"}, nullptr}}) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case installed; otherwise the checks for absent files would see
        // its leftovers.
        std::filesystem::remove_all(setup_.bin_dir);
        const std::string archive = pack(dir_, c.name, c.files);
        serve_archive(archive);
        std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
        const auto installed = download_mpv_dll(
            [&](std::uint64_t done, std::uint64_t total) { progress.emplace_back(done, total); }, setup_);
        if (!c.installed) {
            EXPECT_EQ(installed, std::nullopt);
            EXPECT_FALSE(std::filesystem::exists(setup_.bin_dir / "mpv-2.dll"));
            continue;
        }
        // Must stop the test here, since the next lines dereference the optional.
        ASSERT_TRUE(installed);
        EXPECT_EQ(*installed, setup_.bin_dir / c.installed);
        // Each packed file contains its own name, so the content proves which archive member ended
        // up at this path.
        EXPECT_EQ(testing::read_file(*installed), c.installed);
        // Only the archive found was installed: the other name stays absent.
        EXPECT_EQ(std::filesystem::exists(setup_.bin_dir / "libmpv-2.dll"), std::string(c.installed) == "libmpv-2.dll");
        ASSERT_FALSE(progress.empty());
        // The last report has to be the full size on both sides, so a progress bar reaches its
        // end.
        EXPECT_EQ(progress.back(), std::make_pair(std::uint64_t{archive.size()}, std::uint64_t{archive.size()}));
    }
    // The 7-Zip on the search path did the unpacking; none was fetched.
    EXPECT_EQ(service_.count("GET", "/7zr.exe"), 0u);
}

TEST_F(MpvDownloadTest, AWrongDigestUnpacksNothing) {
    testing::LogCapture log;
    serve_archive(pack(dir_, "wrong", {"mpv-2.dll"}));
    // Set after serve_archive(), which would overwrite it with the matching digest. The size stays
    // right, so the digest alone causes the refusal.
    setup_.libmpv.sha256 = std::string(64, '0');
    EXPECT_EQ(download_mpv_dll({}, setup_), std::nullopt);
    EXPECT_TRUE(log.contains("SHA-256 mismatch"));
    EXPECT_FALSE(unpacked_anything());
    EXPECT_FALSE(std::filesystem::exists(setup_.bin_dir / "mpv-2.dll"));
}

// The download itself still succeeds. The callback is given a total, and without a Content-Length
// none is announced, so it is not called at all.
TEST_F(MpvDownloadTest, WithoutContentLengthNoProgressIsTold) {
    serve_archive(pack(dir_, "chunked", {"mpv-2.dll"}), false);
    int calls = 0;
    EXPECT_TRUE(download_mpv_dll([&](std::uint64_t, std::uint64_t) { ++calls; }, setup_));
    EXPECT_EQ(calls, 0);
}

TEST_F(MpvDownloadTest, OnlyThePinnedReleaseIsFetched) {
    testing::LogCapture log;
    serve_archive(pack(dir_, "newer", {"mpv-2.dll"}));
    // The record does list this older build, but the pick from it is PINNED. The pinned name is
    // compared with that pick, so the mismatch stops the download before the asset is requested.
    setup_.libmpv.name = "mpv-dev-x86_64-20230101-git-old.7z";
    EXPECT_EQ(download_mpv_dll({}, setup_), std::nullopt);
    EXPECT_EQ(service_.count("GET", "/asset.7z"), 0u);
    // From here the release offers only a v3 build, which fails earlier, at the pick, and logs a
    // different message.
    service_.reply("GET", "/releases/latest", 200, R"({"assets":[{"name":"mpv-dev-x86_64-v3-x.7z"}]})");
    EXPECT_EQ(download_mpv_dll({}, setup_), std::nullopt);
    EXPECT_TRUE(log.contains("No matching mpv-dev asset found in latest release"));
}

TEST_F(MpvDownloadTest, FetchesThePinned7ZipWhenNoneIsFound) {
    std::filesystem::remove(seven_zip_on_path());
    const std::string tool = "#!/bin/sh\necho run >> '" + (dir_.path() / "runs").string() + "'\nexec 7z \"$@\"\n";
    setup_.seven_zip.sha256 = compute_bytes_hash(tool);
    setup_.seven_zip.size = tool.size();
    service_.script("GET", "/7zr.exe", {FakeService::Reply{200, tool, "application/octet-stream"}});
    serve_archive(pack(dir_, "tool", {"mpv-2.dll"}));
    EXPECT_TRUE(download_mpv_dll({}, setup_));
    // The fetched tool stays in bin_dir, and _find_7z() looks there, so a later call finds it
    // without another download.
    EXPECT_EQ(_find_7z(setup_), setup_.bin_dir / "7zr.exe");
    EXPECT_TRUE(unpacked_anything());

    // A tool whose digest differs is not kept, and nothing is unpacked without one.
    std::filesystem::remove_all(setup_.bin_dir);
    // Forgets the run of the first half, so the last check speaks only for the second.
    std::filesystem::remove(dir_.path() / "runs");
    setup_.seven_zip.sha256 = std::string(64, 'a');
    testing::LogCapture log;
    EXPECT_EQ(download_mpv_dll({}, setup_), std::nullopt);
    EXPECT_TRUE(log.contains("7-Zip not found and could not be downloaded"));
    EXPECT_FALSE(std::filesystem::exists(setup_.bin_dir / "7zr.exe"));
    EXPECT_FALSE(unpacked_anything());
}

// The working folder holds a "7z.exe" and a "bin/7z.exe" that anyone could have put there.
TEST_F(MpvDownloadTest, OnlyAbsoluteSearchPathEntriesAreSearched) {
    const auto work = dir_.path() / "work";
    std::filesystem::create_directories(work / "bin");
    // Both scripts really exist, so a nullopt below means that the entry was skipped, not that the
    // file was absent.
    testing::write_script(work / "7z.exe", "exit 0");
    testing::write_script(work / "bin" / "7z.exe", "exit 0");
    // The working folder belongs to the whole process, so it is put back at the end. The checks in
    // between use EXPECT, which does not leave the function early and so cannot skip that step.
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(work);
    const std::string absolute = (dir_.path() / "path").string();
    // An empty entry counts as relative, because Unix shells read it as the working folder.
    // Relative entries are passed over without ending the search: in the last case the absolute
    // folder after them is still reached.
    const struct {
        const char* what;
        std::string search_path;
        std::optional<std::filesystem::path> found;
    } cases[] = {
        {"the working folder", ".", std::nullopt},
        {"an empty entry", ";", std::nullopt},
        {"a folder under the working folder", "bin", std::nullopt},
        {"a dotted folder under it", ".\\bin;./bin", std::nullopt},
        {"relative entries before an absolute one", ".;bin;;" + absolute, seven_zip_on_path()},
    };
    for (const auto& c : cases) {
        setup_.search_path = c.search_path;
        EXPECT_EQ(find_on_search_path("7z.exe", c.search_path, true), c.found) << c.what;
        // The same answer must come through _find_7z(), which reads the search path from setup_;
        // its other places hold no 7-Zip in this test.
        EXPECT_EQ(_find_7z(setup_), c.found) << c.what;
    }
    // The last argument selects the separator: true splits at ";" as on Windows, false at ":".
    EXPECT_EQ(find_on_search_path("7z.exe", ".:bin::./bin", false), std::nullopt);
    EXPECT_EQ(find_on_search_path("7z.exe", "bin:" + absolute, false), seven_zip_on_path());
    std::filesystem::current_path(before);
}

TEST_F(MpvDownloadTest, Finds7ZipInItsPlaces) {
    EXPECT_EQ(_find_7z(setup_), seven_zip_on_path());
    std::filesystem::remove(seven_zip_on_path());
    EXPECT_EQ(_find_7z(setup_), std::nullopt);
    // The "7-Zip" folder under program_files is created only now, after the nullopt above has
    // shown that nothing else was found.
    const auto installed = dir_.path() / "none" / "7-Zip" / "7z.exe";
    std::filesystem::create_directories(installed.parent_path());
    // An empty file is enough, because the lookup returns the path without starting it.
    testing::write_file(installed, "");
    EXPECT_EQ(_find_7z(setup_), installed);
}

}  // namespace
}  // namespace quillane
