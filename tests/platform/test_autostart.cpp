// The XDG autostart entry: where it goes, what it holds, and an Exec line that a desktop
// environment splits back into the same arguments.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/autostart.h"
#include "support/desktop_entry.h"
#include "support/environment.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

using testing::read_file;
using testing::write_file;

// Checks autostart from the inside out: the command to launch, the desktop entry text built from
// it, and the file that enabling writes and disabling removes. The first tests work on strings and
// touch no entry on disk, while the fixture's tests point the home and configuration variables
// into a temporary folder before using the real file functions. The helper here returns the raw
// Exec value with its escapes still in place; its 6 is the length of the newline plus "Exec=", so
// the cut starts at the first character of the value.
std::string exec_line(const std::string& entry) {
    auto start = entry.find("\nExec=") + 6;
    return entry.substr(start, entry.find('\n', start) - start);
}

TEST(Autostart, ExecLineSplitsBackIntoTheSameArguments) {
    // The paths gather what an Exec line treats specially: spaces, double quotes, dollar signs,
    // backticks, backslashes and percent signs, plus a real tab character in the last one.
    const std::vector<std::string> paths = {
        "/usr/bin/quillane",
        "/home/anna/My Games/Quillane Client/quillane",
        R"(/opt/we"ird/$HOME/`id`/back\slash/100%/quillane)",
        "/tmp/tab\there",
    };
    for (const auto& path : paths) {
        SCOPED_TRACE(path);
        auto command = autostart::launch_command(true, path);
        ASSERT_EQ(command, (std::vector<std::string>{path, "--minimized"}));
        const std::string entry = autostart::desktop_entry(command);
        // A full round trip: the entry is parsed into fields and its Exec value split into
        // arguments, which must equal the command that went in. This holds the quoting to its
        // effect and not to one exact spelling.
        EXPECT_EQ(testing::split_exec_arguments(testing::desktop_entry_fields(entry)["Exec"]), command) << entry;
    }
    EXPECT_EQ(autostart::quote_exec_argument("/usr/bin/quillane"), "/usr/bin/quillane");
    EXPECT_EQ(autostart::quote_exec_argument("/a b/q"), "\"/a b/q\"");
    // One backslash becomes two inside the quotes, and each of those is doubled again for the
    // file, so four stand in the entry.
    EXPECT_EQ(exec_line(autostart::desktop_entry({R"(/a\b)"})), R"("/a\\\\b")")
        << "a backslash is escaped for the quotes and again for the string value";
}

TEST(Autostart, ACommandNamesAnotherConfigurationThanTheDefaultByItsAbsolutePath) {
    const std::filesystem::path here = std::filesystem::current_path();
    const struct {
        std::string given;
        std::vector<std::string> command;
    } cases[] = {
        {"config.json", {"/q"}},
        {"", {"/q"}},
        {"conf/../login.json", {"/q", "--config", (here / "login.json").string()}},
        {"/srv/a b/q.json", {"/q", "--config", "/srv/a b/q.json"}},
    };
    // The default name and an empty one add no --config. Any other relative name is joined to the
    // current folder and tidied, so conf/../login.json becomes login.json directly under it; an
    // absolute path passes through with its space unquoted, since quoting belongs to the Exec
    // line.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(autostart::launch_command(false, "/q", c.given), c.command);
    }
    EXPECT_EQ(autostart::launch_command(true, "/q", "x.json"),
              (std::vector<std::string>{"/q", "--config", (here / "x.json").string(), "--minimized"}));
}

TEST(Autostart, DesktopEntryHoldsTheSevenLinesAndTheWorkingFolder) {
    // Path takes only the string escape: its backslash is doubled, but the space needs no quotes,
    // because the value is a single path and not a list of arguments.
    EXPECT_EQ(autostart::desktop_entry({"/opt/q"}, "/home/anna/My Games\\Q"),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Quillane\n"
              "Comment=Quillane Desktop Client\n"
              "Exec=/opt/q\n"
              "Path=/home/anna/My Games\\\\Q\n"
              "Terminal=false\n"
              "X-GNOME-Autostart-enabled=true\n");

    // Without a working folder the Path line is left out altogether, and the space in the
    // program's path puts the Exec argument in quotes.
    EXPECT_EQ(autostart::desktop_entry({"/opt/Quillane App/quillane"}),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Quillane\n"
              "Comment=Quillane Desktop Client\n"
              "Exec=\"/opt/Quillane App/quillane\"\n"
              "Terminal=false\n"
              "X-GNOME-Autostart-enabled=true\n");
    // With no program given, the command must still name one by an absolute path, as a log-in
    // start cannot count on the current folder.
    auto own = autostart::launch_command(false);
    ASSERT_EQ(own.size(), 1u);
    EXPECT_TRUE(std::filesystem::path(own[0]).is_absolute());
}

// Moves the autostart entry into a temporary folder for each test and restores the saved variables
// afterwards, so these tests do not write to the user's own autostart folder.
class AutostartFiles : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"XDG_CONFIG_HOME", "HOME"}) {
            const char* value = std::getenv(name);
            // An unset variable is kept as nullopt, apart from one set to an empty text, so that
            // TearDown can remove it again instead of leaving it set but empty.
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        quillane::testing::set_env(quillane::testing::HOME_VARIABLE, (dir_.path() / "home").string());
        quillane::testing::set_env("XDG_CONFIG_HOME", (dir_.path() / "config").string());
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value) {
                quillane::testing::set_env(name.c_str(), value->c_str());
            } else {
                quillane::testing::set_env(name.c_str(), std::nullopt);
            }
        }
    }
    testing::TempDir dir_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(AutostartFiles, EnableWritesAndDisableRemovesTheEntry) {
    auto file = dir_.path() / "config" / "autostart" / "quillane.desktop";
    EXPECT_EQ(autostart::desktop_file_path(), file);
    EXPECT_FALSE(autostart::is_enabled());

    testing::LogCapture logs;
    autostart::set_enabled(true, true);
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_TRUE(autostart::is_enabled());
    // The newline in the search pins --minimized to the end of its line, as the last argument.
    EXPECT_NE(read_file(file).find(" --minimized\n"), std::string::npos);
    EXPECT_EQ(testing::desktop_entry_fields(read_file(file))["Path"], std::filesystem::current_path().string())
        << "a start at log-in runs in the working folder of the start that registered it";
    EXPECT_TRUE(logs.contains("Auto-start enabled (XDG): " + file.string()));

    autostart::set_enabled(true, false);
    EXPECT_EQ(read_file(file).find("--minimized"), std::string::npos) << "enabling again rewrites the file";

    autostart::set_enabled(false);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(autostart::is_enabled());
    // There is no file left to remove here, yet the call still logs, which is why the count below
    // is two.
    autostart::set_enabled(false);
    EXPECT_EQ(logs.count("Auto-start disabled (XDG)"), 2u) << "disabling twice succeeds quietly";
}

TEST_F(AutostartFiles, HiddenEntryCountsAsNotRegistered) {
    auto file = autostart::desktop_file_path();
    autostart::set_enabled(true);
    // Hidden=true in a desktop entry means it is to be treated as deleted. The line is added with
    // spaces around it and a capital T, so the check must ignore both the padding and the case.
    write_file(file, read_file(file) + "  Hidden=True \n");
    EXPECT_FALSE(autostart::is_enabled());
}

TEST_F(AutostartFiles, EmptyConfigHomeMeansDotConfigInHome) {
    quillane::testing::set_env("XDG_CONFIG_HOME", "");
    EXPECT_EQ(autostart::desktop_file_path(), dir_.path() / "home" / ".config" / "autostart" / "quillane.desktop");
    // The variable is now removed, not just emptied, and the path must stay the same.
    quillane::testing::set_env("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(autostart::desktop_file_path(), dir_.path() / "home" / ".config" / "autostart" / "quillane.desktop");
}

TEST_F(AutostartFiles, UnwritableFolderIsLoggedNotRaised) {
    // A plain file sits where the configuration folder belongs, so no autostart folder can be made
    // beneath it. Unlike a permission bit, this also stops a user with full rights.
    write_file(dir_.path() / "config", "a file where the folder should be");
    testing::LogCapture logs;
    EXPECT_NO_THROW(autostart::set_enabled(true));
    EXPECT_TRUE(logs.contains("Failed to write autostart desktop file: "));
    EXPECT_FALSE(autostart::is_enabled());
}

}  // namespace
}  // namespace quillane
