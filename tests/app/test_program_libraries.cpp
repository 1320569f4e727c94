// What the program loads: its start brings none of the libraries that only rare paths need
// (libcurl, PortAudio, libmpv and Qt Multimedia with its widgets are opened on first use; OpenCV's image
// and video modules, with the GDAL, GDCM, FFmpeg and database clients under them, are not used
// at all), and the command-line modes open none of them later either.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/program_paths.h"
#include "platform/child_process.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

const std::vector<std::string> NOT_AT_START{"libcurl.so",
                                            "libportaudio.so",
                                            "libjack.so",
                                            "libQt6Multimedia.so",
                                            "libQt6MultimediaWidgets.so",
                                            "libopencv_imgcodecs.so",
                                            "libopencv_videoio.so",
                                            "libgdal.so",
                                            "libgdcm",
                                            "libavcodec.so",
                                            "libavformat.so",
                                            "libjxl.so",
                                            "libhwy.so",
                                            "libmpv.so"};

std::vector<std::string> named_in(const std::string& text) {
    std::vector<std::string> found;
    for (const auto& name : NOT_AT_START)
        if (text.find(name) != std::string::npos) found.push_back(name);
    return found;
}

TEST(ProgramLibraries, TheStartLoadsNoneOfTheRarelyUsedLibraries) {
    // The dynamic loader lists what it maps for the program and stops before running it.
    const ChildResult run =
        run_child({"env", "LD_TRACE_LOADED_OBJECTS=1", testing::quillane_program()}, std::chrono::seconds(60));
    ASSERT_TRUE(run.ok()) << run.error;
    EXPECT_NE(run.output.find("libopencv_core.so"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("libQt6Widgets.so"), std::string::npos);
    EXPECT_EQ(named_in(run.output), std::vector<std::string>{}) << run.output;
}

TEST(ProgramLibraries, HelpAndBatchModeOpenNoneOfThemLater) {
    testing::TempDir dir;
    testing::write_file(dir.path() / "chat.log", "");
    testing::write_file(dir.path() / "config.json", "{\"chat_log_path\": \"" + (dir.path() / "chat.log").string() +
                                                        "\", \"database_path\": \"" + (dir.path() / "q.db").string() +
                                                        "\"}");
    const std::string config = (dir.path() / "config.json").string();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, std::vector<std::string>{"--bogus"},
          std::vector<std::string>{"--parse", "--config", config}}) {
        // Every object the loader opens, at start or later, is named on its standard error.
        std::vector<std::string> argv{"env", "LD_DEBUG=files", "HOME=" + dir.path().string(),
                                      testing::quillane_program()};
        argv.insert(argv.end(), args.begin(), args.end());
        const ChildResult run = run_child(argv, std::chrono::seconds(60), true, dir.path());
        ASSERT_TRUE(run.started) << run.error;
        EXPECT_FALSE(run.timed_out);
        EXPECT_NE(run.error_output.find("file=libQt6Core.so"), std::string::npos) << args[0];
        EXPECT_EQ(named_in(run.error_output), std::vector<std::string>{}) << args[0];
    }
}

}  // namespace
}  // namespace quillane
