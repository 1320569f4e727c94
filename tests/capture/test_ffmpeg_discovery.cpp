// Finding FFmpeg, its version, the encoders that really work (fake programs chosen by path, and
// the real FFmpeg) and the encoder arguments of every command line.
#include "capture/ffmpeg_discovery.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/environment.h"
#include "support/fake_ffmpeg.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

using testing::TempDir;

// Keeps the order of the rows, so comparing the result with a list also checks the order in which
// encoders are offered.
std::vector<std::string> keys_of(const std::vector<EncoderInfo>& rows) {
    std::vector<std::string> keys;
    for (const auto& row : rows) keys.emplace_back(row.key);
    return keys;
}

TEST(FindFfmpeg, FollowsTheFindOrder) {
    // Which candidates exist (x: executable, f: a plain file without execute permission) and
    // which one is found.
    struct Case {
        const char* name;
        char configured, on_path, user_bin, program_bin;
        const char* found;  // "config", "path", "user", "program" or "" for none
    };
    // Read down the rows, the better places drop out one after the other, so each row shows which
    // place comes next. A plain file counts as absent, even at the configured path.
    const std::vector<Case> cases = {
        {"all there: the configured path wins", 'x', 'x', 'x', 'x', "config"},
        {"configured not executable: passed over", 'f', 'x', 'x', 'x', "path"},
        {"configured missing", '-', 'x', 'x', 'x', "path"},
        {"then the user bin folder", '-', '-', 'x', 'x', "user"},
        {"a plain file on the path is no program", '-', 'f', 'x', 'x', "user"},
        {"then the program's bin folder", '-', '-', 'f', 'x', "program"},
        {"nothing usable", 'f', 'f', 'f', 'f', ""},
    };
    for (const auto& c : cases) {
        TempDir dir;
        FfmpegPlaces places;
        std::filesystem::create_directories(dir.path() / "path1");
        std::filesystem::create_directories(dir.path() / "path2");
        // The search path holds an empty folder, an empty entry and then the folder with the
        // candidate. The search has to step over the first two and still reach path2.
        places.search_path = (dir.path() / "path1").string() + "::" + (dir.path() / "path2").string();
        places.user_bin = dir.path() / "user";
        places.program_bin = dir.path() / "program";
        std::filesystem::create_directories(places.user_bin);
        std::filesystem::create_directories(places.program_bin);
        // Maps the name used in the found column to the path where that candidate would be, so one
        // table serves both for creating files and for checking the result.
        const std::map<std::string, std::filesystem::path> where = {{"config", dir.path() / "my-ffmpeg"},
                                                                    {"path", dir.path() / "path2" / "ffmpeg"},
                                                                    {"user", places.user_bin / "ffmpeg"},
                                                                    {"program", places.program_bin / "ffmpeg"}};
        // A dash creates nothing, x writes a runnable script, and anything else writes a file
        // without execute permission.
        auto make = [](const std::filesystem::path& p, char kind) {
            if (kind == '-') return;
            if (kind == 'x') testing::write_script(p, "exit 0");
            else testing::write_file(p, "not a program");
        };
        make(where.at("config"), c.configured);
        make(where.at("path"), c.on_path);
        make(where.at("user"), c.user_bin);
        make(where.at("program"), c.program_bin);
        auto found = find_ffmpeg(where.at("config").string(), places);
        // An empty name means no result is expected. In the other branch value_or turns a missing
        // result into a plain mismatch that prints the case, instead of an exception.
        if (std::string(c.found).empty()) EXPECT_FALSE(found) << c.name;
        else EXPECT_EQ(found.value_or("none"), where.at(c.found).string()) << c.name;
    }
}

TEST(FindFfmpeg, OnWindowsAProgramIsAFileNamedExe) {
    TempDir dir;
    FfmpegPlaces places;
    // The platform rule is a setting in FfmpegPlaces, so the Windows behaviour can be tested on
    // other systems too.
    places.windows = true;
    places.search_path = dir.path().string();
    testing::write_file(dir.path() / "tool", "MZ");  // no ".exe": passed over, no execute bit needed
    testing::write_file(dir.path() / "ffmpeg.exe", "MZ");
    // The configured file exists but lacks the extension, so the search goes on and finds
    // ffmpeg.exe on the search path.
    EXPECT_EQ(find_ffmpeg((dir.path() / "tool").string(), places), (dir.path() / "ffmpeg.exe").string());
    testing::write_file(dir.path() / "Mine.EXE", "MZ");
    // The extension is compared without regard to case, and a configured program may have any base
    // name.
    EXPECT_EQ(find_ffmpeg((dir.path() / "Mine.EXE").string(), places), (dir.path() / "Mine.EXE").string());
}

TEST(FindFfmpeg, ALeadingTildeIsTheHomeFolder) {
    TempDir home;
    const char* old_home = std::getenv(quillane::testing::HOME_VARIABLE);
    // Copied into a string before the variable is changed, since the pointer from getenv may no
    // longer be valid afterwards.
    std::string saved = old_home ? old_home : "";
    quillane::testing::set_env(quillane::testing::HOME_VARIABLE, home.path().string());
    testing::write_script(home.path() / "ff", "exit 0");
    FfmpegPlaces places;
    // An EXPECT and not an ASSERT: a failure must not leave the test before the home variable is
    // put back for the tests that follow.
    EXPECT_EQ(find_ffmpeg("~/ff", places), (home.path() / "ff").string());
    quillane::testing::set_env(quillane::testing::HOME_VARIABLE, saved.c_str());
}

TEST(FindRnnoiseModel, UserBinFolderFirstThenTheProgramsOwn) {
    TempDir dir;
    FfmpegPlaces places;
    places.user_bin = dir.path() / "user";
    places.program_bin = dir.path() / "program";
    // Neither folder exists yet, so this also covers missing folders, which give no result and no
    // exception.
    EXPECT_FALSE(find_rnnoise_model(places));
    std::filesystem::create_directories(places.program_bin);
    testing::write_file(places.program_bin / "bd.rnnn", "model");
    EXPECT_EQ(find_rnnoise_model(places), places.program_bin / "bd.rnnn");
    std::filesystem::create_directories(places.user_bin);
    testing::write_file(places.user_bin / "bd.rnnn", "model");
    // Both copies exist by now, and the one in the user's folder wins, so users can replace the
    // model that sits beside the program.
    EXPECT_EQ(find_rnnoise_model(places), places.user_bin / "bd.rnnn");
}

TEST(GetVersion, TheFirstLineOrNothing) {
    TempDir dir;
    auto fake = testing::fake_ffmpeg_lister(dir.path() / "ffmpeg", "libx264", "");
    EXPECT_EQ(get_version(fake), "ffmpeg version 9.9-fake Copyright (c) the developers");
    testing::LogCapture logs;
    // The script prints a line but exits with 1. The exit status decides, so its output must not
    // be taken for a version.
    auto broken = testing::write_script(dir.path() / "broken", "echo 'half a line'; exit 1");
    EXPECT_FALSE(get_version(broken));
    EXPECT_TRUE(logs.contains("Failed to get FFmpeg version: "));
    EXPECT_FALSE(get_version((dir.path() / "missing").string()));
    auto real = get_version("/usr/bin/ffmpeg");
    ASSERT_TRUE(real);
    // Compares the start of the line, because the rest depends on the FFmpeg installed on the
    // machine.
    EXPECT_EQ(real->rfind("ffmpeg version ", 0), 0u) << *real;
}

TEST(DetectEncoders, AListedButBrokenGpuEncoderIsLeftOutAndTheCpuOnesAreOffered) {
    TempDir dir;
    testing::LogCapture logs;
    // The second argument is what the fake lists, the third what fails when tried. The aac entry
    // is listed and works, yet has no row in the encoder table and so does not appear in the
    // result.
    auto fake = testing::fake_ffmpeg_lister(dir.path() / "ffmpeg", "h264_nvenc h264_qsv libx264 aac", "h264_nvenc");
    auto rows = detect_encoders(fake);
    EXPECT_EQ(keys_of(rows), (std::vector<std::string>{"h264_qsv", "libx264"}));
    EXPECT_TRUE(logs.contains("Encoder h264_nvenc: listed but failed probe (driver too old?)"));
    EXPECT_TRUE(logs.contains("Encoder h264_qsv: available"));
    EXPECT_TRUE(logs.contains("Probe h264_nvenc failed (rc=1): Cannot load h264_nvenc driver"));
    // The probe: one black 256 × 256 frame into the null muxer.
    auto probes = testing::read_file(fake + ".probes");
    // The numbers in the command agree with each other: at 25 frames per second one frame lasts
    // 0.04 seconds, so the source yields the single frame that is asked for.
    EXPECT_NE(probes.find("-hide_banner -loglevel error -f lavfi -i color=black:s=256x256:d=0.04:r=25 -frames:v 1 "
                          "-c:v h264_nvenc -f null /dev/null"),
              std::string::npos)
        << probes;

    // Kept per path: a second call runs nothing.
    std::filesystem::remove(fake + ".probes");
    EXPECT_EQ(keys_of(detect_encoders(fake)), (std::vector<std::string>{"h264_qsv", "libx264"}));
    EXPECT_FALSE(std::filesystem::exists(fake + ".probes"));
}

TEST(DetectEncoders, CpuOnlyBuildsNeedNoProbeAndAFailedListingOffersNothing) {
    TempDir dir;
    auto cpu = testing::fake_ffmpeg_lister(dir.path() / "cpu", "libx265 libx264 mjpeg", "");
    // The fake lists libx265 first, but the result follows the order of the ENCODERS table. mjpeg
    // has no row there and is dropped.
    EXPECT_EQ(keys_of(detect_encoders(cpu)), (std::vector<std::string>{"libx264", "libx265"}));
    // The fake writes this file when it is probed; its absence shows that CPU encoders are offered
    // on the strength of the listing alone.
    EXPECT_FALSE(std::filesystem::exists(cpu + ".probes"));

    testing::LogCapture logs;
    auto failing = testing::write_script(dir.path() / "failing", "exit 1");
    // A failed listing gives an empty result and a log line, not a guess that libx264 might work.
    EXPECT_TRUE(detect_encoders(failing).empty());
    EXPECT_TRUE(logs.contains("Encoder listing failed: "));
}

TEST(DetectEncoders, TheRealFfmpegOffersLibx264) {
    auto keys = keys_of(detect_encoders("/usr/bin/ffmpeg"));
    EXPECT_NE(std::find(keys.begin(), keys.end(), "libx264"), keys.end());
}

TEST(ParseEncoderListing, TakesTheSecondFieldOfEachLine) {
    // The heading has one field and the blank line none, so neither gives an entry. The legend
    // line does give its equals sign, which matches no encoder key and so does no harm later on.
    EXPECT_EQ(parse_encoder_listing("Encoders:\n V..... = Video\n V....D libx264  H.264\n\n A....D aac AAC\n"),
              (std::vector<std::string>{"=", "libx264", "aac"}));
}

TEST(GetEncoderArgs, EachFamilyInRealTimeAndSlowerMode) {
    struct Case {
        std::string key;
        int cqp;
        int threads;
        bool realtime;
        std::vector<std::string> args;
    };
    // The quality number lands in a different option per family: three -qp_ values for AMF, -qp
    // for NVENC, -global_quality for QSV and -crf for the CPU encoders. Threads reach the CPU
    // encoders and not the GPU ones, as the NVENC row with 4 threads shows. With 16 as the last
    // argument, 0 threads becomes 4 and 64 is cut to 16. An unknown key falls back to libx264.
    const std::vector<Case> cases = {
        {"h264_amf",
         23,
         0,
         true,
         {"-c:v", "h264_amf", "-quality", "speed", "-rc", "cqp", "-qp_i", "23", "-qp_p", "23", "-qp_b", "23",
          "-pix_fmt", "yuv420p"}},
        {"hevc_amf",
         18,
         0,
         false,
         {"-c:v", "hevc_amf", "-quality", "quality", "-rc", "cqp", "-qp_i", "18", "-qp_p", "18", "-qp_b", "18",
          "-pix_fmt", "yuv420p"}},
        {"h264_nvenc",
         28,
         4,
         true,
         {"-c:v", "h264_nvenc", "-preset", "p5", "-tune", "ll", "-rc", "constqp", "-qp", "28", "-pix_fmt", "yuv420p"}},
        {"hevc_nvenc",
         16,
         0,
         false,
         {"-c:v", "hevc_nvenc", "-preset", "p5", "-tune", "hq", "-rc", "constqp", "-qp", "16", "-pix_fmt", "yuv420p"}},
        {"h264_qsv",
         23,
         0,
         true,
         {"-c:v", "h264_qsv", "-preset", "faster", "-global_quality", "23", "-pix_fmt", "yuv420p"}},
        {"libx264",
         23,
         0,
         true,
         {"-c:v", "libx264", "-preset", "superfast", "-crf", "23", "-pix_fmt", "yuv420p", "-threads", "4", "-tune",
          "zerolatency"}},
        {"libx265",
         18,
         2,
         false,
         {"-c:v", "libx265", "-preset", "fast", "-crf", "18", "-pix_fmt", "yuv420p", "-threads", "2"}},
        {"no_such_encoder",
         23,
         64,
         false,
         {"-c:v", "libx264", "-preset", "fast", "-crf", "23", "-pix_fmt", "yuv420p", "-threads", "16"}},
    };
    for (const auto& c : cases) EXPECT_EQ(get_encoder_args(c.key, c.cqp, c.threads, c.realtime, 16), c.args) << c.key;
}

TEST(Encoders, TheTableInItsOrder) {
    std::vector<std::string> keys;
    for (const auto& row : ENCODERS) keys.emplace_back(row.key);
    // The order is part of the behaviour, since detect_encoders returns its rows in it: GPU
    // encoders come before the CPU ones, and H.264 before HEVC within each group.
    EXPECT_EQ(keys, (std::vector<std::string>{"h264_nvenc", "h264_amf", "h264_qsv", "hevc_nvenc", "hevc_amf",
                                              "hevc_qsv", "libx264", "libx265"}));
    // Index 6 is the first CPU row, so inserting a row above it means changing these checks as
    // well.
    EXPECT_EQ(ENCODERS[6].label, "x264 H.264 (CPU)");
    EXPECT_FALSE(ENCODERS[6].gpu);
    EXPECT_TRUE(ENCODERS[0].gpu);
}

}  // namespace
}  // namespace quillane
