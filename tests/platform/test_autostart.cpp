// The XDG autostart entry: where it goes, what it holds, and an Exec line that a desktop
// environment splits back into the same arguments.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/autostart.h"
#include "support/environment.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

using testing::read_file;
using testing::write_file;

// Splits an Exec value the way the Desktop Entry Specification reads it: first the string
// escapes of the value, then arguments separated by spaces with double-quoted arguments, inside
// which a backslash escapes the next character; "%%" is a literal percent sign.
std::vector<std::string> split_exec(const std::string& value) {
    std::string unescaped;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            char n = value[++i];
            unescaped += n == 's' ? ' ' : n == 'n' ? '\n' : n == 't' ? '\t' : n == 'r' ? '\r' : n;
        } else {
            unescaped += value[i];
        }
    }
    std::vector<std::string> args;
    std::string current;
    bool in_arg = false, quoted = false;
    for (std::size_t i = 0; i < unescaped.size(); ++i) {
        char c = unescaped[i];
        if (c == '%' && i + 1 < unescaped.size() && unescaped[i + 1] == '%') {
            current += '%';
            ++i;
            in_arg = true;
        } else if (quoted) {
            if (c == '\\' && i + 1 < unescaped.size()) {
                current += unescaped[++i];
            } else if (c == '"') {
                quoted = false;
            } else {
                current += c;
            }
        } else if (c == ' ') {
            if (in_arg) args.push_back(current);
            current.clear();
            in_arg = false;
        } else if (c == '"') {
            quoted = in_arg = true;
        } else {
            current += c;
            in_arg = true;
        }
    }
    if (in_arg) args.push_back(current);
    return args;
}

std::string exec_line(const std::string& entry) {
    auto start = entry.find("\nExec=") + 6;
    return entry.substr(start, entry.find('\n', start) - start);
}

TEST(Autostart, ExecLineSplitsBackIntoTheSameArguments) {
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
        std::string exec = exec_line(autostart::desktop_entry(command));
        EXPECT_EQ(split_exec(exec), command) << exec;
    }
    EXPECT_EQ(autostart::quote_exec_argument("/usr/bin/quillane"), "/usr/bin/quillane");
    EXPECT_EQ(autostart::quote_exec_argument("/a b/q"), "\"/a b/q\"");
    EXPECT_EQ(exec_line(autostart::desktop_entry({R"(/a\b)"})), R"("/a\\\\b")")
        << "a backslash is escaped for the quotes and again for the string value";
}

TEST(Autostart, DesktopEntryHoldsTheSevenLines) {
    EXPECT_EQ(autostart::desktop_entry({"/opt/Quillane App/quillane"}),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Quillane\n"
              "Comment=Quillane Desktop Client\n"
              "Exec=\"/opt/Quillane App/quillane\"\n"
              "Terminal=false\n"
              "X-GNOME-Autostart-enabled=true\n");
    auto own = autostart::launch_command(false);
    ASSERT_EQ(own.size(), 1u);
    EXPECT_TRUE(std::filesystem::path(own[0]).is_absolute());
}

class AutostartFiles : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"XDG_CONFIG_HOME", "HOME"}) {
            const char* value = std::getenv(name);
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
    EXPECT_NE(read_file(file).find(" --minimized\n"), std::string::npos);
    EXPECT_TRUE(logs.contains("Auto-start enabled (XDG): " + file.string()));

    autostart::set_enabled(true, false);
    EXPECT_EQ(read_file(file).find("--minimized"), std::string::npos) << "enabling again rewrites the file";

    autostart::set_enabled(false);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(autostart::is_enabled());
    autostart::set_enabled(false);
    EXPECT_EQ(logs.count("Auto-start disabled (XDG)"), 2u) << "disabling twice succeeds quietly";
}

TEST_F(AutostartFiles, HiddenEntryCountsAsNotRegistered) {
    auto file = autostart::desktop_file_path();
    autostart::set_enabled(true);
    write_file(file, read_file(file) + "  Hidden=True \n");
    EXPECT_FALSE(autostart::is_enabled());
}

TEST_F(AutostartFiles, EmptyConfigHomeMeansDotConfigInHome) {
    quillane::testing::set_env("XDG_CONFIG_HOME", "");
    EXPECT_EQ(autostart::desktop_file_path(), dir_.path() / "home" / ".config" / "autostart" / "quillane.desktop");
    quillane::testing::set_env("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(autostart::desktop_file_path(), dir_.path() / "home" / ".config" / "autostart" / "quillane.desktop");
}

TEST_F(AutostartFiles, UnwritableFolderIsLoggedNotRaised) {
    write_file(dir_.path() / "config", "a file where the folder should be");
    testing::LogCapture logs;
    EXPECT_NO_THROW(autostart::set_enabled(true));
    EXPECT_TRUE(logs.contains("Failed to write autostart desktop file: "));
    EXPECT_FALSE(autostart::is_enabled());
}

}  // namespace
}  // namespace quillane
