// The windowed start-up as a user meets it: the real program as a child process with its own
// home, temporary folder, configuration file and a fake service on 127.0.0.1.
#include <gtest/gtest.h>

// Before the X11 headers, whose macros clash with its names.
#include "app/program_paths.h"
#include "support/fake_service.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client_process.h"
#include "core/json.h"
#include "support/temp_dir.h"
#include "support/xvfb_session.h"
#include "x_screen.h"

namespace quillane {
namespace {

using namespace std::chrono_literals;
using testing::ClientProcess;
using testing::FakeService;
using testing::Screen;
using testing::TempDir;
using testing::XvfbSession;

constexpr const char* TERMS_TITLE = "Terms of Use & Privacy - Please Review";

// Polls a condition that no event announces (a file another process writes).
bool startup_eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        poll(nullptr, 0, 20);
    }
    return true;
}

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// One run's folder: home, temporary folder, configuration and store, and the fake service.
class StartupEnvironment {
public:
    explicit StartupEnvironment(Json settings = Json::object()) {
        // Every request counts; user info answers a signed-in start's background refresh.
        service.reply("GET", "/api/oauth/userinfo", 200,
                      R"({"id": 7, "username": "tester", "eu_name": "Test Er", "scopes": []})");
        Json config = {
            {"quillane_base_url", service.base_url()},
            {"api_base_url", service.base_url()},
            {"database_path", dir.file("quillane.db")},
            {"chat_log_path", dir.file("chat.log")},
            {"check_for_updates", false},
            {"hotkeys_enabled", false},
            {"ingestion_enabled", false},
            {"market_clipboard_enabled", false},
            {"market_price_enabled", false},
            {"ocr_auto_scan_enabled", false},
            {"tos_accepted_version", "1.1"},
        };
        for (auto& [key, value] : settings.items()) config[key] = value;
        std::ofstream(config_path()) << config.dump(2);
        std::filesystem::create_directories(dir.path() / "tmp");
    }

    std::string config_path() const { return dir.file("config.json"); }
    Json config() const { return Json::parse(file_text(config_path())); }

    // Stored tokens that have not expired: the start is signed in and shows no login splash.
    void sign_in() const {
        std::filesystem::create_directories(dir.path() / ".quillane");
        std::ofstream(dir.path() / ".quillane" / "tokens.json")
            << R"({"access_token": "a-token", "refresh_token": "r-token", "expires_at": "2099-01-01T00:00:00",)"
               R"( "scope": "profile:read"})";
    }

    std::map<std::string, std::string> env(const std::string& display) const {
        std::map<std::string, std::string> values{
            {"HOME", dir.path().string()},
            {"TMPDIR", (dir.path() / "tmp").string()},
            {"XDG_RUNTIME_DIR", (dir.path() / "tmp").string()},
            {"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"},
            // No credential store: tokens come from the file above and stay in memory.
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir.file("no-bus")},
        };
        if (display.empty()) {
            values["QT_QPA_PLATFORM"] = "offscreen";
        } else {
            values["DISPLAY"] = display;
            values["QT_QPA_PLATFORM"] = "xcb";
        }
        return values;
    }

    std::unique_ptr<ClientProcess> start(const std::string& display, std::vector<std::string> args = {},
                                         const std::string& program = testing::quillane_program()) const {
        args.insert(args.begin(), {"--config", config_path()});
        return std::make_unique<ClientProcess>(program, args, env(display));
    }

    TempDir dir;
    FakeService service;
};

TEST(WindowedStartup, TermsDeclinedEndQuietlyAndAcceptedAreStored) {
    XvfbSession x;
    if (!x.ok()) GTEST_SKIP() << x.why();
    Screen screen(x);

    {
        SCOPED_TRACE("declined");
        StartupEnvironment run(Json{{"tos_accepted_version", "1.0"}});
        auto client = run.start(x.name());
        ASSERT_TRUE(client->started());
        auto terms = screen.find(TERMS_TITLE);
        ASSERT_TRUE(terms) << client->output();
        screen.press(*terms, "Escape");
        EXPECT_EQ(client->wait_for_exit(), 0) << client->output();
        EXPECT_TRUE(run.service.requests().empty());
        EXPECT_EQ(run.config()["tos_accepted_version"], "1.0");
    }
    {
        SCOPED_TRACE("accepted, then the login splash closed");
        StartupEnvironment run(Json{{"tos_accepted_version", ""}});
        auto client = run.start(x.name());
        ASSERT_TRUE(client->started());
        auto terms = screen.find(TERMS_TITLE);
        ASSERT_TRUE(terms) << client->output();
        screen.press(*terms, "Return");
        // Not signed in: the login splash comes next, and its close cross ends the application.
        auto splash = screen.find("Quillane");
        ASSERT_TRUE(splash) << client->output();
        EXPECT_TRUE(startup_eventually([&] { return run.config()["tos_accepted_version"] == "1.1"; }));
        screen.click(*splash, 384, 24);
        EXPECT_EQ(client->wait_for_exit(), 0) << client->output();
        EXPECT_NE(client->output().find("User closed splash — exiting"), std::string::npos);
        EXPECT_TRUE(run.service.requests().empty());
    }
}

// The configuration writes itself shortly after a change: a program killed outright (SIGKILL,
// no shutdown at all) a second after accepting the terms has them on disk.
TEST(WindowedStartup, AChangeIsOnDiskASecondLaterEvenIfTheProgramIsKilled) {
    XvfbSession x;
    if (!x.ok()) GTEST_SKIP() << x.why();
    Screen screen(x);
    StartupEnvironment run(Json{{"tos_accepted_version", ""}});
    auto client = run.start(x.name());
    ASSERT_TRUE(client->started());
    auto terms = screen.find(TERMS_TITLE);
    ASSERT_TRUE(terms) << client->output();
    screen.press(*terms, "Return");
    const auto accepted = std::chrono::steady_clock::now();
    // The splash that follows shows the acceptance was taken in.
    ASSERT_TRUE(screen.find("Quillane")) << client->output();
    std::this_thread::sleep_until(accepted + 1s);
    client->signal(SIGKILL);
    EXPECT_EQ(client->wait_for_exit(), -SIGKILL);
    EXPECT_EQ(run.config()["tos_accepted_version"], "1.1");
    EXPECT_FALSE(std::filesystem::exists(run.config_path() + ".tmp"));
}

TEST(WindowedStartup, SecondStartBringsTheFirstWindowToTheFront) {
    XvfbSession x;
    if (!x.ok()) GTEST_SKIP() << x.why();
    Screen screen(x);
    StartupEnvironment run;
    run.sign_in();

    auto first = run.start(x.name());
    ASSERT_TRUE(first->started());
    auto window = screen.find("Quillane");
    ASSERT_TRUE(window) << first->output();
    // Something else takes the front.
    Window other = x.create_window("Another program", 50, 50, 200, 200, 1);
    x.xdotool({"windowactivate", "--sync", std::to_string(other)});
    ASSERT_NE(screen.active(), *window);

    auto second = run.start(x.name());
    EXPECT_EQ(second->wait_for_exit(), 0) << second->output();
    EXPECT_NE(second->output().find("Another instance is running — requesting foreground"), std::string::npos);
    EXPECT_TRUE(x.wait_for([&] { return screen.active() == *window; }, 20s));

    first->signal(SIGINT);
    EXPECT_TRUE(first->wait_for_exit(20s).has_value()) << first->output();
}

TEST(WindowedStartup, OfflineChoiceStartsSignedOutBeforeTheWorkers) {
    XvfbSession x;
    if (!x.ok()) GTEST_SKIP() << x.why();
    Screen screen(x);
    StartupEnvironment run;

    auto client = run.start(x.name());
    ASSERT_TRUE(client->started());
    auto splash = screen.find("Quillane");
    ASSERT_TRUE(splash) << client->output();
    // The buttons slide up and fade in: once the login button shows in full at its place, the
    // reveal is over and "Use offline  →" lies below it.
    ASSERT_TRUE(screen.wait_for_pixel(*splash, 70, 290, 0x60b0ff)) << client->output();
    screen.click(*splash, 200, 353);
    ASSERT_TRUE(client->wait_for_output("Chat watcher started")) << client->output();
    const std::string& out = client->output();
    const auto offline = out.find("Auth: offline");
    ASSERT_NE(offline, std::string::npos) << out;
    EXPECT_LT(offline, out.find("Chat watcher started"));
    EXPECT_EQ(out.find("User closed splash"), std::string::npos);

    client->signal(SIGINT);
    EXPECT_TRUE(client->wait_for_exit().has_value()) << client->output();
}

// Whether the sidebar button whose centre is at window row y wears the accent bar of the active
// page along the window's left edge.
bool sidebar_marks_active(XvfbSession& x, Window window, int y) {
    XImage* image = XGetImage(x.display(), window, 1, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    const unsigned long red = (pixel >> 16) & 0xFF;
    const unsigned long blue = pixel & 0xFF;
    return blue > 150 && red < 150;
}

TEST(WindowedStartup, MouseBackButtonReturnsToThePreviousPage) {
    XvfbSession x;
    if (!x.ok()) GTEST_SKIP() << x.why();
    Screen screen(x);
    StartupEnvironment run;
    run.sign_in();
    auto client = run.start(x.name());
    ASSERT_TRUE(client->started());
    auto window = screen.find("Quillane");
    ASSERT_TRUE(window) << client->output();
    // The sidebar's buttons: the wiki's centre at row 103, the skills page's at row 199.
    constexpr int WIKI_ROW = 103;
    constexpr int SKILLS_ROW = 199;
    screen.click(*window, 24, WIKI_ROW);
    ASSERT_TRUE(x.wait_for([&] { return sidebar_marks_active(x, *window, WIKI_ROW); }, 20s)) << client->output();
    screen.click(*window, 24, SKILLS_ROW);
    ASSERT_TRUE(x.wait_for([&] { return sidebar_marks_active(x, *window, SKILLS_ROW); }, 20s));
    // Button 8 is the mouse's Back button; the press lands on the page, away from the sidebar.
    x.xdotool({"mousemove", "--sync", "--window", std::to_string(*window), "500", "300"});
    x.xdotool({"click", "8"});
    EXPECT_TRUE(x.wait_for(
        [&] { return sidebar_marks_active(x, *window, WIKI_ROW) && !sidebar_marks_active(x, *window, SKILLS_ROW); },
        20s));

    client->signal(SIGINT);
    EXPECT_TRUE(client->wait_for_exit(20s).has_value()) << client->output();
}

// The exchange's item list is asked for once at start; the user's lists wait for an exchange view.
TEST(WindowedStartup, TheExchangeItemsLoadOnceAndNothingPollsWithoutAnExchangeView) {
    XvfbSession x;
    if (!x.ok()) GTEST_SKIP() << x.why();
    StartupEnvironment run;
    run.sign_in();
    run.service.reply("GET", "/api/market/exchange", 200, R"({"Materials": [{"i": 7, "n": "Animal Oil Residue"}]})");
    auto client = run.start(x.name());
    ASSERT_TRUE(client->started());
    ASSERT_TRUE(client->wait_for_output("Chat watcher started")) << client->output();
    ASSERT_TRUE(client->wait_for_output("Exchange items loaded: 1")) << client->output();
    // Every page was built at the start, in the program that links all features together.
    EXPECT_EQ(client->output().find("Failed to create page"), std::string::npos) << client->output();
    // The exchange store reads the list once; the hunt page's markup cache (development builds) reads
    // the same list for its own markup values, so at most one other request is the hunt page's.
    std::size_t store_loads = 0;
    for (std::size_t at = client->output().find("Exchange items loaded"); at != std::string::npos;
         at = client->output().find("Exchange items loaded", at + 1))
        ++store_loads;
    EXPECT_EQ(store_loads, 1u) << client->output();
    EXPECT_LE(run.service.count("GET", "/api/market/exchange"), 2u);
    for (const char* path : {"/api/market/exchange/orders", "/api/users/inventory", "/api/market/trade-requests"})
        EXPECT_EQ(run.service.count("GET", path), 0u) << path;
    EXPECT_EQ(client->output().find("Exchange polling started"), std::string::npos);

    client->signal(SIGINT);
    EXPECT_TRUE(client->wait_for_exit(20s).has_value()) << client->output();
}

// A desktop log-out or a plain kill sends SIGTERM: the window stops as cleanly as on Ctrl+C.
TEST(WindowedStartup, SigtermStopsAsCleanlyAsSigint) {
    StartupEnvironment run;
    run.sign_in();
    auto client = run.start("", {"--minimized"});
    ASSERT_TRUE(client->started());
    ASSERT_TRUE(client->wait_for_output("Chat watcher started")) << client->output();
    client->signal(SIGTERM);
    EXPECT_EQ(client->wait_for_exit(), 0) << client->output();
}

TEST(WindowedStartup, TraceModeWritesItsOwnLogAndNothingOfItReachesClientLog) {
    StartupEnvironment run(Json{{"ocr_trace_enabled", true}});
    run.sign_in();
    auto client = run.start("", {"--minimized"});
    ASSERT_TRUE(client->started());
    ASSERT_TRUE(client->wait_for_output("OCR pipeline ready")) << client->output();
    client->signal(SIGINT);
    EXPECT_TRUE(client->wait_for_exit().has_value()) << client->output();

    const auto folder = run.dir.path() / ".quillane";
    const std::string trace = file_text(folder / "ocr_trace" / "trace.log");
    EXPECT_NE(trace.find("[TRACE] OCR trace enabled"), std::string::npos) << trace;
    EXPECT_TRUE(std::filesystem::is_directory(folder / "ocr_trace" / "images"));
    const std::string log = file_text(folder / "client.log");
    EXPECT_NE(log.find("OCR pipeline ready"), std::string::npos) << "client.log is written";
    EXPECT_EQ(log.find("OCR trace"), std::string::npos) << log;
    EXPECT_EQ(client->output().find("OCR trace enabled"), std::string::npos) << "nor the console";
}

// The loading splash program, replaced by a script next to a link of the client that records
// how it was started and what it was told.
TEST(WindowedStartup, LoadingSplashFollowsTheRememberedCentreAndIsSkippedWhenMinimized) {
    struct Case {
        const char* name;
        Json settings;
        std::vector<std::string> args;
        std::optional<std::string> recorded;  // nullopt: the program never started
    };
    const std::vector<Case> cases{
        {"no remembered centre", Json::object(), {}, "args:\nclose\n"},
        {"too short a centre", Json{{"main_window_screen_center", Json::array({640})}}, {}, "args:\nclose\n"},
        {"remembered centre",
         Json{{"main_window_screen_center", Json::array({640.7, 400.2})}},
         {},
         "args: --screen-center 640 400\nclose\n"},
        {"minimized", Json::object(), {"--minimized"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartupEnvironment run(c.settings);
        run.sign_in();
        const auto bin = run.dir.path() / "bin";
        std::filesystem::create_directories(bin);
        std::error_code ec;
        std::filesystem::create_hard_link(testing::quillane_program(), bin / "quillane", ec);
        if (ec) std::filesystem::copy_file(testing::quillane_program(), bin / "quillane");
        const auto record = run.dir.path() / "splash.txt";
        {
            std::ofstream script(bin / "splash_loader");
            script << "#!/bin/sh\n"
                   << "echo \"args:${*:+ $*}\" > '" << record.string() << ".part'\n"
                   << "read line\n"
                   << "echo \"$line\" >> '" << record.string() << ".part'\n"
                   << "mv '" << record.string() << ".part' '" << record.string() << "'\n";
        }
        std::filesystem::permissions(bin / "splash_loader", std::filesystem::perms::owner_all);

        auto client = run.start("", c.args, (bin / "quillane").string());
        ASSERT_TRUE(client->started());
        if (c.recorded) {
            EXPECT_TRUE(startup_eventually([&] { return std::filesystem::exists(record); })) << client->output();
            EXPECT_EQ(file_text(record), *c.recorded);
        } else {
            EXPECT_TRUE(client->wait_for_output("Started minimized to system tray")) << client->output();
        }
        client->signal(SIGINT);
        EXPECT_TRUE(client->wait_for_exit().has_value()) << client->output();
        if (!c.recorded) {
            EXPECT_FALSE(std::filesystem::exists(record.string() + ".part"));
        }
    }
}

// The program's windows that are mapped, with their place on the screen.
struct ShownWindow {
    Window id = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

std::vector<ShownWindow> shown_windows_of(XvfbSession& x, const std::string& window_class, Window parent = 0) {
    if (parent == 0) parent = x.root();
    std::vector<ShownWindow> found;
    Window root_return = 0, parent_return = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x.display(), parent, &root_return, &parent_return, &children, &count)) return found;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(x.display(), children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        XClassHint hint{};
        if (XGetClassHint(x.display(), children[i], &hint)) {
            if (hint.res_class && window_class == hint.res_class) {
                ShownWindow shown{children[i], 0, 0, attributes.width, attributes.height};
                Window child = 0;
                XTranslateCoordinates(x.display(), children[i], x.root(), 0, 0, &shown.x, &shown.y, &child);
                found.push_back(shown);
            }
            if (hint.res_name) XFree(hint.res_name);
            if (hint.res_class) XFree(hint.res_class);
        }
        for (const ShownWindow& inner : shown_windows_of(x, window_class, children[i])) found.push_back(inner);
    }
    if (children) XFree(children);
    return found;
}

// The same look with X errors ignored: a window may go between the query and the look at it.
std::vector<ShownWindow> program_windows(XvfbSession& x) {
    XSync(x.display(), False);
    auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    auto found = shown_windows_of(x, "Quillane");
    XSync(x.display(), False);
    XSetErrorHandler(previous);
    return found;
}

// A tint2 panel with only its system tray, ended by its owner.
class TrayPanel {
public:
    TrayPanel(XvfbSession& x, const std::filesystem::path& folder) {
        const auto rc = folder / "tint2rc";
        std::ofstream(rc) << "panel_items = S\npanel_position = bottom right horizontal\npanel_size = 200 30\n"
                             "systray_icon_size = 22\n";
        pid_ = testing::spawn_program({"tint2", "-c", rc.string()});
        const Atom selection = XInternAtom(x.display(), "_NET_SYSTEM_TRAY_S0", False);
        ready_ = pid_ != 0 && x.wait_for([&] { return XGetSelectionOwner(x.display(), selection) != None; }, 20s);
    }
    ~TrayPanel() {
        if (pid_ == 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    TrayPanel(const TrayPanel&) = delete;
    TrayPanel& operator=(const TrayPanel&) = delete;
    bool ready() const { return ready_; }

private:
    pid_t pid_ = 0;
    bool ready_ = false;
};

TEST(WindowedStartup, MinimizedStartLivesInTheTrayUntilItsQuit) {
    if (!testing::program_on_path("tint2")) GTEST_SKIP() << "tint2 is not installed";
    XvfbSession x;
    if (!x.ok()) GTEST_SKIP() << x.why();
    Screen screen(x);
    StartupEnvironment run;
    run.sign_in();
    TrayPanel panel(x, run.dir.path());
    ASSERT_TRUE(panel.ready()) << "the panel never took the system tray";

    auto client = run.start(x.name(), {"--minimized"});
    ASSERT_TRUE(client->started());
    ASSERT_TRUE(client->wait_for_output("Started minimized to system tray")) << client->output();
    // The icon is the program's only window on the screen: small, inside the panel.
    std::vector<ShownWindow> shown;
    ASSERT_TRUE(x.wait_for([&] { return !(shown = program_windows(x)).empty(); }, 20s)) << client->output();
    ASSERT_EQ(shown.size(), 1u);
    const ShownWindow icon = shown[0];
    EXPECT_LE(icon.width, 64);
    EXPECT_LE(icon.height, 64);

    // A second start shows the window.
    auto second = run.start(x.name());
    EXPECT_EQ(second->wait_for_exit(), 0) << second->output();
    ASSERT_TRUE(screen.find("Quillane")) << client->output();

    // The icon's menu: Show, a separator, Quit at its bottom.
    x.xdotool(
        {"mousemove", "--sync", std::to_string(icon.x + icon.width / 2), std::to_string(icon.y + icon.height / 2)});
    x.xdotool({"click", "3"});
    std::optional<ShownWindow> menu;
    ASSERT_TRUE(x.wait_for(
        [&] {
            for (const ShownWindow& w : program_windows(x)) {
                if (w.id != icon.id && w.height < 200 && w.width < 400) menu = w;
            }
            return menu.has_value();
        },
        20s))
        << client->output();
    x.xdotool({"mousemove", "--sync", std::to_string(menu->x + menu->width / 2),
               std::to_string(menu->y + menu->height - 14)});
    x.xdotool({"click", "1"});
    EXPECT_EQ(client->wait_for_exit(), 0) << client->output();
    EXPECT_TRUE(run.config()["main_window_screen_center"].is_array()) << "Quit saves the window's centre";
}

}  // namespace
}  // namespace quillane
