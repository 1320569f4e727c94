// Component downloads against a local host on 127.0.0.1: the FFmpeg archive (a ZIP with a
// Windows program in a sub-folder) and the RNNoise model, each with its digest. Nothing is
// installed unless the full SHA-256 matches.
#include "capture/media_download.h"

#include <gtest/gtest.h>
#include <zip.h>

#include "core/file_hash.h"
#include "support/fake_service.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

using testing::TempDir;

// A ZIP archive of the given members, as bytes.
std::string make_zip(const std::vector<std::pair<std::string, std::string>>& members) {
    // The archive is written to a path, so it goes through a temporary folder; its bytes are read
    // back before the folder's object goes out of scope.
    TempDir dir;
    auto path = dir.file("a.zip");
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    EXPECT_TRUE(zip);
    for (const auto& [name, bytes] : members) {
        // The zeroed info carries no current time, so equal members give equal bytes and equal
        // digests from one call to the next.
        zip_fileinfo info{};
        EXPECT_EQ(zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                        Z_DEFAULT_COMPRESSION, 0),
                  ZIP_OK);
        EXPECT_EQ(zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size())), ZIP_OK);
        zipCloseFileInZip(zip);
    }
    // Closing writes the central directory at the end of the file. Read any earlier, the archive
    // would lack its index.
    zipClose(zip, nullptr);
    return testing::read_file(path);
}

// Each test gets its own host, its own home folder and fresh contents. The places point into that
// home, so an installed file is seen by the test that fetched it and by no other.
struct DownloadFixture : ::testing::Test {
    void SetUp() override {
        // The program is 24 + 300,000 = 300,024 bytes of mostly one letter, so it deflates to far
        // less. Sizes of the download and of the installed program therefore cannot be confused.
        program = std::string("MZ fake windows program ") + std::string(300'000, 'p');
        // The program comes last, after a text file and another .exe in the same folder, so
        // picking the first member or the first .exe would install the wrong one.
        archive = make_zip({{"ffmpeg-7.1-build/README.txt", "read me"},
                            {"ffmpeg-7.1-build/bin/ffprobe.exe", "MZ probe"},
                            {"ffmpeg-7.1-build/bin/ffmpeg.exe", program}});
        service.on("GET", "/ffmpeg.zip", [this](const httplib::Request&, httplib::Response& out) {
            out.set_content(archive, "application/zip");
        });
        model = "rnnoise model weights\n";
        service.reply("GET", "/bd.rnnn", 200, model);
        // The folder is not created here, so a successful download has to make it.
        places.user_bin = home.path() / ".quillane" / "bin";
        // Set by hand rather than taken from the host, so the Windows path is tested on every
        // platform.
        places.windows = true;
    }
    // Only the address and the digest are given; the expected size stays at its default, so these
    // tests rest on the digest alone.
    ComponentDownload ffmpeg_setup(const std::string& digest) {
        return {{service.base_url() + "/ffmpeg.zip", digest}, places};
    }

    testing::FakeService service;
    TempDir home;
    FfmpegPlaces places;
    std::string program, archive, model;
};

TEST_F(DownloadFixture, TheArchivesFfmpegIsInstalledFromItsSubFolderWithProgress) {
    testing::LogCapture logs;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
    auto path = download_ffmpeg([&](std::uint64_t done, std::uint64_t total) { progress.emplace_back(done, total); },
                                ffmpeg_setup(compute_bytes_hash(archive)));
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, (places.user_bin / "ffmpeg.exe").string());
    EXPECT_EQ(testing::read_file(*path), program);
    EXPECT_TRUE(logs.contains("Downloading FFmpeg from " + service.base_url() + "/ffmpeg.zip"));
    EXPECT_TRUE(logs.contains("FFmpeg downloaded to " + *path));
    ASSERT_FALSE(progress.empty());
    // Progress counts the bytes of the archive, not those of the unpacked program, and the last
    // report has to reach the total.
    EXPECT_EQ(progress.back().first, archive.size());
    EXPECT_EQ(progress.back().second, archive.size());
    // Strictly growing: a report that repeats the previous count fails as well as one that goes
    // back. With a single report the loop has nothing to compare.
    for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_GT(progress[i].first, progress[i - 1].first);
    // Only the program is left behind: no temporary file.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(places.user_bin)) ++files;
    EXPECT_EQ(files, 1u);
}

TEST_F(DownloadFixture, NothingIsInstalledWhenTheDownloadIsNotTheExpectedOne) {
    struct Case {
        const char* name;
        std::string url_path;
        std::function<std::string(DownloadFixture&)> digest;
        const char* logged;
    };
    // The first three cases must stop before the archive is opened. The last two carry the true
    // digest of what the host sends, so they pass that check and fail only when the program is
    // looked up inside.
    const std::vector<Case> cases = {
        {"a digest that differs in its last digit", "/ffmpeg.zip",
         [](DownloadFixture& f) {
             auto d = compute_bytes_hash(f.archive);
             // Only the last of the 64 hex digits changes, so comparing just the start of the
             // digest would let this case through.
             d.back() = d.back() == '0' ? '1' : '0';
             return d;
         },
         "Failed to download FFmpeg: SHA-256 mismatch"},
        {"no digest to compare with", "/ffmpeg.zip", [](DownloadFixture&) { return std::string(); },
         "Failed to download FFmpeg: no expected digest"},
        {"an HTTP error", "/missing.zip", [](DownloadFixture& f) { return compute_bytes_hash(f.archive); },
         "Failed to download FFmpeg: HTTP status 404"},
        {"an archive without the program", "/other.zip",
         [](DownloadFixture&) {
             // This archive is built a second time below for the host to serve. The two must be
             // identical byte for byte, or the case would end as a digest mismatch instead of
             // reaching the search.
             return compute_bytes_hash(make_zip({{"x/bin/ffprobe.exe", "MZ"}}));
         },
         "ffmpeg.exe not found in downloaded archive"},
        {"not an archive at all", "/bd.rnnn", [](DownloadFixture& f) { return compute_bytes_hash(f.model); },
         "ffmpeg.exe not found in downloaded archive"},
    };
    auto other = make_zip({{"x/bin/ffprobe.exe", "MZ"}});
    service.on("GET", "/other.zip",
               [other](const httplib::Request&, httplib::Response& out) { out.set_content(other, "application/zip"); });
    for (const auto& c : cases) {
        // A new capture for each case, so that a message logged by an earlier one cannot satisfy
        // the check.
        testing::LogCapture logs;
        ComponentDownload setup{{service.base_url() + c.url_path, c.digest(*this)}, places};
        EXPECT_FALSE(download_ffmpeg({}, setup)) << c.name;
        EXPECT_TRUE(logs.contains(c.logged, LogLevel::Error)) << c.name;
        EXPECT_FALSE(std::filesystem::exists(places.user_bin / "ffmpeg.exe")) << c.name;
    }
}

TEST_F(DownloadFixture, OffWindowsTheArchiveIsNotFetched) {
    places.windows = false;
    testing::LogCapture logs;
    // The digest is the right one, so the platform flag alone can cause the refusal; the request
    // count of zero shows that it comes before any traffic.
    EXPECT_FALSE(download_ffmpeg({}, ffmpeg_setup(compute_bytes_hash(archive))));
    EXPECT_TRUE(logs.contains("Auto-download is only supported on Windows", LogLevel::Warning));
    EXPECT_EQ(service.count("GET", "/ffmpeg.zip"), 0u);
}

TEST_F(DownloadFixture, TheNoiseModelIsInstalledOnlyWithItsDigest) {
    places.windows = false;  // the model is fetched everywhere
    testing::LogCapture logs;
    // A well-formed digest of other bytes, so the mismatch is found by comparing and not by a
    // format check.
    ComponentDownload wrong{{service.base_url() + "/bd.rnnn", compute_bytes_hash("other weights")}, places};
    EXPECT_FALSE(download_rnnoise_model(wrong));
    EXPECT_TRUE(logs.contains("Failed to download RNNoise model: SHA-256 mismatch", LogLevel::Error));
    EXPECT_FALSE(std::filesystem::exists(places.user_bin / "bd.rnnn"));

    // The same folder is used again after the refused attempt, which must not stand in the way of
    // a good one.
    ComponentDownload right{{service.base_url() + "/bd.rnnn", compute_bytes_hash(model)}, places};
    auto path = download_rnnoise_model(right);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, places.user_bin / "bd.rnnn");
    EXPECT_EQ(testing::read_file(*path), model);
    EXPECT_EQ(find_rnnoise_model(places), *path);
}

TEST_F(DownloadFixture, TheModelIsKeptOnlyWhenItIsTheWholeFileOfItsDigestAndSize) {
    places.windows = false;  // the model is fetched everywhere
    // The header line has 32 characters, so the file is 32 + 4000 = 4032 bytes, the number in the
    // expected message below.
    const std::string weights = "rnnoise-nu model file version 1\n" + std::string(4000, '7');
    const std::string digest = compute_bytes_hash(weights);
    // A reply that promises the whole file and breaks off half-way.
    service.on("GET", "/cut.rnnn", [weights](const httplib::Request&, httplib::Response& out) {
        // The reply announces 4032 bytes. The first call, at offset 0, sends 2016 of them; the
        // next, at offset 2016, returns false, which ends the transfer with half the promised body
        // missing.
        out.set_content_provider(weights.size(), "application/octet-stream",
                                 [weights](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     if (offset >= weights.size() / 2) return false;
                                     sink.write(weights.data(), weights.size() / 2);
                                     return true;
                                 });
    });
    service.reply("GET", "/bd.rnnn", 200, weights);
    // This reply is complete by its own Content-Length, so HTTP sees nothing wrong and only the
    // expected size gives it away. Its digest is wrong too, yet the message must name the size.
    service.reply("GET", "/short.rnnn", 200, weights.substr(0, 1000));
    struct Case {
        const char* name;
        const char* url_path;
        std::string digest;
        std::uint64_t size;
        const char* logged;  // empty: kept
    };
    // The case that succeeds stands last because they all share one folder: a model kept earlier
    // would make the checks for an empty folder fail.
    const std::vector<Case> cases = {
        {"a digest that is not the file's", "/bd.rnnn", compute_bytes_hash("other weights"), weights.size(),
         "Failed to download RNNoise model: SHA-256 mismatch"},
        {"a download cut off half-way", "/cut.rnnn", digest, weights.size(), "Failed to download RNNoise model: "},
        {"a complete reply of the wrong length", "/short.rnnn", digest, weights.size(),
         "Failed to download RNNoise model: expected 4032 bytes, got 1000"},
        {"the file itself", "/bd.rnnn", digest, weights.size(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::LogCapture logs;
        const auto path = download_rnnoise_model({{service.base_url() + c.url_path, c.digest, c.size}, places});
        std::vector<std::filesystem::path> left;
        // A refused download may leave no folder at all, and directory_iterator throws on a
        // missing path.
        if (std::filesystem::exists(places.user_bin))
            for (const auto& entry : std::filesystem::directory_iterator(places.user_bin)) left.push_back(entry.path());
        if (std::string(c.logged).empty()) {
            ASSERT_TRUE(path);
            EXPECT_EQ(*path, places.user_bin / "bd.rnnn");
            EXPECT_EQ(testing::read_file(*path), weights);
            EXPECT_EQ(find_rnnoise_model(places), *path);
            EXPECT_EQ(left, std::vector<std::filesystem::path>{*path}) << "no temporary file beside it";
        } else {
            EXPECT_FALSE(path);
            // For the reply that breaks off, only the start of the message is compared, since the
            // rest depends on how the transfer failed.
            EXPECT_TRUE(logs.contains(c.logged, LogLevel::Error));
            EXPECT_TRUE(left.empty()) << "nothing left behind";
            EXPECT_FALSE(find_rnnoise_model(places));
        }
    }
}

// The address names a commit, so the file behind it stays the same and its size and digest can be
// fixed as well. The three belong together: moving to another model means changing all of them.
TEST(DownloadSources, TheModelIsPinnedToOneCommitsFile) {
    const DownloadSource model = rnnoise_model_source();
    EXPECT_EQ(model.url,
              "https://raw.githubusercontent.com/GregorR/rnnoise-models/3eee541a283fd3b8f81b85b1748e3b9ccbefa04d/"
              "beguiling-drafter-2018-08-30/bd.rnnn");
    EXPECT_EQ(model.size, 299'693u);
    EXPECT_EQ(model.sha256, "ae3f7411e1e6a884f839a4a145c394408398f09854dbc1216ee02faafc98a17b");
}

TEST_F(DownloadFixture, ABodyAboveTheCapIsRefused) {
    HttpsDownload request;
    request.url = service.base_url() + "/ffmpeg.zip";
    // One byte below the body's size is refused and exactly its size is accepted, so the cap is
    // inclusive.
    request.max_bytes = archive.size() - 1;
    auto reply = fetch_body(request);
    EXPECT_FALSE(reply.ok);
    EXPECT_NE(reply.error.find("larger than"), std::string::npos) << reply.error;
    request.max_bytes = archive.size();
    EXPECT_TRUE(fetch_body(request).ok);
}

TEST(DownloadAddress, HttpsOrTheLoopbackInterfaceOnly) {
    struct Case {
        const char* url;
        bool allowed;
    };
    for (const auto& c : std::vector<Case>{{"https://example.org/ffmpeg.zip", true},
                                           {"http://127.0.0.1:8080/x", true},
                                           {"http://localhost/x", true},
                                           {"http://example.org/ffmpeg.zip", false},
                                           {"http://127.0.0.1.example.org/x", false},
                                           {"ftp://example.org/x", false},
                                           {"file:///etc/passwd", false}})
        EXPECT_EQ(is_allowed_download_url(c.url), c.allowed) << c.url;
    // The fetch applies the rule itself, so a caller that skipped the check is refused too.
    auto reply = fetch_body({"http://example.org/ffmpeg.zip", 100});
    EXPECT_FALSE(reply.ok);
    EXPECT_NE(reply.error.find("refusing"), std::string::npos);
}

TEST(ZipMember, TheFirstMemberEndingWithTheNameAndNothingFromABrokenArchive) {
    // Three members share the file name, and their order in the archive decides. The last has no
    // folder, so neither suffix used below matches it.
    auto archive = make_zip({{"a/bin/ffmpeg.exe", "first"}, {"b/bin/ffmpeg.exe", "second"}, {"ffmpeg.exe", "top"}});
    EXPECT_EQ(zip_member_ending_with(archive, "bin/ffmpeg.exe", 1000), "first");
    EXPECT_EQ(zip_member_ending_with(archive, "/ffmpeg.exe", 1000), "first");
    // The matching members hold 5 and 6 bytes, both above 3; the answer is nothing rather than a
    // shortened "first".
    EXPECT_FALSE(zip_member_ending_with(archive, "bin/ffmpeg.exe", 3));  // larger than allowed
    EXPECT_FALSE(zip_member_ending_with(archive, "bin/ffprobe.exe", 1000));
    // The bytes open with the signature of a real ZIP entry, so recognising the start is not
    // enough.
    EXPECT_FALSE(zip_member_ending_with("PK\x03\x04 not really", "bin/ffmpeg.exe", 1000));
    // The index of a ZIP sits at its end, so the first half has lost it even though its first
    // entry may be whole.
    EXPECT_FALSE(zip_member_ending_with(archive.substr(0, archive.size() / 2), "bin/ffmpeg.exe", 1000));
}

}  // namespace
}  // namespace quillane
