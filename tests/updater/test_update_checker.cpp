/*
 * Drives UpdateChecker between a fake release service and a temporary installation. install()
 * writes the local manifest and files and serve() the remote ones, so both come before the call
 * that reads them. check() compares the two versions and download() then stages the changed files,
 * the new manifest and the list of dropped paths in "_update", leaving the installation alone.
 * Group downloads take another path and place their files straight into the installation. Results
 * arrive as events, which the fixture collects for the whole test; background runs are waited for
 * through them.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>
#include <iostream>
#include <memory>

#include "support/log_capture.h"
#include "updater/update_checker.h"
#include "updater_fixture.h"

namespace quillane {
namespace {

using testing::file_entry;
using testing::read_file;
using testing::release_path;
using testing::write_file;

class UpdateCheck : public ::testing::Test, public testing::UpdaterFixture {
protected:
    const std::map<std::string, std::string> old_files{
        {"quillane", "old exe"}, {"lib/core.so", "old core"}, {"obsolete.txt", "bye"}};
    // Set against old_files, this has one changed, one equal, one new and one dropped path, so
    // each outcome of the comparison occurs once.
    const std::map<std::string, std::string> new_files{
        {"quillane", "new exe"}, {"lib/core.so", "old core"}, {"data/extra.json", "{}"}};
    Json manifest_of(const std::string& version, const std::map<std::string, std::string>& files) {
        // "files" starts as an object, so an empty map still gives {} and not null.
        Json m{{"version", version}, {"files", Json::object()}};
        for (const auto& [path, content] : files) m["files"][path] = file_entry(content);
        return m;
    }
};

TEST_F(UpdateCheck, ANewerVersionIsReportedDownloadedCheckedAndStaged) {
    install(manifest_of("1.0.0", old_files), old_files);
    serve(manifest_of("2.0.0", new_files), new_files);
    UpdateChecker checker(config, bus, options());

    ASSERT_EQ(checker.check(), UpdateChecker::CheckResult::UpdateAvailable);
    auto available = payloads(EVENT_UPDATE_AVAILABLE.name);
    ASSERT_EQ(available.size(), 1u);
    EXPECT_EQ(available[0]["version"], "2.0.0");
    EXPECT_EQ(available[0]["current_version"], "1.0.0");
    // The changed program and the new extra file count. The equal library does not, and neither
    // does the dropped file, which is only removed. The size below is 7 + 2 bytes.
    EXPECT_EQ(available[0]["file_count"], 2);
    EXPECT_EQ(available[0]["download_size"], 9);  // "new exe" and "{}"
    EXPECT_EQ(available[0]["changelog"][0]["version"], "2.0.0");

    ASSERT_TRUE(checker.download());
    auto staging = app_dir / "_update";
    EXPECT_EQ(read_file(staging / "quillane"), "new exe");
    EXPECT_EQ(read_file(staging / "data/extra.json"), "{}");
    EXPECT_FALSE(std::filesystem::exists(staging / "lib/core.so")) << "unchanged files do not travel";
    EXPECT_EQ(Json::parse(read_file(staging / "_removals.json")), Json::parse(R"(["obsolete.txt"])"));
    // The staged manifest is the complete remote one, including the library that was not fetched,
    // since it describes the installation after the update.
    EXPECT_EQ(Json::parse(read_file(staging / "manifest.json")), manifest_of("2.0.0", new_files));
    EXPECT_EQ(read_file(app_dir / "quillane"), "old exe") << "the installation is untouched until applied";

    auto progress = payloads(EVENT_UPDATE_PROGRESS.name);
    ASSERT_EQ(progress.size(), 2u);
    // downloaded counts finished files, so the first report, sent before its file is fetched, says
    // 0 of 2. Files go in name order, which puts "data/extra.json" ahead of "quillane".
    EXPECT_EQ(progress[0], Json::parse(R"({"downloaded": 0, "total": 2, "current_file": "data/extra.json"})"));
    EXPECT_EQ(payloads(EVENT_UPDATE_READY.name), std::vector<Json>{Json::parse(R"({"version": "2.0.0"})")});
}

// The kibibytes of a "/proc/self/status" field ("VmRSS", "VmHWM"), or -1.
long status_kib(const std::string& field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    // Finding the field at position 0 makes this a prefix test. stol skips the blanks after the
    // colon and stops at the unit, so "VmRSS:   5120 kB" gives 5120.
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return -1;
}

// Deterministic bytes of a large file, made piece by piece wherever they are needed.
void fill_large(std::size_t offset, char* out, std::size_t n) {
    // Each byte depends on its offset alone: byte 0 is 0x00 and byte 1 is 0xbb, wherever a piece
    // begins. That lets the hash below work in pieces of 1 MiB and the service send 64 KiB at a
    // time and still agree on the content.
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>(((offset + i) * 2654435761u) >> 13);
}

TEST_F(UpdateCheck, ALargeFileIsStreamedToDiskAndHashedWithoutBeingHeldInMemory) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the memory bound does not hold under AddressSanitizer: its shadow memory and the "
                    "quarantine of freed blocks raise the peak by far more than the download does";
#endif
    // 200 MiB, far above the rise in memory that is allowed at the end.
    constexpr std::size_t SIZE = 200u << 20;
    std::string piece(1u << 20, '\0');
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> digest(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr);
    // SIZE is a multiple of the 1 MiB piece, so 200 passes cover it exactly. With another size the
    // last pass would hash bytes past the end and the download would fail its check.
    for (std::size_t at = 0; at < SIZE; at += piece.size()) {
        fill_large(at, piece.data(), piece.size());
        EVP_DigestUpdate(digest.get(), piece.data(), piece.size());
    }
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(digest.get(), value, &length);
    std::string sha;
    // Two hex digits for each of the 32 bytes give the 64 characters a manifest holds.
    for (unsigned int i = 0; i < length; ++i) sha += fmt::format("{:02x}", value[i]);

    // An empty file list leaves big.bin as the only thing to fetch. The replies are set one by one
    // because serve() takes whole contents as strings, which would put the 200 MiB into this
    // process.
    install(Json{{"version", "1.0.0"}, {"files", Json::object()}}, {});
    service.reply("GET", release_path("manifest.json"), 200,
                  Json{{"version", "2.0.0"}, {"files", {{"big.bin", {{"sha256", sha}, {"size", SIZE}}}}}}.dump());
    service.reply("GET", "/client/changelog.json", 200, "[]");
    service.on("GET", release_path("big.bin"), [](const httplib::Request&, httplib::Response& response) {
        // httplib calls the provider again and again with the offset reached and the bytes still
        // wanted. The service lives in the test's own process, so its memory counts in the peak as
        // well, and sending at most 64 KiB at a time keeps its share small.
        response.set_content_provider(SIZE, "application/octet-stream",
                                      [](std::size_t offset, std::size_t wanted, httplib::DataSink& sink) {
                                          std::string chunk(std::min<std::size_t>(wanted, 1u << 16), '\0');
                                          fill_large(offset, chunk.data(), chunk.size());
                                          return sink.write(chunk.data(), chunk.size());
                                      });
    });
    UpdateChecker checker(config, bus, options());
    ASSERT_EQ(checker.check(), UpdateChecker::CheckResult::UpdateAvailable);

    // Gives the 1 MiB buffer back before the starting figure is taken.
    piece = std::string();
    // Restart the peak at the present size where the kernel allows it ("5" resets VmHWM).
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    // Where the reset is not possible, VmHWM still holds an older peak. Taking the larger figure
    // as the start keeps that old peak from being charged to the download.
    const long before = std::max(status_kib("VmRSS"), status_kib("VmHWM"));
    ASSERT_TRUE(checker.download());
    const long peak = status_kib("VmHWM");
    // A field that could not be read comes back as -1 and ends the test here, before the
    // difference is judged.
    ASSERT_GT(before, 0);
    std::cout << "[ figures  ] 200 MiB download: peak memory " << peak << " KiB, " << (peak - before)
              << " KiB above the " << before << " KiB before it\n";
    // Puts the figure into the test report too, so it can be followed from run to run.
    RecordProperty("peak_rise_kib", std::to_string(peak - before));
    // A generous bound: holding the file whole would add 200 MiB or more.
    EXPECT_LT(peak - before, 32 * 1024);
    EXPECT_EQ(std::filesystem::file_size(app_dir / "_update" / "big.bin"), SIZE);
    // No partial file may be left beside the finished one.
    EXPECT_FALSE(std::filesystem::exists(app_dir / "_update" / "big.bin.tmp"));
}

TEST_F(UpdateCheck, EqualVersionsAreCurrentAndALowerRemoteVersionIsAnUpdate) {
    install(manifest_of("2.0.0", old_files), old_files);
    serve(manifest_of("2.0.0", new_files), new_files);
    UpdateChecker checker(config, bus, options());
    // The file lists differ although both sides say 2.0.0, and still nothing is offered.
    EXPECT_EQ(checker.check(), UpdateChecker::CheckResult::UpToDate) << "only the version texts are compared";

    // 1.5.0 is below the installed 2.0.0 and is offered all the same: the versions only have to
    // differ, and their order plays no part.
    serve(manifest_of("1.5.0", new_files), new_files);
    EXPECT_EQ(checker.check(), UpdateChecker::CheckResult::UpdateAvailable);
}

TEST_F(UpdateCheck, AHashMismatchOnOneFileStagesNothing) {
    // Nothing is installed here, so there is no local manifest, and check() treats the whole
    // remote list as an update.
    std::map<std::string, std::string> five{{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}};
    Json remote = manifest_of("2.0.0", five);
    auto served = five;
    // The manifest still has the hash of "3" while the service sends other bytes under that name.
    served["c"] = "tampered";
    serve(remote, served);
    UpdateChecker checker(config, bus, options());
    ASSERT_EQ(checker.check(), UpdateChecker::CheckResult::UpdateAvailable);
    EXPECT_FALSE(checker.download());
    auto errors = payloads(EVENT_UPDATE_ERROR.name);
    ASSERT_EQ(errors.size(), 1u);
    // The message names the file and shows the first 12 hex digits of both hashes, the expected
    // one first.
    std::string expected = "Failed to download c: Hash mismatch for c: expected " +
                           testing::sha256_hex("3").substr(0, 12) + "..., got " +
                           testing::sha256_hex("tampered").substr(0, 12) + "...";
    EXPECT_EQ(errors[0], (Json{{"error", expected}}));
    // "a" and "b" come before the failed file and are intact, yet they are not kept: a staging
    // folder is left complete or not at all.
    EXPECT_FALSE(std::filesystem::exists(app_dir / "_update"));
    EXPECT_TRUE(payloads(EVENT_UPDATE_READY.name).empty());
    EXPECT_EQ(service.count("GET", release_path("d")), 0u) << "the download ends at the failed file";
}

TEST_F(UpdateCheck, AManifestWithAPathOutsideTheInstallFolderFetchesNothing) {
    // Three ways out of the folder: a leading "..", an absolute path, and a ".." further in that
    // climbs above the root.
    for (const char* bad : {"../escape", "/etc/x", "lib/../../x"}) {
        Json remote{{"version", "9.0.0"}, {"files", {{"ok", file_entry("x")}, {bad, file_entry("y")}}}};
        serve(remote, {{"ok", "x"}});
        UpdateChecker checker(config, bus, options());
        // One bad path rejects the whole manifest, including the harmless "ok" entry, and the
        // result is the same as for a manifest that cannot be fetched. download() then has nothing
        // to work on and returns false.
        EXPECT_EQ(checker.check(), UpdateChecker::CheckResult::Unreachable) << bad;
        EXPECT_FALSE(checker.download());
    }
    EXPECT_EQ(service.count("GET", release_path("ok")), 0u);
    EXPECT_FALSE(std::filesystem::exists(app_dir / "_update"));
}

TEST_F(UpdateCheck, WithCaptureOffVideoFilesStayAsTheyAreAndCarryOver) {
    // The local side has an older mpv.so in the "video" group. The remote side changes it and adds
    // a second file to the group, while the new program is what makes the update worthwhile.
    Json local{{"version", "1.0.0"},
               {"files", {{"quillane", file_entry("old exe")}, {"video/mpv.so", file_entry("mpv 1", "video")}}}};
    install(local, {{"quillane", "old exe"}, {"video/mpv.so", "mpv 1"}});
    Json remote{{"version", "2.0.0"},
                {"files",
                 {{"quillane", file_entry("new exe")},
                  {"video/mpv.so", file_entry("mpv 2", "video")},
                  {"video/ffmpeg.so", file_entry("ffmpeg", "video")}}},
                {"groups", {{"video", {{"description", "media"}}}}}};
    serve(remote, {{"quillane", "new exe"}, {"video/mpv.so", "mpv 2"}, {"video/ffmpeg.so", "ffmpeg"}});
    UpdateChecker checker(config, bus, options());
    ASSERT_EQ(checker.check(), UpdateChecker::CheckResult::UpdateAvailable);
    ASSERT_TRUE(checker.download());
    EXPECT_EQ(service.count("GET", release_path("video/mpv.so")), 0u);
    Json staged = Json::parse(read_file(app_dir / "_update" / "manifest.json"));
    // The staged manifest has to match what will be on disk. The old library is not replaced, so
    // its old entry is carried over; the new hash would make it look current.
    EXPECT_EQ(staged["files"]["video/mpv.so"], file_entry("mpv 1", "video")) << "the installed entry stays";
    // Listing a file that was not fetched would be wrong in the same way.
    EXPECT_FALSE(staged["files"].contains("video/ffmpeg.so"));
    // The descriptions of the groups do come from the remote manifest, even for a group whose
    // files were left out.
    EXPECT_EQ(staged["groups"], remote["groups"]);
    // The group's files are still in the remote manifest, so skipping them does not make them
    // dropped files, and with nothing to remove no list is written.
    EXPECT_FALSE(std::filesystem::exists(app_dir / "_update" / "_removals.json"));
}

TEST_F(UpdateCheck, ThreeUnreachableChecksInARowGiveUpAfterACriticalError) {
    service.reply("GET", release_path("manifest.json"), 503, "down");
    auto opts = options();
    // With every delay at zero the background thread goes through its checks without waiting, so
    // the test does not depend on real intervals.
    opts.initial_delay = opts.check_interval = opts.retry_interval = std::chrono::milliseconds(0);
    UpdateChecker checker(config, bus, opts);
    checker.start();
    ASSERT_TRUE(wait_for_event(EVENT_UPDATE_ERROR.name));
    // Stops the thread before the events and requests are counted, so neither can change any more.
    checker.stop();
    auto errors = payloads(EVENT_UPDATE_ERROR.name);
    ASSERT_EQ(errors.size(), 1u) << "unreachable manifests are counted silently";
    EXPECT_EQ(errors[0]["critical"], true);
    // The third failure raises the error and ends the checks; a fourth request would show here.
    EXPECT_EQ(service.count("GET", release_path("manifest.json")), 3u);
}

TEST_F(UpdateCheck, ASuccessfulCheckResetsTheFailureCount) {
    install(manifest_of("1.0.0", old_files), old_files);
    // Two failures, a success, three failures. If the success did not reset the count, the next
    // failure would be the third and the error would come after 4 requests, not 6. The good
    // manifest has the installed version, so that check finds nothing to download and the loop
    // goes on.
    service.script("GET", release_path("manifest.json"),
                   {{503, "down"},
                    {503, "down"},
                    {200, manifest_of("1.0.0", old_files).dump()},
                    {503, "down"},
                    {503, "down"},
                    {503, "down"}});
    auto opts = options();
    opts.initial_delay = opts.check_interval = opts.retry_interval = std::chrono::milliseconds(0);
    UpdateChecker checker(config, bus, opts);
    checker.start();
    ASSERT_TRUE(wait_for_event(EVENT_UPDATE_ERROR.name));
    checker.stop();
    EXPECT_EQ(service.count("GET", release_path("manifest.json")), 6u);
}

TEST_F(UpdateCheck, StartInADevelopmentBuildOrWithChecksOffDoesNothing) {
    // Created before start(), so that the messages logged there are caught.
    testing::LogCapture capture;
    UpdaterOptions dev;  // no install folder
    UpdateChecker none(config, bus, dev);
    none.start();
    EXPECT_TRUE(capture.contains("Not running from frozen app — skipping update checks"));
    // Now the folder is there and only the setting stands in the way, so the second message has
    // its own cause.
    config.set(&AppConfig::check_for_updates, false);
    UpdateChecker off(config, bus, options());
    off.start();
    EXPECT_TRUE(capture.contains("Update checks disabled in config"));
    EXPECT_FALSE(off.running());
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(UpdateCheck, AnInstalledProgramLeavesItsUpdatesToThePackageManager) {
    // The program in <prefix>/bin with its assets in <prefix>/share/quillane: a package's files.
    const std::filesystem::path prefix = root.path() / "usr";
    std::filesystem::create_directories(prefix / "bin");
    std::filesystem::create_directories(prefix / "share" / "quillane" / "assets");
    testing::LogCapture capture;
    auto opts = options();
    opts.app_dir = prefix / "bin";
    // Without delays a checker that did start would turn to the service at once, which gives the
    // empty request list below its meaning.
    opts.initial_delay = opts.check_interval = std::chrono::milliseconds(0);
    UpdateChecker checker(config, bus, opts);
    checker.start();
    EXPECT_TRUE(capture.contains("The program's folder " + (prefix / "bin").string() +
                                 " is installed for the system or not writable — skipping update checks"));
    EXPECT_FALSE(checker.running());
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(UpdateCheck, ApplyBeforeADownloadDoesNothingAndTheLastApplyIsCleanedUp) {
    testing::LogCapture capture;
    // A staging folder alone is not enough: the apply event counts only after this checker has
    // completed a download.
    std::filesystem::create_directories(app_dir / "_update");
    bool quit = false;
    auto opts = options();
    opts.quit = [&] { quit = true; };
    UpdateChecker checker(config, bus, opts);
    bus.publish(EVENT_UPDATE_APPLY);
    EXPECT_FALSE(quit);
    EXPECT_FALSE(std::filesystem::exists(app_dir / "_apply_update.sh"));

    // Without "_update.log" a stray staging folder is left alone.
    checker.cleanup_previous_update();
    EXPECT_TRUE(std::filesystem::exists(app_dir / "_update"));

    // "_update.log" is the sign that an apply script has run. Only with it may the staging folder
    // be cleared, since otherwise it could belong to an update not yet applied.
    write_file(app_dir / "_update.log", "[2026-01-01 10:00:00] Update apply script started\n");
    write_file(app_dir / "_apply_update.sh", "#!/bin/bash\n");
    checker.cleanup_previous_update();
    // The text of the script's log is copied into the program's own log before the file is
    // deleted, or the record of the last update would be lost.
    EXPECT_TRUE(capture.contains("Previous update log:\n[2026-01-01 10:00:00] Update apply script started"));
    EXPECT_TRUE(capture.contains("Cleaned up _update.log"));
    for (const char* leftover : {"_update.log", "_update", "_apply_update.sh"})
        EXPECT_FALSE(std::filesystem::exists(app_dir / leftover)) << leftover;
}

// Adds nothing to its base; it gives the tests of group downloads a suite name of their own.
class GroupDownload : public UpdateCheck {};

TEST_F(GroupDownload, InstalledMeansAnyFileOfTheGroupOrAManifestFromBeforeGroups) {
    UpdateChecker checker(config, bus, options());
    EXPECT_FALSE(checker.is_group_installed("video")) << "no local manifest";
    // The same checker answers differently after each install(), so it reads the manifest on every
    // call and keeps no earlier answer.
    install(Json{{"version", "1"}, {"files", {{"a", file_entry("a")}}}}, {});
    EXPECT_TRUE(checker.is_group_installed("video")) << "a manifest without groups predates them";
    // Here "groups" is present but empty. The manifest therefore knows about groups, and without a
    // file of the group the answer is no.
    install(Json{{"version", "1"}, {"files", {{"a", file_entry("a")}}}, {"groups", Json::object()}}, {});
    EXPECT_FALSE(checker.is_group_installed("video"));
    // A single entry marked with the group is enough, even though its file was never written to
    // the folder.
    install(Json{{"version", "1"}, {"files", {{"v", file_entry("v", "video")}}}, {"groups", Json::object()}}, {});
    EXPECT_TRUE(checker.is_group_installed("video"));
}

TEST_F(GroupDownload, FetchesTheMissingFilesIntoTheInstallFolderAndRecordsThem) {
    install(Json{{"version", "2.0.0"}, {"files", {{"quillane", file_entry("exe")}}}, {"groups", Json::object()}},
            {{"quillane", "exe"}});
    Json remote{{"version", "2.0.0"},
                {"files",
                 {{"quillane", file_entry("exe")},
                  {"video/mpv.so", file_entry("mpv", "video")},
                  {"video/ff.so", file_entry("ffmpeg!", "video")}}},
                {"groups", {{"video", {{"label", "Media"}}}}}};
    serve(remote, {{"video/mpv.so", "mpv"}, {"video/ff.so", "ffmpeg!"}});
    UpdateChecker checker(config, bus, options());
    // 3 + 7 bytes for the two missing files. No check() has run before, so this call fetches the
    // remote manifest itself.
    EXPECT_EQ(checker.get_group_download_size("video"), 10u);

    // Returns before the files are there, so the result is awaited through its event.
    // run_group_download(), used further down, does the same work within the call.
    checker.download_group("video");
    ASSERT_TRUE(wait_for_event(EVENT_GROUP_DOWNLOAD_COMPLETE.name));
    EXPECT_EQ(read_file(app_dir / "video/mpv.so"), "mpv");
    EXPECT_EQ(read_file(app_dir / "video/ff.so"), "ffmpeg!");
    // The new files are entered in the local manifest, which is what the two queries below go by.
    Json local = Json::parse(read_file(app_dir / "manifest.json"));
    EXPECT_EQ(local["files"]["video/ff.so"], file_entry("ffmpeg!", "video"));
    EXPECT_EQ(local["groups"], remote["groups"]);
    EXPECT_TRUE(checker.is_group_installed("video"));
    EXPECT_EQ(payloads(EVENT_GROUP_DOWNLOAD_PROGRESS.name).size(), 2u);
    EXPECT_EQ(checker.get_group_download_size("video"), 0u);

    // Everything current: only the complete event.
    service.clear_requests();
    checker.run_group_download("video");
    // The fixture's list keeps growing through the test: one event from the first run and one from
    // this. The progress count stays at 2 because nothing was fetched.
    EXPECT_EQ(payloads(EVENT_GROUP_DOWNLOAD_COMPLETE.name).size(), 2u);
    EXPECT_EQ(payloads(EVENT_GROUP_DOWNLOAD_PROGRESS.name).size(), 2u);
}

TEST_F(GroupDownload, AFailedFileKeepsThePlacedOnesAndTheManifest) {
    Json local{{"version", "2.0.0"}, {"files", Json::object()}, {"groups", Json::object()}};
    install(local, {});
    Json remote{{"version", "2.0.0"},
                {"files", {{"video/a.so", file_entry("a", "video")}, {"video/b.so", file_entry("b", "video")}}}};
    // The hash of b.so in the manifest belongs to "b", so its download fails after a.so has been
    // placed.
    serve(remote, {{"video/a.so", "a"}, {"video/b.so", "not b"}});
    UpdateChecker checker(config, bus, options());
    checker.run_group_download("video");
    auto errors = payloads(EVENT_GROUP_DOWNLOAD_ERROR.name);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0]["error"].get<std::string>().starts_with("Failed to download video/b.so: Hash mismatch"));
    EXPECT_EQ(read_file(app_dir / "video/a.so"), "a");
    // The local manifest changes only when the whole group has arrived. Recording a.so now would
    // make the group count as installed with b.so missing.
    EXPECT_EQ(Json::parse(read_file(app_dir / "manifest.json")), local);

    service.reply("GET", release_path("manifest.json"), 500, "");
    // A fresh checker, which holds nothing from the earlier run and has to ask for the manifest
    // itself.
    UpdateChecker offline(config, bus, options());
    offline.run_group_download("video");
    // The hash error from the first run is still in the list, so only the last entry belongs to
    // this one.
    EXPECT_EQ(payloads(EVENT_GROUP_DOWNLOAD_ERROR.name).back()["error"], "Could not reach the update server.");
}

}  // namespace
}  // namespace quillane
