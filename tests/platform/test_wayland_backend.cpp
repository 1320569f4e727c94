// The Wayland backend against fake compositor tools on a PATH the test sets up. Each fake tool
// appends its arguments to "<tool>.args" and prints "<tool>.out" with the exit code in
// "<tool>.rc".
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "platform/app_identity.h"
#include "platform/child_process.h"
#include "platform/wayland_backend.h"
#include "support/environment.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

using testing::read_file;
using testing::write_file;

class FakeTools : public ::testing::Test {
protected:
    void SetUp() override {
        // getenv may return null, which a std::string can't be built from, and its pointer may go
        // stale once the environment changes, so the text is copied before PATH is replaced.
        old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        bin_ = dir_.path() / "bin";
        std::filesystem::create_directories(bin_);
        for (const char* tool : {"swaymsg", "hyprctl", "dbus-send", "ps"}) {
            auto script = bin_ / tool;
            // The arguments are logged before the answer is given, so a call that is told to fail
            // is recorded too. The "--" line closes a call even when it had no arguments. Until
            // reply() has written its files, a tool prints nothing and exits with 0.
            write_file(script,
                       "#!/bin/sh\n"
                       "d='" +
                           dir_.path().string() +
                           "'\n"
                           "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"$d/" +
                           tool +
                           ".args\"\n"
                           "echo '--' >> \"$d/" +
                           tool +
                           ".args\"\n"
                           "[ -f \"$d/" +
                           tool + ".out\" ] && cat \"$d/" + tool +
                           ".out\"\n"
                           "[ -f \"$d/" +
                           tool + ".rc\" ] && exit $(cat \"$d/" + tool +
                           ".rc\")\n"
                           "exit 0\n");
            // The scripts are started by name through PATH, which needs the execute bit.
            chmod(script.c_str(), 0755);
        }
        // The fakes come first so that they win over installed tools of the same name. The system
        // directories stay because the scripts call cat and the child process test runs the real
        // printf and sleep.
        quillane::testing::set_env("PATH", bin_.string() + ":/usr/bin:/bin");
    }
    void TearDown() override { quillane::testing::set_env("PATH", old_path_.c_str()); }

    // The answer stands for every later call of that tool, whatever its arguments, until the next
    // reply() replaces it. The log of calls is not reset.
    void reply(const std::string& tool, const std::string& output, int rc = 0) {
        write_file(dir_.path() / (tool + ".out"), output);
        write_file(dir_.path() / (tool + ".rc"), std::to_string(rc));
    }
    // Each call's arguments, one call per entry.
    std::vector<std::vector<std::string>> calls(const std::string& tool) {
        std::vector<std::vector<std::string>> out;
        auto path = dir_.path() / (tool + ".args");
        // A tool that never ran has no log, which gives an empty list; take back() only after a
        // call that must have happened.
        if (!std::filesystem::exists(path)) return out;
        std::string text = read_file(path);
        std::vector<std::string> current;
        std::size_t start = 0;
        while (start < text.size()) {
            auto end = text.find('\n', start);
            std::string line = text.substr(start, end - start);
            // The script ends every line with a newline, so the search above finds one as long as
            // text remains. An empty argument is an empty line and is kept as an empty string.
            start = end + 1;
            // For example the lines "-e", "-o", "comm=", "--" become the one entry {"-e", "-o",
            // "comm="}.
            if (line == "--") {
                out.push_back(current);
                current.clear();
            } else {
                current.push_back(line);
            }
        }
        return out;
    }

    // Only the desktop name is answered and every other variable is unset, so the session the
    // tests run in has no influence through this lookup. The value is captured by copy because the
    // lookup outlives this call.
    static EnvLookup desktop(std::string value) {
        return [value](std::string_view name) -> std::optional<std::string> {
            if (name == "XDG_CURRENT_DESKTOP") return value;
            return std::nullopt;
        };
    }

    testing::TempDir dir_;
    std::filesystem::path bin_;
    std::string old_path_;
};

// Two titles begin with the game's name: 12, nested inside the nameless container 11, and 13,
// which floats. That makes the search order visible in the id that is found.
const char* SWAY_TREE = R"J({"id": 1, "name": "root", "nodes": [
  {"id": 2, "name": "eDP-1", "nodes": [
     {"id": 10, "name": "Terminal", "focused": false, "rect": {"x": 0, "y": 0, "width": 800, "height": 600}},
     {"id": 11, "name": "", "nodes": [
        {"id": 12, "name": "Entropia Universe Client (64-bit)", "focused": true,
         "rect": {"x": 10, "y": 20, "width": 1280, "height": 720}}]}],
   "floating_nodes": [
     {"id": 13, "name": "Entropia Universe Client floating", "rect": {"x": 5, "y": 5, "width": 300, "height": 200}}]}]})J";

TEST_F(FakeTools, CompositorComesFromTheDesktopNameThenTheProcessList) {
    struct Case {
        std::string desktop;
        std::string processes;
        const char* expected;
    };
    // Where a desktop is named the process list is empty, so the answer can only come from the
    // name; the rows with an empty name depend on ps alone.
    const Case cases[] = {
        {"KDE", "", "kde"},
        {"ubuntu:GNOME", "", "gnome"},
        {"Hyprland", "", "hyprland"},
        {"", "systemd\nsway\nfoot\n", "sway"},
        {"", "kwin_wayland\n", "kde"},
        {"", "gnome-shell\n", "gnome"},
        {"", "bash\n", "unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        reply("ps", c.processes);
        WaylandBackend backend(desktop(c.desktop));
        EXPECT_EQ(backend.compositor(), c.expected);
    }
    // The output names sway, yet the exit code of 1 must keep it from being used.
    reply("ps", "sway\n", 1);
    EXPECT_EQ(WaylandBackend(desktop("")).compositor(), "unknown") << "a failed ps is ignored";
    EXPECT_EQ(calls("ps").back(), (std::vector<std::string>{"-e", "-o", "comm="}));
}

TEST_F(FakeTools, SwayFindsDepthFirstCachesTheRectAndFocusesByContainer) {
    WaylandBackend backend(desktop("sway"));
    reply("swaymsg", SWAY_TREE);
    EXPECT_TRUE(backend.supports_focus_detection());
    EXPECT_FALSE(backend.supports_global_hotkeys());
    EXPECT_EQ(backend.get_foreground_window_title(), "Entropia Universe Client (64-bit)");

    auto game = backend.find_window_by_title_prefix("Entropia Universe Client");
    ASSERT_EQ(game, 12u) << "tiled nodes come before floating ones";
    EXPECT_EQ(backend.get_window_geometry(12), (WindowGeometry{10, 20, 1280, 720}));
    EXPECT_EQ(backend.get_foreground_window_id(), *game) << "focus and search speak the same ids";
    EXPECT_EQ(backend.get_window_geometry(99), std::nullopt);
    EXPECT_EQ(backend.find_window_by_title_prefix("Nothing"), std::nullopt);

    EXPECT_TRUE(backend.bring_to_foreground(12));
    EXPECT_EQ(calls("swaymsg").back(), (std::vector<std::string>{"[con_id=12]", "focus"}));
    // Once the tool fails, the title and id queries below must give "" and 0, not what they
    // answered before.
    reply("swaymsg", "", 2);
    EXPECT_FALSE(backend.bring_to_foreground(12));
    EXPECT_EQ(backend.get_foreground_window_title(), "");
    EXPECT_EQ(backend.get_foreground_window_id(), 0u);
}

TEST_F(FakeTools, HyprlandCarriesTheAddressTextUnchanged) {
    WaylandBackend backend(desktop("Hyprland"));
    reply("hyprctl", R"([{"address": "0x55d0c1a2b3c0", "title": "Browser", "at": [0, 0], "size": [10, 10]},
                        {"address": "0x55d0c1a2f000", "title": "Entropia Universe Client", "at": [100, 50],
                         "size": [1600, 900]}])");
    auto game = backend.find_window_by_title_prefix("Entropia Universe Client");
    ASSERT_TRUE(game);
    EXPECT_EQ(backend.get_window_geometry(*game), (WindowGeometry{100, 50, 1600, 900}));
    reply("hyprctl", "ok");
    EXPECT_TRUE(backend.bring_to_foreground(*game));
    // The id is a number to the caller, but the command must carry the very address text from the
    // window list.
    EXPECT_EQ(calls("hyprctl").back(), (std::vector<std::string>{"dispatch", "focuswindow", "address:0x55d0c1a2f000"}));

    // The active window comes as a single object, not a list, and must lead to the same id as the
    // search did.
    reply("hyprctl", R"({"address": "0x55d0c1a2f000", "title": "Entropia Universe Client"})");
    EXPECT_EQ(backend.get_foreground_window_id(), *game);
    EXPECT_EQ(calls("hyprctl").back(), (std::vector<std::string>{"activewindow", "-j"}));
    reply("hyprctl", "not json");
    EXPECT_EQ(backend.get_foreground_window_title(), "");
}

TEST_F(FakeTools, KdeScriptsQuoteThePrefixAndParseTheReply) {
    WaylandBackend backend(desktop("KDE"));
    reply("dbus-send",
          "method return time=1 sender=:1.2 -> destination=:1.3 serial=4 reply_serial=2\n"
          "   string \"Entropia Universe Client|12|34|1280|720\"\n");
    // The fake answers the same whatever is searched for, so this prefix serves only to test
    // quoting; the id below comes from the caption in the reply.
    auto game = backend.find_window_by_title_prefix(R"(It's C:\game)");
    ASSERT_TRUE(game);
    EXPECT_EQ(*game, WaylandBackend::caption_id("Entropia Universe Client"));
    EXPECT_EQ(backend.get_window_geometry(*game), (WindowGeometry{12, 34, 1280, 720}));
    auto args = calls("dbus-send").back();
    // Stops the test here if the count is off, since args[5] is read below.
    ASSERT_EQ(args.size(), 6u);
    EXPECT_EQ(args[0], "--session");
    EXPECT_EQ(args[1], "--dest=org.kde.KWin");
    EXPECT_EQ(args[4], "org.kde.kwin.Scripting.evaluateScript");
    // The prefix sits in a single-quoted script literal: an unescaped apostrophe would end it, and
    // a lone backslash would start an escape.
    EXPECT_NE(args[5].find(R"('It\'s C:\\game')"), std::string::npos) << args[5];

    reply("dbus-send", "method return\n   string \"Entropia Universe Client\"\n");
    EXPECT_EQ(backend.get_foreground_window_title(), "Entropia Universe Client");
    EXPECT_EQ(backend.get_foreground_window_id(), *game) << "both ids come from the caption";
    EXPECT_EQ(calls("dbus-send").back().back(), "string:workspace.activeWindow.caption");

    // An empty caption means no window: the search finds nothing and the foreground id is 0.
    reply("dbus-send", "method return\n   string \"\"\n");
    EXPECT_EQ(backend.find_window_by_title_prefix("x"), std::nullopt);
    EXPECT_EQ(backend.get_foreground_window_id(), 0u);
    EXPECT_FALSE(backend.bring_to_foreground(*game)) << "KWin activation goes by caption only";
    reply("dbus-send", "method return\n   boolean true\n");
    EXPECT_TRUE(backend.release_focus_to("Entropia"));
    reply("dbus-send", "", 1);
    EXPECT_FALSE(backend.release_focus_to("Entropia"));
}

TEST_F(FakeTools, KdeCaptionWithABarKeepsItsGeometry) {
    WaylandBackend backend(desktop("KDE"));
    // The caption holds a bar itself, so the four numbers have to be taken from the right: 1, 2, 3
    // and 4 are the geometry, and all before them is the caption.
    reply("dbus-send", "   string \"Entropia Universe Client | Calypso|1|2|3|4\"\n");
    auto game = backend.find_window_by_title_prefix("Entropia");
    ASSERT_TRUE(game);
    EXPECT_EQ(*game, WaylandBackend::caption_id("Entropia Universe Client | Calypso"));
    EXPECT_EQ(backend.get_window_geometry(*game), (WindowGeometry{1, 2, 3, 4}));
}

TEST_F(FakeTools, GnomeAndHooksAnswerNo) {
    WaylandBackend gnome(desktop("GNOME"));
    EXPECT_FALSE(gnome.supports_focus_detection());
    EXPECT_EQ(gnome.get_foreground_window_title(), "");
    EXPECT_EQ(gnome.find_window_by_title_prefix("Entropia"), std::nullopt);
    EXPECT_EQ(gnome.get_window_geometry(1), std::nullopt);
    EXPECT_FALSE(gnome.release_focus_to("Entropia"));
    // The refusals above must come without running any of the three compositor tools.
    EXPECT_TRUE(calls("swaymsg").empty() && calls("hyprctl").empty() && calls("dbus-send").empty());

    testing::LogCapture logs;
    KeyHook hook = make_key_hook([](const KeyHookEvent&) { return true; });
    EXPECT_FALSE(gnome.register_hotkey_hook(hook));
    EXPECT_TRUE(logs.contains("Global hotkeys not available on Wayland. Configure compositor shortcuts instead."));
    EXPECT_FALSE(gnome.unregister_hotkey_hook(hook));
    EXPECT_FALSE(gnome.unregister_hotkey_hook());
    gnome.set_app_id("Quillane.Client.1");
    EXPECT_EQ(desktop_file_name(), "quillane");
}

TEST_F(FakeTools, ChildProcessesRunWithoutAShellAndWithinTheirLimit) {
    // printf repeats its format for each further argument, so every argument shows up closed by a
    // bar. A shell would have replaced $(id) and ended the command at the semicolon.
    auto echoed = run_child({"printf", "%s|", "a b", "$(id)", ";x"}, std::chrono::seconds(2));
    ASSERT_TRUE(echoed.ok()) << echoed.error;
    EXPECT_EQ(echoed.output, "a b|$(id)|;x|") << "arguments reach the tool literally";

    // The sleep lasts far longer than the 100 ms limit, so the run can only end by timing out.
    auto slow = run_child({"sleep", "5"}, std::chrono::milliseconds(100));
    EXPECT_TRUE(slow.timed_out);
    EXPECT_FALSE(slow.ok());

    // A program that can't be found is told apart by started being false, not by an exception.
    auto missing = run_child({"no-such-tool-here"}, std::chrono::seconds(2));
    EXPECT_FALSE(missing.started);
    EXPECT_FALSE(missing.ok());
}

}  // namespace
}  // namespace quillane
